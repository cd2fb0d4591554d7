#include "editing/import_review.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "editing/value_format.h"

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Keys of the file that name no device parameter, each counted once without
// holding its text: a large file may hold hundreds of thousands of them, and
// eight bytes a key, sorted in blocks of many, is far less than the keys
// themselves in a set. What is counted is the distinct 64-bit hashes of the
// key forms, so two different keys whose hashes agree would count once; for
// a million distinct keys the chance of that is below one in 10^7.
class CUnknownKeyCount {
  public:
    void Add(std::string_view keyForm) {
        if (hashes.size() == nextDeduplication) {
            Deduplicate();
            nextDeduplication = std::max(kFirstDeduplication, hashes.size() * 2);
        }
        hashes.push_back(Hash(keyForm));
    }
    size_t Count() {
        Deduplicate();
        return hashes.size();
    }

  private:
    // 64-bit FNV-1a: small, fixed across builds, and its every step is a
    // bijection, so keys of one length that differ in one byte never collide.
    static uint64_t Hash(std::string_view text) {
        constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
        constexpr uint64_t kPrime = 0x100000001b3ULL;
        uint64_t hash = kOffsetBasis;
        for (char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= kPrime;
        }
        return hash;
    }
    void Deduplicate() {
        std::sort(hashes.begin(), hashes.end());
        hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    }

    // Repeats are dropped whenever the count of hashes has doubled since the
    // last time, so that each sort is followed by as many additions as it
    // had hashes. The hashes are kept in blocks: growing never copies them
    // all into a larger block while the old one is still held.
    static constexpr size_t kFirstDeduplication = 1024;
    size_t nextDeduplication = kFirstDeduplication;
    std::deque<uint64_t> hashes;
};

bool ChangedByImport(const ParamItem& now, const ParamItem& before) {
    return now.pending != before.pending || now.value != before.value;
}

}  // namespace

// What the file holds besides the changes: keys that name no device
// parameter, and keys of parameters the import skipped (not settable, value
// not sent by the device, or an invalid value in the file). One reading of
// the file, a line at a time; a file that cannot be read whole adds nothing.
void CountImportFileKeys(const ParamTable& asRead, const ParamTable& marked,
                         const std::string& path, ImportReview& review) {
    // The table's entries by the form in which file keys match; the first
    // of entries whose names match alike is the one a key names.
    std::unordered_map<std::string, size_t> entries;
    for (size_t i = 0; i < asRead.size(); ++i) {
        std::string form = ProfileKeyForm(asRead[i].name);
        if (!form.empty()) entries.emplace(std::move(form), i);
    }
    std::array<bool, kParamCount> counted{};  // the entry's first line was seen
    CUnknownKeyCount unknown;
    int skipped = 0;
    std::string key;  // one buffer for the lookups
    const bool read =
        ForEachProfileKey(path, kParamSection, kParamFileSizeLimit,
                          [&](std::string_view keyForm, std::string_view value) {
                              key.assign(keyForm);
                              const auto entry = entries.find(key);
                              if (entry == entries.end()) {
                                  unknown.Add(keyForm);
                                  return;
                              }
                              const size_t index = entry->second;
                              if (counted[index]) return;  // only a key's first line counts
                              counted[index] = true;
                              const ParamItem& item = asRead[index];
                              if ((item.flags & kParamFlagSettable) == 0 || !item.valueReceived) {
                                  ++skipped;
                              } else if (marked[index].pending != 1 && !value.empty()) {
                                  ++skipped;  // a value the import could not take
                              }
                          });
    if (!read) return;
    review.notOnDevice += static_cast<int>(unknown.Count());
    review.skipped += skipped;
}

ImportReview ReviewImportChanges(const ParamTable& asRead, const ParamTable& marked) {
    ImportReview review;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i].pending != 1 || !ChangedByImport(marked[i], asRead[i])) continue;
        if (SameIgnoringCase(marked[i].value, asRead[i].value)) {
            ++review.equal;
        } else {
            review.changes.push_back({asRead[i].name, asRead[i].value, marked[i].value});
        }
    }
    return review;
}

ImportReview ReviewImport(const ParamTable& asRead, const ParamTable& marked,
                          const std::string& path) {
    ImportReview review = ReviewImportChanges(asRead, marked);
    CountImportFileKeys(asRead, marked, path, review);
    return review;
}

std::string ReviewValueText(const std::string& hexValue) {
    return FormatHexValue(hexValue, ValueForm::LineText);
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
