// The console program against upssim on loopback, on the test display: "-CONNECT name"
// attaches, a value the server pushes reaches a window on the user-interface thread, and the
// program ends cleanly on E_CLOSE and on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/program_entry.h"
#include "console/app/console_ui.h"
#include "console/app/console_ui_factory.h"
#include "console/app/plain_main_window.h"
#include "foundation/attribute_update.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/xvt/ui_fixture.h"

namespace kestrel {
namespace {

using testing::Eventually;
constexpr const char* kHost = "localhost";  // resolves to the server's loopback address

// What the main window saw, for the test's other thread.
struct Seen {
    std::mutex lock;
    std::vector<std::string> values;
    bool onUiThread = true;
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return values.size();
    }
};

// The main window registers for the status word and ends the program when the pushed value
// arrives.
class WatchingMainWindow : public PlainMainWindow {
  public:
    WatchingMainWindow(ConsoleUi& console, const MainWindowParams& params, Seen* seen,
                       std::thread::id ui)
        : PlainMainWindow(console, params), seen_(seen), ui_(ui) {}
    void OnCreate() override { EXPECT_EQ(RegisterAt(Owner(), 210), 0); }
    int32_t Notify(AttributeUpdate* update) override {
        std::string value = update->GetValue() ? update->GetValue() : "";
        {
            std::lock_guard<std::mutex> guard(seen_->lock);
            seen_->values.push_back(value);
            seen_->onUiThread = seen_->onUiThread && std::this_thread::get_id() == ui_;
        }
        if (value == "77") {
            EVENT close{};
            close.type = E_CLOSE;
            xvt_win_dispatch_event(xvt_win_get_task(), &close);
        }
        return 0;
    }

  private:
    Seen* seen_;
    std::thread::id ui_;
};

class ConsoleProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        ASSERT_EQ(server_.Start(), "");
        ASSERT_EQ(server_.Control("set 210 8"), "ok");
        testing::InstallationOptions options;
        options.kestrelIni =
            "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(server_.command_port()) +
            "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(server_.alert_port()) +
            "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(server_.udp_port()) +
            "\n[Communication]\nRpc=No\nIpxSpx=No\n";
        install_ = std::make_unique<testing::Installation>(options);
        // The server computer's share that the access check opens for appending.
        testing::WriteFile(install_->Root() + "/unc/" + kHost + "/KESTREL/KESTREL.INI", "");
    }

    // Whether the server has been asked anything since `before` requests.
    bool AskedSince(size_t before) { return server_.Requests().size() > before; }

    testing::UpsSimServer server_;
    std::unique_ptr<testing::Installation> install_;
};

TEST_F(ConsoleProgram, ConnectAttachesAndAPushedStatusWordReachesTheMainWindow) {
    testing::Watchdog watchdog(90, "the console program");
    Seen seen;
    ConsoleFactories factories;
    const std::thread::id ui = std::this_thread::get_id();
    factories.mainWindow = [&](ConsoleUi& console, const MainWindowParams& params) {
        return std::make_unique<WatchingMainWindow>(console, params, &seen, ui);
    };
    ConsoleUiFactory factory(factories);

    // The server pushes once the window has the polled value; without it the program is told
    // to end, as the session's end does.
    bool pushed = false;
    std::thread pusher([&] {
        if (Eventually([&] { return seen.Count() > 0; }, std::chrono::seconds(30))) {
            pushed = server_.Control("push 210 77") == "ok";
        }
        if (!pushed || !Eventually([&] { return seen.Count() > 1; }, std::chrono::seconds(30))) {
            kill(getpid(), SIGTERM);
        }
    });
    char program[] = "kestrel";
    char option[] = "-CONNECT";
    char host[] = "localhost";
    char* argv[] = {program, option, host, nullptr};
    EXPECT_EQ(RunConsoleProgram(3, argv, &factory), 1);
    pusher.join();

    EXPECT_TRUE(pushed);
    std::lock_guard<std::mutex> guard(seen.lock);
    ASSERT_FALSE(seen.values.empty()) << "nothing reached the main window";
    EXPECT_EQ(seen.values.front(), "8") << "the polled value first";
    // A poll may still bring the server's own value while the program ends.
    EXPECT_NE(std::find(seen.values.begin(), seen.values.end(), "77"), seen.values.end());
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_EQ(ConsoleUi::Instance(), nullptr) << "the console went with the program";
}

// The installed program, as a child process: attached to the server, it ends on SIGTERM and on
// the main window's close box, with the program's answer 1.
TEST_F(ConsoleProgram, KestrelEndsOnSigtermAndOnTheCloseBox) {
    testing::Watchdog watchdog(90, "the kestrel program");
    for (const char* ending : {"SIGTERM", "close box"}) {
        SCOPED_TRACE(ending);
        const size_t before = server_.Requests().size();
        testing::ChildProcess kestrel({KESTREL_PROGRAM, "-CONNECT", kHost});
        ASSERT_TRUE(kestrel.Started());
        const pid_t pid = kestrel.Pid();
        ASSERT_TRUE(Eventually([&] { return AskedSince(before); }, std::chrono::seconds(30)));
        ASSERT_TRUE(Eventually([&] { return testing::TopLevelExists(pid, "Kestrel plus"); },
                               std::chrono::seconds(30)));
        ASSERT_EQ(server_.Control("push 210 77"), "ok");
        if (std::strcmp(ending, "SIGTERM") == 0) {
            ASSERT_EQ(kill(kestrel.Pid(), SIGTERM), 0);
        } else {
            ASSERT_TRUE(testing::CloseTopLevel(kestrel.Pid(), "Kestrel plus"));
        }
        int status = kestrel.Wait(30000);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The display takes the window away once it has seen the program's connection end.
        EXPECT_TRUE(Eventually([&] { return !testing::TopLevelExists(pid, "Kestrel plus"); },
                               std::chrono::seconds(10)));
    }
}

}  // namespace
}  // namespace kestrel
