// A session attached over TCP to the simulated server on loopback, by name.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "comm/session.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/timer_service.h"
#include "platform/config/path.h"
#include "tests/comm/session_fixture.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;

// The scenario follows one attach through its whole life: connect, first poll, a pushed value,
// loss of the server. The long waits below are upper limits, and the watchdog bounds the test as a
// whole.
TEST(SessionTcpTest, AttachesByNameReceivesValuesAndLosesTheServerOnce) {
    testing::Watchdog watchdog(120s);
    testing::UpsSimServer server;
    ASSERT_EQ(server.Start(), "");
    testing::InstallationOptions options;
    // The ports are asked of the running server and written to the ini, so that the session dials
    // this simulator and not a fixed port.
    options.kestrelIni =
        "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(server.command_port()) +
        "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(server.alert_port()) + "\n";
    testing::Installation install(options);
    ConfigManager config(install.ServerFile("KESTREL.INI"));
    // The server's share, which the access check opens.
    std::filesystem::create_directories(
        platform::JoinPath(install.Root(), "unc/localhost/KESTREL"));

    NtTimerService timer(nullptr);
    // Only the timer is supplied. With no host list, resolver or factory given, the session works
    // with its own defaults instead of the fakes.
    SessionServices services;
    services.timer = &timer;
    Recorder observer;
    {
        // The inner block destroys the session while the observer and timer it uses still exist.
        Session session(nullptr, services);
        EXPECT_EQ(0, session.Register(207, &observer));
        EXPECT_EQ(0, session.Register(210, &observer));

        std::string name = "localhost";
        ASSERT_EQ(session.Connect(name), 0);
        EXPECT_EQ(name, "localhost");
        EXPECT_EQ(session.KickLink(), 0);
        std::string value;
        EXPECT_EQ(session.Get(210, value), 0);
        EXPECT_FALSE(value.empty());

        // Polled, then pushed.
        ASSERT_TRUE(observer.WaitFor(210, value, 1, 20s));
        // A reply passes when it starts with "ok"; rfind with position 0 looks nowhere else.
        EXPECT_EQ(server.Control("push 210 123").rfind("ok", 0), 0u);
        ASSERT_TRUE(observer.WaitFor(210, "123", 1, 20s));

        server.Stop();
        ASSERT_TRUE(observer.WaitFor(207, "381", 1, 40s));
        // A second loss report gets time to arrive here. Without the pause, the count of 1 would
        // prove only that the first one came.
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(observer.CountOf(207, "381"), 1);
        EXPECT_EQ(session.Link(), nullptr);
        EXPECT_EQ(session.Get(210, value), status::kNotConnected);

        EXPECT_EQ(0, session.Unregister(207, &observer));
        EXPECT_EQ(0, session.Unregister(210, &observer));
    }
}

}  // namespace
}  // namespace kestrel
