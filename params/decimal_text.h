// Decimal text to integer the way the C library's atoi reads it: leading
// white space skipped, an optional sign, then digits up to the first
// non-digit. No digits gives 0. Unlike atoi, a number too large for 32 bits
// saturates instead of being undefined.
//
// Threads: pure, any thread.
#pragma once

#include <cstdint>
#include <string_view>

int32_t AtoiDecimal(std::string_view text);
