// varnel-cli from its arguments to its exit status: parses the command
// line, keeps standard output for the results, wires the session to the
// real serial link, runs the command, and stops every port before
// returning. main() only hands over its arguments and the directory of
// the running program, which it looks up once.
//
// Threads: call once, on the main thread, which becomes the tool's
// user-interface thread.
#pragma once

#include <string>
#include <vector>

int RunVarnelCli(const std::vector<std::string>& args, const std::string& programDirectory);
