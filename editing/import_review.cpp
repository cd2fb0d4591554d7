#include "editing/import_review.h"

#include <algorithm>

#include "editing/gbk_text.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "protocol/protocol.h"

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned kControlPictures = 0x2400;
constexpr unsigned kDeletePicture = 0x2421;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// The entry the file's key names, as the INI reader matches keys.
const ParamItem* EntryNamed(const ParamTable& table, const std::string& key) {
    for (const ParamItem& item : table) {
        if (!item.name.empty() && SameIgnoringCase(item.name, key)) return &item;
    }
    return nullptr;
}

bool ChangedByImport(const ParamItem& now, const ParamItem& before) {
    return now.pending != before.pending || now.value != before.value;
}

}  // namespace

ImportReview ReviewImport(const ParamTable& asRead, const ParamTable& marked,
                          const std::string& path) {
    ImportReview review;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i].pending != 1 || !ChangedByImport(marked[i], asRead[i])) continue;
        if (SameIgnoringCase(marked[i].value, asRead[i].value)) {
            ++review.equal;
        } else {
            review.changes.push_back({asRead[i].name, asRead[i].value, marked[i].value});
        }
    }
    std::vector<std::string> keys;
    std::vector<std::string> values;
    if (ReadProfileKeys(path, kParamSection, keys, kParamFileSizeLimit) !=
            ProfileReadResult::Read ||
        ReadProfileValues(path, kParamSection, keys, values, kParamFileSizeLimit) !=
            ProfileReadResult::Read) {
        return review;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        const ParamItem* entry = EntryNamed(asRead, keys[k]);
        if (entry == nullptr) {
            ++review.notOnDevice;
            continue;
        }
        const size_t index = static_cast<size_t>(entry - asRead.data());
        if ((entry->flags & kParamFlagSettable) == 0 || !entry->valueReceived) {
            ++review.skipped;
        } else if (marked[index].pending != 1 && !values[k].empty()) {
            ++review.skipped;  // a value the import could not take
        }
    }
    return review;
}

std::string ReviewValueText(const std::string& hexValue) {
    const std::string text = GbkBytesToText(ChangeCharstr2Hexstr(hexValue));
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstPrintable || byte == kDelete) {
            // U+2400 + the control code; DEL has U+2421.
            const unsigned picture = byte == kDelete ? kDeletePicture : kControlPictures + byte;
            shown += static_cast<char>(0xE0 | (picture >> 12));
            shown += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            shown += static_cast<char>(0x80 | (picture & 0x3F));
        } else {
            shown += c;
        }
    }
    return shown;
}

int KeepChosenChanges(ParamTable& table, const ParamTable& asRead,
                      const std::vector<std::string>& chosen) {
    int kept = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!ChangedByImport(table[i], asRead[i])) continue;
        const bool wanted =
            std::find(chosen.begin(), chosen.end(), table[i].name) != chosen.end() &&
            !SameIgnoringCase(table[i].value, asRead[i].value);
        if (wanted) {
            ++kept;
        } else {
            table[i] = asRead[i];
        }
    }
    return kept;
}
