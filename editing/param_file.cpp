#include "editing/param_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "editing/gbk_text.h"
#include "editing/ini_file.h"
#include "editing/program_path.h"
#include "params/sequencer.h"
#include "protocol/hex_format.h"

namespace {

constexpr char kNameSeparator[] = ",";
// Why an export left parameters out: their names cannot stand as INI keys.
constexpr char kUnwritableNamesReason[] = "names that cannot be INI keys: ";

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A value that makes a well-formed set command: whole bytes of hex digits.
bool IsEvenHexText(const std::string& text) {
    if (text.size() % 2 != 0) return false;
    return std::all_of(text.begin(), text.end(), varnel::IsHexDigit);
}

std::string WithoutSpaces(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != ' ') result += c;
    }
    return result;
}

// True when a file or a directory exists at the path.
bool PathExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string ParamFileExportPath() {
    return GetUserFilePath(kParamFileName);
}

namespace {

ProfileEntries EntriesOf(const ParamTable& table) {
    ProfileEntries entries;
    for (const ParamItem& item : table) {
        if (!item.name.empty()) entries.emplace_back(item.name, item.value);
    }
    return entries;
}

// The file holds every other parameter; these names cannot be keys.
std::string UnwritableNamesReason(const std::vector<std::string>& skipped) {
    std::string reason = kUnwritableNamesReason;
    for (size_t i = 0; i < skipped.size(); ++i) {
        if (i > 0) reason += kNameSeparator;
        reason += GbkBytesToText(skipped[i]);
    }
    return reason;
}

}  // namespace

bool WriteParamFile(const ParamTable& table, const std::string& path, std::string& errorText) {
    std::vector<std::string> skipped;
    if (!WriteProfileStrings(path, kParamSection, EntriesOf(table), errorText, &skipped)) {
        return false;
    }
    if (skipped.empty()) return true;
    errorText = UnwritableNamesReason(skipped);
    return false;
}

bool ParamFileText(const ParamTable& table, std::string& text, std::string& errorText) {
    std::vector<std::string> skipped;
    text = ProfileTextWith(std::string(), kParamSection, EntriesOf(table), &skipped);
    if (skipped.empty()) return true;
    errorText = UnwritableNamesReason(skipped);
    return false;
}

void ExportParamFile(const ParamTable& table, const std::string& path, const MessageSink& show) {
    std::string errorText;
    if (WriteParamFile(table, path, errorText)) {
        show(kExportDoneMessage);
    } else {
        show(std::string(kExportFailedMessage) + "\n" + path + "\n" + errorText);
    }
}

std::vector<std::string> ReadParamFile(ParamTable& table, const std::string& path, bool* tooLarge) {
    std::vector<ParamItem*> importable;
    std::vector<std::string> keys;
    for (ParamItem& item : table) {
        if (item.name.empty() || (item.flags & kParamFlagSettable) == 0) continue;
        // What the device did not report cannot be compared or restored:
        // its value here is not the device's, so it is never written back.
        if (!item.valueReceived) continue;
        importable.push_back(&item);
        keys.push_back(item.name);
    }
    std::vector<std::string> values;
    ProfileReadResult read =
        ReadProfileValues(path, kParamSection, keys, values, kParamFileSizeLimit);
    if (tooLarge != nullptr) *tooLarge = read == ProfileReadResult::TooLarge;

    std::vector<std::string> skipped;
    for (size_t i = 0; i < importable.size(); ++i) {
        ParamItem& item = *importable[i];
        std::string value = TrimBlanks(values[i]);
        if (value.empty()) continue;
        value = WithoutSpaces(value);  // "41 42 43", as Set takes it
        if (!IsEvenHexText(value) || value.size() > kMaxParamHexDigits) {
            skipped.push_back(item.name);
            continue;
        }
        item.value = value;
        item.pending = 1;
    }
    return skipped;
}

void ImportParamFile(ParamTable& table, const std::string& path, const MessageSink& show) {
    bool tooLarge = false;
    std::vector<std::string> skipped = ReadParamFile(table, path, &tooLarge);
    if (tooLarge) {
        show(kImportFileTooLargeMessage);
        return;
    }
    if (skipped.empty()) return;
    std::string message = kImportInvalidValuesMessage;
    for (size_t i = 0; i < skipped.size(); ++i) {
        if (i > 0) message += kNameSeparator;
        message += GbkBytesToText(skipped[i]);  // names are the device's 8-bit text
    }
    show(message);
}

void OnExportClicked(CExchangeSequencer& sequencer) {
    sequencer.OnGetParamList();
    sequencer.SetFileActionAfterRead(kFileActionExport);  // whatever the read did
}

bool OnImportClicked(CExchangeSequencer& sequencer, const std::string& pathText,
                     const MessageSink& show) {
    if (pathText.empty()) {
        show(kNoImportPathMessage);
        return false;
    }
    if (!PathExists(pathText)) {
        show(kImportFileMissingMessage);
        return false;
    }
    sequencer.OnGetParamList();
    sequencer.SetFileActionAfterRead(kFileActionImport);  // whatever the read did
    return true;
}
