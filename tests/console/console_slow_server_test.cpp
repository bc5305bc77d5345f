// The kestrel program on an X display of its own against upssim made slow (`fault slow N`: N ms
// for every reply, as a server across a WAN gives): the windows answer while a log viewer reads
// a long log and while the windows take up a status change, the program ends on SIGTERM, and
// the console asks the server for each code once.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "comm/attribute_codes.h"
#include "console/resources/dialogs.h"
#include "console/rules/console_codes.h"
#include "tests/console/kestrel_program.h"
#include "tests/console/x_top_level.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "xvt/resource.h"

namespace kestrel {
namespace {

constexpr const char* kTitle = testing::kKestrelTitle;
constexpr unsigned long kGreen = 0x00FF00;   // INRANGECOLOR: the gauges' bands
constexpr unsigned long kYellow = 0xFFFF00;  // WARNINGCOLOR: "On Battery"
constexpr unsigned long kWhite = 0xFFFFFF;   // a list's background
constexpr int32_t kOk = 1;                   // every dialog's OK button

// The code of a Get request of one item ("prefix|version|community|0|id|status|group|code~|"),
// 0 for any other request.
int32_t SingleReadCode(const std::string& request) {
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = request.find('|', start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(request.substr(start, end - start));
    }
    if (fields.size() != 8 || fields[3] != "0") {
        return 0;
    }
    return std::atoi(fields[7].c_str());
}

// The console attached to upssim, its main window showing the server's values.
class SlowServer : public ::testing::Test {
  protected:
    // The windows' own tests run under a window manager, as users meet them.
    virtual bool WindowManager() const { return false; }

    void SetUp() override {
        if (!program_.OpenSession(WindowManager()) || !program_.StartServer() ||
            !program_.Install("SignallingType=Smart\n") || !program_.Start()) {
            return;
        }
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::CountInWindow(program_.Pid(), kTitle, kGreen) > 5000; }, 120))
            << "the main window never showed the server's values";
    }

    // The window has the keyboard: the window manager gave it, or a click into its middle did.
    bool GiveKeyboard(const char* title) {
        auto has = [&] { return testing::TopLevelHasKeyboard(program_.Pid(), title); };
        if (testing::WaitOnDisplay(has, 10)) {
            return true;
        }
        testing::ScreenRect rect;
        return testing::TopLevelRect(program_.Pid(), title, rect) &&
               testing::ClickOnScreen(rect.x + rect.width / 2, rect.y + rect.height / 2) &&
               testing::WaitOnDisplay(has, 60);
    }

    // SIGTERM ends the program, whatever it was doing.
    void ExpectEndsOnSigterm() {
        ASSERT_EQ(kill(program_.Pid(), SIGTERM), 0);
        const int status = program_.Child().Wait(60000);
        ASSERT_NE(status, -1) << "still running 60 s after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }

    // What the display shows, for the eye, in the test's directory (kept after the test).
    void SaveScreen(const std::string& name) {
        const std::string picture = testing::TestRoot() + "/" + name + ".png";
        testing::ChildProcess shot({SCREENSHOT_PROGRAM, picture});
        EXPECT_EQ(shot.Wait(60000), 0) << picture;
    }
    // SIGTERM ends the program before the server could have answered what it waits for.
    void ExpectEndsOnSigtermWithin(int milliseconds) {
        ASSERT_EQ(kill(program_.Pid(), SIGTERM), 0);
        const int status = program_.Child().Wait(milliseconds);
        ASSERT_NE(status, -1) << "still running " << milliseconds << " ms after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }

    // How often the console read each code by a request of its own. The link's own read of 207
    // when it opens, the first request of all, is not the console's.
    std::map<int32_t, int> SingleReads() const {
        std::map<int32_t, int> reads;
        bool linkProbe = true;
        for (const std::string& request : program_.Sim().Requests()) {
            if (int32_t code = SingleReadCode(request); code != 0) {
                if (linkProbe && code == kCommState) {
                    linkProbe = false;
                    continue;
                }
                ++reads[code];
            }
        }
        return reads;
    }

    testing::Watchdog watchdog_{600, "the kestrel program"};
    testing::KestrelProgram program_;
};

// A viewer of a long log from a slow server: the viewer paints and fills while the pages come,
// and SIGTERM ends the program. The pages were read on the user-interface thread: the viewer
// mapped unpainted, and the program ended only once the whole log was read (here 1,000 replies
// of half a second).
TEST_F(SlowServer, AViewerReadingALongLogPaintsAndTheProgramEndsOnSigterm) {
    ASSERT_EQ(program_.Sim().Control("filllog event 4995"), "ok 5000");
    ASSERT_EQ(program_.Sim().Control("fault slow 500"), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    // Painted, and its title tells how far the reading is. The viewer's list is white: before
    // the viewer paints, its area shows the main window beneath (grey, little white). The title
    // changes with every page read: the window is found by its beginning.
    std::string title;
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] {
            title = testing::TopLevelTitleStarting(program_.Pid(), "Event Log");
            return title.find(" - reading, ") != std::string::npos &&
                   testing::CountInWindow(program_.Pid(), "Event Log", kWhite, false) > 150000;
        },
        60))
        << "no painted viewer that is reading; its title: " << title;
    ExpectEndsOnSigterm();
}

// A read under way when the program ends is cut short: the program used to wait for its reply,
// up to the link's reply time-out (ten seconds) on a server that has gone silent. Here the
// viewer's page request is the read; the server takes it and never answers.
TEST_F(SlowServer, SigtermEndsTheProgramWhileAReadWaitsOnASilentServer) {
    ASSERT_EQ(program_.Sim().Control("filllog event 4995"), "ok 5000");
    ASSERT_EQ(program_.Sim().Control("fault slow 200"), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] {
            return testing::TopLevelTitleStarting(program_.Pid(), "Event Log")
                       .find(" - reading, ") != std::string::npos;
        },
        60))
        << "the viewer is not reading";
    ASSERT_EQ(program_.Sim().Control("fault silence"), "ok");
    const size_t answered = program_.Sim().Requests().size();
    ASSERT_TRUE(testing::Eventually([&] { return program_.Sim().Requests().size() > answered; }))
        << "no request after the server went silent";
    ASSERT_EQ(kill(program_.Pid(), SIGTERM), 0);
    // Far less than the reply time-out, and generous for a program that ends at once.
    const int status = program_.Child().Wait(5000);
    ASSERT_NE(status, -1) << "the program waited for the unanswered read";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A status change makes the windows and the menu rules read the server, and the readings panel
// poll other codes: the menu opens while those reads would still be waiting on the slow server.
// The reads used to be made on the user-interface thread, five seconds each here, and the
// panel's new poll registrations waited for the poll request under way.
TEST_F(SlowServer, TheMenuOpensRightAfterAStatusChange) {
    ASSERT_EQ(program_.Sim().Control("fault slow 5000"), "ok");
    // The change comes while a poll waits for its reply.
    const size_t asked = program_.Sim().Requests().size();
    ASSERT_TRUE(testing::Eventually([&] { return program_.Sim().Requests().size() > asked; }))
        << "no poll after the server was made slow";
    ASSERT_EQ(program_.Sim().Control("set 210 1"), "ok");  // on battery
    // Far less than one reply of the server: nothing the window and the click wait for may be
    // a reply.
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::CountInWindow(program_.Pid(), kTitle, kYellow) > 500; }, 1))
        << "the status change was not shown within a second";
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::CountInWindow(program_.Pid(), kTitle, kYellow) > 500; }, 60))
        << "the status change was not shown";
    testing::ScreenRect rect;
    ASSERT_TRUE(testing::TopLevelRect(program_.Pid(), kTitle, rect));
    ASSERT_TRUE(testing::ClickOnScreen(rect.x + 20, rect.y + 12)) << "no XTEST";  // "System"
    EXPECT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 1))
        << "the menu did not open within a second";
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Escape));
    ExpectEndsOnSigterm();
}

// Start-up and each update ask the server for a code at most once: the menu rules read the same
// codes for every command and every update (2022 26 times at start-up).
TEST_F(SlowServer, StartUpAndStatusChangesReadEachCodeOnce) {
    for (const char* word : {"1", "0", "1"}) {
        ASSERT_EQ(program_.Sim().Control(std::string("set 210 ") + word), "ok");
        const bool battery = std::string(word) == "1";
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] {
                return (testing::CountInWindow(program_.Pid(), kTitle, kYellow) > 500) == battery;
            },
            60))
            << "the status change was not shown";
    }
    const std::map<int32_t, int> reads = SingleReads();
    // The codes nobody polls are read by requests of their own.
    EXPECT_EQ(reads.count(console_code::kSignallingKind), 1u);
    for (const auto& [code, count] : reads) {
        EXPECT_EQ(count, 1) << "code " << code;
    }
    ExpectEndsOnSigterm();
}

// A dialog as the user meets it against a slow or silent server: what opens it, and what makes
// it wait. UPS Operating Parameters reads as it opens; the entry dialogs read when another entry
// of their list is selected.
struct WaitingDialog {
    const char* title;
    unsigned long letter;  // in the Configuration menu
    const xvt_res::DialogTemplate& (*form)();
    int32_t list = 0;  // the list whose next entry is selected; 0: it reads as it opens
    // Opened by this button of that dialog, else from the menu.
    const WaitingDialog* parent = nullptr;
    int32_t openedBy = 0;
    // A control clicked before OK so that OK has something to write, else 0.
    int32_t change = 0;
    bool saves = true;  // its OK writes to the server
};

const WaitingDialog kOperatingParameters{.title = "UPS Operating Parameters",
                                         .letter = XK_o,
                                         .form = &OperatingParametersDialogTemplate};
const WaitingDialog kEventUsers{
    .title = "Event Users", .letter = XK_u, .form = &EventUsersDialogTemplate, .list = 4};
const WaitingDialog kPagerServices{.title = "Pager Services",
                                   .letter = 0,
                                   .form = &PagerServicesDialogTemplate,
                                   .list = 3,
                                   .parent = &kEventUsers,
                                   .openedBy = 19};
const WaitingDialog kEventActions{.title = "Event Actions",
                                  .letter = XK_e,
                                  .form = &EventActionsDialogTemplate,
                                  .list = 4,
                                  .change = 10};
// The first event's options of its "Notify Administrators" action; its OK writes into Event
// Actions' record.
const WaitingDialog kNotifyAdministrators{.title = "Notify Administrators",
                                          .letter = 0,
                                          .form = &NotifyAdministratorsDialogTemplate,
                                          .parent = &kEventActions,
                                          .openedBy = 9,
                                          .saves = false};

struct WaitingCase {
    const char* server;  // upssim's fault
    const WaitingDialog* dialog;
    const char* name;
};
void PrintTo(const WaitingCase& c, std::ostream* out) {
    *out << c.name;
}

// The program's windows against a server that takes five seconds for each reply, or none at
// all: a window that waits on the server says so, closes at once, leaves the main window
// answering, and SIGTERM ends the program meanwhile. Each bound below is shorter than the
// server's wait: the windows used to wait on the user-interface thread.
class WaitingWindows : public SlowServer, public ::testing::WithParamInterface<WaitingCase> {
  protected:
    static constexpr int kShorterThanTheServer = 3;  // seconds
    bool WindowManager() const override { return true; }

    const WaitingDialog& Dialog() const { return *GetParam().dialog; }
    const char* Title() const { return Dialog().title; }
    std::string Server() const { return GetParam().server; }
    std::string ServerWord() const {
        return Server().find("silence") != std::string::npos ? "silent" : "slow";
    }

    // Opens the dialog from the keyboard (or, for one opened by another dialog, that one
    // first); `before` runs just before the dialog opens (once the one that opens it has read).
    // Its whole title once it has handled its opening (it maps with the template's title
    // first), empty when it did not open.
    std::string Open(const std::function<void()>& before = [] {}) {
        const WaitingDialog& first = Dialog().parent ? *Dialog().parent : Dialog();
        if (!Dialog().parent) {
            before();
        }
        // The keys go to the main window, once the program has taken everything before.
        EXPECT_TRUE(GiveKeyboard(kTitle));
        EXPECT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
        EXPECT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";  // Configuration
        EXPECT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
        EXPECT_TRUE(testing::PressKeysOnScreen(0, first.letter));
        if (Dialog().parent) {
            const bool read = Opened(first.title) && HasRead(first.title);
            if (read) {
                before();
            }
            if (!read || !testing::ClickControl(program_.Pid(), first.title, first.form(),
                                                Dialog().openedBy)) {
                SaveScreen(std::string("not-opened-") + GetParam().name);
                return std::string();
            }
        }
        if (!Opened(Title())) {
            SaveScreen(std::string("not-opened-") + GetParam().name);
            return std::string();
        }
        return testing::TopLevelTitleStarting(program_.Pid(), Title());
    }
    // The dialog is on the screen and has handled its opening: a window of the program answers
    // once the program has taken every event before.
    bool Opened(const char* title) {
        return testing::WaitOnDisplay(
                   [&] {
                       return testing::TopLevelExists(program_.Pid(), title) ||
                              !testing::TopLevelTitleStarting(program_.Pid(), title).empty();
                   },
                   60) &&
               testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60);
    }
    // The dialog has read what it shows: once the program has taken the clicks and keys
    // before, its title says so no more.
    bool HasRead(const char* title) {
        return testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60) &&
               testing::WaitOnDisplay(
                   [&] { return testing::TopLevelTitleStarting(program_.Pid(), title) == title; },
                   60) &&
               testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60);
    }
    // The server turns slow or silent, and the dialog starts reading: it opens, or it has
    // opened and the next entry of its list is selected. The dialog's title then.
    std::string StartReading() {
        if (Dialog().list == 0) {
            return Open([&] { EXPECT_EQ(program_.Sim().Control(Server()), "ok"); });
        }
        if (Open().empty() || !HasRead(Title())) {
            SaveScreen(std::string("not-read-") + GetParam().name);
            return std::string();
        }
        // The list's first entry, already selected, takes the keyboard; the next one is read.
        EXPECT_TRUE(testing::ClickControl(program_.Pid(), Title(), Dialog().form(), Dialog().list,
                                          true, 6));
        EXPECT_TRUE(HasRead(Title()));
        EXPECT_TRUE(testing::WaitOnDisplay(
            [&] { return testing::TopLevelHasKeyboard(program_.Pid(), Title()); }, 60));
        EXPECT_EQ(program_.Sim().Control(Server()), "ok");
        EXPECT_TRUE(testing::PressKeysOnScreen(0, XK_Down));
        (void)testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60);
        return testing::TopLevelTitleStarting(program_.Pid(), Title());
    }
    // A change that OK writes.
    void MakeChange() {
        if (&Dialog() == &kOperatingParameters) {
            // A new last letter of the UPS ID, after the four lists, typed once the dialog has
            // the keyboard.
            ASSERT_TRUE(testing::WaitOnDisplay(
                [&] { return testing::TopLevelHasKeyboard(program_.Pid(), Title()); }, 60));
            for (unsigned long key : {XK_Tab, XK_Tab, XK_Tab, XK_Tab, XK_End, XK_BackSpace, XK_z}) {
                ASSERT_TRUE(testing::PressKeysOnScreen(0, key));
            }
        } else if (Dialog().change != 0) {
            ASSERT_TRUE(
                testing::ClickControl(program_.Pid(), Title(), Dialog().form(), Dialog().change));
        }
        ASSERT_TRUE(HasRead(Title()));
    }
    bool MainWindowAnswers() {
        return testing::TopLevelAnswersPing(program_.Pid(), kTitle, kShorterThanTheServer);
    }
};

TEST_P(WaitingWindows, ADialogShowsItIsReadingAndItsCloseBoxActsAtOnce) {
    const std::string title = StartReading();
    EXPECT_EQ(title, std::string(Title()) + " - reading...");
    SaveScreen(std::string("dialog-reading-") + GetParam().name);
    EXPECT_TRUE(MainWindowAnswers()) << "the main window waited with the dialog";
    ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), title.c_str()));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return !testing::TopLevelExists(program_.Pid(), title.c_str()); },
        kShorterThanTheServer))
        << "the close box waited for the load";
    EXPECT_TRUE(MainWindowAnswers());
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

TEST_P(WaitingWindows, SigtermEndsTheProgramWhileADialogReads) {
    EXPECT_EQ(StartReading(), std::string(Title()) + " - reading...");
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

// OK with the values read: the dialog says it is saving and waits for the answer, the main window
// does not.
TEST_P(WaitingWindows, OkSavesWhileTheMainWindowAnswersAndSigtermEndsTheProgram) {
    if (!Dialog().saves) {
        GTEST_SKIP() << Title() << " writes nothing to the server";
    }
    ASSERT_FALSE(Open().empty());
    ASSERT_TRUE(HasRead(Title())) << "the dialog never read its values";
    MakeChange();
    SaveScreen(std::string("dialog-before-ok-") + GetParam().name);
    ASSERT_EQ(program_.Sim().Control(Server()), "ok");
    ASSERT_TRUE(testing::ClickControl(program_.Pid(), Title(), Dialog().form(), kOk));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] {
            return testing::TopLevelTitleStarting(program_.Pid(), Title()) ==
                   std::string(Title()) + " - saving...";
        },
        60))
        << "the dialog does not say it is saving: "
        << testing::TopLevelTitleStarting(program_.Pid(), Title());
    SaveScreen(std::string("dialog-saving-") + GetParam().name);
    EXPECT_TRUE(MainWindowAnswers()) << "the main window waited for the write";
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

// The close box while OK's write waits: the dialog closes at once, the main window answers.
TEST_P(WaitingWindows, TheCloseBoxActsWhileADialogSaves) {
    if (!Dialog().saves) {
        GTEST_SKIP() << Title() << " writes nothing to the server";
    }
    ASSERT_FALSE(Open().empty());
    ASSERT_TRUE(HasRead(Title())) << "the dialog never read its values";
    MakeChange();
    ASSERT_EQ(program_.Sim().Control(Server()), "ok");
    ASSERT_TRUE(testing::ClickControl(program_.Pid(), Title(), Dialog().form(), kOk));
    const std::string saving = std::string(Title()) + " - saving...";
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), Title()) == saving; }, 60))
        << "the dialog does not say it is saving: "
        << testing::TopLevelTitleStarting(program_.Pid(), Title());
    ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), saving.c_str()));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), Title()).empty(); },
        kShorterThanTheServer))
        << "the close box waited for the write";
    EXPECT_TRUE(MainWindowAnswers());
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

std::string CaseName(const ::testing::TestParamInfo<WaitingCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WaitingWindows,
    ::testing::Values(WaitingCase{"fault slow 5000", &kOperatingParameters, "Slow"},
                      WaitingCase{"fault silence", &kOperatingParameters, "Silent"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    EventDialogs, WaitingWindows,
    ::testing::Values(WaitingCase{"fault slow 5000", &kEventUsers, "EventUsersSlow"},
                      WaitingCase{"fault silence", &kEventUsers, "EventUsersSilent"},
                      WaitingCase{"fault slow 5000", &kPagerServices, "PagerServicesSlow"},
                      WaitingCase{"fault silence", &kPagerServices, "PagerServicesSilent"},
                      WaitingCase{"fault slow 5000", &kEventActions, "EventActionsSlow"},
                      WaitingCase{"fault silence", &kEventActions, "EventActionsSilent"},
                      WaitingCase{"fault slow 5000", &kNotifyAdministrators, "ActionOptionsSlow"},
                      WaitingCase{"fault silence", &kNotifyAdministrators, "ActionOptionsSilent"}),
    CaseName);

// A viewer's close box while its page request waits: the reader is told to stop, and its end
// and the close notice are left to the background. They used to be waited for here.
// The cases that need no dialog: only their server's fault counts.
class WaitingWithoutADialog : public WaitingWindows {
  protected:  // Picks the item (its menu's key with Alt, then its own) on the server of the test's
              // fault:
    // the server is asked, the main window answers meanwhile, and SIGTERM ends the program.
    void ExpectPickLeavesTheMainWindowAnswering(unsigned long menu, unsigned long item,
                                                bool (*asked)(const std::string& request)) {
        ASSERT_EQ(program_.Sim().Control(Server()), "ok");
        ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, menu)) << "no XTEST";
        ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
        ASSERT_TRUE(testing::PressKeysOnScreen(0, item));
        EXPECT_TRUE(testing::WaitOnDisplay(
            [&] {
                for (const std::string& request : program_.Sim().Requests()) {
                    if (asked(request)) {
                        return true;
                    }
                }
                return false;
            },
            60))
            << "the server was not asked";
        EXPECT_TRUE(MainWindowAnswers()) << "the main window waited for the server";
        ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
    }
};

TEST_P(WaitingWithoutADialog, ALogViewerClosesAtOnceWhileItsPageWaits) {
    ASSERT_EQ(program_.Sim().Control("filllog event 4995"), "ok 5000");
    ASSERT_EQ(program_.Sim().Control(Server()), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    std::string title;
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] {
            title = testing::TopLevelTitleStarting(program_.Pid(), "Event Log");
            return title.find(" - reading, ") != std::string::npos;
        },
        60))
        << "the viewer is not reading";
    ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), title.c_str()));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), "Event Log").empty(); },
        kShorterThanTheServer))
        << "the close box waited for the page under way";
    EXPECT_TRUE(MainWindowAnswers());
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

// Erase on a viewer while the server is slow or silent: the viewer says it is erasing, the main
// window answers, the close box closes the viewer at once and SIGTERM ends the program. The
// erase used to be written on the user-interface thread, which waited for its answer.
TEST_P(WaitingWithoutADialog, ALogViewerErasesWhileTheMainWindowAnswersAndClosesAtOnce) {
    ASSERT_EQ(program_.Sim().Control("filllog event 10").rfind("ok", 0), 0u);
    ASSERT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_l)) << "no XTEST";  // "Logging"
    ASSERT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_e));  // "Open Event Log..."
    // The viewer maps with its own title, says it is reading once it has handled its opening,
    // and shows its own title again once the whole log is read.
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return !testing::TopLevelTitleStarting(program_.Pid(), "Event Log").empty(); }, 60));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelExists(program_.Pid(), "Event Log"); }, 60))
        << "the viewer never read the log: "
        << testing::TopLevelTitleStarting(program_.Pid(), "Event Log");
    ASSERT_EQ(program_.Sim().Control(Server()), "ok");
    // The question carries the program's title, as its main window does.
    const int windows = testing::TopLevelCount(program_.Pid(), kTitle);
    ASSERT_TRUE(testing::ClickControl(program_.Pid(), "Event Log", EventLogDialogTemplate(), 5));
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelCount(program_.Pid(), kTitle) > windows; }, 60))
        << "Erase asked nothing";
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    // From "Cancel", the default, to "Erase".
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Tab));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_space));
    const std::string erasing = "Event Log - erasing...";
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), "Event Log") == erasing; }, 60))
        << "the viewer does not say it is erasing: "
        << testing::TopLevelTitleStarting(program_.Pid(), "Event Log");
    SaveScreen(std::string("viewer-erasing-") +
               (Server().find("silence") != std::string::npos ? "silent" : "slow"));
    EXPECT_TRUE(MainWindowAnswers()) << "the main window waited for the erase";
    ASSERT_TRUE(testing::CloseTopLevel(program_.Pid(), erasing.c_str()));
    EXPECT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), "Event Log").empty(); },
        kShorterThanTheServer))
        << "the close box waited for the erase";
    EXPECT_TRUE(MainWindowAnswers());
    ExpectEndsOnSigtermWithin(kShorterThanTheServer * 1000);
}

// Menu items whose action asks the server: a diagnostic's command, and Communication
// Parameters, which asks which of its two dialogs to open. The main window answers while the
// server has not, and SIGTERM ends the program. Both used to wait on the user-interface thread.
TEST_P(WaitingWithoutADialog, ADiagnosticCommandLeavesTheMainWindowAnswering) {
    ExpectPickLeavesTheMainWindowAnswering(XK_d, XK_s, [](const std::string& request) {
        return request.find("|" + std::to_string(console_code::kSelfTest) + "~409") !=
               std::string::npos;
    });
}

TEST_P(WaitingWithoutADialog, CommunicationParametersAsksWhichDialogWhileTheMainWindowAnswers) {
    ExpectPickLeavesTheMainWindowAnswering(XK_c, XK_c, [](const std::string& request) {
        return SingleReadCode(request) == console_code::kAioCommunications;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WaitingWithoutADialog,
    ::testing::Values(WaitingCase{"fault slow 5000", &kOperatingParameters, "Slow"},
                      WaitingCase{"fault silence", &kOperatingParameters, "Silent"}),
    CaseName);

// A read that failed, through the program under a window manager: the dialog says so and
// writes nothing from it. The writes are read from the server's request log.
class ReadFailure : public SlowServer {
  protected:
    bool WindowManager() const override { return true; }

    // Opens the dialog of the Configuration menu's `letter`; false when it did not open.
    bool OpenFromConfiguration(unsigned long letter, const char* title) {
        EXPECT_TRUE(GiveKeyboard(kTitle));
        EXPECT_TRUE(testing::PressKeysOnScreen(XK_Alt_L, XK_c)) << "no XTEST";
        EXPECT_TRUE(testing::WaitOnDisplay([] { return testing::MappedPopups() > 0; }, 60));
        EXPECT_TRUE(testing::PressKeysOnScreen(0, letter));
        return testing::WaitOnDisplay(
            [&] { return !testing::TopLevelTitleStarting(program_.Pid(), title).empty(); }, 60);
    }
    // Waits until the dialog has read (its title says so no more) and the program has handled
    // what followed: a note it put up is on the screen by then.
    bool Read(const char* dialog) {
        // Once the program has taken what came before: the dialog maps with its plain title.
        return testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60) &&
               testing::WaitOnDisplay(
                   [&] { return testing::TopLevelTitleStarting(program_.Pid(), dialog) == dialog; },
                   60) &&
               testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60);
    }
    // The writes the console sent: requests of type 1 or 9.
    std::vector<std::string> Writes() const {
        std::vector<std::string> writes;
        for (const std::string& request : program_.Sim().Requests()) {
            size_t type = 0;
            for (int field = 0; field < 3 && type != std::string::npos; ++field) {
                type = request.find('|', type + (field > 0 ? 1 : 0));
            }
            if (type != std::string::npos && type + 2 < request.size() &&
                request[type + 2] == '|' &&
                (request[type + 1] == '1' || request[type + 1] == '9')) {
                writes.push_back(request);
            }
        }
        return writes;
    }
    // The user closes the note with Return, then presses Return again: OK, the default, which
    // was enabled when nothing said the read failed.
    void CloseNoteThenOk(const char* dialog) {
        for (int press = 0; press < 2; ++press) {
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
            ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
        }
        EXPECT_FALSE(testing::TopLevelTitleStarting(program_.Pid(), dialog).empty())
            << "OK closed a dialog whose values were not read";
    }
};

class FailedReads : public ReadFailure, public ::testing::WithParamInterface<const char*> {};

// The user list read fails, or the reply leaves it out: the server's users were deleted by an
// untouched OK (the failure was taken for the model table's "nothing").
TEST_P(FailedReads, EventUsersWritesNothingFromAUserListThatWasNotRead) {
    ASSERT_EQ(program_.Sim().Control(GetParam()), "ok");
    ASSERT_TRUE(OpenFromConfiguration(XK_u, "Event Users"));
    ASSERT_TRUE(Read("Event Users"));
    SaveScreen(std::string("event-users-unread-") +
               (std::string(GetParam()).find("omit") != std::string::npos ? "omitted" : "failed"));
    CloseNoteThenOk("Event Users");
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(UserList, FailedReads,
                         ::testing::Values("fault readfail 10003 12", "fault omit 10003"),
                         [](const auto& param) {
                             return std::string(param.index == 0 ? "Failed" : "LeftOut");
                         });

// An entry whose settings cannot be read, as the user meets it: selected in its dialog's list
// while the server refuses the entry's reads.
struct UnreadEntry {
    const char* title;
    int32_t openedBy;  // the Event Users button that opens it, else 0
    const xvt_res::DialogTemplate& (*form)();
    int32_t list;
    int32_t field;       // a control of the entry, clicked, then a digit typed
    const char* record;  // the entry's item code on the wire
};

const UnreadEntry kUnreadEntries[] = {
    {"Event Users", 0, &EventUsersDialogTemplate, 4, 9, "6101"},  // bob's "Messaging Enabled"
    {"Pager Services", 19, &PagerServicesDialogTemplate, 3, 8, "10032"},  // Other's delay
};

void PrintTo(const UnreadEntry& entry, std::ostream* out) {
    *out << entry.title;
}

class FailedEntryReads : public ReadFailure, public ::testing::WithParamInterface<UnreadEntry> {};

// The second entry's reads fail: a note says so, and its settings are off: nothing is written
// from values that were not read. They used to show empty, with no note, and took changes that
// OK wrote.
TEST_P(FailedEntryReads, NothingIsWrittenOfAnEntryWhoseSettingsWereNotRead) {
    const UnreadEntry& entry = GetParam();
    ASSERT_TRUE(OpenFromConfiguration(XK_u, "Event Users"));
    ASSERT_TRUE(Read("Event Users"));
    if (entry.openedBy != 0) {
        ASSERT_TRUE(testing::ClickControl(program_.Pid(), "Event Users", EventUsersDialogTemplate(),
                                          entry.openedBy));
        ASSERT_TRUE(testing::WaitOnDisplay(
            [&] { return !testing::TopLevelTitleStarting(program_.Pid(), entry.title).empty(); },
            60));
        ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
        ASSERT_TRUE(Read(entry.title));
    }
    // The first entry, selected already, takes the keyboard; the next one is read.
    ASSERT_TRUE(
        testing::ClickControl(program_.Pid(), entry.title, entry.form(), entry.list, true, 6));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    ASSERT_TRUE(Read(entry.title));
    const size_t before = Writes().size();
    ASSERT_EQ(program_.Sim().Control(std::string("fault readfail ") + entry.record + " 12"), "ok");
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Down));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    ASSERT_TRUE(Read(entry.title));
    // A note bears the program's title, as the main window does.
    auto noted = [&] { return testing::TopLevelCount(program_.Pid(), kTitle) > 1; };
    EXPECT_TRUE(testing::WaitOnDisplay(noted, 60)) << "no note said the settings were not read";
    SaveScreen(std::string("entry-unread-") + entry.record);
    // The note's OK, when there is one.
    auto closeNote = [&] {
        if (noted()) {
            ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_Return));
            ASSERT_TRUE(testing::WaitOnDisplay([&] { return !noted(); }, 60));
        }
    };
    ASSERT_NO_FATAL_FAILURE(closeNote());
    // A click on the control, and a digit typed there (an off control leaves the keyboard in
    // the list).
    ASSERT_TRUE(testing::ClickControl(program_.Pid(), entry.title, entry.form(), entry.field));
    ASSERT_TRUE(testing::PressKeysOnScreen(0, XK_9));
    ASSERT_TRUE(testing::TopLevelAnswersPing(program_.Pid(), kTitle, 60));
    ASSERT_NO_FATAL_FAILURE(closeNote());
    SaveScreen(std::string("entry-unread-typed-") + entry.record);
    ASSERT_TRUE(testing::ClickControl(program_.Pid(), entry.title, entry.form(), kOk));
    ASSERT_TRUE(testing::WaitOnDisplay(
        [&] { return testing::TopLevelTitleStarting(program_.Pid(), entry.title).empty(); }, 60))
        << "OK did not close the dialog";
    const std::vector<std::string> writes = Writes();
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back().find(std::string("|") + entry.record), std::string::npos)
        << writes.back();
}

INSTANTIATE_TEST_SUITE_P(Entries, FailedEntryReads, ::testing::ValuesIn(kUnreadEntries),
                         [](const auto& param) {
                             return std::string(param.index == 0 ? "User" : "Service");
                         });

// A group read whose reply leaves one item out: the request's own "0" was shown as the value,
// and no note said anything.
TEST_F(FailedReads, AnItemTheReplyLeftOutIsAFailedRead) {
    ASSERT_EQ(program_.Sim().Control("fault omit 32"), "ok");  // the turn-off delay
    ASSERT_TRUE(OpenFromConfiguration(XK_p, "UPS Shutdown Parameters"));
    ASSERT_TRUE(Read("UPS Shutdown Parameters"));
    SaveScreen("shutdown-parameters-note");
    CloseNoteThenOk("UPS Shutdown Parameters");
    SaveScreen("shutdown-parameters-item-left-out");
    EXPECT_EQ(Writes(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrel
