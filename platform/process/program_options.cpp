/*
 * Settles a command line before the program's own work: a lone --help or --version is answered
 * first, and only what is left goes to the caller's `accepted` function, for which two ready-made
 * checks stand below.
 */
#include "platform/process/program_options.h"

#include <strings.h>

#include <cstdio>

namespace kestrel::platform {

const char* SuiteVersion() {
    return KESTREL_VERSION;
}

int AnswerStandardOptions(const std::vector<std::string>& arguments, const ProgramUsage& usage,
                          bool (*accepted)(const std::vector<std::string>&)) {
    // A string_view need not end in a null, which %s relies on, so both are copied into strings.
    const std::string name(usage.name);
    const std::string text(usage.usage);
    // Beside other arguments, --help falls through to `accepted`; ConsoleArgumentsAccepted refuses
    // {"--help", "x"} for its leading dash, so the result is 2.
    if (arguments.size() == 1 && arguments[0] == "--help") {
        std::printf("Usage: %s", text.c_str());
        std::fflush(stdout);
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::printf("%s (Kestrel plus) %s\n", name.c_str(), SuiteVersion());
        std::fflush(stdout);
        return 0;
    }
    if (!accepted(arguments)) {
        std::string given;
        for (const std::string& argument : arguments) {
            given += " " + argument;
        }
        std::fprintf(stderr, "%s: arguments not understood:%s\nUsage: %s", name.c_str(),
                     given.c_str(), text.c_str());
        return 2;
    }
    return -1;
}

bool ConsoleArgumentsAccepted(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (strcasecmp(arguments[i].c_str(), "-CONNECT") == 0) {
            // {"-connect", "-x"} passes because "-x" is skipped here, while {"-x"} alone is
            // refused.
            ++i;  // the server's name, whatever it looks like
        } else if (!arguments[i].empty() && arguments[i][0] == '-') {
            return false;
        }
    }
    return true;
}

bool NoArgumentsAccepted(const std::vector<std::string>& arguments) {
    return arguments.empty();
}

}  // namespace kestrel::platform
