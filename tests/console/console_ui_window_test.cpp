// ConsoleUi on the display: start-up and the server choice, the menu tree and the commands, the
// message hook's routing, the hand-over of updates from other threads, and the task window's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/app/console_ui.h"
#include "console/app/plain_main_window.h"
#include "console/menus/menu_command.h"
#include "console/resources/menu_bar.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/console/fake_data_source.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/native.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeDataSource;

// Writes each run into a log it shares with the fixture, so a test sees which command ran and
// where it falls among the other entries. The log is borrowed through a raw pointer and must
// outlive the command.
class LoggedCommand : public MenuCommand {
  public:
    LoggedCommand(ConsoleUi* owner, int32_t id, std::vector<std::string>* log, std::string name)
        : MenuCommand(owner, id, 0), log_(log), name_(std::move(name)) {
        Enable(true);  // a command starts with its item off, as one waiting for a server
    }
    Status Execute() override {
        log_->push_back("execute " + name_);
        return Status::kOk;
    }

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Notes each update and the thread it came on.
class ThreadRecorder : public Observable {
  public:
    // A null value is kept as an empty string, since a std::string cannot be built from a null
    // pointer. Both vectors grow by one per call, so values[i] came on threads[i].
    int32_t Notify(AttributeUpdate* update) override {
        values.push_back(update->GetValue() ? update->GetValue() : "");
        threads.push_back(std::this_thread::get_id());
        return 0;
    }
    std::vector<std::string> values;
    std::vector<std::thread::id> threads;
};

class ConsoleOnDisplay : public ::testing::Test {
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
    // The order matters: the observer is withdrawn while the console still exists, then the
    // toolkit closes, and then the console goes. recorder_ is declared after console_ and would be
    // destroyed before it, so leaving console_ to the destructor would let a console outlive its
    // observer.
    void TearDown() override {
        if (console_ && watched_) {
            (void)console_->Unregister(watchedCode_, watched_);  // a test may have withdrawn it
        }
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
        xvt_test::SetBoxResponder({});
    }

    // Can be called again in one test once the previous toolkit session is closed and console_ is
    // reset. args is a whole command line with the program name first. With waitForAttach false it
    // returns while the first attach may still be running, which the tests of a waiting server
    // need.
    void Start(std::vector<std::string> args = {"kestrel"}, ConsoleFactories factories = {},
               bool waitForAttach = true) {
        args_ = std::move(args);
        argv_.clear();
        // The pointers are taken after the strings have settled in args_: a short string can hold
        // its characters inside itself, so pointers taken before the move could point into the old
        // object. The null added after the loop follows the form of main's argv.
        for (std::string& a : args_) {
            argv_.push_back(a.data());
        }
        argv_.push_back(nullptr);
        // Without a factory of the test's own, the server dialog is just a log line. It compares
        // the owner with console_, which is still null while the constructor runs, so "dialog 6"
        // also shows that the dialog was asked for after construction.
        if (!factories.monitorServerDialog) {
            factories.monitorServerDialog = [this](ConsoleUi& owner) {
                log_.push_back(&owner == console_.get() ? "dialog 6" : "dialog 6 of another");
            };
        }
        console_ = std::make_unique<ConsoleUi>(source_, static_cast<int>(args_.size()),
                                               argv_.data(), std::move(factories));
        ASSERT_TRUE(xvt_test::Open(&ConsoleUi::TaskHandler, nullptr));
        // The first attach runs on a thread of its own; its result comes back as an event.
        if (waitForAttach) {
            ASSERT_TRUE(xvt_test::RunUntil([this] { return !console_->Attaching(); }, 30));
        }
        xvt_test::Pump();
    }
    // The log lines of one kind of entry.
    std::vector<std::string> Lines(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const std::string& line : log_) {
            for (const std::string& prefix : prefixes) {
                // With position 0, rfind tries the match at the line's start alone, which makes it
                // a starts-with test. There is no break after a hit, so overlapping prefixes list
                // a line twice: {"Set", "Set 7037"} would give "Set 7037=ups1" two times.
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                }
            }
        }
        return out;
    }
    // Remembers one code and observer for TearDown to withdraw. A second call overwrites the pair,
    // so a test with a further observer registers and withdraws that one itself.
    void Watch(int32_t code, Observable* observer) {
        ASSERT_EQ(console_->Register(code, observer), 0);
        watchedCode_ = code;
        watched_ = observer;
    }

    std::vector<std::string> log_;
    FakeDataSource source_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::unique_ptr<ConsoleUi> console_;
    int32_t watchedCode_ = 0;
    Observable* watched_ = nullptr;
    ThreadRecorder recorder_;
};

TEST_F(ConsoleOnDisplay, StartUpChoosesTheServerFromTheCommandLineOrAutoConnect) {
    struct Case {
        std::vector<std::string> args;
        const char* autoConnect;  // null: no value
        int32_t attachResult;
        const char* computerName;
        std::vector<std::string> expected;
    };
    const std::string notFound =
        "note The Kestrel plus server [ups9] was not found.\nPlease select from the available "
        "server list.";
    // The switch is matched without regard to case and counts with exactly one name after it: a
    // second name, or the name before the switch, falls back to the setting. The setting has to be
    // "YES" to the letter; "yes" and "YES " lead to the dialog. With "YES" and an empty computer
    // name nothing is asked and no dialog comes.
    const Case cases[] = {
        {{"kestrel", "-connect", "ups1"}, "YES", 0, "OSPREY", {"Set 7037=ups1"}},
        {{"kestrel", "-CONNECT", "ups1"}, nullptr, 0, "OSPREY", {"Set 7037=ups1"}},
        {{"kestrel", "-CONNECT"}, "YES", 0, "OSPREY", {"Set 7037=OSPREY"}},
        {{"kestrel", "-CONNECT", "a", "b"}, "YES", 0, "OSPREY", {"Set 7037=OSPREY"}},
        {{"kestrel", "-CONNECT"}, nullptr, 0, "OSPREY", {"dialog 6"}},
        {{"kestrel", "ups1", "-CONNECT"}, nullptr, 0, "OSPREY", {"dialog 6"}},
        {{"kestrel"}, "YES", 0, "OSPREY", {"Set 7037=OSPREY"}},
        {{"kestrel"}, "yes", 0, "OSPREY", {"dialog 6"}},
        {{"kestrel"}, "YES ", 0, "OSPREY", {"dialog 6"}},
        {{"kestrel"}, nullptr, 0, "OSPREY", {"dialog 6"}},
        // A local server that cannot be attached leaves the console unattached, silently.
        {{"kestrel"}, "YES", status::kConnectFailed, "OSPREY", {"Set 7037=OSPREY"}},
        {{"kestrel"}, "YES", 0, "", {}},
        {{"kestrel", "-CONNECT", "ups9"},
         "YES",
         status::kConnectFailed,
         "OSPREY",
         {"Set 7037=ups9", notFound, "dialog 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + std::to_string(c.args.size())
                                       : std::string("no arguments"));
        source_.config.clear();
        if (c.autoConnect) {
            source_.config[266] = {0, c.autoConnect};
        }
        source_.setResults[7037] = c.attachResult;
        source_.computerName = c.computerName;
        log_.clear();
        Start(c.args);
        EXPECT_EQ(Lines({"Set", "note", "error", "dialog"}), c.expected);
        // Registered for server changes and the status word, whatever the choice.
        EXPECT_EQ(source_.registered.count(7008), 1u);
        EXPECT_EQ(source_.registered.count(210), 1u);
        xvt_test::Close();
        console_.reset();
        EXPECT_TRUE(source_.registered.empty()) << "withdrawn with the console";
    }
}

TEST_F(ConsoleOnDisplay, MainWindowHasTheMenuBarWithApplicationShutdownAfterCommunication) {
    bool shutdownCommandMade = false;
    ConsoleFactories factories;
    // Two commands share id 1034 on purpose: the dispatch further down must run the first and
    // leave the second alone.
    factories.menuCommands = [this](ConsoleUi& console) {
        std::vector<std::unique_ptr<MenuCommand>> commands;
        commands.push_back(std::make_unique<LoggedCommand>(&console, 1034, &log_, "first"));
        commands.push_back(std::make_unique<LoggedCommand>(&console, 1034, &log_, "second"));
        commands.push_back(std::make_unique<LoggedCommand>(&console, 1048, &log_, "1048"));
        return commands;
    };
    factories.applicationShutdownCommand = [&](ConsoleUi& console) {
        shutdownCommandMade = true;
        return std::make_unique<LoggedCommand>(&console, 1099, &log_, "1099");
    };
    source_.config[308] = {status::kDefaultUsed, "LightGray"};  // WINDOWCOLOR
    Start({"kestrel"}, factories);
    EXPECT_TRUE(shutdownCommandMade);
    ASSERT_EQ(console_->MenuCommands().size(), 4u);
    EXPECT_EQ(console_->MenuCommands().back()->GetMenuId(), 1099);

    WINDOW main = console_->MainWindowHandle();
    ASSERT_NE(main, NULL_WIN);
    EXPECT_TRUE(xvt_test::IsShown(main));
    EXPECT_EQ(xvt_test::ShownTitle(main), "Kestrel plus");
    MENU_ITEM* tree = xvt_menu_get_tree(main);
    ASSERT_NE(tree, nullptr);
    std::vector<int32_t> tops;
    const MENU_ITEM* configuration = nullptr;
    // A menu level is an array closed by an entry with tag 0. configuration and, further down,
    // inserted point into this tree, so they are valid only until it is freed.
    for (const MENU_ITEM* m = tree; m->tag != 0; ++m) {
        tops.push_back(m->tag);
        if (m->tag == menu_tag::kConfiguration) {
            configuration = m;
        }
    }
    EXPECT_EQ(tops, (std::vector<int32_t>{1033, 1040, 1045, 1056, 1001}));
    ASSERT_NE(configuration, nullptr);
    std::vector<int32_t> items;
    const MENU_ITEM* inserted = nullptr;
    for (const MENU_ITEM* m = configuration->child; m && m->tag != 0; ++m) {
        // Separators are noted as -1, so their places can be checked along with the tags: 1099 has
        // to come straight after 1048 and before the separator that follows it.
        items.push_back(m->separator ? -1 : m->tag);
        if (m->tag == menu_tag::kApplicationShutdown) {
            inserted = m;
        }
    }
    EXPECT_EQ(items, (std::vector<int32_t>{1004, -1, 1046, 1047, 1048, 1099, -1, 1050, 1051, -1,
                                           1053, -1, 1055}));
    ASSERT_NE(inserted, nullptr);
    EXPECT_STREQ(inserted->text, "~Application Shutdown Parameters...");
    EXPECT_EQ(inserted->mkey, 'A');
    EXPECT_TRUE(inserted->enabled);
    EXPECT_FALSE(inserted->checked || inserted->checkable || inserted->separator);
    EXPECT_EQ(inserted->child, nullptr);
    // The tree is the caller's to release. That happens after the last look at inserted, whose
    // text and fields lie in it.
    xvt_res_free_menu_tree(tree);

    // A command: the first one of its id, from the task window and from the main window's menu.
    log_.clear();
    EVENT command{};
    command.type = E_COMMAND;
    command.v.cmd.tag = 1034;
    xvt_win_dispatch_event(xvt_win_get_task(), &command);
    command.v.cmd.tag = 4242;  // no command: nothing
    xvt_win_dispatch_event(xvt_win_get_task(), &command);
    ASSERT_TRUE(xvt_test::PickMenu(main, 1099));
    xvt_test::Pump();
    EXPECT_EQ(Lines({"execute"}), (std::vector<std::string>{"execute first", "execute 1099"}));

    xvt_test::Pump();
    const std::string path = testing::TestRoot() + "/console_task_window.png";
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(main), path)) << path;
}

TEST_F(ConsoleOnDisplay, WithoutAMenuTreeThereIsNoApplicationShutdownCommand) {
    bool shutdownCommandMade = false;
    ConsoleFactories factories;
    factories.mainWindow = [](ConsoleUi& console, const MainWindowParams& params) {
        MainWindowParams bare = params;
        bare.menuBar = 0;
        return std::make_unique<PlainMainWindow>(console, bare);
    };
    factories.applicationShutdownCommand = [&](ConsoleUi& console) {
        shutdownCommandMade = true;
        return std::make_unique<LoggedCommand>(&console, 1099, &log_, "1099");
    };
    Start({"kestrel"}, factories);
    ASSERT_NE(console_->MainWindowHandle(), NULL_WIN);
    // The result for a window with no menu tree is 35, and the command's factory must not have
    // run: a command without its item could not be picked from the menu.
    EXPECT_EQ(console_->InsertApplicationShutdownItem(), 35);
    EXPECT_FALSE(shutdownCommandMade);
    EXPECT_TRUE(console_->MenuCommands().empty());
}

TEST_F(ConsoleOnDisplay, MainWindowHandleIsTypedAndTheCodeFormCarriesAWholePointer) {
    Start();
    WINDOW main = console_->MainWindowHandle();
    ASSERT_NE(main, NULL_WIN);
    ASSERT_NE(console_->MainWindow(), nullptr);
    EXPECT_EQ(console_->MainWindow()->Window(), main);
    std::string buffer;
    EXPECT_EQ(console_->GetAttribute(7049, buffer), 0);
    // The handle comes as its raw bytes and not as digits, so the length is checked before
    // xvt_load_window reads them. The bytes may include zeros, which is why size() and data() are
    // used and not a C string.
    ASSERT_EQ(buffer.size(), sizeof(WINDOW));
    EXPECT_EQ(xvt_load_window(buffer.data()), main);

    RCT client{};
    xvt_vobj_get_client_rect(xvt_win_get_task(), &client);
    EXPECT_EQ(console_->GetAttribute(7012, buffer), 0);
    EXPECT_EQ(buffer, std::to_string(client.right - client.left));
    EXPECT_EQ(console_->GetAttribute(7013, buffer), 0);
    EXPECT_EQ(buffer, std::to_string(client.bottom - client.top));
}

// The attach request's cases: the permission read's result and text, the request's value, and
// what the console asks and tells.
struct AttachRequestCase {
    // Doubles as the fake's answer to the read of 7019 and as what SetAttribute must return, so
    // the read's result passes through unchanged, the 0 of a refused permission included.
    int32_t result;
    const char* permission;
    const char* value;
    std::vector<std::string> expected;
};
// A remark in brackets is cut off, so "ups2 (remark)" asks for ups2. A leading "!" is dropped with
// the character after it: "!xups3 (remark)" gives ups3, and "!" alone gives no name and no
// connect. The permission passes as "yes" or "YES"; "NO" ends quietly. A failed read sends an
// empty 2001 after its message. 84 has no message, and 99, which has no text of its own, is put
// into the general one.
const AttachRequestCase kAttachRequestCases[] = {
    {0, "yes", "ups2 (remark)", {"Get 7019", "Set 7037=ups2"}},
    {0, "YES", "!xups3 (remark)", {"Get 7019", "Set 7037=ups3"}},
    {0, "YES", "", {"Get 7019"}},
    {0, "YES", "!", {"Get 7019"}},
    {0, "NO", "ups2 (remark)", {"Get 7019"}},
    {70,
     "",
     "ups2",
     {"Get 7019", "error The Network Is Currently Down. Accessing Local Server For Now.",
      "Set 2001="}},
    {83,
     "",
     "ups2",
     {"Get 7019",
      "error You Must Log Into The Network To Access Kestrel Plus Servers. Accessing Local "
      "Server For Now.",
      "Set 2001="}},
    {84, "", "ups2", {"Get 7019", "Set 2001="}},
    {99,
     "",
     "ups2",
     {"Get 7019", "error Unknown Network Error [99] Occurred. Accessing Local Server For Now.",
      "Set 2001="}},
};

TEST_F(ConsoleOnDisplay, AttachRequestConnectsOnceOrReportsTheRefusal) {
    Start({"kestrel", "-CONNECT", "ups1"});
    for (const AttachRequestCase& c : kAttachRequestCases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + c.value);
        source_.values[7019] = c.permission;
        source_.getResults[7019] = c.result;
        log_.clear();
        EXPECT_EQ(console_->SetAttribute(2001, c.value), c.result);
        EXPECT_EQ(log_, c.expected);
    }
}

// From a client that replies later, the permission is asked, and the connect or the refusal
// sent, off the windows' thread; the refusal is told on it. The windows used to wait for them.
TEST_F(ConsoleOnDisplay, AttachRequestAsksTheServerOffTheWindowsThread) {
    // Both are set before Start, as the console begins asking the source while it starts. The
    // thread id lets the fake mark what is logged on the windows' thread, which the expected lines
    // below rely on.
    source_.repliesLater = true;
    source_.windowsThread = std::this_thread::get_id();
    // The notes go to the same log as the requests, so that their order shows.
    xvt_test::SetBoxResponder(
        [this](int32_t kind, const std::string& text, const std::vector<std::string>&) {
            source_.Log((kind == xvt_test::kBoxError ? "error " : "note ") + text);
            return 0;
        });
    Start({"kestrel", "-CONNECT", "ups1"});
    // Only the attach request's own lines: the console reads on in the background meanwhile.
    auto attachLines = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : source_.Logged()) {
            for (const char* start : {"Get 7019", "Set 7037", "Set 2001", "error "}) {
                if (line.rfind(start, 0) == 0) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    };
    for (const AttachRequestCase& c : kAttachRequestCases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + c.value);
        source_.Script(7019, c.permission, c.result);
        // Lets late events of the previous case reach the log before it is cleared, so they are
        // not taken for this case's lines.
        xvt_test::Pump();
        source_.ClearLog();
        (void)console_->SetAttribute(2001, c.value);  // told later: the read has not come back
        // Waits for the expected number of lines, then pumps once more: a surplus line may arrive
        // late, and the exact comparison below should still see it.
        EXPECT_TRUE(
            xvt_test::RunUntil([&] { return attachLines().size() >= c.expected.size(); }, 30));
        xvt_test::Pump();
        // The refusal is told where the windows are.
        std::vector<std::string> expected = c.expected;
        for (std::string& line : expected) {
            // The suffix goes on the error lines alone. The requests must appear without it, which
            // is how the test shows that they ran on another thread.
            if (line.rfind("error ", 0) == 0) {
                line += " on the windows' thread";
            }
        }
        EXPECT_EQ(attachLines(), expected);
    }
}

TEST_F(ConsoleOnDisplay, TheTaskWindowsEndShutsTheClientDownOnce) {
    struct Ending {
        const char* name;
        void (*end)();
    };
    const Ending endings[] = {
        {"E_CLOSE",
         [] {
             EVENT ev{};
             ev.type = E_CLOSE;
             xvt_win_dispatch_event(xvt_win_get_task(), &ev);
         }},
        {"session end", [] { native::EndSession(); }},
        {"E_QUIT query",
         [] {
             EVENT ev{};
             ev.type = E_QUIT;
             ev.v.query = true;
             xvt_win_dispatch_event(xvt_win_get_task(), &ev);
         }},
        {"main window closed",
         [] { EXPECT_TRUE(xvt_test::PressCloseBox(ConsoleUi::Instance()->MainWindowHandle())); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        source_.shutdowns = 0;
        Start();
        ending.end();
        xvt_test::Pump();
        EXPECT_FALSE(xvt_test::IsOpen());
        EXPECT_EQ(source_.shutdowns, 1);
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
        // Checked again after the console is destroyed: its destructor must not repeat the
        // shutdown that the ending has already done.
        EXPECT_EQ(source_.shutdowns, 1);
    }
}

// A first attach that waits on a silent server keeps nothing waiting: the program's end and
// the user's own choice of a server cut it short.
TEST_F(ConsoleOnDisplay, AFirstAttachThatWaitsIsCutShortByTheEndAndByTheServerDialog) {
    const std::pair<const char*, void (*)()> endings[] = {
        {"E_CLOSE",
         [] {
             EVENT ev{};
             ev.type = E_CLOSE;
             xvt_win_dispatch_event(xvt_win_get_task(), &ev);
         }},
        {"session end", [] { native::EndSession(); }},
        {"main window closed",
         [] { EXPECT_TRUE(xvt_test::PressCloseBox(ConsoleUi::Instance()->MainWindowHandle())); }},
    };
    source_.attachWaits = true;
    source_.config[266] = {0, "YES"};
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        source_.shutdowns = 0;
        log_.clear();
        // Waiting for the attach inside Start would run into the time limit, as nothing cuts it
        // short yet. The wait that follows is for the opposite: that the request has reached the
        // source and is being held, since an ending before that would not interrupt anything.
        Start({"kestrel"}, {}, false);
        ASSERT_TRUE(xvt_test::RunUntil([this] { return source_.AttachWaiting(); }, 30));
        end();
        xvt_test::Pump();
        EXPECT_FALSE(xvt_test::IsOpen());
        EXPECT_EQ(source_.shutdowns, 1);
        std::vector<std::string> lines = Lines({"Set", "CancelAttach"});
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Set 7037=OSPREY");
        EXPECT_EQ(lines[1], "CancelAttach");
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
    }

    // The server named on the command line waits: the user picks another in the dialog. The
    // cut attach is no server that was not found.
    log_.clear();
    // A failed attach to a server named on the command line normally brings a note and a dialog of
    // its own. Here the cut attach must bring neither, so the user's dialog is the one entry left,
    // which the final count of 1 checks.
    Start({"kestrel", "-CONNECT", "ups9"}, {}, false);
    ASSERT_TRUE(xvt_test::RunUntil([this] { return source_.AttachWaiting(); }, 30));
    console_->RunServerDialog();
    xvt_test::Pump();
    EXPECT_FALSE(console_->Attaching());
    std::vector<std::string> lines = Lines({"Set", "CancelAttach", "dialog", "note"});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Set 7037=ups9");
    EXPECT_EQ(lines[1], "CancelAttach");
    EXPECT_EQ(lines.back(), "dialog 6") << "one dialog, and no note";
    EXPECT_EQ(Lines({"dialog", "note"}).size(), 1u);
}

TEST_F(ConsoleOnDisplay, HookRoutesTheMenuRefreshAndLetsOtherMessagesThrough) {
    Start();
    native::NativeWnd mainNative = native::FromWindow(console_->MainWindowHandle());
    // The refresh a link thread posts reaches the toolkit window it was posted to as a user
    // event, with the message's data.
    xvt_tests::Probe probe{"bare", {}, {}};
    RCT rct = xvt_tests::Rect(10, 10, 50, 50);
    WINDOW bare = xvt_win_create(W_PLAIN, &rct, "bare", 0, xvt_win_get_screen(), WSF_INVISIBLE,
                                 EM_ALL, xvt_tests::ProbeHandler, xvt_tests::Data(&probe));
    ASSERT_NE(bare, NULL_WIN);
    ASSERT_TRUE(
        native::PostMessage(native::FromWindow(bare), ConsoleUi::kRefreshMenusRequest, 0, 7));
    xvt_test::Pump();
    auto users = std::count_if(probe.events.begin(), probe.events.end(), [](const EVENT& ev) {
        return ev.type == E_USER && ev.v.user.id == ConsoleUi::kRefreshMenusRequest &&
               ev.v.user.ptr == reinterpret_cast<void*>(7);
    });
    EXPECT_EQ(users, 1);
    long result = -1;
    // False means that the hook has dealt with the message and result holds the answer; true
    // leaves the message to the toolkit layer. result starts at -1, so the 0 has to come from the
    // hook.
    EXPECT_FALSE(ConsoleUi::NativeMessageHook(native::FromWindow(bare),
                                              ConsoleUi::kRefreshMenusRequest, 0, 0, &result));
    EXPECT_EQ(result, 0) << "the window's answer";
    xvt_vobj_destroy(bare);

    // Everything else is the layer's, the numbers next to the refresh included.
    for (uint32_t msg : {0x0401u, 0x0402u, 0x0401u + 0x100u, native::WM_CLOSE}) {
        EXPECT_TRUE(ConsoleUi::NativeMessageHook(mainNative, msg, 0, 0, &result)) << msg;
    }
    EXPECT_TRUE(xvt_test::IsOpen());
}

TEST_F(ConsoleOnDisplay, HookTellsTheActiveWindowThatADropDownOpens) {
    Start();
    std::vector<std::pair<native::NativeWnd, native::NativeWnd>> opened;
    xvt_tests::Probe probe{"dialog", {}, {}};
    probe.on = [&](WINDOW, EVENT* ev) {
        // The event's ptr leads to two native handles, the control first and its list second. They
        // are copied during the event, so the test does not rely on the pointer afterwards.
        if (ev->type == E_USER && ev->v.user.id == 308) {
            auto* windows = static_cast<native::NativeWnd*>(ev->v.user.ptr);
            opened.emplace_back(windows[0], windows[1]);
        }
    };
    WINDOW dialog = xvt_tests::MakeTop(&probe, xvt_tests::Rect(50, 50, 150, 250), true);
    ASSERT_NE(dialog, NULL_WIN);
    // The hook reports to the window that is active, so the dialog is made active and checked
    // before the first call. With the main window active, the control would be the active window
    // itself and nothing would be told.
    xvt_scr_set_focus_vobj(dialog);
    xvt_test::Pump();
    ASSERT_EQ(xvt_scr_get_focus_topwin(), dialog);
    native::NativeWnd control = native::FromWindow(console_->MainWindowHandle());
    auto list = reinterpret_cast<native::NativeWnd>(0x1234);
    long result = -1;
    EXPECT_TRUE(ConsoleUi::NativeMessageHook(control, native::WM_CTLCOLORLISTBOX, 0,
                                             reinterpret_cast<intptr_t>(list), &result));
    EXPECT_EQ(result, 0);
    // Not for the active window itself, nor without a list.
    EXPECT_TRUE(ConsoleUi::NativeMessageHook(native::FromWindow(dialog), native::WM_CTLCOLORLISTBOX,
                                             0, reinterpret_cast<intptr_t>(list), &result));
    EXPECT_TRUE(ConsoleUi::NativeMessageHook(control, native::WM_CTLCOLORLISTBOX, 0, 0, &result));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, control);
    EXPECT_EQ(opened[0].second, list);
    // The dialog's handler refers to probe and opened, which end with this test, so the window is
    // destroyed and its last events are pumped while they still exist.
    xvt_vobj_destroy(dialog);
    xvt_test::Pump();
}

TEST_F(ConsoleOnDisplay, UpdatesFromAnotherThreadArriveOnTheUserInterfaceThread) {
    Start();
    ThreadRecorder& recorder = recorder_;
    Watch(5007, &recorder);
    const std::thread::id ui = std::this_thread::get_id();
    std::thread link([this] {
        for (const char* value : {"one", "two", "three"}) {
            // The update lives for one turn of the loop on the link thread and is gone by the time
            // the windows' thread pumps, so the console has to queue a copy of its own.
            AttributeUpdate update(5007, value);
            ASSERT_EQ(update.SetSubValue(5, "sub"), 0);
            EXPECT_EQ(console_->Notify(&update), 0);
        }
        AttributeUpdate failed(5007, "failed");
        failed.SetStatus(status::kLinkBusy);
        EXPECT_EQ(console_->Notify(&failed), 0);
    });
    link.join();
    // No event has been pumped since the thread began, so a value here could only have been
    // delivered on the link thread. The join before it also lets this thread read the recorder's
    // vectors without a lock.
    EXPECT_TRUE(recorder.values.empty()) << "not on the link thread";
    ASSERT_TRUE(xvt_test::RunUntil([&] { return recorder.values.size() >= 3; }, 10));
    xvt_test::Pump();
    EXPECT_EQ(recorder.values, (std::vector<std::string>{"one", "two", "three"}))
        << "a copy with a status word is freed, not delivered";
    EXPECT_EQ(recorder.threads, (std::vector<std::thread::id>{ui, ui, ui}));
}

// A value that a window reads outside an update (as a pane does when it is made or painted),
// and that the console does not hold yet, is read in the background; when it comes its
// observers are handed it, so that the pane shows it. It used to come unseen: the pane stayed
// empty until the server's value changed, and an unpolled one never showed.
TEST_F(ConsoleOnDisplay, AValueReadOutsideAnUpdateReachesItsObserversWhenItComes) {
    source_.repliesLater = true;
    source_.values = {{4, "SM"}, {207, "302"}, {210, "0"}, {521, "230"}, {522, "50"}};
    Start();
    // The server's news: its model code and state are read.
    AttributeUpdate server(kServerChanged, "OSPREY");
    EXPECT_EQ(console_->Notify(&server), 0);
    ASSERT_TRUE(
        xvt_test::RunUntil([&] { return console_->Held().Find(kCommState) != nullptr; }, 30))
        << ::testing::PrintToString(log_);
    xvt_test::Pump();
    Watch(521, &recorder_);
    std::string text;
    // The miss both answers kLinkBusy and starts the background read, so the reader does not have
    // to ask again to get the value moving.
    EXPECT_EQ(console_->ReadHeld(521, text), status::kLinkBusy) << "not held yet";
    ASSERT_TRUE(xvt_test::RunUntil([&] { return console_->Held().Find(521) != nullptr; }, 30));
    xvt_test::Pump();
    EXPECT_EQ(recorder_.values, std::vector<std::string>{"230"});
    EXPECT_EQ(console_->ReadHeld(521, text), status::kOk);
    EXPECT_EQ(text, "230");

    // A read missed inside an update is the update's again when it comes, and nothing more.
    class ReadingObserver : public Observable {
      public:
        explicit ReadingObserver(ConsoleUi& console) : console_(console) {}
        int32_t Notify(AttributeUpdate* update) override {
            std::string value;
            // One entry per call: the update's code, the read's result and the text. "523 34 " is
            // a miss with nothing read, and "523 0 50" is the same update run again with 522 at
            // hand.
            results.push_back(std::to_string(update->Code()) + " " +
                              std::to_string(console_.ReadHeld(522, value)) + " " + value);
            return 0;
        }
        std::vector<std::string> results;

      private:
        ConsoleUi& console_;
    } observer(*console_);
    ASSERT_EQ(console_->Register(523, &observer), 0);
    AttributeUpdate pushed(523, "1");
    EXPECT_EQ(console_->Notify(&pushed), 0);
    ASSERT_TRUE(xvt_test::RunUntil([&] { return observer.results.size() >= 2; }, 30));
    xvt_test::Pump();
    EXPECT_EQ(observer.results, (std::vector<std::string>{"523 34 ", "523 0 50"}));
    EXPECT_EQ(recorder_.values, std::vector<std::string>{"230"});
    // observer is a local and ends before TearDown destroys the console, so it is withdrawn here.
    EXPECT_EQ(console_->Unregister(523, &observer), 0);
}

TEST_F(ConsoleOnDisplay, CopiesQueuedWhenTheConsoleIsGoneAreFreedNotDelivered) {
    Start();
    ThreadRecorder& recorder = recorder_;
    Watch(5007, &recorder);
    // The thread is joined at once and no event is pumped afterwards, so the copy is queued but
    // not yet delivered when the console is taken away.
    std::thread([this] {
        AttributeUpdate update(5007, "late");
        EXPECT_EQ(console_->Notify(&update), 0);
    }).join();
    EXPECT_EQ(console_->Unregister(5007, &recorder), 0);
    watched_ = nullptr;
    console_.reset();  // the main window's object goes, its toolkit window stays a moment
    xvt_test::Pump();
    EXPECT_TRUE(recorder.values.empty());
    xvt_test::Close();

    // Copies whose window goes before delivery reach the drop handler.
    Start();
    Watch(5007, &recorder);
    std::thread([this] {
        AttributeUpdate update(5007, "dropped");
        EXPECT_EQ(console_->Notify(&update), 0);
    }).join();
    const int32_t droppedBefore = xvt_test::DroppedPosts();
    // The queued copy is on its way to the main window, so destroying that window before the pump
    // leaves the copy without a receiver.
    xvt_vobj_destroy(console_->MainWindowHandle());
    xvt_test::Pump();
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_GT(xvt_test::DroppedPosts(), droppedBefore);
}

}  // namespace
}  // namespace kestrel
