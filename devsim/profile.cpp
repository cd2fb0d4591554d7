/*
 * Reads profile text into a parameter list plus lists of errors and warnings. ParseProfile works
 * one line at a time: it cuts the comment, splits off three fields, takes the remainder as the
 * value and checks the pieces before the parameter joins the list. LoadProfileFile only supplies
 * the text, with the path as the name shown in messages. CheckProfile then looks at the accepted
 * parameters as a whole.
 */
#include "devsim/profile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "devsim/reply_builder.h"

namespace devsim {

namespace {

// Strict decimal: digits only, within [0, limit].
bool ParseDecimal(const std::string& text, long long limit, int32_t& number) {
    // Ten digits are enough for INT32_MAX and keep the sum far inside long long, so the limit test
    // below sees the true value: 4294967296 is refused rather than wrapped to 0.
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return false;
    number = static_cast<int32_t>(value);
    return true;
}

// Splits off the next blank-separated field of `rest`.
std::string NextField(std::string& rest) {
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) {
        // A line that has run out of fields yields empty strings from here on, which is how the
        // caller notices missing ones.
        rest.clear();
        return "";
    }
    size_t end = rest.find_first_of(" \t", start);
    std::string field = rest.substr(start, end == std::string::npos ? end : end - start);
    rest = end == std::string::npos ? "" : rest.substr(end);
    return field;
}

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

}  // namespace

ProfileLoad ParseProfile(const std::string& text, const std::string& source) {
    ProfileLoad load;
    std::map<std::string, int> firstLine;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string where = source + ":" + std::to_string(lineNumber) + ": ";
        // find gives npos when there is no comment, and substr then keeps the whole line.
        std::string rest = line.substr(0, line.find('#'));
        if (Trim(rest).empty()) continue;

        DeviceParam param;
        param.name = NextField(rest);
        std::string flagsText = NextField(rest);
        std::string lengthText = NextField(rest);
        // The value takes the whole remainder, so hex pairs may be spaced out: "01 02 ff" stays
        // one value. Trim also drops the "\r" of a CRLF line end.
        std::string valueText = Trim(rest);
        if (lengthText.empty() || valueText.empty()) {
            load.errors.push_back(where + "expected: name flags max-length value (\"-\" for none)");
            continue;
        }
        if (std::string problem = NameProblem(param.name); !problem.empty()) {
            load.errors.push_back(where + problem + ": " + param.name);
            continue;
        }
        if (!ParseDecimal(flagsText, INT32_MAX, param.flags)) {
            load.errors.push_back(where + "flags must be a decimal number: " + flagsText);
            continue;
        }
        if (!ParseDecimal(lengthText, kMaxValueLength, param.maxLength)) {
            load.errors.push_back(where + "max-length must be a decimal number from 0 to " +
                                  std::to_string(kMaxValueLength) + ": " + lengthText);
            continue;
        }
        if (!FromHexText(valueText, param.value)) {
            load.errors.push_back(where +
                                  "value must be hex digits in pairs or \"-\": " + valueText);
            continue;
        }
        if (param.value.size() > static_cast<size_t>(param.maxLength)) {
            load.errors.push_back(where + "value has " + std::to_string(param.value.size()) +
                                  " bytes, more than its max-length " + lengthText);
            continue;
        }
        // Only a line that passed the checks above claims its name, so a bad line does not turn a
        // later good one into a duplicate.
        auto [previous, fresh] = firstLine.emplace(param.name, lineNumber);
        if (!fresh) {
            load.errors.push_back(where + "duplicate name " + param.name + " (first on line " +
                                  std::to_string(previous->second) + ")");
            continue;
        }
        load.params.push_back(std::move(param));
    }
    if (load.params.empty() && load.errors.empty()) {
        load.errors.push_back(source + ": no parameters");
    }
    // Runs even when lines were refused; the sizes it reports then cover the accepted parameters
    // only.
    for (const std::string& warning : CheckProfile(load.params)) {
        load.warnings.push_back(source + ": " + warning);
    }
    return load;
}

ProfileLoad LoadProfileFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ProfileLoad load;
        load.errors.push_back(path + ": cannot read: " + std::strerror(errno));
        return load;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseProfile(text.str(), path);
}

}  // namespace devsim
