// Varnel wire protocol: hex text helpers, frames with their XOR checksum,
// byte-by-byte frame recognition, command formatters and reply code test.
//
// Contract: every function here is pure and reentrant. Nothing throws and
// nothing reports an error: characters that are not hex digits are dropped or
// end a conversion, and a damaged frame looks like an incomplete one. Any
// thread may call any function; UartReviceAnalysis touches only the buffer
// and count it is given, so each port keeps its own.
//
// The thirteen functions declared here are the module's exported interface:
// they keep their plain names in libvarnel-protocol.so and in the varnel
// executable. This header is installed as <varnel/protocol.h> and declares
// nothing else; the module's internal helpers have headers of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define VARNEL_PROTOCOL_API __attribute__((visibility("default")))

// These functions take and return C++ types on purpose: only their names
// follow the C rules. Clang would warn about that on every includer.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {

// Hex text helpers.
VARNEL_PROTOCOL_API void HexStringFilter(std::string& text);
VARNEL_PROTOCOL_API unsigned char CombineHexChar(char high, char low);
VARNEL_PROTOCOL_API std::string ChangeCharstr2Hexstr(std::string hex);
VARNEL_PROTOCOL_API int32_t myAscToHex(unsigned char* source, unsigned char* target,
                                       int32_t length);
VARNEL_PROTOCOL_API int32_t SplitString(std::string text, char separator,
                                        std::vector<std::string>& parts);

// Frames and checksum.
VARNEL_PROTOCOL_API std::string LRC(std::string hex, int32_t n);
VARNEL_PROTOCOL_API unsigned char qzv_lrc_check_test(const unsigned char* data, int32_t length);
VARNEL_PROTOCOL_API std::string getMTKCmd(std::string code, std::string text);
VARNEL_PROTOCOL_API std::string getRespCMD(std::string code, std::string unused, int32_t ok);
// buffer holds kRxBufferSize (4096) bytes; *count is the number already in it.
VARNEL_PROTOCOL_API bool UartReviceAnalysis(unsigned char byte, unsigned char* buffer,
                                            int32_t* count);

// Command formatters and reply code test.
VARNEL_PROTOCOL_API std::string GET_PARAM_CMD(std::string group, std::string item);
VARNEL_PROTOCOL_API std::string SET_PARAM_CMD(std::string group, std::string item,
                                              std::string value);
VARNEL_PROTOCOL_API bool CmdAnalysisy(const unsigned char* frame, std::string code);

}  // extern "C"

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
