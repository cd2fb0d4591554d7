// A program outside the project, built against the installed protocol
// library: builds a command frame, feeds its bytes back through the frame
// recognition and tests the command code of the frame it got.
#include <varnel/protocol.h>

#include <cstdio>
#include <string>

int main() {
    const std::string frame = getMTKCmd("0005", "#GET_PARAM.ITEMS");
    if (frame != "514B545700050010234745545F504152414D2E4954454D5301") {
        std::fprintf(stderr, "use_protocol: unexpected frame %s\n", frame.c_str());
        return 1;
    }
    const std::string bytes = ChangeCharstr2Hexstr(frame);
    unsigned char buffer[4096] = {};
    int32_t count = 0;
    bool complete = false;
    for (char byte : bytes)
        complete = UartReviceAnalysis(static_cast<unsigned char>(byte), buffer, &count);
    if (!complete || count != static_cast<int32_t>(bytes.size())) {
        std::fprintf(stderr, "use_protocol: the frame was not recognised\n");
        return 1;
    }
    if (!CmdAnalysisy(buffer, "0005") || CmdAnalysisy(buffer, "0006")) {
        std::fprintf(stderr, "use_protocol: wrong command code test\n");
        return 1;
    }
    std::printf("use_protocol: %s\n", GET_PARAM_CMD("PARAM", "ITEMS").c_str());
    return 0;
}
