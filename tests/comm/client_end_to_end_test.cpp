// The whole client against upssim over loopback: discovery, attach, polled and pushed values,
// a killed server, and the attach again after its restart.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/client_app.h"
#include "comm/host_list_manager_base.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "platform/config/settings.h"
#include "platform/process/prompter.h"
#include "sim/upssim/server_install.h"
#include "tests/support/client_install.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The updates one observer received, with a wait for the next that matches.
class UpdateRecorder : public Observable {
  public:
    struct Seen {
        int32_t code;
        std::string value;
    };

    int32_t Notify(AttributeUpdate* update) override {
        const char* value = update->GetValue();
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back({update->Code(), value != nullptr ? value : ""});
        }
        changed_.notify_all();
        return status::kOk;
    }

    // Waits for an update of the code (with the value in any case, when one is given)
    // after the first `from` updates; its index, or -1 when none came in time.
    int WaitFor(int32_t code, const std::string* value, std::size_t from, seconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        int found = -1;
        changed_.wait_for(guard, timeout, [&] {
            for (std::size_t i = from; i < seen_.size(); ++i) {
                if (seen_[i].code == code &&
                    (value == nullptr || strcasecmp(seen_[i].value.c_str(), value->c_str()) == 0)) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    int WaitFor(int32_t code, const std::string& value, std::size_t from, seconds timeout) {
        return WaitFor(code, &value, from, timeout);
    }
    int WaitForAny(int32_t code, std::size_t from, seconds timeout) {
        return WaitFor(code, nullptr, from, timeout);
    }

    std::size_t Size() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_.size();
    }
    int Count(int32_t code, const std::string& value) const {
        std::lock_guard<std::mutex> guard(lock_);
        int count = 0;
        for (const Seen& each : seen_) {
            count += each.code == code && each.value == value ? 1 : 0;
        }
        return count;
    }
    std::string Describe() const {
        std::lock_guard<std::mutex> guard(lock_);
        std::string text;
        for (const Seen& each : seen_) {
            text += std::to_string(each.code) + "=" + each.value + " ";
        }
        return text;
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

class ClientEndToEnd : public testing::ClientInstallTest {
  protected:
    void SetUp() override {
        command_ = testing::FreeLoopbackPort(SOCK_STREAM);
        alert_ = testing::FreeLoopbackPort(SOCK_STREAM);
        udp_ = testing::FreeLoopbackPort(SOCK_DGRAM);
        ASSERT_NE(command_, 0);
        ASSERT_NE(alert_, 0);
        ASSERT_NE(udp_, 0);
        // Only the TCP/UDP transport: the others would look for servers that are not here.
        ASSERT_NO_FATAL_FAILURE(InstallClient(
            "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n"
            "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" +
            std::to_string(command_) + "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert_) +
            "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(udp_) + "\n\n"));
    }

    uint16_t command_ = 0, alert_ = 0, udp_ = 0;
};

TEST_F(ClientEndToEnd, DiscoverAttachLoseAndAttachAgain) {
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    UpdateRecorder updates;
    ClientRuntime app;
    ASSERT_EQ(app.StatusWord(), status::kOk);
    ASSERT_EQ(app.Run(0, nullptr), status::kOk);
    for (int32_t code : {kHostAdded, kServerChanged, kCommState, 210}) {
        ASSERT_EQ(app.Register(code, &updates), status::kOk);
    }

    // The server comes up after the client, so that its discovery must be reported.
    // A child process on fixed ports, so that a restarted one is found where the configuration
    // says.
    testing::UpsSimConfig config;
    config.child = true;
    config.name = "e2e";
    config.commandPort = command_;
    config.alertPort = alert_;
    config.udpPort = udp_;
    config.computerName = "OSPREY";
    testing::UpsSimServer sim(config);
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 8"), "ok");

    // Discovery through the broadcast target finds the server under its host name.
    ASSERT_GE(updates.WaitFor(kHostAdded, "localhost", 0, seconds(40)), 0) << updates.Describe();

    // Attaching it: 7008, then the polled value.
    std::size_t mark = updates.Size();
    ASSERT_EQ(app.Set(kSelectedServer, "localhost"), status::kOk);
    EXPECT_GE(updates.WaitFor(kServerChanged, "localhost", mark, seconds(1)), 0)
        << updates.Describe();
    EXPECT_GE(updates.WaitFor(210, "8", mark, seconds(20)), 0) << updates.Describe();
    std::string value;
    EXPECT_EQ(app.Get(210, value), status::kOk);
    EXPECT_EQ(value, "8");

    // A value the server pushes arrives without a poll asking for it.
    mark = updates.Size();
    ASSERT_EQ(sim.Control("push 210 77"), "ok");
    EXPECT_GE(updates.WaitFor(210, "77", mark, seconds(10)), 0) << updates.Describe();

    // The server dies: exactly one 207 = 381, and the client is detached.
    mark = updates.Size();
    const int lostBefore = updates.Count(kCommState, "381");
    sim.Kill();
    ASSERT_GE(updates.WaitFor(kCommState, "381", mark, seconds(40)), 0) << updates.Describe();
    std::this_thread::sleep_for(seconds(8));  // the other thread's report would come by now
    EXPECT_EQ(updates.Count(kCommState, "381") - lostBefore, 1) << updates.Describe();
    EXPECT_EQ(app.Get(210, value), status::kNotConnected);

    // Back again on the same ports: attaching works as before.
    ASSERT_EQ(sim.Start(), "");
    ASSERT_EQ(sim.Control("set 210 16"), "ok");
    mark = updates.Size();
    ASSERT_EQ(app.Set(kSelectedServer, "localhost"), status::kOk);
    EXPECT_GE(updates.WaitFor(kServerChanged, "localhost", mark, seconds(1)), 0);
    EXPECT_GE(updates.WaitFor(210, "16", mark, seconds(20)), 0) << updates.Describe();
    EXPECT_EQ(app.Get(210, value), status::kOk);
    EXPECT_EQ(value, "16");

    for (int32_t code : {kHostAdded, kServerChanged, kCommState, 210}) {
        EXPECT_EQ(0, app.Unregister(code, &updates));
    }
    app.Shutdown();
    EXPECT_TRUE(prompter.Prompts().empty());
}

}  // namespace
}  // namespace kestrel
