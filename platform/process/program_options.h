#pragma once

// What every program of the suite answers on its command line: --help (its usage, on standard
// output), --version (the suite's one version) and an option it does not know (refused with its
// usage on standard error). Only then does a program look at its own arguments.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// The suite's version, from the build (the project's version), e.g. "0.1".
const char* SuiteVersion();

struct ProgramUsage {
    std::string_view name;   // the program, as it is called: "traywatch"
    std::string_view usage;  // the lines after "Usage: ", ended by a newline
};

// The exit code when the program must end here, after the answer was printed: 0 for --help and
// --version (each given alone), 2 when `accepted` refuses the arguments. -1: run as asked.
[[nodiscard]] int AnswerStandardOptions(const std::vector<std::string>& arguments,
                                        const ProgramUsage& usage,
                                        bool (*accepted)(const std::vector<std::string>&));

// The console's command line, which traywatch and kickoff pass on unchanged: "-CONNECT" (in any
// case) takes the next argument as its server name; any other argument that starts with "-" is
// an unknown option. Other words are left to the console, which does not use them.
[[nodiscard]] bool ConsoleArgumentsAccepted(const std::vector<std::string>& arguments);
// No arguments at all.
[[nodiscard]] bool NoArgumentsAccepted(const std::vector<std::string>& arguments);

}  // namespace kestrel::platform
