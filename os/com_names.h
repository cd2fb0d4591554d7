// COM names and numbers in one place: the bound on port numbers, the
// "COM<n>" text the window and varnel-cli show and take, and the "com<n>"
// names of the links in the port directory.
//
// Errors: a text that names no port gives 0. Threads: any thread.
#pragma once

#include <string>
#include <string_view>

// A port number is valid when 0 < portnr < MaxSerialPortNum.
inline constexpr int MaxSerialPortNum = 200;
// The highest COM number: a port object accepts 1..199.
inline constexpr int kMaxComNumber = MaxSerialPortNum - 1;

// "COM7" for 7.
std::string ComName(int number);

// The number of a port name as a user types it: "COM" in any case, then
// decimal digits (leading zeros allowed: "COM05" is 5) with a value in
// 1..kMaxComNumber; 0 for anything else ("COM0", "COM5x", "COM", "COM200").
int ParseComName(std::string_view text);

// "com7": the name of the port directory's link for 7.
std::string ComLinkName(int number);

// Number of a port-directory link name: "com" and a decimal number in
// 1..kMaxComNumber without leading zeros ("com7"); 0 for anything else.
int ComNumberOfLinkName(std::string_view name);
