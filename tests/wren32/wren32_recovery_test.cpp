// libwren32.so as a program relies on it against a server that misbehaves: it hangs, spoils its
// replies or goes away, while the caller reads on and attaches again whenever it is told the
// server was lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/status.h"
#include "tests/support/installation.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/wren32/wren32_client_fixture.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RecordingObserver;

constexpr int32_t kStatusWord = 210;
constexpr int32_t kCommState = 207;
constexpr int32_t kSelectedServer = 7037;
constexpr const char* kHost = "localhost";

// A upssim process (it can be stopped by a signal, killed and started again on its ports) and
// an installation whose KESTREL.INI points the client at it.
class Wren32ServerProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_.child = true;
        server_ = std::make_unique<testing::UpsSimServer>(config_);
        ASSERT_EQ(server_->Start(), "");
        // A restarted server is found where the client looks.
        config_.commandPort = server_->command_port();
        config_.alertPort = server_->alert_port();
        config_.udpPort = server_->udp_port();
        testing::InstallationOptions options;
        options.kestrelIni =
            testing::ClientIni(server_->command_port(), server_->alert_port(), server_->udp_port());
        install_ = std::make_unique<testing::Installation>(options);
        testing::WriteFile(install_->Root() + "/unc/" + kHost + "/KESTREL/KESTREL.INI", "");
    }
    void TearDown() override {
        if (server_ && server_->pid() > 0) {
            kill(server_->pid(), SIGCONT);
        }
    }

    void Restart() {
        server_->Kill();
        server_ = std::make_unique<testing::UpsSimServer>(config_);
        ASSERT_EQ(server_->Start(), "");
    }

    testing::Watchdog watchdog_{600, "the library's calls"};
    testing::UpsSimConfig config_;
    std::unique_ptr<testing::UpsSimServer> server_;
    std::unique_ptr<testing::Installation> install_;
};

// A program that reads the status word every 200 ms and, told the server is not connected,
// attaches again at once, as the header says. Each call is kept with whether the server was
// spoiled all along it.
class Caller {
  public:
    struct Call {
        bool attach;
        int32_t result;
        bool spoiledThroughout;
    };

    explicit Caller(const std::atomic<bool>& spoiled) : spoiled_(spoiled) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Caller() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    // Waits until a call after the first `from` ones satisfies `match`.
    bool WaitFor(std::size_t from, const std::function<bool(const Call&)>& match,
                 std::chrono::seconds limit) const {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            std::vector<Call> calls = Calls();
            for (std::size_t i = from; i < calls.size(); ++i) {
                if (match(calls[i])) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    void Run() {
        while (!stop_) {
            char value[WREN32_VALUE_MAX] = "";
            bool before = spoiled_.load();
            int32_t result = NrvGet(kStatusWord, value);
            Keep({false, result, before && spoiled_.load()});
            if (result == status::kNotConnected) {
                before = spoiled_.load();
                result = NrvSet(kSelectedServer, kHost);
                Keep({true, result, before && spoiled_.load()});
            }
            // The caller's own pace.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    void Keep(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    const std::atomic<bool>& spoiled_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::thread thread_;
};

// Each way of misbehaving in turn, on one client: requests fail, the loss is told once, the
// caller's attaches fail while the server still misbehaves, and once it behaves the next attach
// holds and the requests answer again. An attach used to answer 0 without any answer from the
// server, and its link then refused every request with 34 for good.
TEST_F(Wren32ServerProcessTest, ACallerThatAttachesAgainRecoversFromEveryMisbehaviour) {
    struct Way {
        const char* name;
        std::vector<std::string> spoil;  // "stop": SIGSTOP, else control commands
        std::vector<std::string> cure;
    };
    const Way ways[] = {
        {"hung by SIGSTOP", {"stop"}, {"cont"}},
        {"silent", {"fault silence"}, {"fault silence off"}},
        {"garbage", {"fault garbage"}, {"fault garbage off"}},
        {"short replies", {"fault truncate"}, {"fault truncate off"}},
        {"negative lengths", {"fault negative"}, {"fault negative off"}},
        {"a megabyte a reply", {"fault huge"}, {"fault huge off"}},
        {"stalled past the reply time-out", {"fault slow 12000"}, {"fault slow off"}},
        {"a close at each request", {"fault closeeach"}, {"fault closeeach off"}},
    };
    ASSERT_EQ(InitClient(kHost), status::kOk);
    RecordingObserver observer;
    ASSERT_EQ(NrvRegisterEventCallBack(kCommState, &observer), status::kOk);
    std::atomic<bool> spoiled{false};
    Caller caller(spoiled);
    auto answered = [](const Caller::Call& call) { return !call.attach && call.result == 0; };
    ASSERT_TRUE(caller.WaitFor(0, answered, std::chrono::seconds(30)));

    std::size_t losses = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto apply = [&](const std::vector<std::string>& commands) {
            for (const std::string& command : commands) {
                if (command == "stop" || command == "cont") {
                    ASSERT_EQ(kill(server_->pid(), command == "stop" ? SIGSTOP : SIGCONT), 0);
                } else {
                    ASSERT_EQ(server_->Control(command), "ok");
                }
            }
        };
        apply(way.spoil);
        spoiled = true;
        std::size_t from = caller.Count();
        // Told the server is gone, the caller tries to attach while it still misbehaves.
        EXPECT_TRUE(caller.WaitFor(
            from, [](const Caller::Call& call) { return call.attach && call.spoiledThroughout; },
            std::chrono::seconds(90)))
            << "no attach while the server misbehaved";
        spoiled = false;
        apply(way.cure);
        from = caller.Count();
        EXPECT_TRUE(caller.WaitFor(from, answered, std::chrono::seconds(90)))
            << "the caller never read the server again";

        std::vector<Caller::Call> calls = caller.Calls();
        bool metNotConnected = false;
        for (const Caller::Call& call : calls) {
            EXPECT_FALSE(call.attach && call.spoiledThroughout && call.result == 0)
                << "an attach answered 0 without an answer from the server";
            metNotConnected = metNotConnected || call.result == status::kNotConnected;
        }
        EXPECT_TRUE(metNotConnected);
        EXPECT_EQ(observer.CountOf(kCommState, "381"), ++losses) << "one loss told";
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(NrvUnRegisterEventCallBack(kCommState, &observer), status::kOk);
}

// Eight threads of one program read, write, register and attach again through the library
// while its server is killed and started again: each of them reads the new server, and nothing
// of the library races (the thread-sanitizer build tells). A re-attach used to replace the
// command channel under requests of the other threads.
TEST_F(Wren32ServerProcessTest, EightThreadsGoOnThroughAServerKilledAndStartedAgain) {
    constexpr int kThreads = 8;
    ASSERT_EQ(InitClient(kHost), status::kOk);
    std::atomic<bool> stop{false};
    // Per thread: its successful reads, and its calls since the last kill.
    std::vector<std::atomic<int>> reads(kThreads);
    std::vector<std::atomic<int>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            RecordingObserver observer;
            int round = 0;
            while (!stop) {
                char value[WREN32_VALUE_MAX] = "";
                int32_t result = NrvGet(kStatusWord, value);
                if (result == status::kOk) {
                    ++reads[i];
                } else {
                    ++failures[i];
                }
                if (result == status::kNotConnected) {
                    (void)NrvSet(kSelectedServer, kHost);  // any thread may attach again
                }
                switch (++round % 4) {
                    case 0: {
                        Message group(message_type::kGroupRead);
                        (void)group.AddItem(
                            std::make_unique<MessageItem>(message_type::kGet, kStatusWord, ""));
                        (void)NrvGetGroup(&group);  // fails while the server is gone
                        break;
                    }
                    case 1:
                        (void)NrvRegisterEventCallBack(kStatusWord, &observer);
                        break;
                    case 2:
                        (void)NrvUnRegisterEventCallBack(kStatusWord, &observer);
                        break;
                    default:
                        (void)NrvSet(21, "Heron");  // fails while the server is gone
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            (void)NrvUnRegisterEventCallBack(kStatusWord, &observer);
        });
    }
    auto everyThread = [&](const std::vector<std::atomic<int>>& counts, std::vector<int> from) {
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            bool all = true;
            for (int i = 0; i < kThreads; ++i) {
                all = all && counts[i].load() > from[i];
            }
            if (all) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    auto snapshot = [&](const std::vector<std::atomic<int>>& counts) {
        std::vector<int> values;
        for (const auto& count : counts) {
            values.push_back(count.load());
        }
        return values;
    };
    EXPECT_TRUE(everyThread(reads, std::vector<int>(kThreads, 0))) << "not every thread read";
    for (int kill = 0; kill < 5 && !HasFailure(); ++kill) {
        SCOPED_TRACE(kill);
        std::vector<int> failed = snapshot(failures);
        server_->Kill();
        EXPECT_TRUE(everyThread(failures, failed)) << "a thread read a killed server";
        Restart();
        EXPECT_TRUE(everyThread(reads, snapshot(reads))) << "not every thread read again";
    }
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// A child that fork() made has none of the client's threads and shares the parent's connection:
// its calls answer 87 at once, its exit does not wait for threads it lacks, and the parent keeps
// reading on its link. Children used to hang in their first call or in exit(0).
// A forked child leaves the parent's client as it found it, on purpose, and the leak checker of
// the sanitizer builds would call that a leak at the child's exit. Registered before the first
// InitClient, this handler runs after the library's own (the one the children test) and ends a
// child with the status it gave, before the checker's.
pid_t gParent = 0;
int gChildStatus = 0;
void EndChildAfterTheLibrary() {
    if (getpid() != gParent) {
        _exit(gChildStatus);
    }
}

TEST_F(Wren32ServerProcessTest, AForkedChildAnswersAtOnceEndsAndLeavesTheParentItsLink) {
    gParent = getpid();
    ASSERT_EQ(std::atexit(EndChildAfterTheLibrary), 0);
    ASSERT_EQ(InitClient(kHost), status::kOk);
    RecordingObserver observer;
    ASSERT_EQ(NrvRegisterEventCallBack(kCommState, &observer), status::kOk);
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "another thread in a call" : "a quiet parent");
        std::atomic<bool> stop{false};
        std::thread reader;
        if (busy) {
            reader = std::thread([&] {
                while (!stop) {
                    char value[WREN32_VALUE_MAX];
                    (void)NrvGet(kStatusWord, value);
                }
            });
        }
        for (int child = 0; child < 5; ++child) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                char value[WREN32_VALUE_MAX] = "";
                bool answered = NrvGet(kStatusWord, value) == status::kRpcOpenRefused &&
                                NrvSet(21, "child") == status::kRpcOpenRefused &&
                                InitClient(kHost) == status::kRpcOpenRefused;
                gChildStatus = answered ? 0 : 3;
                std::exit(gChildStatus);
            }
            int wstatus = 0;
            pid_t ended = 0;
            auto deadline = Clock::now() + std::chrono::seconds(30);
            while ((ended = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (ended == 0) {
                kill(pid, SIGKILL);
                (void)waitpid(pid, &wstatus, 0);
            }
            EXPECT_EQ(ended, pid) << "child " << child << " still running 30 s on";
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
                << "child " << child << " status " << wstatus;
        }
        stop = true;
        if (reader.joinable()) {
            reader.join();
        }
        char value[WREN32_VALUE_MAX] = "";
        EXPECT_EQ(NrvGet(kStatusWord, value), status::kOk) << "the parent lost its link";
    }
    EXPECT_EQ(observer.CountOf(kCommState, "381"), 0u);
    EXPECT_EQ(NrvUnRegisterEventCallBack(kCommState, &observer), status::kOk);
}

}  // namespace
}  // namespace kestrel
