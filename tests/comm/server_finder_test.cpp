/*
 * Feeds identification replies to a finder and checks the host records, notifications, access
 * verdicts and ageing that follow. One test calls the status decoder directly; the others share a
 * fixture in which Feed hands a reply to the finder, the recorder collects what the finder
 * announces, and now_ stands in for the time. Taking from the recorder empties it, so each check
 * sees only what was announced since the last take. Hosts age only when a test calls AgeHosts,
 * which compares their last seen time with the configured timeout.
 */
#include "comm/server_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/config_manager.h"
#include "platform/config/path.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/finder_fixture.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::Reply;

TEST(DecodeUpsStatusTest, Table) {
    // Rows with several bits fix which condition wins: 40 is 32 | 8 and reads as the self test,
    // not the calibration, and 16 | 2048 reads as bypass rather than battery replacement. The
    // value 3 sets bits 1 and 2 together and has a text of its own.
    struct Case {
        uint32_t word;
        const char* text;
        const char* severity;  // from "  "
    } cases[] = {
        {0, "On Line", "  "},
        {3, "Low Battery", "! "},
        {1, "On Battery", "! "},
        {1 | 128, "On Battery", "! "},
        {2, "Battery Discharged", "! "},
        {2 | 32, "Battery Discharged", "! "},
        {128, "Lights Test In Progress", "  "},
        {128 | 32, "Lights Test In Progress", "  "},
        {32, "Self Test In Progress", "  "},
        {40, "Self Test In Progress", "  "},
        {8, "Calibrating Run Time", "  "},
        {1024, "Shutting Down", "! "},
        {1024 | 512, "Shutting Down", "! "},
        {512, "Abnormal Condition Detected", "! "},
        {256, "Overloaded", "! "},
        {4, "Upshift Activated", "! "},
        {65536, "Downshift Activated", "! "},
        {2048, "On Bypass", "! "},
        {4096, "On Bypass", "! "},
        {8192, "On Bypass", "! "},
        {16, "Needs a New Battery", "! "},
        {16 | 2048, "On Bypass", "! "},
        {16384, "Simulating Power Failure", "  "},
        {16384 | 16, "Needs a New Battery", "! "},
        {64, "Status Unknown", "? "},
        {1u << 20, "Status Unknown", "? "},
    };
    testing::FeedFinder finder;
    for (const Case& c : cases) {
        // The stale text proves that each word overwrites it, unknown words included. The severity
        // starts blank because the decoder leaves it alone for harmless states.
        std::string text = "stale";
        std::string severity = "  ";
        finder.DecodeUpsStatus(c.word, text, severity);
        EXPECT_EQ(text, c.text) << c.word;
        EXPECT_EQ(severity, c.severity) << c.word;
    }
    // Only the first character is ever changed.
    std::string severity = "!x";
    std::string text;
    // Severity is both input and output: 32 leaves the earlier mark standing, while 64 replaces it
    // with a question mark. A caller that wants a fresh verdict must therefore start from blanks.
    finder.DecodeUpsStatus(32, text, severity);
    EXPECT_EQ(severity, "!x");
    finder.DecodeUpsStatus(64, text, severity);
    EXPECT_EQ(severity, "?x");
}

// A finder on the computer OSPREY, with no shares and the network present, and a clock the test
// moves.
class FinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lambda reads the member on every call, so a test moves the finder's time just by
        // assigning now_.
        finder_.SetClock([this] { return now_; });
        recorder_.ListenTo(finder_);
    }
    // Codes 7045, 7047 and 7046 announce a new, a changed and a dropped host. The recorder is
    // destroyed before the finder, so it is unregistered here, while both still exist; a result
    // other than 0 fails the test.
    void TearDown() override {
        for (int32_t code : {7045, 7047, 7046}) {
            EXPECT_EQ(0, finder_.Unregister(code, &recorder_));
        }
    }

    void Feed(const std::string& text, const char* transport = "TCP",
              const char* address = "127.0.0.1") {
        finder_.OnIdentification(text.c_str(), transport, address);
    }
    // Item 207 with 302 says the UPS is communicating, 78 carries the model, 210 the status word
    // as decimal text and 2036 the machine name.
    std::string Healthy(const char* name = "ups1", const char* status = "0") {
        return Reply(name, {{207, "302"}, {78, "Osprey 1400"}, {210, status}, {2036, "UPS1-PC"}});
    }

    // Members are built in this order, so the installation, the log capture and the clock value
    // exist before the finder does.
    testing::Installation install_;
    testing::CaptureLogger log_;
    int32_t now_ = 100000;
    testing::FeedFinder finder_;
    testing::HostRecorder recorder_;
};

TEST_F(FinderTest, AReplyBecomesARecord) {
    Feed(Healthy());
    auto heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 7045);
    // Names are stored in upper case and looked up without regard to case: fed as ups1, asked for
    // as Ups1, reported as UPS1.
    std::unique_ptr<HostInfo> host = finder_.FindHost("Ups1");
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(heard[0].host->Matches(*host));
    EXPECT_STREQ(host->GetName(), "UPS1");
    EXPECT_STREQ(host->GetModel(), "Osprey 1400");
    EXPECT_STREQ(host->GetStatus(), "On Line");
    EXPECT_STREQ(host->GetSeverity(), "  ");
    EXPECT_STREQ(host->GetMachine(), "UPS1-PC");
    EXPECT_STREQ(host->GetAccess(), "Denied");
    EXPECT_STREQ(host->GetTransport(), "TCP");
    EXPECT_STREQ(host->GetAddress(), "127.0.0.1");
    EXPECT_EQ(host->GetLastSeen(), now_);
    EXPECT_TRUE(log_.Take().empty());
}

TEST_F(FinderTest, ReplyContentTable) {
    // Items left out get defaults, and a missing 210 gives Status Unknown with a blank severity,
    // unlike an unknown word, which the decoder marks with a question mark. The value 4294967598
    // is 2^32 + 302, so a parser that wrapped to 32 bits would take it for 302 and report the UPS
    // as communicating.
    struct Case {
        const char* what;
        std::string reply;
        const char* model;
        const char* status;
        const char* severity;
        const char* machine;
    } cases[] = {
        {"no 207 counts as communicating", Reply("a", {{78, "Osprey 700"}, {210, "1"}}),
         "Osprey 700", "On Battery", "! ", ""},
        {"207 301 overrides 210",
         Reply("b", {{207, "301"}, {78, "Osprey 700"}, {210, "0"}, {2036, "B-PC"}}), "No UPS Found",
         "Check Cable", "! ", "B-PC"},
        {"nothing but a name", Reply("c", {}), "Unknown UPS Model", "Status Unknown", "  ", ""},
        {"unknown codes ignored", Reply("d", {{999, "x"}, {210, "32"}}), "Unknown UPS Model",
         "Self Test In Progress", "  ", ""},
        {"the last of repeated codes", Reply("e", {{78, "first"}, {78, "second"}}), "second",
         "Status Unknown", "  ", ""},
        {"207 read by its leading digits", Reply("f", {{207, "302 ok"}, {210, "1"}}),
         "Unknown UPS Model", "On Battery", "! ", ""},
        {"a 207 past 32 bits is not 302", Reply("g", {{207, "4294967598"}, {210, "0"}}),
         "No UPS Found", "Check Cable", "! ", ""},
    };
    for (const Case& c : cases) {
        Feed(c.reply);
        auto heard = recorder_.Take();
        ASSERT_EQ(heard.size(), 1u) << c.what;
        const HostInfo& host = *heard[0].host;
        EXPECT_STREQ(host.GetModel(), c.model) << c.what;
        EXPECT_STREQ(host.GetStatus(), c.status) << c.what;
        EXPECT_STREQ(host.GetSeverity(), c.severity) << c.what;
        EXPECT_STREQ(host.GetMachine(), c.machine) << c.what;
    }
}

TEST_F(FinderTest, RepeatsRefreshChangesNotify) {
    Feed(Healthy());
    now_ += 8;
    Feed(Healthy());
    auto heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);  // the repeat only refreshes
    // The time has to move even though nobody is notified, or a host that keeps answering
    // unchanged would be aged out.
    EXPECT_EQ(finder_.FindHost("UPS1")->GetLastSeen(), now_);

    now_ += 8;
    // A status going from 0 to 1 changes the record's content, so this reply is announced as 7047
    // and carries the new state.
    Feed(Healthy("UPS1", "1"));
    heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 7047);
    EXPECT_STREQ(heard[0].host->GetStatus(), "On Battery");
    EXPECT_EQ(heard[0].host->GetLastSeen(), now_);
    EXPECT_STREQ(finder_.FindHost("UPS1")->GetStatus(), "On Battery");

    Feed(Healthy("Ups1", "1"));  // the name in another case is the same host
    EXPECT_TRUE(recorder_.Take().empty());
    EXPECT_EQ(finder_.HostCount(), 1);

    Feed(Healthy("UPS1", "1"), "SPX", "00000001:00007F000001");  // another transport: another host
    heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 7045);
    EXPECT_EQ(finder_.HostCount(), 2);
}

TEST_F(FinderTest, RepliesThatAreNotIdentificationsAreDropped) {
    Feed(Reply("ups1", {{207, "302"}}, 2010));
    EXPECT_TRUE(log_.Take().empty());  // well-formed but not ours: no report

    // The log was emptied just above, so the single report counted below covers all three
    // malformed texts.
    Feed("");
    Feed("garbage");
    Feed("|2|meadow|8|1|0|0|2011\t207~302~ups1|");
    EXPECT_EQ(log_.Take().size(), 1u);  // one report for the run, from the decoder

    // A null text must leave neither a host nor a notification; the log is not looked at again
    // after this call.
    finder_.OnIdentification(nullptr, "TCP", nullptr);
    EXPECT_TRUE(recorder_.Take().empty());
    EXPECT_EQ(finder_.HostCount(), 0);
}

TEST_F(FinderTest, LongTextsAreCut) {
    std::string longName(200, 'n');
    std::string longModel(200, 'm');
    // Overlong fields shorten the record instead of rejecting the reply: 200 or 300 characters
    // come out as 127, and the name is also put in upper case.
    Feed(Reply(longName.c_str(), {{78, longModel}, {2036, std::string(300, 'x')}}));
    auto heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(std::string(heard[0].host->GetName()), std::string(127, 'N'));
    EXPECT_EQ(std::string(heard[0].host->GetModel()), std::string(127, 'm'));
    EXPECT_EQ(std::string(heard[0].host->GetMachine()), std::string(127, 'x'));
}

TEST_F(FinderTest, AccessTable) {
    // A writable share for the host WREN2.
    testing::WriteFile(install_.Root() + "/unc/WREN2/KESTREL/.keep", "");
    struct Case {
        const char* what;
        const char* name;
        const char* machine;
        const char* transport;
        const char* address;
        const char* access;
    } cases[] = {
        {"no share", "far", "FAR-PC", "TCP", "127.0.0.1", "Denied"},
        {"share of the name", "wren2", "", "TCP", "127.0.0.2", "Granted"},
        {"share of the machine", "alias", "WREN2", "TCP", "127.0.0.2", "Granted"},
        {"our own name", "osprey", "", "TCP", "0.0.0.1", "Granted"},
        {"our name echoed from here", "echo1", "osprey", "TCP", "127.0.0.5", "Granted"},
        {"our name echoed from elsewhere", "echo2", "OSPREY", "TCP", "0.0.0.1", "Denied"},
        {"our name echoed, no address", "echo3", "OSPREY", "TCP", nullptr, "Denied"},
        {"our name echoed, not dotted", "echo4", "OSPREY", "SPX", "00000001:00007F000001",
         "Denied"},
        {"local transport", "remote", "", "LOCAL", "LOCAL", "Granted"},
    };
    for (const Case& c : cases) {
        // Each row uses a different host name, so each reply creates a new record and exactly one
        // notification.
        Feed(Reply(c.name, {{2036, c.machine}}), c.transport, c.address);
        auto heard = recorder_.Take();
        ASSERT_EQ(heard.size(), 1u) << c.what;
        EXPECT_STREQ(heard[0].host->GetAccess(), c.access) << c.what;
        // A missing address stays null in the record and does not turn into an empty string.
        if (c.address == nullptr) {
            EXPECT_EQ(heard[0].host->GetAddress(), nullptr) << c.what;
        }
    }
}

TEST_F(FinderTest, NamesFromRepliesNeverReachTheFileSystem) {
    setenv("KESTREL_NETWORKPRESENT", "0", 1);  // every name that gets checked is granted
    std::string unc = install_.Root() + "/unc";
    // The same text goes in as host name and as machine name, so both routes to a share check are
    // covered. Since a checked name would be granted here, Denied shows that these were turned
    // away before the check.
    for (const char* name : {"../../escape", "a\\..\\b", ".."}) {
        Feed(Reply(name, {{2036, name}}), "TCP", "0.0.0.1");
        auto heard = recorder_.Take();
        ASSERT_EQ(heard.size(), 1u) << name;
        EXPECT_STREQ(heard[0].host->GetAccess(), "Denied") << name;
    }
    // This is the counterpart: an ordinary name is granted under the same setting, so the refusals
    // above come from the names themselves.
    Feed(Reply("plain", {}), "TCP", "0.0.0.1");
    EXPECT_STREQ(recorder_.Take().at(0).host->GetAccess(), "Granted");
    unsetenv("KESTREL_NETWORKPRESENT");
    struct stat st {};
    // A nonzero result means the path does not exist, so not even the share directory was created
    // along the way.
    EXPECT_NE(stat(unc.c_str(), &st), 0);
    EXPECT_NE(stat((install_.Root() + "/escape").c_str(), &st), 0);
}

TEST_F(FinderTest, AgeingDropsHostsSilentForLongerThanTheTimeout) {
    ASSERT_EQ(testing::ReadFile(install_.ServerFile("KESTREL.INI")), "");
    testing::WriteFile(install_.ServerFile("KESTREL.INI"), "[Ups]\nUpsServerResponseTimeout=60\n");
    ConfigManager config(install_.ServerFile("KESTREL.INI"));
    now_ = 1000;
    Feed(Healthy("stays"));
    // The clock steps back so that the second host is one second older than the first.
    now_ = 999;
    Feed(Healthy("drops"));
    // Discards the two new-host notifications, leaving only what ageing announces.
    recorder_.Take();
    // At 1060 the first host is exactly 60 seconds old and stays, while the second is 61 and goes:
    // the age must exceed the timeout, not just reach it. One second later the first host goes
    // too.
    now_ = 1060;
    finder_.AgeHosts();
    auto heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, 7046);
    EXPECT_STREQ(heard[0].host->GetName(), "DROPS");
    EXPECT_EQ(finder_.HostCount(), 1);
    EXPECT_NE(finder_.FindHost("STAYS"), nullptr);

    now_ = 1061;
    finder_.AgeHosts();
    EXPECT_EQ(recorder_.Take().size(), 1u);
    EXPECT_EQ(finder_.HostCount(), 0);
}

TEST_F(FinderTest, AnUnreadableTimeoutReadsAsZero) {
    testing::WriteFile(install_.ServerFile("KESTREL.INI"),
                       "[Ups]\nUpsServerResponseTimeout=soon\n");
    ConfigManager config(install_.ServerFile("KESTREL.INI"));
    // With a timeout of 0, a host seen in the current second has age 0 and stays, while one seen a
    // second earlier is dropped.
    Feed(Healthy("now"));
    now_ -= 1;
    Feed(Healthy("before"));
    now_ += 1;
    recorder_.Take();
    finder_.AgeHosts();
    auto heard = recorder_.Take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_STREQ(heard[0].host->GetName(), "BEFORE");
}

// The timeout text is read as the 32-bit platform reads a number: leading digits, and texts out
// of range saturate rather than wrap.
TEST_F(FinderTest, TimeoutTextsReadAsA32BitNumber) {
    // The large numbers are chosen so that wrapping would reverse the outcome. 4294967356 is 2^32
    // + 60 and would wrap to 60, dropping a host aged 61; -4294967236 would also wrap to 60 and
    // keep a host aged 0. With -1, even age 0 exceeds the timeout.
    struct Case {
        const char* text;
        int32_t age;
        bool kept;
    } cases[] = {
        {"90 seconds", 90, true}, {"90 seconds", 91, false},    {"-1", 0, false},
        {"4294967356", 61, true}, {"2147483648", 100000, true}, {"-4294967236", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", age " + std::to_string(c.age));
        {
            testing::WriteFile(install_.ServerFile("KESTREL.INI"),
                               std::string("[Ups]\nUpsServerResponseTimeout=") + c.text + "\n");
            // The finder is never handed this object; it applies while it exists, so AgeHosts has
            // to run inside this block, and the file must be written first.
            ConfigManager config(install_.ServerFile("KESTREL.INI"));
            now_ -= c.age;
            Feed(Healthy("aged"));
            now_ += c.age;
            finder_.AgeHosts();
            EXPECT_EQ(finder_.FindHost("aged") != nullptr, c.kept);
        }
        // Without a configuration the timeout is 60 seconds: the next case starts empty.
        now_ += 61;
        // A host the case kept is now at least 61 seconds old, so the default timeout removes it.
        finder_.AgeHosts();
        ASSERT_EQ(finder_.HostCount(), 0);
    }
}

TEST_F(FinderTest, WithoutAConfigurationTheTimeoutIsSixtySeconds) {
    // A configuration still alive at this point would supply its own timeout, and the default
    // would go untested.
    ASSERT_EQ(ConfigManager::Instance(), nullptr);
    Feed(Healthy("ups1"));
    now_ += 60;
    finder_.AgeHosts();
    EXPECT_EQ(finder_.HostCount(), 1);
    now_ += 1;
    finder_.AgeHosts();
    EXPECT_EQ(finder_.HostCount(), 0);
}

TEST_F(FinderTest, SnapshotsAreCopies) {
    Feed(Healthy("ups1"));
    Feed(Healthy("ups2"));
    std::shared_ptr<HostList> snapshot = finder_.Hosts();
    ASSERT_EQ(snapshot->Count(), 2);
    // The live record changes its status and then disappears altogether, yet the snapshot taken
    // earlier must still hold the host with its first status.
    Feed(Healthy("ups1", "1"));
    now_ += 1000;
    finder_.AgeHosts();
    EXPECT_EQ(finder_.HostCount(), 0);
    ASSERT_NE(snapshot->FindByName("UPS1"), nullptr);
    EXPECT_STREQ(snapshot->FindByName("UPS1")->GetStatus(), "On Line");
    std::unique_ptr<HostInfo> missing = finder_.FindHost("UPS1");
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace kestrel
