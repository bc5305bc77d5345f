// kestrel: the monitoring console. Its one option is "-CONNECT" with a server's name.

#include <string>
#include <vector>

#include "comm/program_entry.h"
#include "console/app/console_ui_factory.h"
#include "platform/process/program_options.h"

namespace {

constexpr kestrel::platform::ProgramUsage kUsage{
    "kestrel",
    "kestrel [-CONNECT SERVER]\n"
    "The Kestrel plus monitoring console: shows the state of a UPS server and its UPS, its logs\n"
    "and its settings. Without -CONNECT it attaches the local computer when AutoConnect is on,\n"
    "else the server chosen in its Monitor Server dialog.\n"
    "  -CONNECT SERVER  attach the UPS server on the computer SERVER\n"
    "  --help           show this text\n"
    "  --version        show the version\n"};

}  // namespace

int main(int argc, char** argv) {
    const int answered = kestrel::platform::AnswerStandardOptions(
        std::vector<std::string>(argv + 1, argv + argc), kUsage,
        &kestrel::platform::ConsoleArgumentsAccepted);
    if (answered >= 0) {
        return answered;
    }
    kestrel::ConsoleUiFactory ui;
    return kestrel::RunConsoleProgram(argc, argv, &ui);
}
