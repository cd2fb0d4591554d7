/*
 * Builds the texts that identify a pool and its rows, sorting first so that column order makes no
 * difference.
 */
#include "journal/unit_pool.h"

#include <algorithm>
#include <cctype>

std::string UnitPoolName(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string name;
    for (const std::string& column : names) {
        if (!name.empty()) name += ",";
        name += column;
    }
    return name;
}

std::string UnitRowKey(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::pair<std::string, std::string>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    std::string key;
    for (auto [name, value] : sorted) {
        // The cast is needed because tolower is undefined for negative char values.
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Pairs b=0A and a=(empty) give "1:a0:;1:b2:0a;".
        key += std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":" +
               value + ";";
    }
    return key;
}
