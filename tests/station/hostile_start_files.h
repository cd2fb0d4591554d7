// Recipes and unit-values files that a station must refuse at its start,
// made in a test's own directory, with the line each refusal must give
// (after the tool's prefix). Shared by the tests of varnel-cli station and
// varnel --station, which must refuse them alike.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace station_test {

struct HostileStartFile {
    std::string what;
    std::string recipe;      // the recipe's path
    std::string unitValues;  // --unit-values, or empty
    std::string refusal;     // the line on standard error, without the prefix
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Makes the files in `dir`; `goodRecipe` is a recipe that is fine, for the
// cases where the unit-values file is the bad one.
inline std::vector<HostileStartFile> MakeHostileStartFiles(const std::string& dir) {
    namespace fs = std::filesystem;
    const std::string good = dir + "/good.ini";
    WriteText(good, "[Param]\naddr=09\n");
    std::vector<HostileStartFile> cases;
    auto recipe = [&](const std::string& what, const std::string& name, const std::string& text,
                      const std::string& reason) {
        const std::string path = dir + "/" + name;
        WriteText(path, text);
        cases.push_back({what, path, "", path + reason});
    };
    auto units = [&](const std::string& what, const std::string& name, const std::string& text,
                     const std::string& reason) {
        const std::string path = dir + "/" + name;
        WriteText(path, text);
        cases.push_back({what, good, path, path + reason});
    };

    cases.push_back({"a character device", "/dev/zero", "",
                     "/dev/zero: not a regular file (character device)"});
    const std::string fifo = dir + "/fifo.ini";
    mkfifo(fifo.c_str(), 0600);
    cases.push_back({"a FIFO", fifo, "", fifo + ": not a regular file (FIFO)"});
    const std::string directory = dir + "/directory.ini";
    fs::create_directory(directory);
    cases.push_back({"a directory", directory, "", directory + ": not a regular file (directory)"});
    const std::string large = dir + "/large.ini";
    WriteText(large, "[PARAM]\naddr=09\n");
    fs::resize_file(large, 70u * 1024 * 1024);
    cases.push_back(
        {"a 70 MB file", large, "", large + ": larger than 64 MB: not a parameter file"});
    recipe("no [PARAM] section", "nosection.ini", "[Other]\naddr=09\n", ": no [PARAM] section");
    recipe("a key twice", "twice.ini", "[PARAM]\naddr=09\nvolume=0040\naddr=0a\n",
           ":4: key 'addr' again (line 2)");
    recipe("keys equal but for case", "case.ini", "; line 7\n[Param]\nvolume=0040\nVOLUME=0064\n",
           ":4: key 'VOLUME' is 'volume' of line 3 in other letter case");
    // The byte-order mark some editors write is not part of the header.
    recipe("keys equal but for case after a byte-order mark", "mark.ini",
           "\xEF\xBB\xBF[PARAM]\naddr=09\nADDR=0a\n",
           ":3: key 'ADDR' is 'addr' of line 2 in other letter case");
    recipe("a second [PARAM] section", "sections.ini",
           "[PARAM]\naddr=09\n[Other]\nx=1\n[param]\nvolume=0040\n",
           ":5: a second [param] section (the first is on line 1)");
    recipe("a value that is not hex", "value.ini", "[PARAM]\naddr=09\nvolume=00 4g\n",
           ":3: the value of 'volume' is not whole bytes of hex digits");
    recipe("a value too long", "long.ini", "[PARAM]\nnote=" + std::string(8194, 'a') + "\n",
           ":2: the value of 'note' is longer than 4096 bytes");
    units("a column twice", "columns.csv", "devname,note,devname\n01,02,03\n",
          ":1: column 'devname' again (column 1)");
    units("columns equal but for case", "case.csv", "\ndevname,NOTE,Note\n01,02,03\n",
          ":2: column 'Note' is 'NOTE' of column 2 in other letter case");
    units("a row twice", "rows.csv", "devname,note\n0a,01\n0b,02\n\n0A,01\n",
          ":5: the same values as line 2: two units would get one unit's values");
    const std::string csvFifo = dir + "/fifo.csv";
    mkfifo(csvFifo.c_str(), 0600);
    cases.push_back({"a FIFO of unit values", good, csvFifo, csvFifo + ": not a regular file"});
    return cases;
}

}  // namespace station_test
