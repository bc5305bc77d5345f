// appsaver: asks the applications on the desktop to save their documents, for example before
// the UPS server shuts the computer down. It takes no arguments. It runs unattended: its
// messages are boxes on the desktop that nothing waits for (standard error without a display).

#include <string>
#include <vector>

#include "appsaver/app_saver.h"
#include "platform/process/program_options.h"
#include "platform/tray/box_prompter.h"

namespace {

constexpr kestrel::platform::ProgramUsage kUsage{
    "appsaver",
    "appsaver\n"
    "Asks the applications on the desktop to save their open documents, for example before\n"
    "the UPS server shuts the computer down. Its settings are under the UPS server's registry\n"
    "key. The exit code is 1 when every document shown was saved, 0 when not.\n"
    "  --help     show this text\n"
    "  --version  show the version\n"};

}  // namespace

int main(int argc, char** argv) {
    const int answered =
        kestrel::platform::AnswerStandardOptions(std::vector<std::string>(argv + 1, argv + argc),
                                                 kUsage, &kestrel::platform::NoArgumentsAccepted);
    if (answered >= 0) {
        return answered;
    }
    using kestrel::platform::BoxPrompter;
    std::unique_ptr<BoxPrompter> boxes = BoxPrompter::Open(BoxPrompter::Mode::kDetached);
    kestrel::platform::ScopedPrompter prompts(boxes.get());
    return kestrel::AppSaverMain();
}
