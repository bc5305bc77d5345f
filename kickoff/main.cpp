// kickoff: starts traywatch from the UPS server's directory unless it or another kickoff
// already runs. Its own arguments are passed on unchanged.

#include <string>
#include <vector>

#include "foundation/error_logger.h"
#include "kickoff/launcher.h"
#include "platform/process/program_options.h"

namespace {

constexpr kestrel::platform::ProgramUsage kUsage{
    "kickoff",
    "kickoff [-CONNECT SERVER]\n"
    "Starts traywatch, the Kestrel plus tray icon, from the UPS server's directory unless\n"
    "traywatch or another kickoff already runs. The arguments are passed on to traywatch,\n"
    "which passes them on to the console it opens.\n"
    "  -CONNECT SERVER  the console attaches the UPS server on the computer SERVER\n"
    "  --help           show this text\n"
    "  --version        show the version\n"};

}  // namespace

int main(int argc, char** argv) {
    try {
        // Drops argv[0], the program name. The rest is both checked for standard options and
        // handed to KickoffMain.
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const int answered = kestrel::platform::AnswerStandardOptions(
            arguments, kUsage, &kestrel::platform::ConsoleArgumentsAccepted);
        // Zero or more is already the exit status and ends the run before the logger exists; a
        // negative value lets kickoff carry on.
        if (answered >= 0) {
            return answered;
        }
        // Built before KickoffMain and destroyed after it, so it exists when a failed start is
        // reported.
        kestrel::ErrorLogger logger;
        return kestrel::KickoffMain(arguments);
    } catch (...) {
        // An exception such as std::bad_alloc ends here; the shell sees -1 as status 255.
        return -1;
    }
}
