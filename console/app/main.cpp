// kestrel: the monitoring console. Its one option is "-CONNECT" with a server's name.

#include <memory>
#include <string>
#include <vector>

#include "comm/program_entry.h"
#include "console/app/console_ui_factory.h"
#include "platform/process/program_options.h"
#include "platform/tray/box_prompter.h"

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
    using kestrel::platform::BoxPrompter;
    const int answered = kestrel::platform::AnswerStandardOptions(
        std::vector<std::string>(argv + 1, argv + argc), kUsage,
        &kestrel::platform::ConsoleArgumentsAccepted);
    if (answered >= 0) {
        return answered;
    }
    // Started from a desktop's menu, standard error reaches nobody: the notices before the
    // toolkit runs (a missing installation) are boxes on the display. A box of its own process:
    // the toolkit of this one is the console's.
    std::unique_ptr<BoxPrompter> boxes = BoxPrompter::Open(BoxPrompter::Mode::kDetached);
    kestrel::platform::ScopedPrompter prompts(boxes.get());
    kestrel::ConsoleUiFactory ui;
    return kestrel::RunConsoleProgram(argc, argv, &ui);
}
