/*
 * Sets up the message language, then hands the arguments to RunVarnelCli, whose result is the exit
 * code.
 */
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "editing/program_path.h"
#include "i18n/message_language.h"

int main(int argc, char** argv) {
    const std::string programDirectory = GetProgramDirectory();
    SetUpMessageLanguage(CatalogDirectory(programDirectory));
    // With argc 0 there is no program name to skip, and the range stays empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunVarnelCli(args, programDirectory);
}
