// traywatch: the tray icon that follows the local UPS server, starts it when none runs, opens
// the console on a double click and stops monitoring from its menu. Its arguments are passed
// on to the console unchanged.

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/error_logger.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/resume_detector.h"
#include "platform/process/program_options.h"
#include "platform/tray/box_prompter.h"
#include "platform/tray/tray_icon.h"
#include "platform/tray/tray_pictures.h"
#include "traywatch/tray_services.h"
#include "traywatch/tray_window.h"
#include "traywatch/x11_console_desktop.h"

namespace {

constexpr kestrel::platform::ProgramUsage kUsage{
    "traywatch",
    "traywatch [-CONNECT SERVER]\n"
    "The Kestrel plus tray icon: shows the state of the local UPS server, starts the server\n"
    "when it does not run, opens the console on a double click and stops UPS monitoring from\n"
    "its menu. The arguments are passed on to the console it opens.\n"
    "  -CONNECT SERVER  the console attaches the UPS server on the computer SERVER\n"
    "  --help           show this text\n"
    "  --version        show the version\n"};

// Test hooks: shorter waits for the tests that run the program itself.
int32_t Milliseconds(const char* variable, int32_t fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= 60000 ? static_cast<int32_t>(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        using namespace kestrel;
        std::vector<std::string> commandLine(argv + 1, argv + argc);
        const int answered = platform::AnswerStandardOptions(commandLine, kUsage,
                                                             &platform::ConsoleArgumentsAccepted);
        if (answered >= 0) {
            return answered;
        }
        // Desktops group and name the program's windows by their class (WM_CLASS).
        platform::SetTrayWindowClass("traywatch");
        platform::MessageQueue queue;
        std::unique_ptr<platform::TrayIcon> tray =
            platform::MakeTrayIcon(queue, &platform::DrawTrayIcon);
        // On a desktop the notices are boxes there: standard error reaches nobody.
        const std::string kind = tray->Kind();
        std::unique_ptr<platform::BoxPrompter> boxes =
            kind == "xembed" || kind == "fallback" ? platform::BoxPrompter::Open() : nullptr;
        platform::ScopedPrompter prompts(boxes.get());
        // What goes wrong before the client library is up has a log line too.
        ErrorLogger logger;
        X11ConsoleDesktop desktop;
        SystemTrayServices services(&desktop);
        TrayTimings timings;
        timings.pollMs = Milliseconds("KESTREL_TRAYWATCH_POLL_MS", timings.pollMs);
        timings.serverExitMs = Milliseconds("KESTREL_TRAYWATCH_EXIT_WAIT_MS", timings.serverExitMs);
        platform::ResumeDetector resume([&queue] {
            queue.Post({platform::kMessagePowerBroadcast, platform::kPowerResumeSuspend, 0});
        });
        (void)resume.Start();  // without it only a resume goes unnoticed
        const int32_t result = TraywatchMain(commandLine, services, *tray, queue, timings);
        resume.Stop();
        return result;
    } catch (...) {
        return -1;
    }
}
