/*
 * Drives a TcpFinder over loopback and checks which datagrams become hosts, how a failed receive,
 * send or socket set-up is handled, and how quickly Stop returns. Each test makes the
 * configuration first, then the finder, and calls CreateSocket before Start. The finder's own
 * thread does the work, and tests follow it through a recorder registered for the finder codes,
 * through the responder's list of queries, or through a socket that counts its sends. Time is real
 * here, so the limits are generous bounds rather than exact durations.
 */
#include "comm/tcp_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "comm/host_list_manager_base.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/discovery_fixture.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::DiscoveryConfig;
using testing::DiscoveryResponder;
using testing::IdentificationOfSize;
using testing::IdentificationText;
using testing::UpdateRecorder;

// A finder whose observer is registered for the three finder codes.
struct ObservedFinder {
    // The finder is borrowed, so a test declares it before this object. It is then still alive
    // when the destructor stops it and unregisters the recorder.
    explicit ObservedFinder(TcpFinder& finder) : finder_(finder) {
        for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
            EXPECT_EQ(0, finder_.Register(code, &recorder));
        }
    }
    ~ObservedFinder() {
        // The finder is stopped before its observer is removed, so no pass is under way during the
        // loop below.
        EXPECT_EQ(0, finder_.Stop());
        for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
            EXPECT_EQ(0, finder_.Unregister(code, &recorder));
        }
    }
    TcpFinder& finder_;
    UpdateRecorder recorder;
};

TEST(TcpFinderTest, AnswerOfExactlyTheBufferSizeIsHandedOnWhole) {
    // The answer fills the receive capacity to the last byte, 4096 of 4096. The next test sends
    // one byte more.
    std::string answer = IdentificationOfSize(TcpFinder::kReplyCapacity, "ups-room-2");
    ASSERT_EQ(answer.size(), 4096u);
    DiscoveryResponder responder([&](int) { return std::vector<std::string>{answer}; });
    auto config = DiscoveryConfig(responder.port());

    TcpFinder finder;
    ObservedFinder observed(finder);
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_TRUE(observed.recorder.WaitFor(kFinderHostFound, 1, 5000));
    // The threads are listed while the finder is still running. The name has 14 characters, which
    // fits the 15 that Linux keeps for a thread.
    auto names = testing::ThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "NRV TCP Client"), names.end());

    // The name comes last in the text: a cut datagram would not decode at all.
    auto seen = observed.recorder.Seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0].host, nullptr);
    const HostInfo& host = *seen[0].host;
    EXPECT_STREQ(host.GetName(), "UPS-ROOM-2");
    EXPECT_STREQ(host.GetTransport(), "TCP");
    EXPECT_STREQ(host.GetAddress(), "127.0.0.1");
    EXPECT_STREQ(host.GetMachine(), "SIMSERVER1");
    // The model reads back as 127 characters, far fewer than the datagram holds, and the fields
    // checked above must be intact beside it.
    EXPECT_EQ(std::string(host.GetModel()), std::string(127, 'M'));
    EXPECT_EQ(finder.HostCount(), 1);

    // The query: type 8, one item 2010 carrying this computer's name.
    std::string local;
    // The expected name is looked up here, so the check fits whatever computer runs the test.
    EXPECT_EQ(0, LocalHostName(local));
    auto queries = responder.Queries();
    ASSERT_FALSE(queries.empty());
    // Header "|1|meadow|8|<id>|0|0|", then the item.
    const std::string& query = queries[0];
    std::string item = "|0|0|2010~" + local + "|";
    EXPECT_NE(query.find("|1|meadow|8|"), std::string::npos) << query;
    // Without this guard a query shorter than the item would make the unsigned subtraction below
    // wrap, and substr would throw.
    ASSERT_GT(query.size(), item.size());
    // The id in the header is not known in advance, so only the end is compared. For a computer
    // named "pc1" the item is "|0|0|2010~pc1|", the last 14 characters of the query.
    EXPECT_EQ(query.substr(query.size() - item.size()), item) << query;
}

TEST(TcpFinderTest, LongerAnswerFailsTheReceiveAndEndsThePass) {
    // A good answer right behind the long one: had the pass gone on, it would be handed on.
    std::string tooLong = IdentificationOfSize(TcpFinder::kReplyCapacity + 1, "big");
    ASSERT_EQ(tooLong.size(), 4097u);
    std::string good = IdentificationText("small", "Osprey 1400", "SIMSERVER1");
    DiscoveryResponder responder([&](int) { return std::vector<std::string>{tooLong, good}; }, 100);
    auto config = DiscoveryConfig(responder.port());

    TcpFinder finder;
    ObservedFinder observed(finder);
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_TRUE(responder.WaitForQueries(1, 5000));
    // The wait is expected to run out, so it takes the full 2.5 seconds. That gives the good
    // answer time to arrive and be wrongly handed on.
    EXPECT_FALSE(observed.recorder.WaitFor(kFinderHostFound, 1, 2500));
    EXPECT_EQ(finder.HostCount(), 0);
    // The failed receive must not lead straight to a new query, so the count is still one after
    // the wait.
    EXPECT_EQ(responder.Queries().size(), 1u);
}

TEST(TcpFinderTest, SeveralAnswersOfOnePassAreAllHandedOn) {
    DiscoveryResponder responder([&](int) {
        return std::vector<std::string>{IdentificationText("first", "Osprey 1400", "A"),
                                        IdentificationText("second", "Osprey 700", "B"),
                                        "garbage that does not decode"};
    });
    auto config = DiscoveryConfig(responder.port());
    testing::CaptureLogger logger;
    TcpFinder finder;
    ObservedFinder observed(finder);
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_TRUE(observed.recorder.WaitFor(kFinderHostFound, 2, 5000));
    auto seen = observed.recorder.Seen();
    // Events come in the order of the answers, with each name in upper case.
    EXPECT_EQ(seen[0].value, "FIRST");
    EXPECT_EQ(seen[1].value, "SECOND");
    EXPECT_EQ(finder.HostCount(), 2);
}

// Counts the sends that reach the socket.
class CountingSocket : public FinderSocket {
  public:
    // The counter belongs to the finder and is only referenced here, so it can be read without
    // access to the socket.
    CountingSocket(std::atomic<int>& sends, bool refuseOptions)
        : FinderSocket(kBroadcastSender), sends_(sends), refuseOptions_(refuseOptions) {}
    Status SendTo(int32_t length, const char* text) override {
        // Counting comes before the real send, so a send that fails is counted too. The test with
        // no broadcast target depends on that.
        ++sends_;
        return FinderSocket::SendTo(length, text);
    }
    Status SetOptions() override {
        // Refusing returns the error without calling the base class, which lets a test produce a
        // set-up failure on demand.
        return refuseOptions_ ? Status::kSocketOptionRefused : FinderSocket::SetOptions();
    }

  private:
    std::atomic<int>& sends_;
    bool refuseOptions_;
};

// Puts a CountingSocket in place of the finder's usual one by overriding NewSocket, and lets a
// test reach the running thread.
class CountingFinder : public TcpFinder {
  public:
    explicit CountingFinder(bool refuseOptions = false) : refuseOptions_(refuseOptions) {}
    // The thread uses the counter of this class, so it must end before the members go; stopping in
    // a base destructor would be too late. Stop must also return 0 when the test has already
    // called it.
    ~CountingFinder() override { EXPECT_EQ(0, Stop()); }
    // Atomic because the finder's thread increments it while the test reads it.
    std::atomic<int> sends{0};
    Thread* Running() const { return RunningThread(); }

  protected:
    std::unique_ptr<FinderSocket> NewSocket() override {
        return std::make_unique<CountingSocket>(sends, refuseOptions_);
    }

  private:
    bool refuseOptions_;
};

TEST(TcpFinderTest, FailedSendPausesBeforeTheNextPassAndAStopCutsThePauseShort) {
    // No broadcast target at all: every send fails. Set before any thread runs.
    setenv("KESTREL_BROADCASTTARGETS", "none", 1);
    auto config = DiscoveryConfig(6666);
    CountingFinder finder;
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // A finder that tried again at once would have counted many sends in these 2.5 seconds. One
    // send means that it is still pausing.
    EXPECT_EQ(finder.sends.load(), 1);
    auto start = Clock::now();
    EXPECT_EQ(finder.Stop(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    // The environment belongs to the whole process, so later tests would inherit "none" and have
    // no target. The finder has been stopped by now, so its thread cannot read the environment
    // during the change.
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 1);
}

TEST(TcpFinderTest, SocketSetUpFailureIsLoggedAndEndsTheThread) {
    DiscoveryResponder responder;
    auto config = DiscoveryConfig(responder.port());
    testing::CaptureLogger logger;
    CountingFinder finder(true);
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_NE(finder.Running(), nullptr);
    // Waiting for the thread's exit makes the checks below final: nothing more can be logged or
    // sent by it.
    EXPECT_EQ(finder.Running()->ExitedEvent().Wait(3000), 0);
    EXPECT_EQ(logger.Take(), std::vector<std::string>{"Tcp Finder failed to create socket."});
    EXPECT_EQ(finder.sends.load(), 0);
    EXPECT_TRUE(responder.Queries().empty());
}

TEST(TcpFinderTest, StopDuringAQuietWaitEndsWithinAboutASecond) {
    DiscoveryResponder responder;  // never answers
    auto config = DiscoveryConfig(responder.port());
    TcpFinder finder;
    finder.CreateSocket();
    ASSERT_EQ(finder.Start(), 0);
    ASSERT_TRUE(responder.WaitForQueries(1, 5000));
    // The query has just gone out, so this short sleep puts the stop inside the wait for an
    // answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    EXPECT_EQ(finder.Stop(), 0);
    // One wait for an answer lasts 4 seconds, so a Stop that merely sat it out would exceed this
    // limit.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    // Start again after a stop: a new thread, a new query.
    ASSERT_EQ(finder.Start(), 0);
    // The responder's count runs on across the restart: the first run made query one, so the
    // second must come from the new thread. CreateSocket is not called again.
    EXPECT_TRUE(responder.WaitForQueries(2, 5000));
}

}  // namespace
}  // namespace kestrel
