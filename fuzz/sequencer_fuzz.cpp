// The exchange sequencer fed arbitrary bytes and frames, byte by byte as a
// port worker hands them over, in every exchange state (started through the
// buttons or set directly, 0 to 8 and beyond), with an export or import
// pending or not, and with button presses in between.
//
// Checked for every whole frame:
//   - one frame posted per whole frame the receiver recognises, in order;
//     the receive count never leaves 0..4096;
//   - in a state that awaits nothing, and in the items, set and store states
//     for a frame under another code, nothing changes and nothing is sent;
//   - at most one command goes out per frame, and it is a whole frame of at
//     most 4096 bytes with a correct checksum, matching the new state and
//     the awaited reply (a write names the parameter in both);
//   - every message is one of the program's own texts;
//   - the table keeps its shape: used entries first, names unique.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_text.h"
#include "params/exchange_messages.h"
#include "params/sequencer.h"
#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace {

constexpr int kPortNumber = 7;

struct FakeWindow : IExchangeWindow {
    std::string GetPortText() override { return portText; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetSubmitHighlight(int) override {}
    void BuildParamTree() override {}
    void ExportParamFile() override { ++exports; }
    void ImportParamFile() override {
        ++imports;
        for (size_t i = 0; i < table->size(); ++i) {
            ParamItem& item = (*table)[i];
            if ((importMask >> (i % 64)) & 1 && !item.name.empty()) {
                item.value = importValue;
                item.pending = 1;
            }
        }
    }
    void PostToUi(std::function<void()> task) override { tasks.push_back(std::move(task)); }

    std::string portText = "COM7";
    ParamTable* table = nullptr;
    uint64_t importMask = 0;
    std::string importValue;
    std::vector<std::string> messages;
    int exports = 0;
    int imports = 0;
    std::deque<std::function<void()>> tasks;
};

struct FakeLink : IPortLink {
    SerialPortInfo* OpenSerialPort(int number, int) override {
        return number == kPortNumber && usable ? &record : nullptr;
    }
    bool HasSerialPort(int number) override { return listed && number == kPortNumber; }
    void AppendSerialPort(SerialPortInfo* appended) override {
        FUZZ_CHECK(appended == &record && !listed, "a record listed twice");
        listed = true;
    }
    void SendHexCommand(SerialPortInfo& target, const std::string& hex) override {
        FUZZ_CHECK(&target == &record, "a command for a record never opened");
        sent.push_back(hex);
    }

    SerialPortInfo record;
    bool usable = true;
    bool listed = false;
    std::vector<std::string> sent;
};

const std::set<std::string>& FixedMessages() {
    static const std::set<std::string> texts = {kNoSerialPortMessage,     kReadItemsFailedMessage,
                                                kReadValuesFailedMessage, kNothingToImportMessage,
                                                kSaveFailedMessage,       kSubmittedMessage};
    return texts;
}

bool IsKnownMessage(const std::string& text) {
    if (FixedMessages().count(text) != 0) return true;
    const std::string format = kSetFailedFormat;
    const size_t slot = format.find("%s");
    const std::string head = format.substr(0, slot);
    const std::string tail = format.substr(slot + 2);
    return text.size() >= head.size() + tail.size() && text.starts_with(head) &&
           text.ends_with(tail);
}

// A sent command: a whole, intact frame. Returns its code and text.
void DecodeSent(const std::string& hex, std::string& code, std::string& text) {
    const std::string bytes = ChangeCharstr2Hexstr(hex);
    FUZZ_CHECK(hex.size() == 2 * bytes.size(),
               "a command with a stray digit: " + hex.substr(0, 80));
    FUZZ_CHECK(bytes.size() >= static_cast<size_t>(varnel::kFrameOverhead) &&
                   bytes.size() <= static_cast<size_t>(varnel::kRxBufferSize),
               "a command of " + std::to_string(bytes.size()) + " bytes");
    std::vector<unsigned char> buffer(varnel::kRxBufferSize);
    int32_t count = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool whole =
            UartReviceAnalysis(static_cast<unsigned char>(bytes[i]), buffer.data(), &count);
        FUZZ_CHECK(whole == (i + 1 == bytes.size()), "a command that is not one whole frame");
    }
    code = hex.substr(8, 4);
    text = bytes.substr(varnel::kFrameHeaderSize, bytes.size() - varnel::kFrameOverhead);
}

void CheckTableShape(const ParamTable& table) {
    bool freeSeen = false;
    std::set<std::string> names;
    for (const ParamItem& item : table) {
        if (item.name.empty()) {
            freeSeen = true;
            continue;
        }
        FUZZ_CHECK(!freeSeen, "a used entry after a free one");
        FUZZ_CHECK(names.insert(item.name).second, "name twice: " + varnel_fuzz::Shown(item.name));
    }
}

// The command that went out matches the state the record is now in.
void CheckCommand(const std::string& hex, const SerialPortInfo& record) {
    std::string code;
    std::string text;
    DecodeSent(hex, code, text);
    switch (record.exchangeState) {
        case EXCH_WAIT_ITEMS:
            FUZZ_CHECK(code == varnel::kItemsCode && text == varnel::kItemsCommand &&
                           record.expectedReply == varnel::kItemsReply,
                       text);
            break;
        case EXCH_WAIT_VALUES:
            FUZZ_CHECK(code == varnel::kValuesCode && text == varnel::kValuesCommand &&
                           record.expectedReply == varnel::kValuesReply,
                       text);
            break;
        case EXCH_WAIT_SAVE:
            FUZZ_CHECK(code == varnel::kSaveCode && text == varnel::kSaveCommand &&
                           record.expectedReply == varnel::kSaveReply,
                       text);
            break;
        case EXCH_WAIT_SET: {
            FUZZ_CHECK(code == varnel::kSetCode && text.starts_with(varnel::kSetCommandPrefix),
                       varnel_fuzz::Shown(text.substr(0, 60)));
            // "#SET_<name>_<bytes>" awaits ";SET_<name>_OK".
            const std::string& expected = record.expectedReply;
            FUZZ_CHECK(expected.starts_with(";SET_") && expected.ends_with("_OK"), expected);
            const std::string name = expected.substr(5, expected.size() - 8);
            FUZZ_CHECK(text.compare(5, name.size() + 1, name + "_") == 0,
                       "write " + varnel_fuzz::Shown(text.substr(0, 60)) + " awaits " + expected);
            break;
        }
        default:
            FUZZ_CHECK(false, "a command sent in state " + std::to_string(record.exchangeState));
    }
}

const char* const kCodes[] = {
    varnel::kItemsCode, varnel::kValuesCode, varnel::kSetCode, varnel::kSaveCode, "0009", "0000"};

// A reply text likely to reach deep: one of the awaited prefixes (or a
// write's reply for a name in the table), then anything.
std::string ReplyText(FuzzedDataProvider& input, const ParamTable& table) {
    std::string text;
    switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0:
            text = varnel::kItemsReply;
            break;
        case 1:
            text = varnel::kValuesReply;
            break;
        case 2:
            text = varnel::kSaveReply;
            break;
        case 3: {
            const ParamItem& item = table[input.ConsumeIntegralInRange<size_t>(0, 3)];
            text = ";SET_" + item.name + (input.ConsumeBool() ? "_OK" : "_ERR");
            break;
        }
        default:
            break;
    }
    const size_t size = input.ConsumeBool() ? 64 : varnel::kRxBufferSize;
    text += input.ConsumeRandomLengthString(size);
    return text;
}

std::string Frame(const std::string& code, const std::string& text) {
    return ChangeCharstr2Hexstr(getMTKCmd(code, text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The receiver traces broken markers; a fuzzing run would drown in them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ParamTable table;
    FakeWindow window;
    FakeLink link;
    window.table = &table;
    CExchangeSequencer sequencer(table, window, link);
    SerialPortInfo& record = link.record;

    // A table from an earlier read: unique names, values as hex text.
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        ParamItem& item = table[i];
        item.name = input.ConsumeRandomLengthString(10);
        if (item.name.empty()) item.name = "p" + std::to_string(i);
        // A suffix can itself make the name of an earlier entry ("x" + "#2"
        // beside "x#2"), so the search starts over after each one.
        for (int j = 0; j < i; ++j) {
            if (table[j].name == item.name) {
                item.name += "#" + std::to_string(i);
                j = -1;
            }
        }
        item.flags = input.ConsumeIntegralInRange(0, 3);
        item.value =
            varnel_fuzz::HexOf(input.ConsumeRandomLengthString(input.ConsumeBool() ? 8 : 4200));
        item.pending = input.ConsumeBool() ? 1 : 0;
    }
    window.importMask = input.ConsumeIntegral<uint64_t>();
    window.importValue = varnel_fuzz::HexOf(input.ConsumeRandomLengthString(16));
    if (input.ConsumeBool()) window.portText = input.ConsumeRandomLengthString(6);
    link.usable = input.ConsumeBool() || input.ConsumeBool();

    // Mirror receiver: tells which bytes complete a frame.
    std::vector<unsigned char> mirror(varnel::kRxBufferSize);
    int32_t mirrorCount = 0;
    size_t framesSeen = 0;
    size_t tasksRun = 0;

    auto start = [&]() {
        switch (input.ConsumeIntegralInRange(0, 4)) {
            case 0:
                sequencer.OnGetParamList();
                break;
            case 1:
                sequencer.OnSubmitParams();
                break;
            case 2:
                sequencer.OnGetParamList();
                sequencer.SetFileActionAfterRead(input.ConsumeIntegralInRange(0, 2));
                break;
            default: {
                static const int32_t states[] = {0, 1, 4, 5, 6, 7, 8, 9, -1};
                record.exchangeState = input.PickValueInArray(states);
                record.expectedReply = input.ConsumeRandomLengthString(24);
                sequencer.SetFileActionAfterRead(input.ConsumeIntegralInRange(0, 2));
                break;
            }
        }
        for (const std::string& text : window.messages) FUZZ_CHECK(IsKnownMessage(text), text);
        for (const std::string& hex : link.sent) CheckCommand(hex, record);
        window.messages.clear();
        link.sent.clear();
    };

    auto runTasks = [&]() {
        while (!window.tasks.empty()) {
            auto task = std::move(window.tasks.front());
            window.tasks.pop_front();
            const int32_t stateBefore = record.exchangeState;
            const ParamTable tableBefore = table;
            const int exportsBefore = window.exports;
            const int importsBefore = window.imports;
            const bool current = sequencer.CurrentRecord() == &record;
            task();
            ++tasksRun;
            if (!current) {
                // A port the buttons have left (or never read): its reply is
                // dropped and what it awaited forgotten.
                FUZZ_CHECK(record.exchangeState == EXCH_IDLE && link.sent.empty() &&
                               window.messages.empty(),
                           "a frame of a port not being read acted on");
                FUZZ_CHECK(window.exports == exportsBefore && window.imports == importsBefore,
                           "a port not being read exported or imported");
                continue;
            }
            const bool awaiting = stateBefore == EXCH_WAIT_ITEMS ||
                                  stateBefore == EXCH_WAIT_VALUES || stateBefore == EXCH_WAIT_SET ||
                                  stateBefore == EXCH_WAIT_SAVE;
            if (!awaiting) {
                FUZZ_CHECK(record.exchangeState == stateBefore && link.sent.empty() &&
                               window.messages.empty(),
                           "a frame acted on in state " + std::to_string(stateBefore));
                for (size_t i = 0; i < table.size(); ++i) {
                    FUZZ_CHECK(table[i].value == tableBefore[i].value &&
                                   table[i].name == tableBefore[i].name,
                               "the table changed in a state that awaits nothing");
                }
            }
            FUZZ_CHECK(link.sent.size() <= 1, "more than one command for one frame");
            for (const std::string& hex : link.sent) CheckCommand(hex, record);
            for (const std::string& text : window.messages) FUZZ_CHECK(IsKnownMessage(text), text);
            FUZZ_CHECK(window.exports - exportsBefore + window.imports - importsBefore <= 1,
                       "more than one file action for one frame");
            const int32_t after = record.exchangeState;
            FUZZ_CHECK(after == stateBefore || after == EXCH_IDLE || after == EXCH_WAIT_ITEMS ||
                           after == EXCH_WAIT_VALUES || after == EXCH_WAIT_SET ||
                           after == EXCH_WAIT_SAVE,
                       "state " + std::to_string(after));
            if (after != EXCH_IDLE && after != stateBefore) {
                FUZZ_CHECK(link.sent.size() == 1, "a new state without its command");
            }
            CheckTableShape(table);
            window.messages.clear();
            link.sent.clear();
        }
    };

    start();
    while (input.remaining_bytes() > 0) {
        std::string bytes;
        switch (input.ConsumeIntegralInRange(0, 7)) {
            case 0:  // raw bytes, or a reply recorded from the device
                bytes = input.ConsumeRandomLengthString(varnel::kRxBufferSize + 16);
                break;
            case 1:
                start();
                continue;
            default: {
                const std::string code = input.PickValueInArray(kCodes);
                bytes = Frame(code, ReplyText(input, table));
                if (input.ConsumeIntegralInRange(0, 15) == 0 && !bytes.empty()) {
                    bytes[input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] ^= 0x10;
                }
                break;
            }
        }
        for (unsigned char byte : bytes) {
            sequencer.OnReceiveByte(byte, record);
            FUZZ_CHECK(record.rxLength >= 0 && record.rxLength <= varnel::kRxBufferSize,
                       std::to_string(record.rxLength));
            if (UartReviceAnalysis(byte, mirror.data(), &mirrorCount)) {
                mirrorCount = 0;
                ++framesSeen;
            }
            FUZZ_CHECK(framesSeen == tasksRun + window.tasks.size(),
                       "frames recognised and frames posted differ");
            runTasks();
        }
    }
    return 0;
}
