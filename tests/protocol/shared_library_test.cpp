// libvarnel-protocol.so as an outside caller sees it: loaded at run time,
// functions looked up by their plain names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"
#include "tests/protocol/exported_names.h"

namespace {

// Loads the shared library afresh for each test and reaches its functions only through dlsym, so
// what is checked is the dynamic symbol table and not what this binary could link directly. The
// tests use one handle, opened in SetUp and closed in TearDown, and pointers taken from it are
// valid only between the two.
class SharedLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        handle = dlopen(VARNEL_PROTOCOL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle != nullptr) dlclose(handle);
    }

    // Function is a function type such as decltype(getMTKCmd), so the result is a pointer to it. A
    // name that is not exported gives null, which the caller must check before calling.
    template <typename Function>
    Function* lookUp(const char* name) {
        return reinterpret_cast<Function*>(dlsym(handle, name));
    }

    void* handle = nullptr;
};

TEST_F(SharedLibraryTest, ExportsEveryProtocolFunctionByItsPlainName) {
    for (const char* name : varnel::test::kExportedNames) {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }
}

TEST_F(SharedLibraryTest, KeepsInternalFunctionsHidden) {
    for (const char* name : varnel::test::kHiddenNames) {
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    }
}

TEST_F(SharedLibraryTest, BuildsAndRecognisesAFrameThroughItsOwnFunctions) {
    auto* build = lookUp<decltype(getMTKCmd)>("getMTKCmd");
    auto* toBytes = lookUp<decltype(ChangeCharstr2Hexstr)>("ChangeCharstr2Hexstr");
    auto* receive = lookUp<decltype(UartReviceAnalysis)>("UartReviceAnalysis");
    ASSERT_TRUE(build && toBytes && receive);

    const std::string frame = build("0005", "#GET_PARAM.ITEMS");
    // The sixth to eighth bytes, 05 00 10, end the command 0005 and give the length: 0x10 is the
    // 16 characters of the text.
    EXPECT_EQ(frame, "514B545700050010234745545F504152414D2E4954454D5301");
    const std::string bytes = toBytes(frame);
    unsigned char buffer[4096] = {};
    int32_t count = 0;
    int completeAt = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (receive(static_cast<unsigned char>(bytes[i]), buffer, &count)) {
            completeAt = static_cast<int>(i + 1);
        }
    }
    // Each completion overwrites completeAt, so 25 means the frame was reported complete on its
    // last byte: 50 hex digits make 25 bytes.
    EXPECT_EQ(completeAt, 25);
    EXPECT_EQ(count, 25);
}

}  // namespace
