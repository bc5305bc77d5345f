// The console's start with a user interface made of stdin and stdout, for the program start
// tests. The interface says "ui <pid> instance=<0|1>", reports "ctrl-c seen" once a Ctrl-C
// was recorded, and ends when stdin closes; then "returned <result>" and that exit code.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "comm/client_app.h"
#include "comm/program_entry.h"
#include "platform/kernel/console_control.h"

namespace {

class StdinUi : public kestrel::UserInterface {
  public:
    explicit StdinUi(kestrel::ClientApp& app) : app_(app) {}
    kestrel::Status Run() override {
        std::printf("ui %d instance=%d\n", static_cast<int>(getpid()),
                    kestrel::platform::ConsoleInstanceExists() ? 1 : 0);
        std::fflush(stdout);
        bool reported = false;
        for (;;) {
            if (!reported && kestrel::platform::ControlCRecorded()) {
                std::printf("ctrl-c seen\n");
                std::fflush(stdout);
                reported = true;
            }
            pollfd input{0, POLLIN, 0};
            if (poll(&input, 1, 20) > 0) {
                char c;
                if (read(0, &c, 1) <= 0) {
                    break;
                }
            }
        }
        app_.Shutdown();
        return kestrel::Status::kOk;
    }

  private:
    kestrel::ClientApp& app_;
};

class StdinUiFactory : public kestrel::UiFactory {
  public:
    std::unique_ptr<kestrel::UserInterface> CreateUi(kestrel::ClientApp& app, int,
                                                     char**) override {
        return std::make_unique<StdinUi>(app);
    }
};

}  // namespace

int main(int argc, char** argv) {
    StdinUiFactory factory;
    const int result = kestrel::RunConsoleProgram(argc, argv, &factory);
    std::printf("returned %d\n", result);
    std::fflush(stdout);
    return result;
}
