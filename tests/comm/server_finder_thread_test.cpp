/*
 * Runs a finder against a worker thread that keeps feeding it identifications while the test
 * thread takes snapshots and looks up hosts. The finder owns the thread, so progress is reported
 * through a trace that the test holds and reads after the thread is gone. The tests check that
 * both stopping and destroying the finder wait for the loop to end, and that observers hear the
 * notices in the right order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "comm/server_finder.h"
#include "foundation/status.h"
#include "tests/comm/finder_fixture.h"
#include "tests/support/installation.h"

namespace kestrel {
namespace {

using testing::Reply;

// What a finder thread did, kept outside it: the thread goes with its finder.
struct ThreadTrace {
    // Counted after the hosts are aged, so a value of 3 means three complete passes.
    std::atomic<int32_t> passes{0};
    std::atomic<bool> ended{false};
};

// A finder thread that keeps answering for two hosts whose status flips on every pass, the
// way a busy network would, and ages the hosts after each pass.
class FlappingThread : public Thread {
  public:
    // Both references are kept, so the finder and the trace must live until Run has returned.
    FlappingThread(UpsServerFinder& finder, ThreadTrace& trace) : finder_(finder), trace_(trace) {
        SetName("NRV Test Client");
    }
    void Run() override {
        int32_t pass = 0;
        while (!StopRequested()) {
            const char* word = pass++ % 2 == 0 ? "0" : "1";
            for (const char* name : {"ups1", "ups2"}) {
                std::string text = Reply(name, {{207, "302"}, {78, "Osprey 1400"}, {210, word}});
                finder_.OnIdentification(text.c_str(), "TCP", "127.0.0.1");
            }
            finder_.AgeHosts();
            trace_.passes.fetch_add(1);
            Sleep(1);
        }
        // Set before the exit is signalled, so whoever waited for that signal finds it already
        // true.
        trace_.ended.store(true);
        SignalExited();
    }

  private:
    UpsServerFinder& finder_;
    ThreadTrace& trace_;
};

TEST(FinderThreadTest, SnapshotsWhileTheFinderThreadChangesItsRecords) {
    testing::Installation install;
    testing::FeedFinder finder;
    testing::HostRecorder recorder;
    recorder.ListenTo(finder);
    ThreadTrace trace;
    auto thread = std::make_unique<FlappingThread>(finder, trace);
    // Taken before the move, which leaves the unique_ptr empty; it serves for the comparison
    // below.
    FlappingThread* running = thread.get();
    ASSERT_EQ(finder.StartThread(std::move(thread)), status::kOk);
    EXPECT_EQ(finder.RunningThread(), running);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t copies = 0;
    // Both sides must reach 50 rounds so that they really overlap; the deadline ends the loop if
    // the thread stalls.
    while ((trace.passes.load() < 50 || copies < 50) &&
           std::chrono::steady_clock::now() < deadline) {
        std::shared_ptr<HostList> snapshot = finder.Hosts();
        for (ObjectListNode* node = snapshot->Head(); node != nullptr; node = node->Next()) {
            auto* host = dynamic_cast<HostInfo*>(node->Element());
            ASSERT_NE(host, nullptr);
            std::string status = host->GetStatus();
            EXPECT_TRUE(status == "On Line" || status == "On Battery") << status;
        }
        // Finding nothing is passed over, since the thread may not have fed its first host yet.
        if (std::unique_ptr<HostInfo> host = finder.FindHost("UPS2")) {
            EXPECT_STREQ(host->GetModel(), "Osprey 1400");
        }
        ++copies;
    }
    EXPECT_GE(trace.passes.load(), 50);
    EXPECT_EQ(finder.Stop(), status::kOk);
    EXPECT_TRUE(trace.ended.load());
    EXPECT_EQ(finder.RunningThread(), nullptr);
    EXPECT_EQ(finder.Stop(), status::kOk);  // nothing left to stop

    auto heard = recorder.Take();
    // The first pass introduces ups1 and ups2, hence two 7045 notices; later passes flip hosts
    // already known, hence 7047.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].code, 7045);
    EXPECT_EQ(heard[1].code, 7045);
    for (std::size_t i = 2; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].code, 7047) << i;
    }
    for (int32_t code : {7045, 7047, 7046}) {
        EXPECT_EQ(0, finder.Unregister(code, &recorder));
    }
}

TEST(FinderThreadTest, DestroyingAFinderStopsItsThread) {
    testing::Installation install;
    auto finder = std::make_unique<testing::FeedFinder>();
    ThreadTrace trace;
    ASSERT_EQ(finder->StartThread(std::make_unique<FlappingThread>(*finder, trace)), status::kOk);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (trace.passes.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(trace.passes.load(), 3) << "the thread made no passes";
    EXPECT_FALSE(trace.ended.load());
    finder.reset();  // joins; ASan and TSan watch the records it frees
    EXPECT_TRUE(trace.ended.load()) << "the finder went before its thread ended";
    int32_t passes = trace.passes.load();
    // Fifty times the loop's own sleep, so a surviving thread would have counted further.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(trace.passes.load(), passes) << "passes after the end";
}

}  // namespace
}  // namespace kestrel
