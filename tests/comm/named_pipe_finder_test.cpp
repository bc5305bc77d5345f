// Mailslot discovery: the mailslot functions' codes, the names a process makes and announces,
// the replies it lists, the passes of its thread (with short waits), and the services it needs.

#include "comm/named_pipe_finder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/finder_factory.h"
#include "foundation/status.h"
#include "platform/lan/mailslot.h"
#include "tests/comm/discovery_fixture.h"
#include "tests/comm/finder_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/thread_switches.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HostRecorder;
using testing::Reply;
using testing::ScopedPlatformKey;
using testing::VoluntarySwitches;

int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class MailslotFunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::UsePrivateMailslotPort(); }
    ScopedPlatformKey computer_{"COMPUTERNAME", "NAME"};
};

TEST_F(MailslotFunctionsTest, NamesForAProcessAndTheCodesOfEachFunction) {
    EXPECT_EQ(ReplyMailslotName(1234), R"(\mailslot\00001234)");
    MailslotHandle slot;
    ASSERT_EQ(CreateReplyMailslot(R"(\\.)" + ReplyMailslotName(1234), 1024, slot), 0);
    MailslotHandle refused;
    EXPECT_EQ(CreateReplyMailslot(R"(\\*\mailslot\x)", 1024, refused),
              status::kMailslotCreateFailed);

    // Announced under this computer's name, it receives.
    std::string announced = R"(\\NAME)" + ReplyMailslotName(1234);
    EXPECT_EQ(WriteMailslot(announced, "within", 6), 0);
    char buffer[257] = {};
    uint16_t length = 256;
    int32_t count = -1;
    ASSERT_EQ(ReadMailslot(slot, buffer, length, count, 1000), 0);
    EXPECT_EQ(std::string(buffer, length), "within");
    EXPECT_EQ(count, 6);

    // Silence, then a 257-byte message that fails the read without blocking the next one.
    length = 256;
    auto start = Clock::now();
    EXPECT_EQ(ReadMailslot(slot, buffer, length, count, 200), status::kTimeout);
    EXPECT_GE(MillisecondsSince(start), 150);
    std::string oversized(257, 'o');
    EXPECT_EQ(WriteMailslot(announced, oversized.c_str(), 257), 0);
    EXPECT_EQ(WriteMailslot(announced, "next", 4), 0);
    length = 256;
    EXPECT_EQ(ReadMailslot(slot, buffer, length, count, 1000), status::kMailslotReadFailed);
    length = 256;
    ASSERT_EQ(ReadMailslot(slot, buffer, length, count, 1000), 0);
    EXPECT_EQ(std::string(buffer, length), "next");

    EXPECT_EQ(WriteMailslot(R"(\\..\mailslot\x)", "x", 1), status::kMailslotOpenFailed);
    std::string domainTooLong(platform::kDomainMailslotLimit + 1, 'd');
    EXPECT_EQ(WriteMailslot(R"(\\*\MAILSLOT\BINDERY)", domainTooLong.c_str(),
                            static_cast<uint16_t>(domainTooLong.size())),
              status::kMailslotWriteFailed);
    EXPECT_EQ(CloseMailslot(slot), 0);
    EXPECT_EQ(CloseMailslot(slot), status::kMailslotCloseFailed);
    std::string name;
    NetComputerName(name);
    EXPECT_EQ(name, "NAME");
}

TEST(ServiceRunningTest, NeedsWindowsNtAndTheWorkstationService) {
    EXPECT_EQ(ServiceRunning("LanmanWorkstation"), 0);
    EXPECT_EQ(ServiceRunning("Spooler"), status::kServiceNotRunning);
    NamedPipeFinder finder;
    {
        ScopedPlatformKey stopped("LANEMULATION", "off");
        EXPECT_EQ(ServiceRunning("LanmanWorkstation"), status::kServiceNotRunning);
        EXPECT_EQ(finder.Start(), status::kServiceNotRunning);
    }
    {
        ScopedPlatformKey windows95("OSKIND", "3");
        EXPECT_EQ(ServiceRunning("LanmanWorkstation"), status::kServiceNotRunning);
        EXPECT_EQ(finder.Start(), status::kServiceNotRunning);
    }
    std::vector<std::string> names = testing::ThreadNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), NamedPipeFinder::kThreadName), 0);
}

TEST(FinderFactoryPipeTest, MakesTheNamedPipeFinder) {
    std::unique_ptr<UpsServerFinder> made = DefaultFinderFactory().Make("nmp");
    EXPECT_NE(dynamic_cast<NamedPipeFinder*>(made.get()), nullptr);
}

// ---- replies

// The finder with its replies fed by the test.
class FedPipeFinder : public NamedPipeFinder {
  public:
    void Feed(const std::string& value) {
        OnReply(Reply(value.c_str(), {}).c_str(), "NMP", nullptr);
    }
};

TEST(NamedPipeFinderReplyTest, NamesComeFromThePipePathAndAreComparedByteForByte) {
    FedPipeFinder finder;
    HostRecorder recorder;
    recorder.ListenTo(finder);

    finder.Feed(R"(\\SERVER1\PIPE)");
    finder.Feed("garbage");
    finder.Feed(R"(\\Server1\PIPE)");
    finder.Feed(R"(\\SERVER1\PIPE)");  // seen again: nothing new
    std::vector<HostRecorder::Heard> heard = recorder.Take();
    ASSERT_EQ(heard.size(), 3u);
    for (const auto& h : heard) {
        EXPECT_EQ(h.code, kFinderHostFound);
        EXPECT_STREQ(h.host->GetTransport(), "NMP");
    }
    EXPECT_STREQ(heard[0].host->GetName(), "SERVER1");
    EXPECT_STREQ(heard[0].host->GetAddress(), R"(\\SERVER1\PIPE)");
    EXPECT_STREQ(heard[1].host->GetName(), "Unknown Host");
    EXPECT_STREQ(heard[1].host->GetAddress(), "garbage");
    EXPECT_STREQ(heard[2].host->GetName(), "Server1");
    EXPECT_EQ(finder.HostCount(), 3);
}

TEST(NamedPipeFinderReplyTest, NamesThatAreNoHostNamesAreNotListed) {
    FedPipeFinder finder;
    // "." (or a name with a dot at either end) would reach this computer's own pipes, or a
    // hidden directory, under a name and status the sender chose.
    for (const std::string& value :
         {std::string(R"(\\..\PIPE)"), std::string(R"(\\../../x\PIPE)"), std::string("\\\\a b"),
          std::string(R"(\\x..y)"), "\\\\" + std::string(64, 'L') + "\\PIPE",
          std::string(R"(\\.\PIPE)"), std::string(R"(\\.)"), std::string(R"(\\.hidden\PIPE)"),
          std::string(R"(\\host.\PIPE)")}) {
        finder.Feed(value);
        EXPECT_EQ(finder.HostCount(), 0) << value;
    }
    finder.Feed("\\\\" + std::string(63, 'L'));
    EXPECT_EQ(finder.HostCount(), 1);
}

// ---- passes, with the waits shortened

class CountingFinder : public NamedPipeFinder {
  public:
    CountingFinder(int32_t readWaitMs, int32_t pauseMs, bool writeFails = false)
        : writeFails_(writeFails) {
        readWaitMs_ = readWaitMs;
        pauseMs_ = pauseMs;
    }
    ~CountingFinder() override { (void)Stop(); }
    struct Event {
        char kind;  // 'w' write, 'r' read
        int64_t atMs;
        int32_t result;
    };
    std::vector<Event> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::atomic<int> writes{0};

  protected:
    Status WriteQuery(const std::string& name, const std::string& text) override {
        ++writes;
        Status result =
            writeFails_ ? Status::kMailslotWriteFailed : NamedPipeFinder::WriteQuery(name, text);
        Record('w', Code(result));
        return result;
    }
    Status ReadReply(MailslotHandle& slot, char* buffer, uint16_t& length, int32_t& count,
                     int32_t timeoutMs) override {
        Status result = NamedPipeFinder::ReadReply(slot, buffer, length, count, timeoutMs);
        Record('r', Code(result));
        return result;
    }

  private:
    void Record(char kind, int32_t result) {
        std::lock_guard lock(mutex_);
        events_.push_back({kind, MillisecondsSince(start_), result});
    }
    bool writeFails_;
    Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
    std::vector<Event> events_;
};

class NamedPipeFinderPassTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::UsePrivateMailslotPort(); }
    ScopedPlatformKey computer_{"COMPUTERNAME", "CLIENTPC"};
};

// The ten read waits of a pass nobody answers are one read that waits for all of them: the
// thread wakes once for them, not ten times.
TEST_F(NamedPipeFinderPassTest, UnansweredPassWaitsTenReadTimesInOneReadThenPauses) {
    testing::Watchdog watchdog(60);
    // A server's mailslot sees what the finder sends.
    std::unique_ptr<platform::Mailslot> bindery;
    ASSERT_EQ(platform::Mailslot::Create(R"(\\SIMSERVER1\MAILSLOT\BINDERY)", 0, 3000, bindery), 0);
    CountingFinder finder(50, 400);
    ASSERT_EQ(finder.Start(), 0);
    char query[1024];
    std::size_t got = 0;
    ASSERT_EQ(bindery->Read(query, sizeof query, got), 0);
    std::string text(query, got);
    char announced[64];
    std::snprintf(announced, sizeof announced, "2010~\\\\CLIENTPC\\mailslot\\%08d|",
                  static_cast<int>(getpid()));
    EXPECT_NE(text.find("|meadow|8|"), std::string::npos) << text;
    EXPECT_NE(text.find(announced), std::string::npos) << text;

    // The second query follows the read and the pause.
    ASSERT_EQ(bindery->Read(query, sizeof query, got), 0);
    // The write is recorded once it returned: a moment after its datagram arrived.
    ASSERT_TRUE(testing::Eventually([&] {
        std::vector<CountingFinder::Event> events = finder.Events();
        return std::count_if(events.begin(), events.end(),
                             [](const CountingFinder::Event& e) { return e.kind == 'w'; }) >= 2;
    }));
    std::vector<CountingFinder::Event> events = finder.Events();
    ASSERT_EQ(finder.Stop(), 0);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 'w');
    EXPECT_EQ(events[1].kind, 'r');
    EXPECT_EQ(events[1].result, status::kTimeout);
    EXPECT_EQ(events[2].kind, 'w');
    // Ten read waits of 50 ms and the pause of 400 ms lie between the two writes.
    EXPECT_GE(events[2].atMs - events[0].atMs, 10 * 50 + 400 - 60);
    EXPECT_GE(events[1].atMs - events[0].atMs, 10 * 50 - 30);
    EXPECT_GE(events[2].atMs - events[1].atMs, 400 - 30);
}

TEST_F(NamedPipeFinderPassTest, FailedWritePausesBeforeTheNextPass) {
    testing::Watchdog watchdog(60);
    CountingFinder finder(50, 300, true);
    ASSERT_EQ(finder.Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(finder.Stop(), 0);
    // One write at the start and one after each pause; no read without a query.
    EXPECT_GE(finder.writes.load(), 2);
    EXPECT_LE(finder.writes.load(), 5);
    for (const auto& event : finder.Events()) {
        EXPECT_EQ(event.kind, 'w');
    }
}

// Counts the times its thread woke during each read of the reply mailslot.
class WakeCountingFinder : public NamedPipeFinder {
  public:
    explicit WakeCountingFinder(int32_t readWaitMs) { readWaitMs_ = readWaitMs; }
    ~WakeCountingFinder() override { (void)Stop(); }
    // The wake-ups of each read that ended, and its result.
    std::vector<std::pair<int64_t, int32_t>> Reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  protected:
    Status ReadReply(MailslotHandle& slot, char* buffer, uint16_t& length, int32_t& count,
                     int32_t timeoutMs) override {
        int64_t before = VoluntarySwitches();
        Status result = NamedPipeFinder::ReadReply(slot, buffer, length, count, timeoutMs);
        int64_t woken = VoluntarySwitches() - before;
        std::lock_guard lock(mutex_);
        reads_.emplace_back(woken, Code(result));
        return result;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, int32_t>> reads_;
};

// A read waits on its mailslot and the stop, not in slices: an idle finder does not wake.
TEST_F(NamedPipeFinderPassTest, AReadSleepsUntilAnAnswerItsTimeOutOrTheStop) {
    testing::Watchdog watchdog(90);
    ASSERT_GE(VoluntarySwitches(), 0);
    {
        // The first read waits for all ten read waits of the pass: 5 s.
        WakeCountingFinder finder(500);
        ASSERT_EQ(finder.Start(), 0);
        auto start = Clock::now();
        while (finder.Reads().empty() && MillisecondsSince(start) < 20000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::pair<int64_t, int32_t>> reads = finder.Reads();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].second, status::kTimeout);
        // Once for the time-out; a datagram of another process's may add one or two.
        EXPECT_LE(reads[0].first, 3);
    }
    // A read far longer than any deadline here is cut short by the stop.
    std::unique_ptr<platform::Mailslot> bindery;
    ASSERT_EQ(platform::Mailslot::Create(R"(\\SIMSERVER1\MAILSLOT\BINDERY)", 0, 20000, bindery), 0);
    WakeCountingFinder finder(600000);
    ASSERT_EQ(finder.Start(), 0);
    char query[1024];
    std::size_t got = 0;
    ASSERT_EQ(bindery->Read(query, sizeof query, got), 0);  // the query is out: it reads now
    auto start = Clock::now();
    ASSERT_EQ(finder.Stop(), 0);
    EXPECT_LT(MillisecondsSince(start), 20000);
}

TEST_F(NamedPipeFinderPassTest, AnswersAreListedAndTheStopIsQuick) {
    testing::Watchdog watchdog(60);
    std::unique_ptr<platform::Mailslot> bindery;
    ASSERT_EQ(platform::Mailslot::Create(R"(\\SIMSERVER1\MAILSLOT\BINDERY)", 0, 3000, bindery), 0);
    NamedPipeFinder finder;
    HostRecorder recorder;
    recorder.ListenTo(finder);
    ASSERT_EQ(finder.Start(), 0);
    char query[1024];
    std::size_t got = 0;
    ASSERT_EQ(bindery->Read(query, sizeof query, got), 0);
    std::string text(query, got);
    std::size_t at = text.find("2010~");
    ASSERT_NE(at, std::string::npos);
    std::string answerTo = text.substr(at + 5, text.find('|', at) - at - 5);
    std::string reply = Reply(R"(\\SIMSERVER1)", {{207, "302"}, {210, "0"}, {2036, "SIMSERVER1"}});
    ASSERT_EQ(platform::WriteMailslot(answerTo, reply.data(), reply.size()), 0);
    auto start = Clock::now();
    while (finder.HostCount() == 0 && MillisecondsSince(start) < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(finder.HostCount(), 1);
    std::shared_ptr<HostList> hosts = finder.Hosts();
    auto* host = dynamic_cast<HostInfo*>(hosts->First());
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetName(), "SIMSERVER1");
    EXPECT_STREQ(host->GetTransport(), "NMP");
    EXPECT_STREQ(host->GetStatus(), "On Line");
    EXPECT_STREQ(host->GetMachine(), "SIMSERVER1");

    start = Clock::now();
    ASSERT_EQ(finder.Stop(), 0);
    EXPECT_LT(MillisecondsSince(start), 1000);
    for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
        (void)finder.Unregister(code, &recorder);
    }
}

}  // namespace
}  // namespace kestrel
