// The parameter file "param.ini": the table's values in section "PARAM",
// one key per parameter name, the value as hex text. Export writes it,
// import reads it back into the parameters that may be set, and the two
// buttons start the device read after which either runs.
//
// How a front end wires it:
//   - its IExchangeWindow::ExportParamFile calls
//       ExportParamFile(table, ParamFileExportPath(), show)
//   - its IExchangeWindow::ImportParamFile calls
//       ImportParamFile(table, filePath, show)
//     where filePath is the path text it kept at the last import click;
//   - the export button calls OnExportClicked(sequencer), the import button
//     OnImportClicked(sequencer, pathText, show) and keeps pathText as its
//     filePath.
// `show` puts up a modal message and returns once it is closed.
//
// Errors: every failure the user must know of goes through `show`; the
// functions themselves return what they did for callers that want it.
// Threads: user-interface thread only (the table is not locked).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "i18n/tr.h"
#include "params/param_table.h"

class CExchangeSequencer;

inline constexpr char kParamFileName[] = "param.ini";
inline constexpr char kParamSection[] = "PARAM";

inline constexpr char kExportDoneMessage[] = N_("参数导出完成");
// Followed by "\n", the file's path, "\n" and the system's reason.
inline constexpr char kExportFailedMessage[] = N_("参数导出失败");
// Followed by the names of the skipped parameters, separated by ",".
inline constexpr char kImportInvalidValuesMessage[] = N_("参数文件中的参数值无效:");
inline constexpr char kNoImportPathMessage[] = N_("请选择导入参数路径");
// A file too large to be a parameter file is not read (it would hold the
// window for seconds).
inline constexpr char kImportFileTooLargeMessage[] = N_("参数文件过大(超过64MB),未导入");
inline constexpr size_t kParamFileSizeLimit = 64u * 1024 * 1024;
// The longest value a parameter can hold: 4096 bytes as hex digits.
inline constexpr size_t kMaxParamHexDigits = 2 * 4096;
inline constexpr char kImportFileMissingMessage[] = N_("参数文件不存在");

using MessageSink = std::function<void(const std::string& text)>;

// Where export always writes: "param.ini" in the program's directory, or in
// the user's documents directory for an installed program (GetUserFilePath).
std::string ParamFileExportPath();

// Writes "name=value" for every used entry, in table order, whatever its
// flags. False with the system's reason when the file could not be
// replaced; the old file is then unchanged. Names that cannot be keys, and
// names that differ only in letter case (keys match without regard to it),
// are left out, the others written, and false returned with a reason naming
// them ("cannot be kept apart in a parameter file: Mode, mode").
bool WriteParamFile(const ParamTable& table, const std::string& path, std::string& errorText);

// The content WriteParamFile gives a new file. False with the reason when
// some names cannot be keys (`text` then holds the others).
bool ParamFileText(const ParamTable& table, std::string& text, std::string& errorText);

// WriteParamFile, then "参数导出完成" or the failure message.
void ExportParamFile(const ParamTable& table, const std::string& path, const MessageSink& show);

// For every used entry with flag value 2 whose value the last values reply
// carried, and whose name no other entry's equals without regard to case:
// reads its key (the file is read once; blanks at both ends
// trimmed, spaces between digits dropped as Set drops them). An empty value
// leaves the entry alone; an even number of hex digits, at most
// kMaxParamHexDigits, becomes the entry's value and marks it pending (even
// when equal to the device's value); anything else is skipped and its name
// returned. A file over kParamFileSizeLimit bytes is not read at all
// (`tooLarge` set, nothing marked).
std::vector<std::string> ReadParamFile(ParamTable& table, const std::string& path,
                                       bool* tooLarge = nullptr);

// The hex a parameter file's value gives, as ReadParamFile takes it: blanks
// at both ends and spaces between digits dropped. False when that is not
// whole bytes of hex digits or longer than kMaxParamHexDigits (an empty
// value gives "" and is taken: it leaves its parameter alone).
bool ParamFileValue(const std::string& text, std::string& hex);

// ReadParamFile, then the too-large message or the invalid-values message
// when something was skipped.
void ImportParamFile(ParamTable& table, const std::string& path, const MessageSink& show);

// Export button: starts the device read and records the export to follow.
void OnExportClicked(CExchangeSequencer& sequencer);

// Followed by "\n", the file's path, "\n" and the reason.
inline constexpr char kImportFileUnreadableMessage[] = N_("参数文件无法读取");

// What refuses the file at `path` before the device is read: a directory
// or other non-regular file, one that cannot be read, or one too large; the
// message to show, empty when the file can be read (or when the path is
// empty or nothing is there, which OnImportClicked reports).
std::string ImportFileRefusal(const std::string& path);

// Import button with the text of the path box: checks the path ("请选择导入
// 参数路径", "参数文件不存在"), then starts the device read and records the
// import to follow. Returns false when it stopped at a check.
bool OnImportClicked(CExchangeSequencer& sequencer, const std::string& pathText,
                     const MessageSink& show);
