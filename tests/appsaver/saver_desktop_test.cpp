// The saving run on a real (private) X display against the document application, with and
// without a window manager, and the appsaver program itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "appsaver/app_saver.h"
#include "tests/appsaver/saver_settings.h"
#include "tests/support/docapp_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/support/x_session.h"

// Xlib after the others: its macros (None, Bool) would break them.
#include <X11/Xlib.h>

namespace kestrel::saver_tests {
namespace {

using testing::DocApp;
using testing::Eventually;

// Waits until `pid` shows `count` visible windows.
bool AwaitWindows(pid_t pid, size_t count, bool iconic = false) {
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    return desktop && Eventually([&] {
               size_t seen = 0;
               for (const platform::DesktopWindowInfo& w : desktop->TopLevelWindows()) {
                   seen += w.pid == pid && w.visible && (!iconic || w.iconic) ? 1 : 0;
               }
               return seen >= count;
           });
}

class SaverDesktopTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ResetAppTimeout();
        session_ = std::make_unique<testing::XSession>(GetParam());
        if (session_->Display().empty()) {
            if (testing::XSession::Required()) {
                FAIL() << "no private X session: " << session_->Problem();
            }
            GTEST_SKIP() << "no private X session: " << session_->Problem();
        }
    }
    void TearDown() override { ResetAppTimeout(); }

    // A saver over the display, its settings read.
    std::unique_ptr<CAppSaver> MakeSaver() {
        desktop_ = OpenX11SaverDesktop();
        if (!desktop_) {
            return nullptr;
        }
        auto saver = std::make_unique<CAppSaver>(
            *desktop_, [this](const std::string& line) { log_.push_back(line); });
        EXPECT_EQ(saver->LoadSettings(), 1);
        return saver;
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        const std::string prefix = "sent the save to ";
        for (const std::string& line : log_) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line.substr(prefix.size()));
            }
        }
        return out;
    }

    // The display outlives every connection to it.
    std::unique_ptr<testing::XSession> session_;
    std::unique_ptr<SaverDesktop> desktop_;
    std::vector<std::string> log_;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, SaverDesktopTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Openbox" : "Bare"; });

TEST_P(SaverDesktopTest, KnownApplicationsGetTheChordInTheOrderFoundAndOthersNothing) {
    SetSavingBasics({"Editor", "Viewer"});
    // The desktop lists windows in the order they were mapped: each program starts once the one
    // before it shows its windows, so that the order found is the order started.
    DocApp editor(DOCAPP_PROGRAM, "editor", {"Report 1 - Editor", "", "Report 2 - Editor"});
    ASSERT_TRUE(AwaitWindows(editor.Pid(), 3));
    DocApp viewer(DOCAPP_PROGRAM, "viewer", {"Notes - Viewer"});
    ASSERT_TRUE(AwaitWindows(viewer.Pid(), 1));
    DocApp shell(DOCAPP_PROGRAM, "shell", {"Terminal"});
    ASSERT_TRUE(AwaitWindows(shell.Pid(), 1));

    std::unique_ptr<CAppSaver> saver = MakeSaver();
    ASSERT_TRUE(saver);
    saver->FindApplications();
    ASSERT_EQ(saver->Applications().size(), 2u);
    EXPECT_EQ(saver->Applications()[0].documents.size(), 2u) << "the untitled window is none";
    EXPECT_EQ(saver->Applications()[1].documents.size(), 1u);
    EXPECT_EQ(saver->Applications()[1].documents[0].window, saver->Applications()[1].window);

    EXPECT_EQ(saver->SaveAllDocuments(), 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"Report 1 - Editor", "Report 2 - Editor",
                                                "Notes - Viewer"}));
    EXPECT_TRUE(Eventually([&] {
        return editor.Logged("saved Report 1 - Editor") &&
               editor.Logged("saved Report 2 - Editor") && viewer.Logged("saved Notes - Viewer");
    })) << editor.Log()
        << viewer.Log();
    const std::string other = shell.Log();
    EXPECT_EQ(other.find("saved"), std::string::npos) << other;
    EXPECT_EQ(other.find("key"), std::string::npos) << other;
}

TEST_P(SaverDesktopTest, OnlyDialogsTitledWithASaveNameAreClosed) {
    SetSavingBasics({"Editor"});
    DocApp app(DOCAPP_PROGRAM, "app",
               {"--dialog", "Save As", "--dialog", "Properties", "Plan - Editor"});
    ASSERT_TRUE(AwaitWindows(app.Pid(), 3));
    std::unique_ptr<CAppSaver> saver = MakeSaver();
    ASSERT_TRUE(saver);
    saver->FindApplications();
    ASSERT_EQ(saver->Applications().size(), 1u);
    EXPECT_EQ(saver->CloseSaveDialogs(saver->Applications()[0]),
              (std::vector<std::string>{"Save As"}));
    EXPECT_TRUE(app.Logged("deleted Save As")) << "handled before the ping was answered";
    EXPECT_FALSE(app.Logged("deleted Properties"));
}

TEST_P(SaverDesktopTest, ADocumentAnsweringWithSaveAsIsNotCountedAsSaved) {
    SetSavingBasics({"Editor"});
    DocApp app(DOCAPP_PROGRAM, "app", {"--save-as", "Untitled - Editor"});
    ASSERT_TRUE(AwaitWindows(app.Pid(), 1));
    std::unique_ptr<CAppSaver> saver = MakeSaver();
    ASSERT_TRUE(saver);
    saver->FindApplications();
    EXPECT_EQ(saver->SaveAllDocuments(), 0);
    EXPECT_EQ(saver->NotSaved(), (std::vector<std::string>{"Untitled - Editor"}));
    EXPECT_TRUE(app.Logged("save-as Untitled - Editor")) << app.Log();
    EXPECT_TRUE(Eventually([&] { return app.Logged("deleted Save As"); })) << app.Log();
}

TEST(SaverManagedTest, AMinimisedApplicationIsRestoredBeforeItsSave) {
    KESTREL_X_SESSION(session, true);
    ResetAppTimeout();
    SetSavingBasics({"Editor"});
    DocApp app(DOCAPP_PROGRAM, "app", {"--iconic", "Sketch - Editor"});
    ASSERT_TRUE(AwaitWindows(app.Pid(), 1, true));
    std::unique_ptr<SaverDesktop> desktop = OpenX11SaverDesktop();
    ASSERT_TRUE(desktop);
    EXPECT_EQ(RunAppSaver(*desktop, [](const std::string&) {}), 1);
    ASSERT_TRUE(Eventually([&] { return app.Logged("saved Sketch - Editor"); })) << app.Log();
    const std::string log = app.Log();
    EXPECT_LT(log.find("mapped Sketch - Editor"), log.find("saved Sketch - Editor")) << log;
    ResetAppTimeout();
}

// Older clients (xedit) do not name their process, and a document may lie on another workspace:
// both are saved all the same.
TEST(SaverManagedTest, DocumentsOfClientsWithoutTheirPidAndOnOtherWorkspacesAreSaved) {
    KESTREL_X_SESSION(session, true);
    ResetAppTimeout();
    SetSavingBasics({"Editor"});
    DocApp old(DOCAPP_PROGRAM, "old", {"--no-pid", "Notes - Editor"});
    ASSERT_TRUE(AwaitWindows(old.Pid(), 1));
    DocApp away(DOCAPP_PROGRAM, "away", {"--desktop", "1", "Budget - Editor"});
    ASSERT_TRUE(AwaitWindows(away.Pid(), 1)) << "a window on another workspace is open";
    std::unique_ptr<SaverDesktop> desktop = OpenX11SaverDesktop();
    ASSERT_TRUE(desktop);
    std::vector<std::string> log;
    EXPECT_EQ(RunAppSaver(*desktop, [&](const std::string& line) { log.push_back(line); }), 1);
    EXPECT_TRUE(Eventually([&] { return old.Logged("saved Notes - Editor"); })) << old.Log();
    EXPECT_TRUE(Eventually([&] { return away.Logged("saved Budget - Editor"); })) << away.Log();
    ResetAppTimeout();
}

// The program's exit code is the run's result.
TEST(AppSaverProgramTest, ExitCodeSaysWhetherEverythingWasSaved) {
    KESTREL_X_SESSION(session, false);
    struct Case {
        std::vector<std::string> args;
        bool settings;
        int exitCode;
        bool stopped = false;      // the application is stopped (SIGSTOP) before the run
        bool unconfirmed = false;  // it gets the save, but nothing confirms it
    };
    // Without _NET_WM_PING nothing confirms a save: not counted as saved, and a stopped
    // application never saves.
    const Case cases[] = {{{"Letter - Editor"}, true, 1},
                          {{"--save-as", "Untitled - Editor"}, true, 0},
                          {{"Letter - Editor"}, false, 0},
                          {{"--no-ping", "Draft - Editor"}, true, 0, false, true},
                          {{"--no-ping", "Memo - Editor"}, true, 0, true},
                          {{"Notes - Editor"}, true, 0, true}};
    int n = 0;
    for (const Case& c : cases) {
        CRegistry registry;
        ASSERT_TRUE(registry.Connect(platform::kHkeyLocalMachine));
        (void)registry.DeleteKey("SOFTWARE\\NRV");  // not there before the first case
        if (c.settings) {
            SetSavingBasics({"Editor"});
        }
        DocApp app(DOCAPP_PROGRAM, "app" + std::to_string(++n), c.args);
        ASSERT_TRUE(AwaitWindows(app.Pid(), 1));
        if (c.stopped) {
            ASSERT_EQ(kill(app.Pid(), SIGSTOP), 0);
        }
        testing::ChildProcess saver({APPSAVER_PROGRAM});
        const int status = saver.Wait(30000);
        if (c.stopped) {
            ASSERT_EQ(kill(app.Pid(), SIGCONT), 0);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args.back();
        if (c.unconfirmed) {
            EXPECT_TRUE(Eventually([&] { return app.Logged("saved " + c.args.back()); }))
                << app.Log();
        } else {
            EXPECT_EQ(app.Logged("saved " + c.args.back()), c.exitCode == 1) << app.Log();
        }
    }
}

// A message reaches the desktop as a box, and the run does not wait for anybody to close it.
TEST(AppSaverProgramTest, AMissingSettingIsABoxOnTheDesktopThatNothingWaitsFor) {
    KESTREL_X_SESSION(session, true);
    CRegistry registry;
    ASSERT_TRUE(registry.Connect(platform::kHkeyLocalMachine));
    (void)registry.DeleteKey("SOFTWARE\\NRV");  // gone either way: missing is the point
    testing::ChildProcess saver({APPSAVER_PROGRAM});
    const int status = saver.Wait(30000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    ASSERT_TRUE(desktop);
    platform::DesktopWindow box = 0;
    ASSERT_TRUE(Eventually([&] {
        for (const platform::DesktopWindowInfo& w : desktop->TopLevelWindows()) {
            if (w.visible && w.title == "Kestrel Application Saver") {
                box = w.id;
            }
        }
        return box != 0;
    })) << "no box on the desktop";
    // A long message (a key path) still leaves the box, and its button, on the screen.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWindowAttributes shown{};
    ASSERT_NE(XGetWindowAttributes(display, static_cast<Window>(box), &shown), 0);
    EXPECT_LE(shown.width, DisplayWidth(display, DefaultScreen(display)));
    XCloseDisplay(display);
    const std::string picture = testing::TestRoot() + "/appsaver-box.png";
    testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
    EXPECT_EQ(shot.Wait(30000), 0) << picture;
    EXPECT_TRUE(desktop->Close(box));
}

}  // namespace
}  // namespace kestrel::saver_tests
