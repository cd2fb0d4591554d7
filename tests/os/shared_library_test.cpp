// A library loaded at run time: its calls are found by name, and a library
// or call that is not there leaves the object unusable rather than half
// usable.
#include "os/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using LengthCall = size_t (*)(const char*);

TEST(SharedLibrary, FindsACallAndItWorks) {
    CSharedLibrary library("libc.so.6");
    LengthCall length = nullptr;
    library.Load(length, "strlen");
    ASSERT_TRUE(library.Loaded());
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("varnel"), 6u);
}

TEST(SharedLibrary, AMissingCallLeavesTheLibraryNotLoaded) {
    CSharedLibrary library("libc.so.6");
    LengthCall length = nullptr;
    LengthCall missing = nullptr;
    library.Load(length, "strlen");
    library.Load(missing, "varnel_no_such_call");
    EXPECT_EQ(missing, nullptr);
    EXPECT_FALSE(library.Loaded());
}

TEST(SharedLibrary, AMissingLibraryGivesNoCalls) {
    CSharedLibrary library("libvarnel-no-such-library.so.9");
    LengthCall length = &std::strlen;
    library.Load(length, "strlen");
    EXPECT_EQ(length, nullptr);
    EXPECT_FALSE(library.Loaded());
}

}  // namespace
