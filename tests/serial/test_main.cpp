// Runs the tests with an empty port directory of their own, so that links
// a user has made never change which device a COM number names, and with a
// lock directory of their own, so that no lock file lands in the system's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/varnel-serial-test-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr) {
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", home, 1);
    std::filesystem::create_directories(std::string(home) + "/varnel/ports");
    const std::string locks = std::string(home) + "/locks";
    std::filesystem::create_directories(locks);
    ::setenv("VARNEL_LOCK_DIR", locks.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
