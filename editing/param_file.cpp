#include "editing/param_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "editing/file_io.h"
#include "editing/gbk_text.h"
#include "editing/ini_file.h"
#include "editing/line_reader.h"
#include "editing/program_path.h"
#include "params/sequencer.h"
#include "protocol/hex_format.h"

namespace {

constexpr char kNameSeparator[] = ",";
// Why an export left parameters out: their names cannot stand as INI keys.
constexpr char kUnwritableNamesReason[] = "names that cannot be INI keys: ";
// ... or because their names differ only in letter case.
constexpr char kCollidingNamesReason[] = "cannot be kept apart in a parameter file: ";
constexpr char kCollidingNameSeparator[] = ", ";
constexpr char kReasonSeparator[] = "; ";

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

// The names of the table that differ only in letter case (or blanks around
// them): one key in the file would stand for all of them. Grouped, each
// group in table order.
std::vector<std::string> CollidingNames(const ParamTable& table) {
    std::vector<std::string> forms;
    std::vector<std::vector<std::string>> groups;
    for (const ParamItem& item : table) {
        if (item.name.empty()) continue;
        std::string form = ProfileKeyForm(item.name);
        auto found = std::find(forms.begin(), forms.end(), form);
        if (found == forms.end()) {
            forms.push_back(std::move(form));
            groups.push_back({item.name});
        } else {
            groups[static_cast<size_t>(found - forms.begin())].push_back(item.name);
        }
    }
    std::vector<std::string> names;
    for (const auto& group : groups) {
        if (group.size() > 1) names.insert(names.end(), group.begin(), group.end());
    }
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every used entry but those whose names collide: a value kept under one
// of them would be read back into all of them.
ProfileEntries EntriesOf(const ParamTable& table, const std::vector<std::string>& colliding) {
    ProfileEntries entries;
    for (const ParamItem& item : table) {
        if (!item.name.empty() && !Contains(colliding, item.name)) {
            entries.emplace_back(item.name, item.value);
        }
    }
    return entries;
}

std::string NameList(const std::vector<std::string>& names, const char* separator) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += separator;
        list += GbkBytesToText(names[i]);  // names are the device's 8-bit text
    }
    return list;
}

// The file holds every other parameter; these names cannot be keys, or
// cannot be told apart as keys. Empty when the file holds every one.
std::string LeftOutNamesReason(const std::vector<std::string>& skipped,
                               const std::vector<std::string>& colliding) {
    std::string reason;
    if (!skipped.empty()) reason = kUnwritableNamesReason + NameList(skipped, kNameSeparator);
    if (!colliding.empty()) {
        if (!reason.empty()) reason += kReasonSeparator;
        reason += kCollidingNamesReason + NameList(colliding, kCollidingNameSeparator);
    }
    return reason;
}

}  // namespace

bool WriteParamFile(const ParamTable& table, const std::string& path, std::string& errorText) {
    std::vector<std::string> skipped;
    const std::vector<std::string> colliding = CollidingNames(table);
    if (!WriteProfileStrings(path, kParamSection, EntriesOf(table, colliding), errorText,
                             &skipped)) {
        return false;
    }
    errorText = LeftOutNamesReason(skipped, colliding);
    return errorText.empty();
}

bool ParamFileText(const ParamTable& table, std::string& text, std::string& errorText) {
    std::vector<std::string> skipped;
    const std::vector<std::string> colliding = CollidingNames(table);
    text = ProfileTextWith(std::string(), kParamSection, EntriesOf(table, colliding), &skipped);
    errorText = LeftOutNamesReason(skipped, colliding);
    return errorText.empty();
}

void ExportParamFile(const ParamTable& table, const std::string& path, const MessageSink& show) {
    std::string errorText;
    if (WriteParamFile(table, path, errorText)) {
        show(Tr(kExportDoneMessage));
    } else {
        show(std::string(Tr(kExportFailedMessage)) + "\n" + path + "\n" + errorText);
    }
}

std::vector<std::string> ReadParamFile(ParamTable& table, const std::string& path, bool* tooLarge) {
    std::vector<ParamItem*> importable;
    std::vector<std::string> keys;
    // The file's key for such a name is as much the other parameter's.
    const std::vector<std::string> colliding = CollidingNames(table);
    for (ParamItem& item : table) {
        if (item.name.empty() || (item.flags & kParamFlagSettable) == 0) continue;
        if (Contains(colliding, item.name)) continue;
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
        std::string value;
        if (!ParamFileValue(values[i], value)) {
            skipped.push_back(item.name);
            continue;
        }
        if (value.empty()) continue;
        item.value = value;
        item.pending = 1;
    }
    return skipped;
}

bool ParamFileValue(const std::string& text, std::string& hex) {
    hex = WithoutSpaces(TrimBlanks(text));  // "41 42 43", as Set takes it
    return hex.empty() || (IsEvenHexText(hex) && hex.size() <= kMaxParamHexDigits);
}

void ImportParamFile(ParamTable& table, const std::string& path, const MessageSink& show) {
    bool tooLarge = false;
    std::vector<std::string> skipped = ReadParamFile(table, path, &tooLarge);
    if (tooLarge) {
        show(Tr(kImportFileTooLargeMessage));
        return;
    }
    if (skipped.empty()) return;
    std::string message = Tr(kImportInvalidValuesMessage);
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

std::string ImportFileRefusal(const std::string& path) {
    if (path.empty()) return std::string();
    // Read through as the import will read it, a line at a time, so that a
    // large file is never held whole.
    CFileLineReader reader;
    FileReadResult result = reader.Open(path, kParamFileSizeLimit);
    if (result == FileReadResult::Read) {
        std::string_view line;
        while (reader.Next(line)) {
        }
        result = reader.Result();
    }
    if (result == FileReadResult::Failed) errno = reader.Error();
    switch (result) {
        case FileReadResult::Read:
        case FileReadResult::Missing:
            return std::string();
        case FileReadResult::TooLarge:
            return Tr(kImportFileTooLargeMessage);
        case FileReadResult::NotRegular: {
            struct stat status {};
            const bool directory = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            return std::string(Tr(kImportFileUnreadableMessage)) + "\n" + path + "\n" +
                   (directory ? std::strerror(EISDIR) : "not a regular file");
        }
        case FileReadResult::Failed:
            break;
    }
    return std::string(Tr(kImportFileUnreadableMessage)) + "\n" + path + "\n" +
           std::strerror(errno);
}

bool OnImportClicked(CExchangeSequencer& sequencer, const std::string& pathText,
                     const MessageSink& show) {
    if (pathText.empty()) {
        show(Tr(kNoImportPathMessage));
        return false;
    }
    if (!PathExists(pathText)) {
        show(Tr(kImportFileMissingMessage));
        return false;
    }
    sequencer.OnGetParamList();
    sequencer.SetFileActionAfterRead(kFileActionImport);  // whatever the read did
    return true;
}
