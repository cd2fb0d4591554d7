// Time of one import's read of the parameter file: the table of the
// simulated device's default profile (10 settable parameters among 15)
// against a given file. Meant for /usr/bin/time -v, which adds the peak
// memory; bench/import_bench.sh makes the files and runs it interleaved with
// plain reads of the same file.
//
//   varnel-bench-import FILE   ReadParamFile, as the import does
//   varnel-bench-import --whole FILE   the same read of the file's section
//       without the import's size limit
//   varnel-bench-import --review FILE   the import's read, then the review
//       the window shows before it writes (the changes and the counts of the
//       file's other keys, from one more reading of the file)
//   varnel-bench-import --make FILE MEGABYTES   writes a [PARAM] section of
//       filler keys of that size with the table's keys at its end
//   varnel-bench-import --make-short FILE LINES   writes "[PARAM]", LINES
//       lines "kNNNNNNN=<64 hex digits>" and one of the table's keys
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editing/import_review.h"
#include "editing/ini_file.h"
#include "editing/param_file.h"
#include "params/param_table.h"

namespace {

struct BenchParam {
    const char* name;
    int flags;
};

constexpr BenchParam kParams[] = {
    {"baud", 3},     {"addr", 3},   {"devname", 3},  {"location", 3}, {"ip", 3},
    {"interval", 3}, {"volume", 3}, {"relaymap", 3}, {"note", 3},     {"server", 3},
    {"fwver", 1},    {"sn", 1},     {"calib", 1},    {"factory", 0},
};

// Tables before the values reply marked what it carried have no such mark.
template <typename Item>
void MarkValueReceived(Item& item) {
    if constexpr (requires { item.valueReceived; }) item.valueReceived = true;
}

ParamTable BenchTable() {
    ParamTable table;
    for (const BenchParam& param : kParams) {
        AddParamItem(table, std::string(param.name) + "+" + std::to_string(param.flags) + "+64");
    }
    for (ParamItem& item : table) {
        if (item.name.empty()) continue;
        item.value = "00";
        MarkValueReceived(item);
    }
    return table;
}

int MakeFile(const std::string& path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    const long target = megabytes * 1024 * 1024;
    long written = 0;
    out << "[PARAM]\r\n";
    const std::string filler(64, '5');
    char key[32];
    for (long i = 0; written < target; ++i) {
        std::snprintf(key, sizeof key, "k%08ld=", i);
        out << key << filler << "\r\n";
        written += static_cast<long>(std::string(key).size() + filler.size() + 2);
    }
    for (const BenchParam& param : kParams) out << param.name << "=0a0b\r\n";
    return out ? 0 : 1;
}

// The short-key file: "[PARAM]", then `lines` lines "kNNNNNNN=<64 hex
// digits>" CR LF, then one parameter of the table. Its keys have the length
// of some of the table's names, so that the look-up cannot skip them by
// length alone.
int MakeShortKeyFile(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    out << "[PARAM]\r\n";
    const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    char key[32];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(key, sizeof key, "k%07ld=", i);
        out << key << digits << "\r\n";
    }
    out << kParams[0].name << "=0a0b\r\n";
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--make") {
        return MakeFile(argv[2], std::atol(argv[3]));
    }
    if (argc == 4 && std::string(argv[1]) == "--make-short") {
        return MakeShortKeyFile(argv[2], std::atol(argv[3]));
    }
#ifndef VARNEL_BENCH_WITHOUT_WHOLE
    if (argc == 3 && std::string(argv[1]) == "--whole") {
        std::vector<std::string> keys;
        for (const BenchParam& param : kParams) keys.emplace_back(param.name);
        std::vector<std::string> values;
        auto start = std::chrono::steady_clock::now();
        ReadProfileValues(argv[2], kParamSection, keys, values, SIZE_MAX);
        auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t found = 0;
        for (const std::string& value : values) found += value.empty() ? 0 : 1;
        std::printf("%.3f s, %zu found\n", seconds, found);
        return 0;
    }
#endif
    if (argc == 3 && std::string(argv[1]) == "--review") {
        const ParamTable asRead = BenchTable();
        ParamTable marked = asRead;
        auto start = std::chrono::steady_clock::now();
        ReadParamFile(marked, argv[2]);
        auto reviewStart = std::chrono::steady_clock::now();
        const ImportReview review = ReviewImport(asRead, marked, argv[2]);
        auto end = std::chrono::steady_clock::now();
        std::printf("%.3f s (review %.3f s), %zu changes, %d equal, %d not on device, %d skipped\n",
                    std::chrono::duration<double>(end - start).count(),
                    std::chrono::duration<double>(end - reviewStart).count(), review.changes.size(),
                    review.equal, review.notOnDevice, review.skipped);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --review FILE | --make FILE MEGABYTES\n", argv[0]);
        return 2;
    }
    ParamTable table = BenchTable();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> skipped = ReadParamFile(table, argv[1]);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int marked = 0;
    for (const ParamItem& item : table) marked += item.pending;
    std::printf("%.3f s, %d marked, %zu skipped\n", seconds, marked, skipped.size());
    return 0;
}
