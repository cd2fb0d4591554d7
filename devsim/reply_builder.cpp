/*
 * Builds the reply texts from the parameter list and wraps them into frames. Both list replies go
 * through CutToLimit, each with its own function for one entry. CheckProfile adds up the same
 * entries without the limit, so its warnings match what the replies will hold.
 */
#include "devsim/reply_builder.h"

#include "protocol/commands.h"
#include "protocol/protocol.h"

namespace devsim {

namespace {

constexpr size_t kMaxText = varnel::kMaxReplyText;

std::string ItemsEntry(const DeviceParam& param) {
    return "&" + param.name + "+" + std::to_string(param.flags) + "+" +
           std::to_string(param.maxLength);
}

// The length stands before the raw bytes: name AB with the three bytes xyz gives "&AB_3_xyz".
std::string ValuesEntry(const DeviceParam& param) {
    return "&" + param.name + "_" + std::to_string(param.value.size()) + "_" + param.value;
}

size_t ValuesEntrySizeAtMax(const DeviceParam& param) {
    std::string length = std::to_string(param.maxLength);
    // The 3 is "&" and two "_". For name AB with a max-length of 100 the entry is 3 + 2 + 3 + 100
    // = 108 bytes. This must follow any change to the form in ValuesEntry.
    return 3 + param.name.size() + length.size() + static_cast<size_t>(param.maxLength);
}

// Appends entries while the text stays within the limit.
template <typename MakeEntry>
std::string CutToLimit(std::string text, const DeviceParams& params, MakeEntry makeEntry) {
    for (const DeviceParam& param : params) {
        std::string entry = makeEntry(param);
        // Stops at the first entry that does not fit, so a shorter one further on is left out too
        // and the reply holds an unbroken start of the list.
        if (text.size() + entry.size() > kMaxText) break;
        text += entry;
    }
    return text;
}

}  // namespace

std::string ItemsReplyText(const DeviceParams& params) {
    return CutToLimit(varnel::kItemsReply, params, ItemsEntry);
}

std::string ValuesReplyText(const DeviceParams& params) {
    return CutToLimit(varnel::kValuesReply, params, ValuesEntry);
}

size_t UncutValuesReplySize(const DeviceParams& params, bool atMaxLength) {
    size_t size = std::string(varnel::kValuesReply).size();
    for (const DeviceParam& param : params) {
        size += atMaxLength ? ValuesEntrySizeAtMax(param) : ValuesEntry(param).size();
    }
    return size;
}

std::vector<std::string> CheckProfile(const DeviceParams& params) {
    std::vector<std::string> warnings;
    const std::string limit = std::to_string(kMaxText);
    size_t itemsSize = std::string(varnel::kItemsReply).size();
    for (const DeviceParam& param : params) itemsSize += ItemsEntry(param).size();
    if (itemsSize > kMaxText) {
        warnings.push_back("the items reply would take " + std::to_string(itemsSize) +
                           " bytes; only the entries within " + limit + " bytes are sent");
    }
    size_t valuesNow = UncutValuesReplySize(params, false);
    size_t valuesAtMax = UncutValuesReplySize(params, true);
    // A value within its max-length makes the second size at least as large as the first, so at
    // most one of these two warnings is given.
    if (valuesNow > kMaxText) {
        warnings.push_back("the values reply would take " + std::to_string(valuesNow) +
                           " bytes; only the entries within " + limit + " bytes are sent");
    } else if (valuesAtMax > kMaxText) {
        warnings.push_back("with every value at its max-length the values reply would take " +
                           std::to_string(valuesAtMax) + " bytes; entries beyond " + limit +
                           " bytes would then be left out");
    }
    if (params.size() > kHostTableSize) {
        warnings.push_back(std::to_string(params.size()) + " parameters; the host keeps only " +
                           std::to_string(kHostTableSize));
    }
    return warnings;
}

std::string ReplyFrame(const std::string& code, const std::string& text, bool corruptLrc) {
    std::string frame = ChangeCharstr2Hexstr(getMTKCmd(code, text));
    // ~ works on an int, so the cast brings the result back to one byte: 0x5A becomes 0xA5.
    if (corruptLrc && !frame.empty()) frame.back() = static_cast<char>(~frame.back());
    return frame;
}

}  // namespace devsim
