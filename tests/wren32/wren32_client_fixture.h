#pragma once

// A simulated UPS server in the test's own installation, with KESTREL.INI pointing the client
// at its loopback ports, for the tests that call libwren32.so against a server.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "wren32/wren32.h"

namespace kestrel::testing {

// The configuration a client in the tests runs with: the server's ports, and discovery kept to
// what loopback carries.
inline std::string ClientIni(uint16_t commandPort, uint16_t alertPort, uint16_t udpPort) {
    return "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(commandPort) +
           "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alertPort) +
           "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(udpPort) +
           "\n[Communication]\nRpc=No\nIpxSpx=No\n";
}

class Wren32ServerTest : public ::testing::Test {
  protected:
    // The name the client attaches to: it resolves to the server's loopback address.
    static constexpr const char* kHost = "localhost";

    void SetUp() override {
        ASSERT_EQ(server_.Start(), "");
        InstallationOptions options;
        options.kestrelIni =
            ClientIni(server_.command_port(), server_.alert_port(), server_.udp_port());
        install_ = std::make_unique<Installation>(options);
        // Another computer's share that the access check opens for appending.
        WriteFile(install_->Root() + "/unc/" + kHost + "/KESTREL/KESTREL.INI", "");
    }

    UpsSimServer server_;
    std::unique_ptr<Installation> install_;
};

// An observer that keeps what it is handed and on which thread.
class RecordingObserver : public Observable {
  public:
    struct Seen {
        int32_t code;
        std::string value;
        std::thread::id thread;
    };

    int32_t Notify(AttributeUpdate* update) override {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({update->Code(), update->GetValue() ? update->GetValue() : "",
                         std::this_thread::get_id()});
        changed_.notify_all();
        return 0;
    }

    // Waits until an update of `code` whose value `accept` takes has come; the first such one.
    template <typename Accept>
    std::optional<Seen> WaitFor(int32_t code, Accept accept, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Seen> found;
        changed_.wait_for(lock, limit, [&] {
            for (const Seen& seen : seen_) {
                if (seen.code == code && accept(seen.value)) {
                    found = seen;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }
    std::size_t CountOf(int32_t code, const std::string& value) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t count = 0;
        for (const Seen& seen : seen_) {
            count += seen.code == code && seen.value == value ? 1 : 0;
        }
        return count;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

}  // namespace kestrel::testing
