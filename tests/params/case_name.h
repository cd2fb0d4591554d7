// Readable names for the cases of parameterised tests: the case's index and
// its label with every character that gtest does not allow replaced by "_".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline std::string CaseName(size_t index, std::string_view label) {
    std::string name = std::to_string(index);
    if (!label.empty()) name += "_";
    for (unsigned char c : label) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        name += plain ? static_cast<char>(c) : '_';
    }
    return name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P over cases with a `what` field.
struct NameByWhat {
    template <class Info>
    std::string operator()(const Info& info) const {
        return CaseName(info.index, info.param.what);
    }
};
