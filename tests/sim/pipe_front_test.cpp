// The simulated server's pipes and mailslot, driven by hand-written texts.

#include "sim/upssim/pipe_front.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/lan/mailslot.h"
#include "platform/lan/named_pipe.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/thread_switches.h"
#include "tests/support/upssim_harness.h"

namespace kestrel::testing {
namespace {

const std::string kGet = "032|1|meadow|0|12|0|0|207~|210~|";
const std::string kReply = "036|1|meadow|0|12|0|0|207~302|210~0|";

class PipeFrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UsePrivateMailslotPort();
        UpsSimConfig config;
        config.pipes = true;
        config.udp = false;
        server_ = std::make_unique<UpsSimServer>(config);
        ASSERT_EQ(server_->Start(), "");
    }
    static platform::UniqueFd Open(const char* pipe) {
        platform::UniqueFd fd;
        EXPECT_EQ(platform::OpenPipe(std::string(R"(\\SIMSERVER1\PIPE\)") + pipe, fd), 0) << pipe;
        return fd;
    }
    static std::string Read(int fd, int32_t timeoutMs = 3000) {
        std::string buffer(65536, '\0');
        std::size_t got = 0;
        if (platform::PipeRead(fd, buffer.data(), buffer.size(), got, timeoutMs) != 0) {
            return "<none>";
        }
        buffer.resize(got);
        return buffer;
    }
    static void Write(int fd, const std::string& text) {
        ASSERT_EQ(platform::PipeWrite(fd, text.data(), text.size()), 0);
    }

    ScopedPlatformKey computer_{"COMPUTERNAME", "CLIENTPC"};
    std::unique_ptr<UpsSimServer> server_;
};

TEST_F(PipeFrontTest, OneReplyMessagePerRequestOnEachInstance) {
    platform::UniqueFd first = Open("SERVRCON");
    platform::UniqueFd second = Open("servrcon");
    Write(first.Get(), kGet);
    Write(second.Get(), kGet);
    EXPECT_EQ(Read(first.Get()), kReply);
    EXPECT_EQ(Read(second.Get()), kReply);
    // A prefix cut to its last three digits is answered all the same: a message is a request.
    std::string wrong = kGet;
    wrong.replace(0, 3, "999");
    Write(first.Get(), wrong);
    EXPECT_EQ(Read(first.Get()), kReply);
}

TEST_F(PipeFrontTest, AlertsGoToEveryAlertInstanceAndBusyRefusesNewOnes) {
    platform::UniqueFd one = Open("ALERTS");
    platform::UniqueFd two = Open("ALERTS");
    platform::UniqueFd command = Open("SERVRCON");
    Write(command.Get(), kGet);  // every instance is accepted by now
    EXPECT_EQ(Read(command.Get()), kReply);
    EXPECT_EQ(server_->Control("push 210 8").substr(0, 2), "ok");
    std::string first = Read(one.Get());
    EXPECT_NE(first.find("210~8|"), std::string::npos) << first;
    EXPECT_EQ(Read(two.Get()), first);

    EXPECT_EQ(server_->Control("fault busy"), "ok");
    platform::UniqueFd refused;
    for (int i = 0; i < 50 && platform::OpenPipe(R"(\\SIMSERVER1\PIPE\SERVRCON)", refused) == 0;
         ++i) {
        refused.Reset();  // until the server has seen the switch
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(platform::OpenPipe(R"(\\SIMSERVER1\PIPE\SERVRCON)", refused),
              platform::kErrorPipeBusy);
    // Connections made before still work.
    Write(command.Get(), kGet);
    EXPECT_EQ(Read(command.Get()), kReply);
    EXPECT_EQ(server_->Control("fault busy off"), "ok");
    EXPECT_TRUE(platform::WaitNamedPipe(R"(\\SIMSERVER1\PIPE\SERVRCON)", 3000));
}

// The pipes' thread waits for its pipes and its feed alone: with instances open and nothing
// coming it does not wake, and a request still wakes it at once.
TEST_F(PipeFrontTest, WithNothingComingThePipesThreadSleeps) {
    platform::UniqueFd command = Open("SERVRCON");
    platform::UniqueFd alerts = Open("ALERTS");
    Write(command.Get(), kGet);
    ASSERT_EQ(Read(command.Get()), kReply);  // both instances are accepted by now
    const long thread = ThreadNamed("upssim pipes");
    ASSERT_GT(thread, 0);
    const int64_t before = VoluntarySwitchesOf(thread);
    ASSERT_GE(before, 0);
    // Two seconds: a thread that looks around in slices wakes ten times and more in them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LE(VoluntarySwitchesOf(thread) - before, 2);
    Write(command.Get(), kGet);
    EXPECT_EQ(Read(command.Get()), kReply);
}

TEST_F(PipeFrontTest, MailslotQueryIsAnsweredWithThePipeHostIntoTheNamedMailslot) {
    std::unique_ptr<platform::Mailslot> mine;
    ASSERT_EQ(platform::Mailslot::Create(R"(\\.\mailslot\00001234)", 1024, 3000, mine), 0);
    std::string query = "059|1|meadow|8|5|0|0|2010~\\\\CLIENTPC\\mailslot\\00001234|";
    ASSERT_EQ(platform::WriteMailslot(R"(\\*\MAILSLOT\BINDERY)", query.data(), query.size()), 0);
    char reply[1024];
    std::size_t got = 0;
    ASSERT_EQ(mine->Read(reply, sizeof reply, got), 0);
    std::string text(reply, got);
    EXPECT_NE(text.find("|2011\t207~302\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\t2036~SIMSERVER1~\\\\SIMSERVER1|"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrel::testing
