// The simulated device's profile, read independently of the device's own
// code, so that what varnel-cli prints can be compared with what the file
// says: one parameter a line, "name flags max-length value", "#" starting a
// comment, the value in hex with blanks allowed, "-" for no bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProfileParam {
    std::string name;
    int flags = 0;
    int maxLength = 0;
    std::string bytes;  // raw bytes
};

// Empty when the file cannot be read; a line that does not parse is left
// out and named in `problems`.
std::vector<ProfileParam> ReadProfile(const std::string& path, std::vector<std::string>& problems);

std::string LowerHex(const std::string& bytes);

// The value text a read brings back for these bytes: all of them, zero
// bytes and 0x26 bytes (which also start the values reply's entries)
// included.
std::string ValueAsRead(const std::string& bytes);

// The text column of a value: its bytes read as GBK, in UTF-8, when they are
// printable text (zero bytes allowed only as padding at the end); empty
// otherwise.
std::string TextColumn(const std::string& bytes);

// The lines `varnel-cli read` prints for these parameters, with the values
// in `changed` (name to hex text) in place of the profile's.
std::string TableText(const std::vector<ProfileParam>& params,
                      const std::map<std::string, std::string>& changed = {});
