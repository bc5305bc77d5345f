#include "portprobe/port_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "tests/portprobe/serial_ups_process.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::SerialUpsProcess;
using Clock = std::chrono::steady_clock;

// The probe's delays shrunk for tests of its decisions; a silent reply still takes long enough
// (about 0.6 s) that a loaded machine does not turn a prompt answer into a time-out. serialups
// tells sessions apart by the close of the port, so the next session's first byte keeps well
// clear of it (the open settle and one command delay, as at the real timings).
ProbeTimings FastTimings() {
    ProbeTimings timings;
    timings.openSettleMs = 100;
    timings.commandDelayMs = 20;
    timings.byteGapMs = 5;
    timings.byteWriteMs = 500;
    timings.replyDelayMs = 5;
    timings.bytePollMs = 5;
    timings.idleStepMs = 10;
    timings.replyTimeoutMs = 400;
    return timings;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Outcome {
    const char* name;
    std::vector<std::string> script;  // serialups arguments
    int32_t result;
    const char* model;
    const char* lineMode;
    const char* signalling;
    std::vector<std::string> received;  // per session, in order
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.name;
}

class ProbeOutcomeTest : public ::testing::TestWithParam<Outcome> {};

// Each kind of UPS the probe tells apart, played by serialups.
TEST_P(ProbeOutcomeTest, ReportsTheUpsAndSpeaksTheExchange) {
    const Outcome& outcome = GetParam();
    SerialUpsProcess ups(outcome.script);
    ASSERT_FALSE(ups.Path().empty());

    DetectResult detect = DetectUps(ups.Path(), FastTimings());

    EXPECT_EQ(detect.result, outcome.result);
    EXPECT_EQ(detect.model, outcome.model);
    EXPECT_EQ(detect.lineMode, outcome.lineMode);
    EXPECT_EQ(detect.signalling, outcome.signalling);
    ASSERT_EQ(ups.Sessions(), static_cast<int>(outcome.received.size())) << ups.Log();
    for (std::size_t i = 0; i < outcome.received.size(); ++i) {
        int session = static_cast<int>(i) + 1;
        EXPECT_EQ(ups.Received(session), outcome.received[i]) << "session " << session << "\n"
                                                              << ups.Log();
        EXPECT_TRUE(ups.Logged(session, "line 2400 8N1 raw noflow")) << ups.Log();
    }
}

const std::string kSmart = std::string("YV\x01", 3);
const std::string kSimple = std::string("YV\x01R", 4);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProbeOutcomeTest,
    ::testing::Values(
        Outcome{"QFirmwareWithoutModelIsLinnet", {"--kind", "linnet"}, 0, "Linnet", "Normal",
                "Smart", {kSmart}},
        Outcome{"ZeroFirmwareIsPlover", {"--kind", "plover"}, 0, "Plover", "Normal", "Smart",
                {kSmart}},
        Outcome{"FiveFirmwareIsPlover", {"--kind", "plover", "--answer", "V=5.2"}, 0, "Plover",
                "Normal", "Smart", {kSmart}},
        Outcome{"OtherFirmwareIsOsprey", {"--kind", "osprey"}, 0, "Osprey", "Normal", "Smart",
                {kSmart}},
        Outcome{"LowerCaseQIsNotLinnet", {"--kind", "linnet", "--answer", "V=q6.3"}, 0,
                "Osprey", "Normal", "Smart", {kSmart}},
        Outcome{"ModelTextWins", {"--kind", "smart"}, 0, "Linnet 700", "Normal", "Smart",
                {kSmart}},
        Outcome{"NoFirmwareIsSimpleAndLeavesCommandMode", {"--kind", "simple"}, 0,
                "Osprey 1400", "Normal", "Simple", {kSimple}},
        Outcome{"NeitherFirmwareNorModelFailsBothSessions", {"--kind", "mute"}, 11,
                "Unknown UPS", "Normal", "Simple", {kSimple, kSimple}},
        Outcome{"SecondLineModeOnlyIsPnP",
                {"--session", "1", "--kind", "none", "--session", "2", "--kind", "linnet"}, 0,
                "Linnet", "PnP", "Smart", {"Y", kSmart}},
        Outcome{"FailedFirstSessionThenSimpleIsPnP",
                {"--session", "1", "--kind", "mute", "--session", "2", "--kind", "simple"}, 0,
                "Osprey 1400", "PnP", "Simple", {kSimple, kSimple}},
        Outcome{"SilentLineIsNoUps", {"--kind", "none"}, 14, "Unknown UPS", "Normal",
                "Simple", {"Y", "Y"}},
        Outcome{"WrongAnswerToCommandModeIsNoUps", {"--answer", "Y=MS"}, 14, "Unknown UPS",
                "Normal", "Simple", {"Y", "Y"}},
        Outcome{"GarbageIsNoUps", {"--garbage", "Y"}, 14, "Unknown UPS", "Normal", "Simple",
                {"Y", "Y"}},
        Outcome{"LineFeedsAreSkipped",
                {"--kind", "simple", "--answer", "Y=\\nS\\nM", "--answer",
                 "\\x01=Osprey\\n 1400\\n"},
                0, "Osprey 1400", "Normal", "Simple", {kSimple}},
        // An empty line or "NA" says "none", for the firmware and for the model alike.
        Outcome{"EmptyFirmwareIsNone", {"--kind", "simple", "--answer", "V="}, 0,
                "Osprey 1400", "Normal", "Simple", {kSimple}},
        Outcome{"EmptyFirmwareWithoutModelFails", {"--kind", "mute", "--answer", "V="}, 11,
                "Unknown UPS", "Normal", "Simple", {kSimple, kSimple}},
        Outcome{"EmptyModelFallsBackToFamily", {"--kind", "linnet", "--answer", "\\x01="}, 0,
                "Linnet", "Normal", "Smart", {kSmart}},
        Outcome{"NaModelFallsBackToFamily", {"--kind", "plover", "--answer", "\\x01=NA"}, 0,
                "Plover", "Normal", "Smart", {kSmart}},
        Outcome{"LongFirmwareKeepsItsFamily",
                {"--kind", "linnet", "--answer", "V=Q123456789ABCDEF"}, 0, "Linnet", "Normal",
                "Smart", {kSmart}},
        Outcome{"LongModelIsCutTo32",
                {"--kind", "smart", "--answer",
                 "\\x01=Osprey 1400 XL rack mount, two bays, 230 V"},
                0, "Osprey 1400 XL rack mount, two b", "Normal", "Smart", {kSmart}},
        Outcome{"LateButInTimeAnswerCounts", {"--kind", "simple", "--delay", "Y=150"}, 0,
                "Osprey 1400", "Normal", "Simple", {kSimple}},
        Outcome{"TooLateAnswerIsNoUps", {"--kind", "simple", "--delay", "Y=3000"}, 14,
                "Unknown UPS", "Normal", "Simple", {"Y", "Y"}}),
    [](const ::testing::TestParamInfo<Outcome>& row) { return row.param.name; });
// clang-format on

TEST(ProbeTest, MissingPortGivesCannotOpenWithTheDefaults) {
    std::string missing = testing::TestRoot() + "/no-such-port";
    DetectResult detect = DetectUps(missing, FastTimings());
    EXPECT_EQ(detect.result, status::kCannotOpen);
    EXPECT_EQ(detect.model, "Linnet");
    EXPECT_EQ(detect.lineMode, "Normal");
    EXPECT_EQ(detect.signalling, "Simple");
}

TEST(ProbeTest, AFileThatIsNoTerminalCannotBeOpened) {
    testing::WriteFile("not-a-port", "SM\r");
    std::string model;
    std::string signalling;
    EXPECT_EQ(ProbePort(testing::TestRoot() + "/not-a-port", model, kLineModeRtsOn, signalling,
                        FastTimings()),
              status::kCannotOpen);
}

TEST(ProbeTest, APortInUseCannotBeOpened) {
    SerialUpsProcess ups({"--kind", "linnet"});
    ASSERT_FALSE(ups.Path().empty());
    platform::SerialDevice holder;
    ASSERT_EQ(holder.Open(ups.Path()), 0);
    std::string model;
    std::string signalling;
    EXPECT_EQ(ProbePort(ups.Path(), model, kLineModeRtsOn, signalling, FastTimings()),
              status::kCannotOpen);
    EXPECT_EQ(ups.Sessions(), 0);
}

// After a probe the port is as the probe found it, whatever the probe made of it meanwhile.
TEST(ProbeTest, ThePortIsLeftAsItWasFound) {
    SerialUpsProcess ups({"--kind", "linnet"});
    ASSERT_FALSE(ups.Path().empty());
    // The port as another program left it: 9600 baud, cooked, echoing.
    int port = open(ups.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    termios found{};
    ASSERT_EQ(tcgetattr(port, &found), 0);
    cfsetispeed(&found, B9600);
    cfsetospeed(&found, B9600);
    found.c_iflag |= ICRNL;
    found.c_oflag |= OPOST;
    found.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(port, TCSANOW, &found), 0);
    ASSERT_EQ(tcgetattr(port, &found), 0);

    DetectResult detect = DetectUps(ups.Path(), FastTimings());
    EXPECT_EQ(detect.result, status::kOk);
    termios left{};
    ASSERT_EQ(tcgetattr(port, &left), 0);
    close(port);
    EXPECT_TRUE(ups.Logged(1, "line 2400 8N1 raw noflow")) << ups.Log();
    EXPECT_EQ(cfgetospeed(&left), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&left), static_cast<speed_t>(B9600));
    EXPECT_EQ(left.c_iflag, found.c_iflag);
    EXPECT_EQ(left.c_oflag, found.c_oflag);
    EXPECT_EQ(left.c_cflag, found.c_cflag);
    EXPECT_EQ(left.c_lflag, found.c_lflag);
}

// A line that never ends must not hold the probe: each read stops at its wall-clock limit.
TEST(ProbeTest, StreamWithoutEndOfLineEndsInTime) {
    SerialUpsProcess ups({"--stream", "Y"});
    ASSERT_FALSE(ups.Path().empty());
    auto start = Clock::now();
    DetectResult detect = DetectUps(ups.Path(), FastTimings());
    double seconds = SecondsSince(start);
    EXPECT_EQ(detect.result, status::kNoCommandMode);
    EXPECT_EQ(detect.model, "Unknown UPS");
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(ups.Logged(1, "stream start")) << ups.Log();
    EXPECT_TRUE(ups.Logged(2, "stream start")) << ups.Log();
}

// A stream never ends its line, so the firmware read lasts its whole time-out, as the silent model
// query does: a generous time-out costs only these waits and lets the answer to "Y" come late, as
// it does when a busy machine holds serialups up for a second or more. One line mode only: a
// second session would have to begin after serialups had seen this one end.
TEST(ProbeTest, StreamingFirmwareQueryIsNoFirmware) {
    SerialUpsProcess ups({"--kind", "mute", "--stream", "V"});
    ASSERT_FALSE(ups.Path().empty());
    ProbeTimings timings = FastTimings();
    timings.idleStepMs = 100;
    timings.replyTimeoutMs = 4000;
    std::string model;
    std::string signalling;
    EXPECT_EQ(ProbePort(ups.Path(), model, kLineModeRtsOn, signalling, timings),
              status::kReadFailed);
    EXPECT_EQ(model, "Unknown UPS");
    EXPECT_EQ(signalling, "Simple");
    EXPECT_EQ(ups.Received(1), kSimple) << ups.Log();
    EXPECT_TRUE(ups.Logged(1, "stream start")) << ups.Log();
}

// A firmware answer that comes after its time-out, before the model query, is dropped rather
// than read as the model.
TEST(ProbeTest, LateAnswerIsNotTakenForTheNextOne) {
    ProbeTimings timings = FastTimings();
    timings.commandDelayMs = 600;
    // The firmware read ends 0.4 to about 0.6 s after "V"; the model query is sent 0.6 s later.
    SerialUpsProcess ups(
        {"--session", "1", "--kind", "linnet", "--answer", "\\x01=Model Z", "--delay", "V=800"});
    ASSERT_FALSE(ups.Path().empty());
    DetectResult detect = DetectUps(ups.Path(), timings);
    EXPECT_EQ(detect.result, status::kOk);
    EXPECT_EQ(detect.model, "Model Z") << ups.Log();
    EXPECT_EQ(detect.signalling, "Simple");
    EXPECT_EQ(ups.Received(1), kSimple) << ups.Log();
}

TEST(ProbeTest, ModelFamilyFollowsTheFirstCharacter) {
    const struct {
        const char* firmware;
        const char* family;
    } cases[] = {{"0", "Plover"},    {"05.1", "Plover"}, {"5", "Plover"}, {"Q6.3", "Linnet"},
                 {"q6.3", "Osprey"}, {"K2.7", "Osprey"}, {"1", "Osprey"}, {"", "Osprey"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ModelFamilyFromFirmware(c.firmware), c.family) << c.firmware;
    }
}

// ReadReply against a terminal the test plays itself.
class ReadReplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        ASSERT_EQ(OpenSerialPort(ptsname(master_), kLineModeRtsOn, timings_, device_), status::kOk);
    }
    void TearDown() override {
        EXPECT_EQ(0, device_.Close());
        if (master_ >= 0) {
            close(master_);
        }
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    ProbeTimings timings_ = FastTimings();
    int master_ = -1;
    platform::SerialDevice device_;
    std::string reply_;
    std::size_t count_ = 0;
};

TEST_F(ReadReplyTest, LineEndsAtCarriageReturnAndSkipsLineFeeds) {
    Send("\nS\nM\rrest");
    EXPECT_EQ(ReadReply(device_, 32, timings_, reply_, count_), status::kOk);
    EXPECT_EQ(reply_, "SM");
    EXPECT_EQ(count_, 2u);
}

TEST_F(ReadReplyTest, LongLineKeepsTheCapacityAndCountsTheRest) {
    Send(std::string(100, 'x') + "\r");
    EXPECT_EQ(ReadReply(device_, 7, timings_, reply_, count_), status::kOk);
    EXPECT_EQ(reply_, "xxxxxxx");
    EXPECT_EQ(count_, 100u);
}

TEST_F(ReadReplyTest, SilenceTimesOutAfterTheIdleSteps) {
    auto start = Clock::now();
    EXPECT_EQ(ReadReply(device_, 32, timings_, reply_, count_), status::kTimeout);
    double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(reply_, "");
}

TEST_F(ReadReplyTest, UnendedLineTimesOut) {
    Send("SM");
    EXPECT_EQ(ReadReply(device_, 32, timings_, reply_, count_), status::kTimeout);
    EXPECT_EQ(reply_, "SM");
}

TEST_F(ReadReplyTest, HangUpIsAReadFailure) {
    close(master_);
    master_ = -1;
    EXPECT_EQ(ReadReply(device_, 32, timings_, reply_, count_), status::kReadFailed);
}

// Input that arrived before a command belongs to no reply of it.
TEST_F(ReadReplyTest, CommandDropsEarlierInput) {
    Send("NA\r");
    ASSERT_EQ(WriteCommand("V", device_, timings_), status::kOk);
    pollfd ready{master_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    char command = 0;
    ASSERT_EQ(read(master_, &command, 1), 1);
    EXPECT_EQ(command, 'V');
    Send("Q6.3\r");
    EXPECT_EQ(ReadReply(device_, 7, timings_, reply_, count_), status::kOk);
    EXPECT_EQ(reply_, "Q6.3");
}

}  // namespace
}  // namespace kestrel
