#include "editing/param_file_fit.h"

#include <algorithm>

#include "editing/ini_file.h"
#include "editing/param_file.h"

namespace {

bool Kept(const std::vector<std::string>& keep, const std::string& form) {
    return std::any_of(keep.begin(), keep.end(),
                       [&](const std::string& name) { return ProfileKeyForm(name) == form; });
}

}  // namespace

std::vector<UnfitFileKey> UnfitFileKeys(const ParamTable& table, const std::string& path,
                                        const std::vector<std::string>& keep) {
    std::vector<UnfitFileKey> unfit;
    std::vector<std::string> keys;
    if (ReadProfileKeys(path, kParamSection, keys, kParamFileSizeLimit) !=
        ProfileReadResult::Read) {
        return unfit;
    }
    std::vector<std::string> values;
    if (ReadProfileValues(path, kParamSection, keys, values, kParamFileSizeLimit) !=
            ProfileReadResult::Read ||
        values.size() != keys.size()) {
        return unfit;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        if (values[k].empty()) continue;
        const std::string form = ProfileKeyForm(keys[k]);
        if (Kept(keep, form)) continue;
        UnfitFileKey entry{keys[k], values[k]};
        const ParamItem* match = nullptr;
        for (const ParamItem& item : table) {
            if (item.name.empty() || ProfileKeyForm(item.name) != form) continue;
            entry.names.push_back(item.name);
            match = &item;
        }
        if (entry.names.empty()) {
            entry.fault = FileKeyFault::NoSuchParameter;
        } else if (entry.names.size() > 1) {
            entry.fault = FileKeyFault::SameButCase;
        } else if ((match->flags & kParamFlagSettable) == 0) {
            entry.fault = FileKeyFault::ReadOnly;
        } else if (!match->valueReceived) {
            entry.fault = FileKeyFault::NoValueRead;
        } else {
            continue;
        }
        unfit.push_back(std::move(entry));
    }
    return unfit;
}
