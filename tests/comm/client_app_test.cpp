/*
 * Checks the client application from construction to teardown: how it treats its configuration and
 * registry files, how it passes requests and observer registrations to its connection manager, how
 * it starts and stops, and how a run is tied to a user interface. The configuration tests build a
 * runtime on an Installation and read its error log and recorded prompts. The later tests use a
 * fake manager that writes its calls into the same EventLog as the observers and the interface, so
 * one list of strings shows the order across them. That fake exists from Run to Shutdown, and
 * events left from a test's preparation must be cleared before an exact comparison.
 */
#include "comm/client_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "comm/connection_manager.h"
#include "comm/message.h"
#include "foundation/config_manager.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"
#include "foundation/ups_service_config.h"
#include "platform/process/prompter.h"
#include "tests/comm/client_fixture.h"
#include "tests/support/installation.h"
#include "tests/support/recording_prompter.h"

namespace kestrel {
namespace {

using testing::AwaitThreadsNamed;
using testing::EventLog;
using testing::FakeConnectionManager;
using testing::FakeManagedRuntime;
using testing::Installation;
using testing::InstallationOptions;
using testing::LoggedTexts;
using testing::LoggingObserver;
using Events = std::vector<std::string>;

// Compared with the name the kernel reports for each thread. Linux keeps at most 15 characters of
// it, and these 13 fit whole.
constexpr const char* kTimerThread = "NT Timer Loop";

// Unsets the ini content instead of emptying it, since the test needs the file to be absent.
InstallationOptions WithoutIni() {
    InstallationOptions options;
    options.kestrelIni.reset();
    return options;
}

// The logger answers this code with 1 on success, not with kOk. The check is an EXPECT because
// ASSERT macros cannot be used in a function that returns a value.
std::string LogPath(ClientApp& app) {
    std::string path;
    EXPECT_EQ(1, app.Logger()->Get(2015, path));
    return path;
}

// ---- The configuration file

TEST(MainAppConfiguration, AMissingFileStopsEverythingWithOneNotice) {
    // The prompter has to be in place before the runtime is built: the notice comes from the
    // constructor, and the checks on it stand ahead of the call to Run.
    Installation install(WithoutIni());
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);

    EventLog log;
    FakeManagedRuntime app(log);
    const std::string path = install.ServerFile("KESTREL.INI");
    const std::string text = "Kestrel exiting.  Cannot find configuration file: " + path;

    EXPECT_EQ(app.StatusWord(), status::kConfigMissing);
    EXPECT_EQ(app.ConfigPath(), path);
    EXPECT_EQ(LoggedTexts(LogPath(app)), Events{text});
    EXPECT_EQ(prompter.Beeps(), 1);
    auto prompts = prompter.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Message from Kestrel");
    EXPECT_EQ(prompts[0].text, text);
    EXPECT_EQ(prompts[0].icon, platform::PromptIcon::kStop);

    // Nothing starts: no timer thread, no connection manager.
    EXPECT_EQ(app.Run(0, nullptr), status::kConfigMissing);
    EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 0, 2000), 0);
    EXPECT_EQ(app.Timer(), nullptr);
    EXPECT_EQ(TimerService::Instance(), nullptr);
    EXPECT_TRUE(log.Events().empty());
    std::string value;
    // Without a manager a request is answered by the application itself.
    EXPECT_EQ(app.Get(210, value), status::kNotConnected);

    // Shutting down after a refused start must not raise the notice a second time, so the count
    // stays at one.
    app.Shutdown();
    EXPECT_EQ(prompter.Prompts().size(), 1u);
}

TEST(MainAppConfiguration, ThePresentFileIsTheProcessWideStore) {
    Installation install;
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    {
        // Run is not called here: construction alone publishes the configuration store and the
        // logger, and the end of this block withdraws both.
        ClientRuntime app;
        EXPECT_EQ(app.StatusWord(), status::kOk);
        EXPECT_EQ(app.ConfigPath(), install.ServerFile("KESTREL.INI"));
        EXPECT_EQ(ConfigManager::Instance(), app.Config());
        EXPECT_EQ(ErrorLogger::Instance(), app.Logger());
    }
    EXPECT_EQ(ConfigManager::Instance(), nullptr);
    EXPECT_EQ(ErrorLogger::Instance(), nullptr);
    EXPECT_TRUE(prompter.Prompts().empty());
    EXPECT_EQ(prompter.Beeps(), 0);
}

// The Root and the registry file (which names the programs that get started) are this user's
// alone; when someone else made them open to others, the error log says so at start-up, and
// their modes stay as they are.
TEST(MainAppConfiguration, ARootOrRegistryOpenToOthersIsReported) {
    Installation install;
    // Each row pairs the modes with the exact log expected. The first is the private state and
    // must log nothing; the others open one item each, so a warning can be traced to it.
    const struct {
        mode_t root;
        mode_t registry;
        Events warnings;
    } cases[] = {
        {0700, 0600, {}},
        {0755,
         0600,
         {"The directory " + install.Root() +
          " can be read or written by other users (mode 0755)."}},
        {0700,
         0640,
         {"The registry file " + install.RegistryFile() +
          " can be read or written by other users (mode 0640)."}},
    };
    for (const auto& c : cases) {
        // The modes are set before the runtime is built because its start-up is what inspects
        // them.
        ASSERT_EQ(chmod(install.Root().c_str(), c.root), 0);
        ASSERT_EQ(chmod(install.RegistryFile().c_str(), c.registry), 0);
        ClientRuntime app;
        EXPECT_EQ(app.StatusWord(), status::kOk);
        // The log is deleted at the end of each pass, so that a later case cannot read this one's
        // warning as its own.
        std::string log = LogPath(app);
        EXPECT_EQ(LoggedTexts(log), c.warnings) << std::oct << c.root << " " << c.registry;
        struct stat st {};
        ASSERT_EQ(stat(install.Root().c_str(), &st), 0);
        // The mask drops the file type from st_mode and keeps the permission bits: a regular
        // file's 0100640 becomes 0640.
        EXPECT_EQ(st.st_mode & 07777, c.root);
        ASSERT_EQ(stat(install.RegistryFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.registry);
        (void)std::remove(log.c_str());
    }
}

// A registry file or a Root that another user owns or may write is not used: the registry in it
// names the programs that get started. The log and the notice say which and why, beside the
// installation that is then not found; the files stay as they are.
TEST(MainAppConfiguration, ARootOrRegistryOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user here";
    }
    Installation install;
    // Write access separates these rows from the merely reported ones above: 0640 and 0755 give
    // others no write bit, while 0664 gives one to the group and 0777 to everybody. The middle row
    // has a private mode, so only its owner can be the cause.
    const struct {
        const char* what;
        mode_t root;
        mode_t registry;
        uid_t registryOwner;
        std::string told;
    } cases[] = {
        {"a registry others may write", 0700, 0664, 0,
         "The registry file " + install.RegistryFile() +
             " is not used: other users may write it (mode 0664)."},
        {"another user's registry", 0700, 0600, 65534,
         "The registry file " + install.RegistryFile() + " is not used: it belongs to user 65534."},
        {"a Root others may write", 0777, 0600, 0,
         "The directory " + install.Root() + " is not used: other users may write it (mode 0777)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both modes and the owner are set in every pass, so nothing carries over from the row
        // before.
        ASSERT_EQ(chmod(install.Root().c_str(), c.root), 0);
        ASSERT_EQ(chmod(install.RegistryFile().c_str(), c.registry), 0);
        ASSERT_EQ(chown(install.RegistryFile().c_str(), c.registryOwner, 0), 0);
        // A new prompter for each case keeps the count of one notice per case meaningful.
        testing::RecordingPrompter prompter;
        platform::ScopedPrompter scope(&prompter);
        {
            ClientRuntime app;
            EXPECT_EQ(app.StatusWord(), status::kConfigMissing);
            std::string log = LogPath(app);
            Events logged = LoggedTexts(log);
            // Stops here on an empty log, because front() on an empty vector is undefined.
            ASSERT_FALSE(logged.empty());
            // The refusal must be the first entry; later entries are left open.
            EXPECT_EQ(logged.front(), c.told);
            auto prompts = prompter.Prompts();
            ASSERT_EQ(prompts.size(), 1u);
            // The leading newline requires the reason to begin a line of its own within the
            // notice.
            EXPECT_NE(prompts[0].text.find("\n" + c.told), std::string::npos) << prompts[0].text;
            (void)std::remove(log.c_str());
        }
        // Read after the runtime is gone, so a change made during its teardown would show as well.
        struct stat st {};
        ASSERT_EQ(stat(install.RegistryFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.registry);
        EXPECT_EQ(st.st_uid, c.registryOwner);
    }
    // Undoes what the last row left behind, a Root with mode 0777, before the installation goes
    // out of scope.
    ASSERT_EQ(chmod(install.Root().c_str(), 0700), 0);
    ASSERT_EQ(chown(install.RegistryFile().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(install.RegistryFile().c_str(), 0600), 0);
}

// The registry file the programs make is their user's alone.
TEST(MainAppConfiguration, ANewRegistryFileIsPrivate) {
    Installation install;
    struct stat st {};
    // The mask 077 covers all rights of group and others: 0600 gives 0, whereas 0640 would give
    // 040.
    ASSERT_EQ(stat(install.RegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// ---- Requests through the application

class ClientAppTest : public ::testing::Test {
  protected:
    // No UI factory was given, so Run returns with the manager and timer still up. A failed
    // assertion here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(app_.Run(0, nullptr), status::kOk); }

    // Valid between Run and Shutdown. A later Run makes a new fake, so a reference must not be
    // kept across a restart.
    FakeConnectionManager& Fake() { return *app_.Fake(); }

    // The order of these members matters. The installation must exist when app_ is constructed,
    // and log_ must outlive app_, because the fake's destructor still writes "destroyed" to it.
    Installation install_;
    EventLog log_;
    FakeManagedRuntime app_{log_};
    LoggingObserver first_{log_, "first"};
    LoggingObserver second_{log_, "second"};
};

TEST_F(ClientAppTest, SettingTheServerTableOfOutcomes) {
    // One scripted connect result, the name asked for, the name the fake puts in its place (empty
    // for no change), and the exact events that follow.
    struct Case {
        int32_t connect;
        std::string name;
        std::string rewritten;
        Events expected;
    };
    // Success tells the observers first and kicks the link afterwards. Among the failures only
    // kConnectFailed produces an update, 207=381; the other two codes are returned silently.
    const Case cases[] = {
        {status::kOk, "OSPREY", "", {"connect OSPREY", "first 7008=OSPREY", "kick"}},
        // The observers learn the name as the session took it.
        {status::kOk,
         "127.0.0.1",
         "localhost",
         {"connect 127.0.0.1", "first 7008=localhost", "kick"}},
        {status::kConnectFailed, "heron", "", {"connect heron", "first 207=381"}},
        {status::kNotConnected, "heron", "", {"connect heron"}},
        {145, "heron.example", "", {"connect heron.example"}},
    };
    // Registered once for the whole table; the events this causes are cleared at the start of each
    // pass.
    ASSERT_EQ(app_.Register(kServerChanged, &first_), status::kOk);
    ASSERT_EQ(app_.Register(kCommState, &first_), status::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " -> " + std::to_string(c.connect));
        Fake().connectResult = c.connect;
        Fake().rewrittenName = c.rewritten;
        log_.Clear();
        // The result of Connect comes back unchanged. This code never reaches the fake's Set,
        // which would have logged "set".
        EXPECT_EQ(app_.Set(kSelectedServer, c.name), c.connect);
        EXPECT_EQ(log_.Events(), c.expected);
    }
}

TEST_F(ClientAppTest, OtherRequestsGoToTheManager) {
    // The results differ from method to method, so an answer taken from the wrong one would be
    // noticed.
    Fake().getValue = "0001";
    Fake().getResult = 3;
    Fake().setResult = 34;
    Fake().groupResult = 11;
    auto list = std::make_shared<const HostList>();
    Fake().hostList = list;
    log_.Clear();

    std::string value;
    EXPECT_EQ(app_.Get(210, value), 3);
    EXPECT_EQ(value, "0001");
    EXPECT_EQ(app_.Set(2316, "1"), 34);
    EXPECT_EQ(app_.Set(kHostListCode, ""), 34);
    Message read(8);
    Message write(9);
    EXPECT_EQ(app_.GetGroup(&read), 11);
    EXPECT_EQ(app_.SetGroup(&write), 11);
    // Compares the pointers: the caller gets the manager's own list, not an equal copy.
    EXPECT_EQ(app_.HostListSnapshot(), list);
    EXPECT_EQ(log_.Events(),
              (Events{"get 210", "set 2316=1", "set 7009=", "getgroup", "setgroup", "snapshot"}));
}

TEST_F(ClientAppTest, RegistrationsAreCountedPerCode) {
    log_.Clear();
    EXPECT_EQ(app_.Register(210, &first_), status::kOk);
    EXPECT_EQ(app_.Register(210, &second_), status::kOk);
    // A repeated pair of code and observer is turned down with 67 and adds nothing to the log.
    EXPECT_EQ(app_.Register(210, &first_), 67);
    EXPECT_EQ(app_.Register(211, &second_), status::kOk);
    // Only the first observer of a code goes down.
    EXPECT_EQ(log_.Events(), (Events{"register 210 app", "register 211 app"}));

    AttributeUpdate update(210, "8");
    EXPECT_EQ(0, app_.Notify(&update));
    // Two registrations plus one notification for each of the two observers make four; the
    // duplicate did not earn first_ a second one.
    EXPECT_EQ(log_.Events().size(), 4u);

    log_.Clear();
    EXPECT_EQ(app_.Unregister(210, &first_), status::kOk);
    EXPECT_TRUE(log_.Events().empty());  // the second observer stays subscribed
    EXPECT_EQ(0, app_.Notify(&update));
    EXPECT_EQ(log_.Events(), Events{"second 210=8"});

    log_.Clear();
    EXPECT_EQ(app_.Unregister(210, &first_), status::kOk);  // no longer listed: nothing
    EXPECT_EQ(app_.Unregister(212, &first_), 5);            // a code without observers
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_EQ(app_.Unregister(210, &second_), status::kOk);
    EXPECT_EQ(log_.Events(), Events{"unregister 210 app"});

    // A code whose last observer left comes back down with its next first observer.
    log_.Clear();
    EXPECT_EQ(app_.Register(210, &second_), status::kOk);
    EXPECT_EQ(log_.Events(), Events{"register 210 app"});
}

// An observer of 210 that takes another observer on for 211 from inside its notification (a pane
// taking a code on a server change) while another thread registers for 210 itself: the
// notification holds 210's list, the registration takes 210's list; neither may wait for the
// other through the application's own lock.
TEST_F(ClientAppTest, RegisteringFromInsideANotificationWhileAnotherThreadRegisters) {
    // Registers and unregisters within its own notification, so the application is entered again
    // while it is still delivering 210.
    class Taker : public Observable {
      public:
        Taker(ClientApp& app, Observable& other) : app_(app), other_(other) {}
        int32_t Notify(AttributeUpdate*) override {
            EXPECT_EQ(app_.Register(211, &other_), status::kOk);
            EXPECT_EQ(app_.Unregister(211, &other_), status::kOk);
            return status::kOk;
        }

      private:
        ClientApp& app_;
        Observable& other_;
    };
    // Many rounds give the two threads a chance to meet in the critical moment. A deadlock would
    // show as a test that never ends, not as a failed check.
    constexpr int kRounds = 2000;
    Observable quiet, passer;
    Taker taker(app_, quiet);
    // The taker stays registered for 210 throughout, so passer is never the first or last observer
    // of that code and no event for 210 reaches the log.
    ASSERT_EQ(app_.Register(210, &taker), status::kOk);
    log_.Clear();
    std::thread notifier([&] {
        AttributeUpdate update(210, "8");
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(app_.Notify(&update), status::kOk);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(app_.Register(210, &passer), status::kOk);
        EXPECT_EQ(app_.Unregister(210, &passer), status::kOk);
    }
    notifier.join();
    // The manager saw 211 come and go in turn, and holds it no more.
    Events events = log_.Events();
    // Each of the 2000 notifications makes 211 gain its first observer and lose its last, which is
    // two events, 4000 in all.
    ASSERT_EQ(events.size(), 2u * kRounds);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i], i % 2 == 0 ? "register 211 app" : "unregister 211 app") << i;
    }
    // The taker is a local while app_ belongs to the fixture, so it must be taken off before it
    // goes out of scope.
    EXPECT_EQ(app_.Unregister(210, &taker), status::kOk);
}

TEST_F(ClientAppTest, AfterShutdownNothingIsReached) {
    ASSERT_EQ(app_.Register(210, &first_), status::kOk);
    app_.Shutdown();
    EXPECT_EQ(app_.Manager(), nullptr);
    EXPECT_EQ(app_.Timer(), nullptr);
    EXPECT_EQ(TimerService::Instance(), nullptr);
    EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 0, 2000), 0);
    log_.Clear();

    // A recognisable text, to prove that a refused Get leaves the caller's buffer alone.
    std::string value = "untouched";
    EXPECT_EQ(app_.Get(210, value), status::kNotConnected);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(app_.Set(210, "1"), status::kNotConnected);
    EXPECT_EQ(app_.Set(kSelectedServer, "OSPREY"), status::kNotConnected);
    Message message(8);
    EXPECT_EQ(app_.GetGroup(&message), status::kNotConnected);
    EXPECT_EQ(app_.SetGroup(&message), status::kNotConnected);
    EXPECT_EQ(app_.HostListSnapshot(), nullptr);

    // Registration answers 0 and keeps nothing.
    EXPECT_EQ(app_.Register(211, &second_), status::kOk);
    EXPECT_EQ(app_.Registry()->CountFor(211), 0);
    AttributeUpdate update(211, "1");
    EXPECT_EQ(0, app_.Notify(&update));
    EXPECT_TRUE(log_.Events().empty());

    // A second Shutdown finds no manager to destroy, so no further "destroyed" is logged.
    app_.Shutdown();
    app_.Pause();  // no timer: returns at once
    EXPECT_TRUE(log_.Events().empty());
}

TEST_F(ClientAppTest, ARunAfterShutdownServesTheObserversKept) {
    // One code keeps its observer and the other loses it, to show that the new manager is told
    // only of codes still observed.
    ASSERT_EQ(app_.Register(210, &first_), status::kOk);
    ASSERT_EQ(app_.Register(211, &first_), status::kOk);
    ASSERT_EQ(app_.Unregister(211, &first_), status::kOk);
    app_.Shutdown();
    log_.Clear();
    ASSERT_EQ(app_.Run(0, nullptr), status::kOk);
    // 211 has no observer any more and stays away.
    EXPECT_EQ(log_.Events(), (Events{"init", "register 210 app"}));
    AttributeUpdate update(210, "2");
    // Sends the update the way a session does, through the manager's owner, which is the
    // application; the new manager must therefore be tied to the same registry.
    EXPECT_EQ(0, Fake().Owner()->Notify(&update));
    EXPECT_EQ(log_.Events().back(), "first 210=2");
}

TEST_F(ClientAppTest, ShutdownStopsDeferredDeliveryBeforeTheManagerGoes) {
    // Both start at values that fail the checks below, so a hook that never ran cannot pass.
    bool timerServiceStillThere = false;
    int timerThreadsLeft = -1;
    // Runs in the fake's destructor, in the middle of Shutdown, the one moment at which this order
    // can be seen.
    Fake().onDestroy = [&] {
        timerServiceStillThere = TimerService::Instance() != nullptr;
        timerThreadsLeft = AwaitThreadsNamed(kTimerThread, 0, 2000);
    };
    // A new thread takes its name only once it runs. Without this wait, the zero counted later
    // could mean that it had not been named yet.
    EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 1), 1);
    app_.Shutdown();
    // The session can still cancel its entries, but nothing fires into it any more.
    EXPECT_TRUE(timerServiceStillThere);
    EXPECT_EQ(timerThreadsLeft, 0);
}

TEST(ClientRuntimeLife, StartsAndStopsAgainAndAgain) {
    Installation install;
    EventLog log;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        {
            FakeManagedRuntime app(log);
            EXPECT_EQ(app.Run(0, nullptr), status::kOk);
            EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 1), 1);
            EXPECT_EQ(TimerService::Instance(), app.Timer());
            EXPECT_EQ(ConfigManager::Instance(), app.Config());
            // A second Run of a running application starts nothing.
            EXPECT_EQ(app.Run(0, nullptr), status::kOk);
            EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 1), 1);
            // Even rounds shut down explicitly and are then destroyed as well; odd rounds leave
            // everything to the destructor. Both ways must end in the same state.
            if (round % 2 == 0) {
                app.Shutdown();  // otherwise the destructor does it
            }
        }
        EXPECT_EQ(AwaitThreadsNamed(kTimerThread, 0, 2000), 0);
        EXPECT_EQ(TimerService::Instance(), nullptr);
        EXPECT_EQ(ConfigManager::Instance(), nullptr);
        EXPECT_EQ(ErrorLogger::Instance(), nullptr);
    }
    // One pair per round, eight events in all: neither the second Run nor the destructor after a
    // Shutdown may add another.
    Events expected;
    for (int round = 0; round < 4; ++round) {
        expected.insert(expected.end(), {"init", "destroyed"});
    }
    EXPECT_EQ(log.Events(), expected);
}

TEST(ClientRuntimeLife, AFailedManagerStartIsReportedAndLogged) {
    Installation install;
    EventLog log;
    FakeManagedRuntime app(log);
    // The fake does not exist before Run, so its failure is arranged through this hook, which is
    // applied before Init.
    app.prepare = [](FakeConnectionManager& fake) { fake.initResult = status::kUnknownCode; };
    EXPECT_EQ(app.Run(0, nullptr), status::kUnknownCode);
    EXPECT_EQ(LoggedTexts(LogPath(app)),
              Events{"Kestrel cannot start client communications, status 32"});
}

// ---- The user interface

class RecordingUi : public UserInterface {
  public:
    RecordingUi(ClientApp& app, EventLog& log) : app_(app), log_(log) {}
    // Logged so that the test can place the end of the interface's life among the other events.
    ~RecordingUi() override { log_.Add("ui deleted"); }
    Status Run() override {
        // Each suffix appears only if that part exists, so the event text itself proves that
        // manager and timer were up before the interface ran.
        log_.Add(std::string("ui runs") + (app_.Manager() != nullptr ? " connected" : "") +
                 (app_.Timer() != nullptr ? " timed" : ""));
        // As the console does when its task window goes.
        app_.Shutdown();
        return Status::kOk;
    }

  private:
    ClientApp& app_;
    EventLog& log_;
};

// Makes the interface for a run and logs the arguments as they arrived, program name included.
class RecordingUiFactory : public UiFactory {
  public:
    explicit RecordingUiFactory(EventLog& log) : log_(log) {}
    std::unique_ptr<UserInterface> CreateUi(ClientApp& app, int argc, char** argv) override {
        std::string event = "ui made";
        for (int i = 0; i < argc; ++i) {
            event += std::string(" ") + argv[i];
        }
        log_.Add(event);
        return std::make_unique<RecordingUi>(app, log_);
    }

  private:
    EventLog& log_;
};

TEST(ClientRuntimeUi, RunEndsWithTheUserInterface) {
    Installation install;
    EventLog log;
    RecordingUiFactory factory(log);
    {
        // The application holds a pointer to the factory, which is therefore declared outside this
        // block.
        FakeManagedRuntime app(log, &factory);
        // Writable arrays, since argv is a char** and string literals are const.
        char arg0[] = "kestrel";
        char arg1[] = "-CONNECT";
        char arg2[] = "OSPREY";
        char* argv[] = {arg0, arg1, arg2, nullptr};
        EXPECT_EQ(app.Run(3, argv), status::kOk);
        // The interface shut the application down; it stays until the application goes.
        EXPECT_EQ(app.Manager(), nullptr);
        EXPECT_NE(app.Ui(), nullptr);
        // Marks the return of Run in the log: "destroyed" must come before it, as the interface
        // shut down from inside the run, and "ui deleted" after it, when the block ends.
        log.Add("run returned");
    }
    EXPECT_EQ(log.Events(),
              (Events{"init", "ui made kestrel -CONNECT OSPREY", "ui runs connected timed",
                      "destroyed", "run returned", "ui deleted"}));
}

}  // namespace
}  // namespace kestrel
