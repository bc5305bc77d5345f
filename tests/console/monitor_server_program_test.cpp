// The Monitor Server dialog of the console against the real client and two simulated computers
// on one machine (upssim processes, each with its own computer name, found over mailslots and
// reached over their named pipes): both are listed, the chosen one is attached, a silent one
// keeps no window waiting, a name nobody knows is explained, and a server that was lost and
// came back is attached again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/client_app.h"
#include "console/app/console_data_source.h"
#include "console/app/console_factories.h"
#include "console/app/console_ui.h"
#include "console/resources/menu_bar.h"
#include "console/rules/server_rows.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/server_read.h"
#include "tests/support/installation.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using namespace testing::controls;

constexpr int32_t kServerDialog = 6;
constexpr int32_t kAttachButton = 1;
constexpr int32_t kNameField = 3;
constexpr int32_t kServerList = 4;
constexpr double kLongWait = 60;  // seconds: discovery and attaches on a busy machine

testing::UpsSimConfig Computer(const char* name) {
    testing::UpsSimConfig config;
    config.child = true;
    config.name = name;
    config.computerName = name;
    config.hostName = name;
    config.pipes = true;
    config.udp = false;
    return config;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += "[" + line + "]";
    }
    return out;
}

// The communication states the console hands down to its windows.
class StateRecorder : public Observable {
  public:
    int32_t Notify(AttributeUpdate* update) override {
        std::lock_guard<std::mutex> guard(lock_);
        values_.push_back(update->GetValue() ? update->GetValue() : "");
        return 0;
    }
    bool Saw(const std::string& value) const {
        std::lock_guard<std::mutex> guard(lock_);
        return std::find(values_.begin(), values_.end(), value) != values_.end();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> values_;
};

class MonitorServerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        testing::UsePrivateMailslotPort();
        testing::InstallationOptions options;
        options.computerName = "CLIENTPC";
        // Replies are awaited far longer than the test waits for anything.
        options.kestrelIni =
            "[Ups]\nUpsServerResponseTimeout=600\n\n"
            "[Communication]\nNetwork=1\nTcpIp=No\nIpxSpx=No\nRpc=No\n";
        install_ = std::make_unique<testing::Installation>(options);
        computer_ = std::make_unique<testing::ScopedPlatformKey>("COMPUTERNAME", "CLIENTPC");
        // The servers' shares that the access check opens for appending.
        for (const char* name : {"SIMSERVER1", "SIMSERVER2"}) {
            testing::WriteFile(install_->Root() + "/unc/" + name + "/KESTREL/KESTREL.INI", "");
        }
        // The first one also serves this computer's local RPC endpoint: an attach that went
        // local would find it.
        testing::UpsSimConfig first = Computer("SIMSERVER1");
        first.rpc = true;
        first_ = std::make_unique<testing::UpsSimServer>(first);
        second_ = std::make_unique<testing::UpsSimServer>(Computer("SIMSERVER2"));
        ASSERT_EQ(first_->Start(), "");
        ASSERT_EQ(second_->Start(), "");
        ASSERT_EQ(first_->Control("set 210 8"), "ok");
        ASSERT_EQ(second_->Control("set 210 1"), "ok");

        app_ = std::make_unique<ClientRuntime>();
        ASSERT_EQ(app_->StatusWord(), status::kOk);
        ASSERT_EQ(app_->Run(0, nullptr), status::kOk);
        source_ = std::make_unique<ClientAppDataSource>(*app_);
        xvt_test::SetBoxResponder(
            [this](int32_t, const std::string& text, const std::vector<std::string>&) {
                notes_.push_back(text);
                return 0;
            });
    }
    void TearDown() override {
        xvt_test::OnDialogOpen(kServerDialog, {});
        if (console_) {
            (void)console_->Unregister(207, &states_);  // the test is over: nothing to check
        }
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
        xvt_test::SetBoxResponder({});
        if (app_) {
            app_->Shutdown();
        }
    }

    // Starts the console without a server chosen: its Monitor Server dialog opens, and `work`
    // gets it. The dialog is cancelled afterwards when it is still there.
    void Start(const std::function<void(WINDOW)>& work) {
        static char name[] = "kestrel";
        static char* argv[] = {name, nullptr};
        console_ = std::make_unique<ConsoleUi>(*source_, 1, argv, StandardConsoleFactories());
        ASSERT_EQ(console_->Register(207, &states_), 0);
        OnServerDialog(work);
        ASSERT_TRUE(xvt_test::Open(&ConsoleUi::TaskHandler, nullptr));
        xvt_test::Pump();
        EXPECT_TRUE(opened_) << "no Monitor Server dialog";
    }
    void OnServerDialog(const std::function<void(WINDOW)>& work) {
        opened_ = false;
        xvt_test::OnDialogOpen(kServerDialog, [this, work](WINDOW d) {
            opened_ = true;
            work(d);
            if (xvt_vobj_is_valid(d)) {
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 2)));  // Cancel
            }
        });
    }

    static std::vector<std::string> Entries(WINDOW d) {
        return xvt_test::ShownEntries(xvt_win_get_ctl(d, kServerList));
    }
    // The index of the server's row once discovery has listed it, -1 when it never is.
    static int32_t WaitForRow(WINDOW d, const std::string& name) {
        int32_t index = -1;
        // The index tells whether the row came.
        (void)xvt_test::RunUntil(
            [&] {
                std::vector<std::string> rows = Entries(d);
                for (size_t i = 0; i < rows.size(); ++i) {
                    if (ServerNameOfRow(rows[i]) == name) {
                        index = static_cast<int32_t>(i);
                        return true;
                    }
                }
                return false;
            },
            kLongWait);
        return index;
    }
    // Chooses the server's row and presses Attach.
    static void AttachRow(WINDOW d, const std::string& name) {
        int32_t row = WaitForRow(d, name);
        ASSERT_GE(row, 0) << name << " not listed";
        ASSERT_TRUE(xvt_test::ChooseEntry(xvt_win_get_ctl(d, kServerList), row));
        EXPECT_EQ(Title(xvt_win_get_ctl(d, kNameField)), name);
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, kAttachButton)));
    }
    // SIMSERVER2 falls silent once listed; its attach has asked it and waits for the reply.
    void AttachSilentServer(WINDOW d) {
        ASSERT_GE(WaitForRow(d, "SIMSERVER2"), 0);
        ASSERT_EQ(second_->Control("fault silence"), "ok");
        const size_t asked = second_->Requests().size();
        AttachRow(d, "SIMSERVER2");
        ASSERT_TRUE(
            xvt_test::RunUntil([&] { return second_->Requests().size() > asked; }, kLongWait))
            << "the attach asked nothing";
    }
    // A link is attached and not lost (382 is the link's own answer, never the model table's).
    bool Attached() {
        std::string value;
        return testing::ReadFromServer(*console_, 382, value) == status::kOk;
    }
    // The status word the console reads from the server it is attached to.
    std::string StatusWord() {
        std::string value;
        int32_t result = testing::ReadFromServer(*console_, 210, value);
        return result == status::kOk ? value : "error " + std::to_string(result);
    }

    std::unique_ptr<testing::Installation> install_;
    std::unique_ptr<testing::ScopedPlatformKey> computer_;
    std::unique_ptr<testing::UpsSimServer> first_;
    std::unique_ptr<testing::UpsSimServer> second_;
    std::unique_ptr<ClientRuntime> app_;
    std::unique_ptr<ClientAppDataSource> source_;
    std::unique_ptr<ConsoleUi> console_;
    StateRecorder states_;
    std::vector<std::string> notes_;
    bool opened_ = false;
};

TEST_F(MonitorServerProgram, BothDiscoveredServersAreListedAndTheChosenOneIsAttached) {
    testing::Watchdog watchdog(300, "the Monitor Server dialog");
    Start([&](WINDOW d) {
        ASSERT_GE(WaitForRow(d, "SIMSERVER1"), 0) << Lines(Entries(d));
        ASSERT_GE(WaitForRow(d, "SIMSERVER2"), 0) << Lines(Entries(d));
        EXPECT_EQ(Entries(d).size(), 2u);
        Save(d, "monitor_server_two_servers.png");
        AttachRow(d, "SIMSERVER2");
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, kLongWait))
            << "the dialog stayed after the attach";
    });
    EXPECT_EQ(StatusWord(), "1") << "not attached to SIMSERVER2";
    EXPECT_TRUE(notes_.empty());

    // The main window of the attached server, its Diagnostics menu opened from the keyboard.
    bool opened = false;
    xvt_test::OnMenuOpen([&] {
        opened = true;
        Save(NULL_WIN, "main_window_diagnostics_menu.png");
        EXPECT_TRUE(xvt_test::PressKey(K_ESC));
    });
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !console_->Attaching(); }, kLongWait));
    ASSERT_TRUE(xvt_test::PressMenuKey('d'));
    xvt_test::Pump();
    xvt_test::OnMenuOpen({});
    EXPECT_TRUE(opened);
}

// The attach waits on a server that takes the request and never answers: the dialog answers
// meanwhile, and its close box cuts the attach short.
TEST_F(MonitorServerProgram, ASilentServerKeepsNoWindowWaiting) {
    testing::Watchdog watchdog(300, "the Monitor Server dialog");
    Start([&](WINDOW d) {
        ASSERT_NO_FATAL_FAILURE(AttachSilentServer(d));
        // Waiting: the dialog takes input and paints, its Attach button off meanwhile.
        EXPECT_FALSE(xvt_test::IsWidgetActive(xvt_win_get_ctl(d, kAttachButton)));
        WINDOW name = xvt_win_get_ctl(d, kNameField);
        xvt_vobj_set_title(name, "");
        xvt_scr_set_focus_vobj(name);
        ASSERT_TRUE(xvt_test::Type("ups9"));
        EXPECT_EQ(Title(name), "ups9");
        Save(d, "monitor_server_attaching.png");
        ASSERT_TRUE(xvt_test::PressCloseBox(d));
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, 10))
            << "the close box waited for the attach";
    });
    EXPECT_FALSE(Attached()) << "the cut attach left a link";
    EXPECT_TRUE(xvt_test::RunUntil([&] { return states_.Saw("381"); }, 10))
        << "the windows were not told that nothing is attached";
}

// The session ends (SIGTERM) while the dialog's attach waits on a silent server: the program
// ends without waiting for the server's reply.
TEST_F(MonitorServerProgram, TheSessionsEndCutsTheDialogsWaitingAttachShort) {
    testing::Watchdog watchdog(300, "the Monitor Server dialog");
    Start([&](WINDOW d) {
        ASSERT_NO_FATAL_FAILURE(AttachSilentServer(d));
        native::EndSession();
    });
    EXPECT_FALSE(xvt_test::IsOpen()) << "the program did not end";
}

// A name the name service does not know is explained; the attach never goes to the local
// server (served here over local RPC) under that name.
TEST_F(MonitorServerProgram, ANameNobodyKnowsIsExplainedAndAttachesNothing) {
    testing::Watchdog watchdog(300, "the Monitor Server dialog");
    Start([&](WINDOW d) {
        WINDOW name = xvt_win_get_ctl(d, kNameField);
        xvt_vobj_set_title(name, "");
        xvt_scr_set_focus_vobj(name);
        ASSERT_TRUE(xvt_test::Type("NOWHERE"));
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, kAttachButton)));
        ASSERT_TRUE(xvt_test::RunUntil([&] { return !notes_.empty(); }, kLongWait)) << "no note";
        EXPECT_TRUE(xvt_vobj_is_valid(d)) << "the dialog stays for another name";
        EXPECT_EQ(notes_, std::vector<std::string>{"\nUnable to find a server named NOWHERE"});
        EXPECT_TRUE(xvt_test::RunUntil(
            [&] { return xvt_test::IsWidgetActive(xvt_win_get_ctl(d, kAttachButton)); }, 10));
    });
    EXPECT_FALSE(Attached()) << "attached to some server";
}

// The server goes away and comes back: "Monitor Different Server..." attaches it again.
TEST_F(MonitorServerProgram, AServerThatCameBackIsAttachedAgainFromTheMenu) {
    testing::Watchdog watchdog(300, "the Monitor Server dialog");
    Start([&](WINDOW d) {
        AttachRow(d, "SIMSERVER2");
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, kLongWait));
    });
    ASSERT_EQ(StatusWord(), "1");

    second_->Kill();
    ASSERT_TRUE(xvt_test::RunUntil([&] { return states_.Saw("381"); }, kLongWait))
        << "the loss was not noticed";
    EXPECT_FALSE(Attached());
    ASSERT_EQ(second_->Start(), "");
    ASSERT_EQ(second_->Control("set 210 16"), "ok");

    WINDOW main = console_->MainWindowHandle();
    ASSERT_TRUE(xvt_test::MenuItemEnabled(main, menu_tag::kMonitorServer));
    OnServerDialog([&](WINDOW d) {
        AttachRow(d, "SIMSERVER2");
        EXPECT_TRUE(xvt_test::RunUntil([&] { return !xvt_vobj_is_valid(d); }, kLongWait))
            << "the dialog stayed after the attach";
    });
    ASSERT_TRUE(xvt_test::PickMenu(main, menu_tag::kMonitorServer));
    xvt_test::Pump();
    EXPECT_TRUE(opened_);
    EXPECT_EQ(StatusWord(), "16") << "the server that came back is not attached";
    EXPECT_TRUE(notes_.empty()) << Lines(notes_);
}

}  // namespace
}  // namespace kestrel
