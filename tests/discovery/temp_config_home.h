// A private configuration tree for one test: XDG_CONFIG_HOME points into a
// fresh temporary directory for the test's lifetime, so the port directory
// is the test's own. HOME and XDG_CONFIG_HOME are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "serial/discovery/com_ports.h"
#include "tests/os/scoped_env.h"

class TempConfigHome : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "varnel-discovery-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = std::filesystem::canonical(pattern);
        configHomeEnv.Set((root / "config").c_str());
        ports = PortLinkDirectory();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Creates the port directory and a link "name" in it leading to target.
    void Link(const std::string& name, const std::filesystem::path& target) {
        std::filesystem::create_directories(ports);
        std::filesystem::create_symlink(target, ports / name);
    }

    // A regular file standing in for a device node.
    std::filesystem::path FakeDevice(const std::string& name) {
        std::filesystem::path device = root / name;
        std::FILE* file = std::fopen(device.c_str(), "w");
        if (file != nullptr) std::fclose(file);
        return device;
    }

    ScopedEnv configHomeEnv{"XDG_CONFIG_HOME"};
    ScopedEnv homeEnv{"HOME"};
    std::filesystem::path root;
    std::filesystem::path ports;
};
