// Mailslots over loopback broadcasts: who receives a message, the size limits, read time-outs,
// and a message longer than the reader's buffer, which must not block the ones after it.

#include "platform/lan/mailslot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/config/settings.h"
#include "tests/support/mailslot_port.h"

namespace kestrel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using kestrel::testing::ScopedPlatformKey;

// Each test gets a fresh fixture: the two key members are constructed before SetUp, so CLIENTPC
// and MEADOW are in place before a test makes or writes to a mailslot.
class MailslotTest : public ::testing::Test {
  protected:
    void SetUp() override { kestrel::testing::UsePrivateMailslotPort(); }

    // The default time-out of 300 ms is what each expected "<error 121>" costs a test. EXPECT is
    // used because gtest's ASSERT macros cannot return from a function with a result.
    std::unique_ptr<Mailslot> Make(const std::string& path, std::size_t maxMessage = 1024,
                                   int32_t timeoutMs = 300) {
        std::unique_ptr<Mailslot> slot;
        EXPECT_EQ(Mailslot::Create(path, maxMessage, timeoutMs, slot), 0) << path;
        return slot;
    }
    // The next message, or "<error N>".
    static std::string Next(Mailslot& slot, std::size_t capacity = 256) {
        std::string buffer(capacity, '\0');
        std::size_t got = 0;
        int32_t result = slot.Read(buffer.data(), capacity, got);
        if (result != 0) {
            // An error becomes text, so one string comparison covers both outcomes and a failure
            // prints the code.
            return "<error " + std::to_string(result) + ">";
        }
        buffer.resize(got);
        return buffer;
    }
    static void Write(const std::string& path, const std::string& text) {
        // A failed ASSERT here returns from Write only; the calling test carries on.
        ASSERT_EQ(WriteMailslot(path, text.data(), text.size()), 0) << path;
    }

    ScopedPlatformKey computer_{"COMPUTERNAME", "CLIENTPC"};
    ScopedPlatformKey domain_{"DOMAIN", "MEADOW"};
};

TEST(MailslotNameTest, ParsesTargetsAndRefusesOtherForms) {
    ScopedPlatformKey computer("COMPUTERNAME", "CLIENTPC");
    // The target "." comes back as the COMPUTERNAME value set above, and the word "mailslot" is
    // accepted in either case.
    std::optional<MailslotName> local = ParseMailslotName(R"(\\.\mailslot\00001234)");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->target, "CLIENTPC");
    EXPECT_EQ(local->name, "00001234");
    std::optional<MailslotName> all = ParseMailslotName(R"(\\*\MAILSLOT\BINDERY)");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->target, "*");
    // In turn: ".." as the computer, a pipe, an empty name, a space in the computer's name, and a
    // drive path.
    for (const char* refused : {R"(\\..\MAILSLOT\X)", R"(\\HOST\PIPE\X)", R"(\\HOST\MAILSLOT\)",
                                R"(\\HO ST\MAILSLOT\X)", R"(C:\MAILSLOT\X)"}) {
        EXPECT_FALSE(ParseMailslotName(refused).has_value()) << refused;
    }
    // The explicit length 3 keeps the embedded zero byte; a plain literal would end after "a".
    std::optional<MailslotMessage> message =
        ParseMailslotDatagram(MailslotDatagram("*", "BINDERY", std::string("a\0b", 3)));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->target, "*");
    EXPECT_EQ(message->name, "BINDERY");
    EXPECT_EQ(message->data, std::string("a\0b", 3));
    EXPECT_FALSE(ParseMailslotDatagram("garbage").has_value());
}

TEST_F(MailslotTest, DeliversToTheAddressedComputersOnly) {
    // This process plays the client and two simulated servers.
    auto mine = Make(R"(\\.\mailslot\00001234)");
    auto server1 = Make(R"(\\SIMSERVER1\MAILSLOT\BINDERY)");
    auto server2 = Make(R"(\\SimServer2\MAILSLOT\BINDERY)");

    Write(R"(\\*\MAILSLOT\BINDERY)", "query");
    EXPECT_EQ(Next(*server1), "query");
    EXPECT_EQ(Next(*server2), "query");
    EXPECT_EQ(Next(*mine), "<error 121>");  // another mailslot's name

    // The case differs from the path server2 was created with, so this also checks that names
    // match regardless of case.
    Write(R"(\\simserver2\mailslot\bindery)", "to two");
    Write(R"(\\meadow\MAILSLOT\BINDERY)", "to the domain");
    Write(R"(\\OTHERDOMAIN\MAILSLOT\BINDERY)", "elsewhere");
    EXPECT_EQ(Next(*server2), "to two");
    EXPECT_EQ(Next(*server2), "to the domain");
    // The first message server1 sees is the domain's, which shows that "to two" never reached it;
    // the time-out after it shows the same for "elsewhere".
    EXPECT_EQ(Next(*server1), "to the domain");
    EXPECT_EQ(Next(*server1), "<error 121>");

    Write(R"(\\CLIENTPC\mailslot\00001234)", "reply");
    EXPECT_EQ(Next(*mine), "reply");
}

TEST_F(MailslotTest, OversizedMessageFailsTheReadAndIsDropped) {
    auto mine = Make(R"(\\.\mailslot\00001234)");
    // 257 bytes is within the mailslot's maximum of 1024 but one over the 256 byte buffer, so it
    // is the read that fails, not the delivery.
    Write(R"(\\.\mailslot\00001234)", std::string(257, 'x'));
    Write(R"(\\.\mailslot\00001234)", "after");
    EXPECT_EQ(Next(*mine, 256), "<error 122>");
    // The next read is not blocked by it.
    EXPECT_EQ(Next(*mine, 256), "after");
}

TEST_F(MailslotTest, LimitsAndTimeOuts) {
    auto mine = Make(R"(\\.\mailslot\00001234)", 1024, 200);
    std::string big(kDomainMailslotLimit + 1, 'd');
    // One byte over the limit fails in the write itself, for "*" and for a domain name alike.
    EXPECT_EQ(WriteMailslot(R"(\\*\MAILSLOT\BINDERY)", big.data(), big.size()),
              kErrorInvalidParameter);
    EXPECT_EQ(WriteMailslot(R"(\\MEADOW\MAILSLOT\BINDERY)", big.data(), big.size()),
              kErrorInvalidParameter);
    EXPECT_EQ(WriteMailslot(R"(\\..\MAILSLOT\BINDERY)", "x", 1), kErrorBadPathName);
    // One computer takes more; the mailslot itself takes no message over its maximum.
    Write(R"(\\.\mailslot\00001234)", std::string(1025, 'o'));
    Write(R"(\\.\mailslot\00001234)", std::string(1024, 'k'));
    // The 1025 byte message was written without an error yet is not delivered. The buffer of 2048
    // would have held it, so only the mailslot's maximum can have kept it out.
    EXPECT_EQ(Next(*mine, 2048), std::string(1024, 'k'));

    auto start = Clock::now();
    EXPECT_EQ(Next(*mine), "<error 121>");
    // The time-out is 200 ms: the lower bound leaves 50 ms for timer slack, the upper one allows
    // for a busy machine.
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 150);
    EXPECT_LT(waited, 3000);

    std::unique_ptr<Mailslot> refused;
    // "*" can be written to, but no mailslot can be created under it.
    EXPECT_EQ(Mailslot::Create(R"(\\*\MAILSLOT\X)", 0, 0, refused), kErrorBadPathName);
}

TEST_F(MailslotTest, CancelEndsAWaitingReadAndEveryLaterOne) {
    // Reads that would wait without limit.
    auto mine = Make(R"(\\.\mailslot\00001234)", 1024, -1);
    std::string seen;
    std::thread reader([&] { seen = Next(*mine); });
    // The reader may be anywhere before or in its wait: the cancel ends it either way.
    mine->Cancel();
    // Without a working cancel this join would hang, as the read has no time-out. It also makes
    // reading `seen` below free of a race.
    reader.join();
    EXPECT_EQ(seen, "<error 995>");
    // The cancel is lasting: a read begun after it fails at once instead of waiting.
    EXPECT_EQ(Next(*mine), "<error 995>");
}

TEST(WorkstationServiceTest, RunsWhileLanEmulationIsOn) {
    // Starts as neither expected state, so the call must have filled it in.
    int32_t state = -1;
    EXPECT_EQ(InterrogateService("LanmanWorkstation", state), 0);
    EXPECT_EQ(state, 4);
    {
        // The key is off for this block only; the lower-case service name must still be found, now
        // with state 1 instead of 4.
        ScopedPlatformKey off("LANEMULATION", "0");
        EXPECT_EQ(InterrogateService("lanmanworkstation", state), 0);
        EXPECT_EQ(state, 1);
    }
    EXPECT_EQ(InterrogateService("Spooler", state), kErrorServiceDoesNotExist);
}

}  // namespace
}  // namespace kestrel::platform
