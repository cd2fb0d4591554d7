#include "params/read_back.h"

namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::vector<ReadBackMismatch> CheckReadBack(const ParamTable& readBack,
                                            const WrittenValues& written) {
    std::vector<ReadBackMismatch> mismatches;
    for (const auto& [name, value] : written) {
        std::string now;
        if (const ParamItem* item = FindParam(readBack, name); item && item->valueReceived) {
            now = LowerAscii(item->value);
        }
        std::string writtenLower = LowerAscii(value);
        if (!now.empty() && now == writtenLower) continue;
        mismatches.push_back({name, std::move(writtenLower), std::move(now)});
    }
    return mismatches;
}
