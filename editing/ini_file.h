// A profile (INI) file reader and writer with the rules of the Windows
// profile functions the parameter file was made with:
//   - "[section]" header lines, "key=value" lines, CR LF line ends;
//   - section and key names match without regard to ASCII letter case; the
//     first matching section and the first matching key in it count;
//   - a key present in the section gets its value replaced in its line; a
//     new key goes after the last non-blank line of the section; a missing
//     section is appended at the end of the file; a missing file is created;
//   - every other line is kept byte for byte, line ends included;
//   - on reading, a value is trimmed of blanks at both ends (ReadProfileString
//     also cuts it to its first 2047 bytes); a missing file, section or key,
//     or a directory or other non-regular file at the path, reads as an
//     empty value;
//   - a UTF-8 byte-order mark at the start of the file is not part of its
//     first line (it is kept when the file is written).
// The text is 8-bit and taken as it is; no code page conversion happens here.
//
// Writing replaces only a regular file, or creates one; a directory,
// device, FIFO or socket at the path (links followed) fails with a reason
// and stays untouched. A link another user laid in a shared sticky
// directory is not followed, and another user's file in a sticky directory
// is not replaced (ResolveWriteTarget): both fail with the reason. It
// replaces the file atomically: the new content goes to a temporary
// file beside it, which is flushed to disk and renamed over the old one. A
// failed write returns false with the system's reason (strerror) and leaves
// the old file as it was. A key or value that cannot stand in one key line
// (a line break in it; a key that is empty, holds "=" or starts with "[" or
// ";") is skipped, and the caller is told which. Blanks around a key name are
// not part of it, on writing as on reading.
//
// Threads: any thread; concurrent writers of one file are not coordinated.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editing/file_io.h"

inline constexpr size_t kProfileValueLimit = 2047;

using ProfileEntries = std::vector<std::pair<std::string, std::string>>;

enum class ProfileReadResult { Read, TooLarge };

// Reads the file once and gives the value of each of `keys` in `section`
// ("" for a key that is missing), values not cut. A file larger than
// `sizeLimit` bytes is not read: TooLarge, every value "".
ProfileReadResult ReadProfileValues(const std::string& path, std::string_view section,
                                    const std::vector<std::string>& keys,
                                    std::vector<std::string>& values, size_t sizeLimit);

// The form in which key names match: blanks at both ends dropped, ASCII
// letters in lower case. Two names of one form are one key in a file.
std::string ProfileKeyForm(std::string_view key);
// The keys of `section` in file order, each once (letter case as first
// written; a later line with the same key in other case is left out). A
// file larger than `sizeLimit` bytes is not read: TooLarge, no keys.
ProfileReadResult ReadProfileKeys(const std::string& path, std::string_view section,
                                  std::vector<std::string>& keys, size_t sizeLimit);

// Each key line of the first section named `section`, in file order, read a
// line at a time so that a large file is never held whole: `visit` gets the
// key's form (ProfileKeyForm) and its value trimmed of blanks at both ends,
// for every line whose key is not empty, later lines of a key already given
// included (the caller tells them apart; the first line of a key is the one
// that counts). True when the section was read to its end; false when the
// file or the section is missing, the file is not regular, cannot be read,
// is larger than `sizeLimit` bytes or stopped being readable partway: what
// `visit` got then is not the file's and is to be dropped.
bool ForEachProfileKey(
    const std::string& path, std::string_view section, size_t sizeLimit,
    const std::function<void(std::string_view keyForm, std::string_view value)>& visit);

// One line of a profile file that means something to it: a section header
// or a key line (comments, blank lines and other lines are passed over).
struct ProfileLine {
    size_t number = 0;       // from 1, as an editor counts them
    bool header = false;     // a "[section]" line; else a key line
    std::string_view name;   // the section's or the key's, blanks dropped, case kept
    std::string_view value;  // a key line's value, blanks at both ends dropped
};

// Every header and key line of the whole file in order, read a line at a
// time (a byte-order mark at the start is not part of the first line); the
// views hold during the call. Read when the file was read to its end, else
// what stopped it (nothing is visited for a file that is not regular,
// missing, or larger than `sizeLimit` bytes; errno is kept for Failed).
FileReadResult ForEachProfileLine(const std::string& path, size_t sizeLimit,
                                  const std::function<void(const ProfileLine& line)>& visit);

// The value of `key` in `section`, or "" when there is none.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key);

// Sets every key of `entries` in `section`, in order, with one replacement
// of the file. On failure returns false and sets `errorText`. Keys that
// cannot be written are left out and, if `skippedKeys` is given, listed
// there; the others are written all the same.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const ProfileEntries& entries, std::string& errorText,
                         std::vector<std::string>* skippedKeys = nullptr);

// The text WriteProfileStrings would write over a file holding `content`
// (an empty `content`: a new file).
std::string ProfileTextWith(std::string content, std::string_view section,
                            const ProfileEntries& entries,
                            std::vector<std::string>* skippedKeys = nullptr);

// One key; same rules as WriteProfileStrings.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string& errorText);
