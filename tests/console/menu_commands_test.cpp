// The console's menu commands on the display, against a fake data source: which items the
// server's state enables, the titles that follow the status word, the diagnostic writes and
// their failures, the dialog table, the help page, Exit, and the menus opened from the keyboard.

#include "console/menus/menu_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/app/console_factories.h"
#include "console/app/console_ui.h"
#include "console/menus/help_opener.h"
#include "console/resources/menu_bar.h"
#include "foundation/attribute_update.h"
#include "tests/comm/capture_logger.h"
#include "tests/console/fake_data_source.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeDataSource;

// Every item of the menu bar, 1099 included.
const int32_t kAllItems[] = {1034, 1037, 32009, 1041, 1042, 1044, 1059, 1061, 1060,  1062, 1050,
                             1051, 1047, 1048,  1055, 1046, 1064, 1053, 1004, 32462, 1003, 1099};
// Every dialog the commands open.
const int32_t kAllDialogs[] = {
    14, 17, 18, 10, 21, 26, 8, 13, 30, 12, 11, 15, 16, 101, kSchedulingWindowKey};

class MenuCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        source_.log = &log_;
        xvt_test::SetBoxResponder(
            [this](int32_t kind, const std::string& text, const std::vector<std::string>&) {
                log_.push_back((kind == xvt_test::kBoxError ? "error " : "note ") + text);
                return 0;
            });
    }
    void TearDown() override {
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
        xvt_test::SetBoxResponder({});
    }

    // The console with the program's commands; `dialogs` are the dialogs this program has.
    void Start(const std::vector<int32_t>& dialogs = std::vector<int32_t>(std::begin(kAllDialogs),
                                                                          std::end(kAllDialogs))) {
        ConsoleFactories factories;
        factories.menuCommands = &MakeMenuCommands;
        factories.applicationShutdownCommand = &MakeApplicationShutdownCommand;
        factories.monitorServerDialog = [this](ConsoleUi&) { log_.push_back("dialog 6"); };
        for (int32_t key : dialogs) {
            factories.dialogs[key] = [this, key](ConsoleUi& owner) {
                log_.push_back((&owner == console_.get() ? "dialog " : "dialog of another ") +
                               std::to_string(key));
            };
        }
        if (!desktopOpener_) {
            factories.openDocument = [this](const std::string& path,
                                            const std::function<void(int)>&) {
                log_.push_back("open " + path);
                return openResult_;
            };
        }
        source_.config[266] = {0, "NO"};
        static char name[] = "kestrel";
        static char* argv[] = {name, nullptr};
        console_ = std::make_unique<ConsoleUi>(source_, 1, argv, std::move(factories));
        ASSERT_TRUE(xvt_test::Open(&ConsoleUi::TaskHandler, nullptr));
        xvt_test::Pump();
        main_ = console_->MainWindowHandle();
        ASSERT_NE(main_, NULL_WIN);
        log_.clear();  // the start-up's own requests and its server dialog
    }
    // A server that offers everything, attached, with the command-protocol signalling.
    void ServeEverything() {
        for (int32_t code :
             {137, 5008, 4007, 505, 506, 194, 507, 10042, 508, 1101, 8410, 196, 181, 512}) {
            source_.values[code] = "YES";
        }
        source_.values[382] = "";
        source_.values[2022] = "Smart";
    }
    void Push(int32_t code, const char* value) {
        AttributeUpdate update(code, value);
        ASSERT_EQ(console_->Notify(&update), 0);
        xvt_test::Pump();
    }
    std::vector<int32_t> EnabledItems() const {
        std::vector<int32_t> enabled;
        for (int32_t tag : kAllItems) {
            if (xvt_test::MenuItemEnabled(main_, tag)) {
                enabled.push_back(tag);
            }
        }
        return enabled;
    }
    std::vector<std::string> Lines(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const std::string& line : log_) {
            for (const std::string& prefix : prefixes) {
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                }
            }
        }
        return out;
    }

    std::vector<std::string> log_;
    FakeDataSource source_;
    std::unique_ptr<ConsoleUi> console_;
    WINDOW main_ = NULL_WIN;
    int openResult_ = 0;
    bool desktopOpener_ = false;  // xdg-open from the PATH opens the help page
};

TEST_F(MenuCommands, WithoutAServerOnlyTheProgramsOwnItemsAreEnabled) {
    Start();
    ASSERT_EQ(console_->MenuCommands().size(), 22u);
    const std::vector<int32_t> own{1034, 32009, 32462, 1003};
    EXPECT_EQ(EnabledItems(), own);
    // Updates without a server change nothing: no link answers 382.
    Push(7008, "ups1");
    EXPECT_EQ(EnabledItems(), own);
    Push(210, "0");
    EXPECT_EQ(EnabledItems(), own);
}

TEST_F(MenuCommands, ItemsFollowTheLinkTheStatusWordAndTheSignalling) {
    ServeEverything();
    Start();
    Push(210, "16");
    EXPECT_EQ(EnabledItems(), std::vector<int32_t>(std::begin(kAllItems), std::end(kAllItems)));
    // On battery: the 17 and 7 items go, the shutdown item (15) stays.
    Push(210, "1");
    EXPECT_EQ(EnabledItems(),
              (std::vector<int32_t>{1034, 1037, 32009, 1041, 1042, 1044, 1050, 1051, 1047, 1048,
                                    1055, 1046, 1053, 1004, 32462, 1003, 1099}));
    // Communication lost (337 as 301): every item that tests bit 0x1 goes.
    Push(207, "337");
    EXPECT_EQ(EnabledItems(), (std::vector<int32_t>{1034, 32009, 1041, 1042, 1044, 1050, 1051, 1048,
                                                    1055, 32462, 1003}));
    // Back: the server's status word decides.
    source_.values[210] = "0";
    Push(207, "302");
    EXPECT_EQ(EnabledItems(), std::vector<int32_t>(std::begin(kAllItems), std::end(kAllItems)));
    // Simple signalling: the 14, 15 and 17 items go.
    source_.values[2022] = "Simple";
    Push(210, "2");
    EXPECT_EQ(EnabledItems(), (std::vector<int32_t>{1034, 32009, 1041, 1042, 1044, 1050, 1051, 1048,
                                                    1064, 1053, 1004, 32462, 1003, 1099}));
    // The server withdraws an offer.
    source_.values[2022] = "Smart";
    source_.values[10042] = "NO";
    Push(210, "0");
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1050));
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1051));
    EXPECT_TRUE(xvt_test::MenuItemEnabled(main_, 1059));
}

TEST_F(MenuCommands, ItemsWhoseDialogIsNotBuiltStayDisabled) {
    ServeEverything();
    Start({16});
    Push(210, "16");
    EXPECT_EQ(EnabledItems(),
              (std::vector<int32_t>{1034, 32009, 1059, 1061, 1060, 1062, 1064, 32462, 1003}));
    // Cancelling the server's shutdown needs no dialog.
    Push(210, "1024");
    EXPECT_TRUE(xvt_test::MenuItemEnabled(main_, 1037));
}

TEST_F(MenuCommands, EachDialogItemOpensItsDialogWithTheConsoleAsOwner) {
    ServeEverything();
    Start();
    Push(210, "16");
    const std::map<int32_t, std::string> opened{
        {1034, "dialog 6"},  {1037, "dialog 14"}, {1041, "dialog 17"}, {1042, "dialog 18"},
        {1044, "dialog 10"}, {1050, "dialog 21"}, {1051, "dialog 26"}, {1047, "dialog 8"},
        {1048, "dialog 13"}, {1055, "dialog 12"}, {1046, "dialog 11"}, {1053, "dialog 15"},
        {1004, "dialog -1"}, {1003, "dialog 16"}, {1099, "dialog 101"}};
    for (const auto& [tag, dialog] : opened) {
        SCOPED_TRACE(tag);
        log_.clear();
        ASSERT_TRUE(xvt_test::PickMenu(main_, tag));
        xvt_test::Pump();
        EXPECT_EQ(Lines({"dialog", "Set"}), std::vector<std::string>{dialog});
    }
    // The AIO communication dialog when the server says so.
    source_.values[2027] = "yes";
    log_.clear();
    ASSERT_TRUE(xvt_test::PickMenu(main_, 1048));
    EXPECT_EQ(Lines({"dialog"}), std::vector<std::string>{"dialog 30"});
}

TEST_F(MenuCommands, TheSchedulingItemOpensTheSchedulingWindowOverADisabledMainWindow) {
    ServeEverything();
    source_.values[8022] = "Daily,Tue,22:00,Wed,02:00#";
    source_.values[150] = "";
    source_.values[149] = "";
    Start();
    console_->Factories().dialogs[kSchedulingWindowKey] =
        StandardConsoleFactories().dialogs[kSchedulingWindowKey];
    Push(210, "16");
    ASSERT_TRUE(xvt_test::PickMenu(main_, menu_tag::kSchedule));
    ASSERT_TRUE(xvt_test::RunUntil(
        [] { return xvt_test::FindByTitle("Planwise Scheduling") != NULL_WIN; }, 30));
    WINDOW window = xvt_test::FindByTitle("Planwise Scheduling");
    EXPECT_FALSE(xvt_test::IsEnabled(main_));
    EXPECT_EQ(Lines({"Get 8022", "Get 150", "Get 149"}),
              (std::vector<std::string>{"Get 8022", "Get 150", "Get 149"}));
    // Esc: nothing written, the main window back.
    xvt_scr_set_focus_vobj(window);
    ASSERT_TRUE(xvt_test::PressKey(K_ESC));
    ASSERT_TRUE(xvt_test::RunUntil(
        [] { return xvt_test::FindByTitle("Planwise Scheduling") == NULL_WIN; }, 30));
    EXPECT_TRUE(xvt_test::IsEnabled(main_));
    EXPECT_TRUE(Lines({"Set 8022", "Set 150", "Set 149"}).empty());
}

TEST_F(MenuCommands, DiagnosticsSendTheirCommandAndAFailureIsReported) {
    ServeEverything();
    Start();
    testing::CaptureLogger logger;
    struct Case {
        const char* status;  // the status word before the pick
        int32_t tag;
        const char* title;  // as the menu shows it then
        std::string sent;
        const char* name;  // in the failure's note
    };
    const Case cases[] = {
        {"0", 1059, "Initiate UPS &Self Test", "Set 409=409", "Initiate UPS Self Test"},
        {"2", 1061, "Simulate &Power Failure", "Set 405=405", "Simulate Power Failure"},
        {"0", 1062, "Test UPS &Alarm", "Set 402=402", "Test UPS Alarm"},
        {"2", 1060, "Initiate &Run Time Calibration", "Set 408=410",
         "Initiate Run Time Calibration"},
        {"8", 1060, "Cancel &Run Time Calibration", "Set 408=411", "Cancel Run Time Calibration"},
        {"0", 1064, "Put UPS on &Bypass", "Set 220=388", "Put UPS on Bypass"},
        {"2048", 1064, "Take UPS off &Bypass", "Set 220=389", "Take UPS off Bypass"},
        {"1024", 1037, "Cancel Server Sh&utdown", "Set 8401=8403", "Cancel Server Shutdown"},
    };
    for (bool fails : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.tag) + (fails ? " failing" : ""));
            Push(210, "4");  // a change, so that the status word below reaches the items
            Push(210, c.status);
            EXPECT_EQ(xvt_test::MenuItemTitle(main_, c.tag), c.title);
            int32_t code = std::atoi(c.sent.c_str() + 4);
            source_.setResults[code] = fails ? 34 : 0;
            log_.clear();
            (void)logger.Take();  // only this case's lines are looked at
            ASSERT_TRUE(xvt_test::PickMenu(main_, c.tag));
            xvt_test::Pump();
            std::vector<std::string> expected{c.sent};
            std::string failure =
                std::string("The command \"") + c.name + "\" failed (status 34: link busy).";
            if (fails) {
                expected.push_back("error " + failure);
            }
            EXPECT_EQ(Lines({"Set", "error", "note", "dialog"}), expected);
            EXPECT_EQ(logger.Take(),
                      fails ? std::vector<std::string>{failure} : std::vector<std::string>{});
            source_.setResults.erase(code);
        }
    }
}

// From a client that replies later, as the program's: a diagnostic's command and Communication
// Parameters' question go off the windows' thread; the failure is told, and the dialog opens,
// when the answer comes. Both used to wait on the windows' thread.
TEST_F(MenuCommands, CommandsAskTheServerOffTheWindowsThread) {
    ServeEverything();
    source_.values[2027] = "yes";
    source_.setResults[409] = 34;
    source_.repliesLater = true;
    source_.windowsThread = std::this_thread::get_id();
    // The client's requests apart, under their lock; the windows' own lines in log_.
    source_.log = &source_.ownLog;
    source_.values[207] = "302";
    source_.values[210] = "0";
    Start();
    // The enable rules read what the console holds: the server's news has it read first, and
    // an update runs them again.
    Push(7008, "OSPREY");
    ASSERT_TRUE(xvt_test::RunUntil(
        [&] {
            Push(210, "0");
            return xvt_test::MenuItemEnabled(main_, 1059) && xvt_test::MenuItemEnabled(main_, 1048);
        },
        30));
    auto requested = [this](const std::string& line) {
        std::vector<std::string> logged = source_.Logged();
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    };
    const std::string failure =
        "error The command \"Initiate UPS Self Test\" failed (status 34: link busy).";
    ASSERT_TRUE(xvt_test::PickMenu(main_, 1059));
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !Lines({"error"}).empty(); }, 30));
    EXPECT_EQ(Lines({"error"}), std::vector<std::string>{failure});
    EXPECT_TRUE(requested("Set 409=409")) << ::testing::PrintToString(source_.Logged());

    ASSERT_TRUE(xvt_test::PickMenu(main_, 1048));
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !Lines({"dialog"}).empty(); }, 30));
    EXPECT_EQ(Lines({"dialog"}), std::vector<std::string>{"dialog 30"});
    EXPECT_TRUE(requested("Get 2027")) << ::testing::PrintToString(source_.Logged());
}

TEST_F(MenuCommands, TitlesFollowTheStatusWordAndTheShutdownAnnouncementHoldsItsItem) {
    ServeEverything();
    Start();
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1037), "Sh&ut Down Server Now...");
    Push(210, "16");
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1037), "Sh&utdown Server Now...");
    // Bypass by a module: the title stays and the item is off.
    Push(210, "4096");
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1064), "Put UPS on &Bypass");
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1064));
    Push(210, "2048");
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1064), "Take UPS off &Bypass");
    EXPECT_TRUE(xvt_test::MenuItemEnabled(main_, 1064));

    // The server announces its shutdown: its item and 1099 go off, and the shutdown item stays
    // off while the status word keeps the shutdown bit.
    Push(210, "1024");
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1037), "Cancel Server Sh&utdown");
    Push(8406, "");
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1037));
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1099));
    source_.values[210] = "1024";  // as the reload after a return of communication reads it
    Push(207, "302");
    Push(210, "1025");
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1037));
    Push(210, "0");
    EXPECT_TRUE(xvt_test::MenuItemEnabled(main_, 1037));
    EXPECT_EQ(xvt_test::MenuItemTitle(main_, 1037), "Sh&utdown Server Now...");
    // A server change ends it too.
    Push(8406, "");
    EXPECT_FALSE(xvt_test::MenuItemEnabled(main_, 1037));
    Push(7008, "ups2");
    EXPECT_TRUE(xvt_test::MenuItemEnabled(main_, 1037));
}

TEST_F(MenuCommands, HelpOpensThePageOfTheServerDirectory) {
    testing::Installation install;
    const std::string page = install.ServerDirectory() + "/help/intro.htm";
    testing::WriteFile(page, "<html></html>\n");
    Start();
    ASSERT_TRUE(xvt_test::PickMenu(main_, 32462));
    ASSERT_TRUE(xvt_test::PickMenu(main_, 32462));
    EXPECT_EQ(Lines({"open", "error"}), (std::vector<std::string>{"open " + page, "open " + page}));
    // Each failure says which it is: no page, no program to show it, or the program's error.
    struct Case {
        bool pageThere;
        int opened;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, 0, {"error There is no help page at " + page + "."}},
        {true,
         ENOENT,
         {"open " + page, "error The help page " + page +
                              " cannot be shown: no program to show it (xdg-open) was found."}},
        {true,
         EACCES,
         {"open " + page, "error The help page " + page + " could not be opened (error " +
                              std::to_string(EACCES) + ")."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        if (!c.pageThere) {
            std::remove(page.c_str());
        } else {
            testing::WriteFile(page, "<html></html>\n");
        }
        openResult_ = c.opened;
        log_.clear();
        ASSERT_TRUE(xvt_test::PickMenu(main_, 32462));
        EXPECT_EQ(Lines({"open", "error"}), c.lines);
    }
}

// The desktop's opener that starts but then fails (its exit status is not 0) is told too, once
// it ended, and the note says with which status; one that ends with 0 says nothing.
TEST_F(MenuCommands, HelpSaysSoWhenTheDesktopsOpenerFails) {
    testing::Installation install;
    const std::string page = install.ServerDirectory() + "/help/intro.htm";
    testing::WriteFile(page, "<html></html>\n");
    const std::string bin = testing::TestRoot() + "/bin";
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    desktopOpener_ = true;
    Start();
    // The opener ends well the first time and fails the second: only the second is told.
    const std::string first = testing::TestRoot() + "/first";
    testing::WriteFile(bin + "/xdg-open",
                       "#!/bin/sh\n[ -e '" + first + "' ] && exit 4\ntouch '" + first + "'\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    ASSERT_TRUE(xvt_test::PickMenu(main_, 32462));
    ASSERT_TRUE(xvt_test::RunUntil([&] { return ::access(first.c_str(), F_OK) == 0; }, 60.0));
    ASSERT_TRUE(xvt_test::PickMenu(main_, 32462));
    ASSERT_TRUE(xvt_test::RunUntil([&] { return !Lines({"error"}).empty(); }, 60.0));
    xvt_test::Pump();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(Lines({"error"}),
              std::vector<std::string>{"error The help page " + page +
                                       " could not be shown: its opener (xdg-open) ended with "
                                       "status 4."});
}

TEST_F(MenuCommands, ExitEndsTheProgramOnce) {
    Start();
    ASSERT_TRUE(xvt_test::PickMenu(main_, 32009));
    xvt_test::Pump();
    EXPECT_FALSE(xvt_test::IsOpen());
    EXPECT_EQ(source_.shutdowns, 1);
}

TEST_F(MenuCommands, MenusOpenFromTheKeyboard) {
    Start();
    // Alt and a menu's letter open it; the arrow and Enter pick its first item.
    bool opened = false;
    xvt_test::OnMenuOpen([&] {
        opened = true;
        EXPECT_TRUE(xvt_test::PressKey(K_DOWN));
        EXPECT_TRUE(xvt_test::PressKey(K_ENTER));
    });
    ASSERT_TRUE(xvt_test::PressMenuKey('h'));
    xvt_test::Pump();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Lines({"open", "error"}).size(), 1u) << "Help, Contents";

    // F10 opens the first menu; Escape closes it again.
    opened = false;
    const std::string path = testing::TestRoot() + "/console_menu_open.png";
    xvt_test::OnMenuOpen([&] {
        opened = true;
        xvt_test::Pump();
        EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(), path)) << path;
        EXPECT_TRUE(xvt_test::PressKey(K_ESC));
    });
    ASSERT_TRUE(xvt_test::PressMenuKey(0));
    xvt_test::Pump();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(xvt_test::IsOpen());
    EXPECT_EQ(Lines({"dialog"}), std::vector<std::string>{});
}

// A dialog of the program's table that cannot be opened (here: the toolkit is not running) is
// told to the user and to the error log, once, not dropped.
TEST_F(MenuCommands, ADialogThatCannotBeOpenedIsReported) {
    static char name[] = "kestrel";
    static char* argv[] = {name, nullptr};
    ConsoleUi console(source_, 1, argv, StandardConsoleFactories());
    testing::CaptureLogger logger;
    for (const auto& [key, run] : StandardConsoleFactories().dialogs) {
        SCOPED_TRACE(key);  // the modal dialogs, and the scheduling window of its own
        log_.clear();
        run(console);
        std::vector<std::string> errors = Lines({"error "});
        ASSERT_EQ(errors.size(), 1u) << "one error note";
        EXPECT_NE(errors[0].find("could not be opened"), std::string::npos) << errors[0];
        EXPECT_EQ(logger.Take(), std::vector<std::string>{errors[0].substr(6)})
            << "and its log line";
    }
}

// The default opener: xdg-open from the PATH, the page as its one argument.
TEST_F(MenuCommands, TheDesktopOpenerStartsXdgOpenWithThePathAsItsOneArgument) {
    Start();
    std::vector<std::string> spawned;
    const std::string page = "/srv/ups server/help/intro.htm; rm -rf x";
    EXPECT_EQ(OpenWithDesktop(page, {},
                              [&](const std::vector<std::string>& argv, const FailedEnd&) {
                                  spawned = argv;
                                  return 0;
                              }),
              0);
    EXPECT_EQ(spawned, (std::vector<std::string>{"xdg-open", page}));

    // The real start: a stand-in xdg-open on the PATH writes what it was given.
    const std::string bin = testing::TestRoot() + "/bin";
    const std::string out = testing::TestRoot() + "/argv.txt";
    testing::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out +
                                              ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    int result = OpenWithDesktop(page);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(result, 0);
    bool written = xvt_test::RunUntil([&] { return !testing::ReadFile(out).empty(); }, 60.0);
    ASSERT_TRUE(written);
    EXPECT_EQ(testing::ReadFile(out), "1|" + page + "|");
    EXPECT_EQ(SpawnDetached({"kestrel-no-such-program"}), ENOENT);
}

}  // namespace
}  // namespace kestrel
