#include "comm/program_entry.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "comm/client_app.h"
#include "foundation/error_logger.h"
#include "foundation/mutex.h"
#include "foundation/status.h"
#include "platform/kernel/console_control.h"
#include "platform/process/prompter.h"

namespace kestrel {

int RunConsoleProgram(int argc, char** argv, UiFactory* ui) {
    try {
        // Other programs (traywatch) tell from this mutex that a console runs. A console that
        // finds it held opens it without owning it and starts all the same; the open handle
        // alone keeps it in existence.
        Mutex instance(platform::kConsoleInstanceName);
        const bool owned = instance.TryLock() == Status::kOk;

        auto runtime = std::make_unique<ClientRuntime>(ui);
        if (instance.Handle() == nullptr) {
            // Without it nobody can tell this console runs: it does not run unseen.
            const std::string text = std::string("Cannot open the console's instance mutex ") +
                                     platform::kConsoleInstanceName + ": " +
                                     std::strerror(instance.CreateError());
            ReportError(text, __FILE__, __LINE__);
            // A full disk under the Root keeps the log from saying it: the user is told.
            platform::ShowPrompt(kMessageTitle, text, platform::PromptIcon::kStop);
            runtime->Shutdown();
            return 1;
        }
        if (int32_t error = platform::InstallControlCHandler(); error != 0) {
            std::printf("Failed to install control-C handler, error = %d\n",
                        static_cast<int>(error));
            std::fflush(stdout);
        }
        if (runtime->StatusWord() == status::kOk) {
            // The program ends with its user interface: nothing waits for a Ctrl-C here.
            (void)runtime->Run(argc,
                               argv);  // the program's answer is 1 however the interface ended
        }
        runtime->Shutdown();
        runtime.reset();
        if (owned) {
            (void)instance.Release();  // the process ends: nothing to do about a failed release
        }
        return 1;
    } catch (...) {
        return -1;
    }
}

}  // namespace kestrel
