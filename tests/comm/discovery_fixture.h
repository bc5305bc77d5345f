#pragma once

// Test helpers for UDP discovery: a scripted responder on the discovery port and an observer
// that records host updates.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/host_info.h"
#include "comm/wren_codec.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/observable.h"
#include "platform/net/sockets.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

// One host update as an observer saw it.
struct SeenUpdate {
    int32_t code;
    std::string value;
    std::shared_ptr<HostInfo> host;  // null when the update carried no record
};

// Records every update it is given; waits for a count with a time limit.
class UpdateRecorder : public Observable {
  public:
    int32_t Notify(AttributeUpdate* update) override {
        std::lock_guard lock(mutex_);
        seen_.push_back(SeenUpdate{update->Code(),
                                   update->GetValue() != nullptr ? update->GetValue() : "",
                                   std::shared_ptr<HostInfo>(HostFromUpdate(*update))});
        changed_.notify_all();
        return 0;
    }
    std::vector<SeenUpdate> Seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // True once at least `count` updates of `code` arrived within `ms`.
    bool WaitFor(int32_t code, std::size_t count, int ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return CountLocked(code) >= count; });
    }
    std::size_t Count(int32_t code) const {
        std::lock_guard lock(mutex_);
        return CountLocked(code);
    }

  private:
    std::size_t CountLocked(int32_t code) const {
        std::size_t n = 0;
        for (const SeenUpdate& s : seen_) {
            n += s.code == code ? 1 : 0;
        }
        return n;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenUpdate> seen_;
};

// An identification answer as a server sends it, with the length prefix.
inline std::string IdentificationText(const std::string& name, const std::string& model,
                                      const std::string& machine, const std::string& word = "0") {
    return WrenCodec::WithLengthPrefix("|1|meadow|8|5|0|0|2011\t207~302\t78~" + model + "\t210~" +
                                       word + "\t2036~" + machine + "~" + name + "|");
}

// An answer of exactly `size` bytes: the model text takes up the room.
inline std::string IdentificationOfSize(std::size_t size, const std::string& name) {
    std::string text = IdentificationText(name, "", "SIMSERVER1");
    std::size_t model = size > text.size() ? size - text.size() : 0;
    for (int i = 0; i < 3; ++i) {  // the prefix may grow by a digit
        text = IdentificationText(name, std::string(model, 'M'), "SIMSERVER1");
        if (text.size() == size) {
            break;
        }
        model += size - text.size();
    }
    return text;
}

// A UDP socket on any local address (so it hears the broadcast target) on a fresh port that
// the test configuration names as the discovery port. Each query it receives is answered with
// the datagrams `script` gives for it, `gapMs` apart.
class DiscoveryResponder {
  public:
    using Script = std::function<std::vector<std::string>(int queryNumber)>;

    explicit DiscoveryResponder(Script script = {}, int gapMs = 0)
        : script_(std::move(script)), gapMs_(gapMs) {
        socket_ = platform::CreateSocket(platform::kFamilyInet, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        EXPECT_EQ(0, platform::Bind(socket_, &any, 16));
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~DiscoveryResponder() {
        stop_ = true;
        thread_.join();
        EXPECT_EQ(0, platform::CloseSocket(socket_));
    }

    uint16_t port() const { return port_; }
    std::vector<std::string> Queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::vector<std::chrono::steady_clock::time_point> QueryTimes() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    bool WaitForQueries(std::size_t count, int ms) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Queries().size() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    void Loop() {
        while (!stop_) {
            if (platform::WaitReadable(socket_, 50) != 1) {
                continue;
            }
            char buffer[2048];
            sockaddr_in from{};
            ssize_t n = platform::RecvFrom(socket_, buffer, sizeof buffer, 0, from);
            if (n < 0) {
                continue;
            }
            int number;
            {
                std::lock_guard lock(mutex_);
                queries_.emplace_back(buffer, static_cast<std::size_t>(n));
                times_.push_back(std::chrono::steady_clock::now());
                number = static_cast<int>(queries_.size());
            }
            if (!script_) {
                continue;
            }
            bool first = true;
            for (const std::string& reply : script_(number)) {
                if (!first && gapMs_ > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs_));
                }
                first = false;
                sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       sizeof from);
            }
        }
    }

    Script script_;
    int gapMs_;
    platform::Socket socket_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> queries_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::thread thread_;
};

// A KESTREL.INI whose discovery port is `port`, with extra lines, and its store.
inline std::unique_ptr<ConfigManager> DiscoveryConfig(uint16_t port,
                                                      const std::string& extra = "") {
    std::string ini = TestRoot() + "/KESTREL.INI";
    WriteFile(ini, "[NetWork]\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(port) + "\n" + extra);
    return std::make_unique<ConfigManager>(ini);
}

// The names of this process's threads.
inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = ReadFile(entry.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace kestrel::testing
