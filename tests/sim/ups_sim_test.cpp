/*
 * Drives the simulated UPS server in memory, without sockets. A test passes request text to
 * Answer, or to Handle when it also cares how the reply is sent, and changes the server's state or
 * switches faults on through the text commands of Control. Pushed alerts arrive through a sink
 * that may be called from another thread, so a recorder collects them and the tests wait on it.
 * Each test gets a fresh server from the fixture, which is why faults and changed values may be
 * left behind at the end of a test.
 */
#include "sim/upssim/ups_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_root.h"

namespace kestrel::sim {
namespace {

using namespace std::chrono_literals;

// Collects what the server pushes.
class AlertRecorder {
  public:
    // The lock, the condition and the list are constructed before this body runs, so an alert may
    // arrive as soon as the sink is added. A text that does not decode fails the test and leaves
    // the list unchanged, because the assertion returns from the callback before the lock is
    // taken.
    explicit AlertRecorder(UpsSim& sim) : sim_(sim) {
        id_ = sim.AddAlertSink([this](const std::string& text) {
            WireMessage alert;
            ASSERT_TRUE(DecodeWire(text, alert)) << text;
            std::lock_guard lock(mutex_);
            for (const WireItem& item : alert.items) {
                // Sub-values are dropped here: an item sent as 14, sub-value 330~1 and value 230.0
                // is kept as 14~230.0.
                alerts_.push_back(std::to_string(item.code) + "~" + item.value);
            }
            changed_.notify_all();
        });
    }
    // The sink captures this object, so it has to be removed before the members go. The server
    // must still exist at that point; in the tests it belongs to the fixture and outlives the
    // local recorder.
    ~AlertRecorder() { sim_.RemoveAlertSink(id_); }

    // True when `alert` ("code~value") arrives within 10 seconds.
    bool WaitFor(const std::string& alert) {
        // The list is searched before the first wait, so an alert that came earlier counts too.
        // Nothing is taken out of the list: a second wait for the same text returns at once, and a
        // success says that the alert came, not when or in which order.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] {
            return std::find(alerts_.begin(), alerts_.end(), alert) != alerts_.end();
        });
    }
    std::vector<std::string> alerts() {
        std::lock_guard lock(mutex_);
        return alerts_;
    }

  private:
    UpsSim& sim_;
    int id_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> alerts_;
};

class UpsSimTest : public ::testing::Test {
  protected:
    // The derived log fixture replaces this set-up and calls Begin with a data file of its own.
    void SetUp() override { Begin(SimOptions{"SIMSERVER1", "SIMSERVER1", {}, {}, false}); }

    // Start returns 0 on success; otherwise the error text is shown with the failed assertion.
    void Begin(SimOptions options) {
        sim_ = std::make_unique<UpsSim>(std::move(options));
        std::string error;
        ASSERT_EQ(sim_->Start(&error), 0) << error;
    }

    // Sends one request through the real encoder and decoder, so these tests cover the wire format
    // as well. The id is fixed at 40, which lets a test check that the reply carries it back. An
    // unreadable reply is recorded as a failure, and the test goes on.
    WireMessage Ask(int32_t type, std::vector<WireItem> items) {
        WireMessage request;
        request.type = type;
        request.id = 40;
        request.items = std::move(items);
        std::string text = sim_->Answer(EncodeWire(request));
        WireMessage reply;
        EXPECT_TRUE(DecodeWire(text, reply)) << text;
        return reply;
    }
    // Reads one attribute with a type 0 request. The value is sent along for codes that take an
    // argument, such as the first record number of a log page. The fallback text keeps a missing
    // item apart from an item with an empty value.
    std::string Get(int32_t code, std::string value = {}) {
        WireMessage reply = Ask(0, {{code, {}, std::move(value)}});
        return reply.items.empty() ? "(no item)" : reply.items[0].value;
    }
    // One sub-value of a record read.
    std::string ReadRecord(int32_t record, std::vector<WireSubValue> subs, int32_t wanted) {
        WireMessage reply = Ask(8, {{record, std::move(subs), {}}});
        const WireSubValue* sub = reply.items.empty() ? nullptr : reply.items[0].FindSub(wanted);
        return sub != nullptr ? sub->text : "(no sub-value)";
    }

    std::unique_ptr<UpsSim> sim_;
};

TEST_F(UpsSimTest, AnswersTheGoldenGetOf207And210) {
    ASSERT_EQ(sim_->Control("set 210 8"), "ok");
    EXPECT_EQ(sim_->Answer("032|1|meadow|0|12|0|0|207~|210~|"),
              "036|1|meadow|0|12|0|0|207~302|210~8|");
}

TEST_F(UpsSimTest, AnswersTheGoldenIdentificationReply) {
    // The value is the rest of the command line, so it may contain spaces.
    ASSERT_EQ(sim_->Control("set 78 Model 1400"), "ok");
    const std::string query = "031|1|meadow|8|5|0|0|2010~MYPC|";
    EXPECT_EQ(
        sim_->Answer(query),
        "081|1|meadow|8|5|0|0|2011\t207~302\t78~Model 1400\t210~0\t2036~SIMSERVER1~SIMSERVER1|");

    // With this fault the first name in 2036 is the one the query sent, here MYPC, in place of the
    // server's own.
    ASSERT_EQ(sim_->Control("fault echoname"), "ok");
    EXPECT_NE(sim_->Answer(query).find("\t2036~MYPC~SIMSERVER1|"), std::string::npos);
    // The query may also carry a mailslot path. In the C++ text each backslash is doubled, so the
    // server receives \\MYPC\mailslot\00001234 and echoes the host part, MYPC.
    EXPECT_NE(sim_->Answer("051|1|meadow|8|5|0|0|2010~\\\\MYPC\\mailslot\\00001234|")
                  .find("\t2036~MYPC~"),
              std::string::npos);

    // The reply is of type 0 instead of the query's type 8, but it still decodes.
    ASSERT_EQ(sim_->Control("fault idtype0"), "ok");
    WireMessage reply;
    ASSERT_TRUE(DecodeWire(sim_->Answer(query), reply));
    EXPECT_EQ(reply.type, 0);
}

TEST_F(UpsSimTest, AnswersEveryRequestWithItsTypeAndId) {
    for (int32_t type : {0, 1, 2, 8, 9}) {
        WireMessage reply = Ask(type, {{2026, {}, {}}});
        EXPECT_EQ(reply.type, type);
        EXPECT_EQ(reply.id, 40);
        EXPECT_EQ(reply.status, 0);
    }
    // An unreadable request still gets its one reply: status 5.
    WireMessage reply;
    ASSERT_TRUE(DecodeWire(sim_->Answer("garbage"), reply));
    EXPECT_EQ(reply.status, 5);
}

TEST_F(UpsSimTest, SeedsTheAttributesTheClientReads) {
    for (int32_t code :
         {207,  201,  41,   39,   6,    9,    11,   12,   13,   14,   15,    16,
          17,   18,   21,   22,   23,   24,   25,   26,   27,   28,   29,    30,
          31,   32,   33,   42,   43,   63,   78,   82,   83,   84,   85,    86,
          87,   88,   89,   90,   105,  134,  137,  1001, 1002, 1028, 2001,  2026,
          4001, 4003, 4007, 5002, 5007, 5008, 7019, 8022, 150,  149,  10001, 10042}) {
        EXPECT_FALSE(Get(code).empty()) << code;
    }
    EXPECT_EQ(Get(210), "0");
    EXPECT_EQ(Get(21), "UPS_1   ");  // padded to 8
    // Some capability answers stay empty, so that the client falls back to its own table.
    for (int32_t code : {133, 143, 171, 500}) {
        // An empty string from Get means that the item came back with no value; a missing item
        // would read "(no item)".
        EXPECT_EQ(Get(code), "") << code;
    }
    EXPECT_EQ(Get(10003), "alice,bob");
    EXPECT_EQ(Get(6010), "Metro,Other");
}

TEST_F(UpsSimTest, ReadsRecordsBySubValues) {
    EXPECT_EQ(ReadRecord(21000, {{10002, ""}}, 10002), "LAS");
    EXPECT_EQ(ReadRecord(21000, {{10040, ""}}, 10040), "LS");
    // Who may be notified, paged or mailed follows the users' switches.
    EXPECT_EQ(ReadRecord(21000, {{10004, ""}}, 10004), "alice,bob");
    EXPECT_EQ(ReadRecord(21000, {{10020, ""}}, 10020), "bob");
    EXPECT_EQ(ReadRecord(21000, {{10024, ""}}, 10024), "alice");
    EXPECT_EQ(ReadRecord(22003, {{10017, ""}}, 10017), "NoDefault");
    EXPECT_EQ(ReadRecord(6101, {{6001, "bob"}, {6003, ""}}, 6003), "WS02");
    // The user is found although the case differs from the seeded name.
    EXPECT_EQ(ReadRecord(6101, {{6001, "BOB"}, {6005, ""}}, 6005), "555-0100");
    // An unknown user is no error: the sub-value comes back, but empty.
    EXPECT_EQ(ReadRecord(6101, {{6001, "nobody"}, {6003, ""}}, 6003), "");
    EXPECT_EQ(ReadRecord(10032, {{10030, "Metro"}, {10033, ""}}, 10033), "5");
    // The name sub-value comes back as it was sent.
    EXPECT_EQ(ReadRecord(6101, {{6001, "bob"}, {6003, ""}}, 6001), "bob");
}

TEST_F(UpsSimTest, GroupWritesChangeRecordsAndLists) {
    // One group write may carry several records, each with its own set of sub-values.
    WireMessage reply = Ask(
        9, {{21000, {{10002, "LAP"}, {10013, "Mains failed"}}, {}}, {22001, {{10002, "L"}}, {}}});
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(ReadRecord(21000, {{10002, ""}, {10013, ""}}, 10002), "LAP");
    EXPECT_EQ(ReadRecord(21000, {{10013, ""}}, 10013), "Mains failed");
    EXPECT_EQ(ReadRecord(22001, {{10002, ""}}, 10002), "L");

    // bob renamed to rob (his values go with him), and the full list after it.
    Ask(9, {{6101, {{6001, "rob"}, {6011, "bob"}, {6009, "rob"}}, {}}, {10003, {}, "alice,rob"}});
    EXPECT_EQ(Get(10003), "alice,rob");
    EXPECT_EQ(ReadRecord(6101, {{6001, "rob"}, {6003, ""}}, 6003), "WS02");
    EXPECT_EQ(ReadRecord(6101, {{6001, "rob"}, {6009, ""}}, 6009), "rob");
    EXPECT_EQ(ReadRecord(6101, {{6001, "bob"}, {6003, ""}}, 6003), "");

    // A user renamed to the name of one deleted in the same write takes the name with his own
    // values: the deleted user's are gone.
    Ask(9, {{6101, {{6001, "alice"}, {6011, "rob"}}, {}}, {10003, {}, "alice"}});
    EXPECT_EQ(Get(10003), "alice");
    // WS02 was seeded for bob and has now followed him through two renames, to rob and then to
    // alice.
    EXPECT_EQ(ReadRecord(6101, {{6001, "alice"}, {6003, ""}}, 6003), "WS02");
    // A name added through the list starts without values: nothing of the earlier rob is left
    // under it.
    Ask(9, {{10003, {}, "alice,rob"}});
    EXPECT_EQ(ReadRecord(6101, {{6001, "rob"}, {6003, ""}}, 6003), "");
    Ask(9, {{6101, {{6001, "rob"}, {6003, "WS02"}}, {}}});

    // A list without a user drops the user.
    Ask(9, {{10003, {}, "rob"}});
    EXPECT_EQ(Get(10003), "rob");
    EXPECT_EQ(ReadRecord(6101, {{6001, "alice"}, {6003, ""}}, 6003), "");
    Ask(9, {{10003, {}, "No"}});
    // The word was written as No and is read back in lower case.
    EXPECT_EQ(Get(10003), "no");

    // Metro is in the list before and after this write, so the value 7 set for it here survives
    // the change of the list.
    Ask(9, {{10032, {{10030, "Metro"}, {10033, "7"}}, {}}, {6010, {}, "Metro,Third"}});
    EXPECT_EQ(Get(6010), "Metro,Third");
    EXPECT_EQ(ReadRecord(10032, {{10030, "Metro"}, {10033, ""}}, 10033), "7");

    // An empty group write is still answered.
    EXPECT_EQ(Ask(9, {}).type, 9);
}

TEST_F(UpsSimTest, SetsAndReadsBackTheScheduleTexts) {
    EXPECT_EQ(Get(150), "Monthly,Sunday,03:00#");
    // An empty text is stored as a value and does not leave the seeded one in place. The other two
    // come back character for character, 24:00 included.
    Ask(1, {{8022, {}, "Specific,12/31/99,23:00,01/01/00,06:00#"},
            {150, {}, ""},
            {149, {}, "Daily,Sat,24:00#"}});
    EXPECT_EQ(Get(8022), "Specific,12/31/99,23:00,01/01/00,06:00#");
    EXPECT_EQ(Get(150), "");
    EXPECT_EQ(Get(149), "Daily,Sat,24:00#");
}

TEST_F(UpsSimTest, NonZeroStatusGoesOnlyToTheTypesItWasSetFor) {
    // The first number is the status and each digit of the second is a request type: 89 means
    // types 8 and 9, not type 89. Type 0 is therefore still answered with status 0.
    ASSERT_EQ(sim_->Control("fault error 5 89"), "ok");
    EXPECT_EQ(Ask(8, {{210, {}, {}}}).status, 5);
    EXPECT_EQ(Ask(9, {}).status, 5);
    EXPECT_EQ(Ask(0, {{210, {}, {}}}).status, 0);
    // With no types given, the status applies to this type 1 write as well.
    ASSERT_EQ(sim_->Control("fault error 46"), "ok");
    EXPECT_EQ(Ask(1, {{24, {}, "01/01/27"}}).status, 46);
    ASSERT_EQ(sim_->Control("fault clear"), "ok");
    EXPECT_EQ(Ask(1, {{24, {}, "01/01/27"}}).status, 0);
}

TEST_F(UpsSimTest, ContentFaultsBendTheReply) {
    const std::string get = "032|1|meadow|0|12|0|0|207~|210~|";
    struct Case {
        const char* fault;
        // Each check gets the raw text beside the decoded message, because a wrong length prefix
        // shows only in the text.
        std::function<void(const std::string&, const WireMessage&)> check;
    };
    std::vector<Case> cases = {
        {"badid", [](const std::string&, const WireMessage& m) { EXPECT_NE(m.id, 12); }},
        {"version2", [](const std::string&, const WireMessage& m) { EXPECT_EQ(m.version, "2"); }},
        {"badprefix",
         [](const std::string& t, const WireMessage&) {
             // The prefix disagrees with the real length, yet the message still decodes, as the
             // loop below requires of each case.
             EXPECT_NE(static_cast<std::size_t>(PeekLength(t)), t.size());
         }},
        {"oversize",
         [](const std::string& t, const WireMessage&) {
             EXPECT_GT(t.size(), 65534u);
             // The message is too long for a three-digit prefix, so the prefix grows to hold the
             // true length.
             EXPECT_EQ(static_cast<std::size_t>(PeekLength(t)), t.size());
         }},
        {"huge",
         [](const std::string& t, const WireMessage&) {
             EXPECT_GT(t.size(), 1000000u);
             EXPECT_EQ(static_cast<std::size_t>(PeekLength(t)), t.size());
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sim_->Control(std::string("fault ") + c.fault), "ok") << c.fault;
        std::string text = sim_->Answer(get);
        WireMessage reply;
        ASSERT_TRUE(DecodeWire(text, reply)) << c.fault;
        c.check(text, reply);
        // Each fault is switched off by name, and the plain reply after it shows that nothing of
        // the fault stays behind for the next case.
        ASSERT_EQ(sim_->Control(std::string("fault ") + c.fault + " off"), "ok");
        EXPECT_EQ(sim_->Answer(get), "036|1|meadow|0|12|0|0|207~302|210~0|") << c.fault;
    }
}

// Replies that no client can read as a message.
TEST_F(UpsSimTest, UnreadableReplyFaults) {
    const std::string get = "032|1|meadow|0|12|0|0|207~|210~|";
    for (const char* fault : {"garbage", "negative"}) {
        ASSERT_EQ(sim_->Control(std::string("fault ") + fault), "ok");
        std::string text = sim_->Answer(get);
        // A length of zero or less gives a reader no message size to work with.
        EXPECT_LE(PeekLength(text), 0) << fault << ": " << text;
        ASSERT_EQ(sim_->Control(std::string("fault ") + fault + " off"), "ok");
        EXPECT_EQ(sim_->Answer(get), "036|1|meadow|0|12|0|0|207~302|210~0|") << fault;
    }
    ASSERT_EQ(sim_->Control("fault negative"), "ok");
    // The minus sign stands before the usual prefix, and the rest of the reply starts as it would
    // without the fault.
    EXPECT_EQ(sim_->Answer(get).substr(0, 8), "-036|1|m");
}

TEST_F(UpsSimTest, DeliveryFaultsShapeTheSends) {
    const std::string get = "032|1|meadow|0|12|0|0|207~|210~|";
    const std::string reply = "036|1|meadow|0|12|0|0|207~302|210~0|";
    sim_->Control("fault split");
    // Handle returns the texts to send, a delay and a close flag, and leaves carrying them out to
    // its caller. That lets the faults be checked here without a connection or a wait.
    Delivery d = sim_->Handle(get, "tcp", Channel::kCommand);
    ASSERT_EQ(d.sends.size(), 2u);
    EXPECT_EQ(d.sends[0] + d.sends[1], reply);
    // Faults stay on until they are cleared, so without this the next one would be added to the
    // split.
    sim_->Control("fault clear");
    sim_->Control("fault merged");
    d = sim_->Handle(get, "tcp", Channel::kCommand);
    ASSERT_EQ(d.sends.size(), 1u);
    // Both copies of the reply are in a single send, so a reader has to separate them by their
    // length prefixes.
    EXPECT_EQ(d.sends[0], reply + reply);
    sim_->Control("fault clear");
    sim_->Control("fault truncate 10");
    // Ten characters end inside the third field: 036|1|mead.
    EXPECT_EQ(sim_->Handle(get, "tcp", Channel::kCommand).sends.at(0), reply.substr(0, 10));
    sim_->Control("fault clear");
    sim_->Control("fault slow 1500");
    EXPECT_EQ(sim_->Handle(get, "tcp", Channel::kCommand).delayMs, 1500);
    sim_->Control("fault clear");
    sim_->Control("fault silence");
    d = sim_->Handle(get, "tcp", Channel::kCommand);
    EXPECT_TRUE(d.sends.empty());
    // Silence is not a close: the connection stays open with nothing sent on it.
    EXPECT_FALSE(d.close);
    sim_->Control("fault clear");
    // Closing the command connection happens once, and never to a datagram.
    sim_->Control("fault closecmd");
    // The datagram does not use the fault up: the first request on the command connection after it
    // still gets the close, and the next one is answered normally.
    EXPECT_FALSE(sim_->Handle(get, "udp", Channel::kDiscovery).close);
    EXPECT_TRUE(sim_->Handle(get, "tcp", Channel::kCommand).close);
    EXPECT_EQ(sim_->Handle(get, "tcp", Channel::kCommand).sends.at(0), reply);
    // Or at every request, until it is turned off.
    sim_->Control("fault closeeach");
    EXPECT_TRUE(sim_->Handle(get, "tcp", Channel::kCommand).close);
    EXPECT_TRUE(sim_->Handle(get, "tcp", Channel::kCommand).close);
    sim_->Control("fault closeeach off");
    EXPECT_EQ(sim_->Handle(get, "tcp", Channel::kCommand).sends.at(0), reply);
}

TEST_F(UpsSimTest, DiagnosticCommandsMoveTheStatusWordAndPush) {
    AlertRecorder alerts(*sim_);
    // The short tests end by themselves after 50 ms. The calibration is given a minute so that it
    // is still running when the test stops it by command.
    for (const char* d : {"duration selftest 50", "duration alarm 50", "duration simulation 50",
                          "duration calibration 60000"}) {
        ASSERT_EQ(sim_->Control(d), "ok");
    }
    Ask(1, {{409, {}, "409"}});
    // The self test shows as 32 in the status word and reports its result through code 41. By the
    // time the result has arrived the word is back to 0.
    EXPECT_TRUE(alerts.WaitFor("210~32"));
    EXPECT_TRUE(alerts.WaitFor("41~313"));
    EXPECT_EQ(Get(210), "0");

    // The value picks the action: 410 sets bit 8 of the status word and 411 clears it again.
    Ask(1, {{408, {}, "410"}});
    EXPECT_TRUE(alerts.WaitFor("210~8"));
    Ask(1, {{408, {}, "411"}});
    EXPECT_EQ(Get(210), "0");

    Ask(1, {{220, {}, "388"}});
    EXPECT_EQ(Get(210), "2048");
    Ask(1, {{220, {}, "389"}});
    // The bit is already cleared here. The wait still succeeds, because the recorder keeps the
    // alert that was pushed when it was set.
    EXPECT_TRUE(alerts.WaitFor("210~2048"));

    Ask(1, {{405, {}, "405"}});
    // 16385 is 16384 plus 1, and 1 is also what the word shows after a power failure.
    EXPECT_TRUE(alerts.WaitFor("210~16385"));
    Ask(1, {{402, {}, "402"}});
    // The two waits take at most 20 seconds together, well short of the calibration's minute, so
    // it cannot have run out by itself. The bits 16384 and 1 are gone because of command 402.
    EXPECT_TRUE(alerts.WaitFor("210~128"));

    Ask(1, {{8409, {}, ""}});
    Ask(1, {{8401, {}, "8402"}});
    EXPECT_TRUE(alerts.WaitFor("8406~8402"));
    // One bit is tested instead of the whole word, since others, such as the 128 from before, may
    // be set beside it.
    EXPECT_NE(std::stoi(Get(210)) & 1024, 0);  // the alarm test may still be on
    // Commands act; they are not kept as values.
    EXPECT_EQ(Get(8401), "");
}

TEST_F(UpsSimTest, PowerFailureRunsTheBatteryDownAndReturns) {
    AlertRecorder alerts(*sim_);
    // The figure is large against the 1800 that code 9 reads at rest, so the battery runs low
    // quickly and the test need not wait through a long discharge.
    ASSERT_EQ(sim_->Control("discharge 1700"), "ok");
    ASSERT_EQ(sim_->Control("powerfail"), "ok");
    EXPECT_TRUE(alerts.WaitFor("210~1"));
    EXPECT_EQ(Get(14), "000.0");
    // The word is now 3: bit 1 from the power failure with bit 2 added for the low battery.
    EXPECT_TRUE(alerts.WaitFor("210~3"));  // low battery after one tick
    EXPECT_LT(std::stoi(Get(9)), 1800);
    EXPECT_NE(Get(5007).find("Mains failed\n"), std::string::npos);

    ASSERT_EQ(sim_->Control("powerreturn"), "ok");
    EXPECT_TRUE(alerts.WaitFor("210~0"));
    // The reading is back at 1800 as soon as power has returned; there is no slow recharge to wait
    // for.
    EXPECT_EQ(Get(9), "1800");
    EXPECT_EQ(Get(14), "230.4");
    EXPECT_NE(Get(5007).find("Mains returned\n"), std::string::npos);
}

// The last events (5007) are the three latest records of the event log, the newest first: the
// console shows the first two lines, so the event that just happened is always among them.
TEST_F(UpsSimTest, TheLastEventsComeNewestFirst) {
    // Splits the text at its line ends and keeps the event names. A last piece without a line end
    // would be left out.
    auto events = [this] {
        std::vector<std::string> texts;
        std::string text = Get(5007);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string line = text.substr(start, end - start);
            // The record number and the time stamp come first.
            texts.push_back(line.size() > 25 ? line.substr(25) : line);
        }
        return texts;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(events(), (Texts{"Self test passed", "Mains returned", "Mains failed"}))
        << "as the server starts";
    ASSERT_EQ(sim_->Control("powerfail"), "ok");
    EXPECT_EQ(events().front(), "Mains failed") << "on battery, the power failure shows first";
    for (const char* text : {"Door opened", "Door closed", "Fan stopped"}) {
        ASSERT_EQ(sim_->Control(std::string("event ") + text), "ok");
    }
    // Three newer events have pushed the power failure out, and the latest of them stands first.
    EXPECT_EQ(events(), (Texts{"Fan stopped", "Door closed", "Door opened"}));
}

TEST_F(UpsSimTest, ControlSetsPushesAndRefusesNonsense) {
    AlertRecorder alerts(*sim_);
    // Setting a value also pushes it to the sinks, unlike push, which names the alert directly.
    EXPECT_EQ(sim_->Control("set 207 301"), "ok");
    EXPECT_TRUE(alerts.WaitFor("207~301"));
    EXPECT_EQ(Get(207), "301");
    // Control text is escaped: the server receives a backslash and a t and stores a tab. The get
    // command escapes it again, so its answer stays on one line.
    EXPECT_EQ(sim_->Control("set 2026 Osprey\\t700"), "ok");
    EXPECT_EQ(Get(2026), "Osprey\t700");
    EXPECT_EQ(sim_->Control("get 2026"), "ok Osprey\\t700");
    EXPECT_EQ(sim_->Control("push 8406 1"), "ok");
    EXPECT_TRUE(alerts.WaitFor("8406~1"));
    // The message goes out as given, with its own prefix and id. The recorder drops the sub-value
    // 330~1 and keeps the item's value.
    EXPECT_EQ(sim_->Control("pushraw 036|1|meadow|8|9|0|0|14\\t330~1~230.0|"), "ok");
    EXPECT_TRUE(alerts.WaitFor("14~230.0"));
    EXPECT_EQ(sim_->Control("event Door opened"), "ok");
    EXPECT_NE(Get(5007).find("Door opened\n"), std::string::npos);
    // In turn: an unknown command, a code that is not a number, an unknown fault, a negative
    // duration and a missing argument.
    for (const char* bad :
         {"frobnicate", "set x 1", "fault nosuch", "duration selftest -1", "get"}) {
        EXPECT_EQ(sim_->Control(bad).rfind("error ", 0), 0u) << bad;
    }
    EXPECT_FALSE(sim_->StopRequested());
    EXPECT_EQ(sim_->Control("stop"), "ok");
    // The stop command leaves a request behind, so a wait of zero finds it at once.
    EXPECT_TRUE(sim_->WaitForStop(0));
}

class UpsSimLogTest : public UpsSimTest {
  protected:
    // The base set-up is not called: the data file has to be on disk before the server is started
    // with it.
    void SetUp() override {
        // A log of 45 records: record 0 is the header the viewer does not show.
        std::string data = "[attributes]\n207=302\n[event log]\n";
        for (int i = 0; i < 45; ++i) {
            char line[64];
            // Records are numbered from 0 with six digits, and the minute equals the number, so a
            // page can be checked by its text.
            std::snprintf(line, sizeof line, "%06d 12/16/26 10:%02d:00 Event %d\n", i, i, i);
            data += line;
        }
        data += "[data log]\n12/16/26,10:00:00,226.0,234.0,230.4,27.60,50.00,45.0,32.4,24.5,45.0\n";
        testing::WriteFile("sim.dat", data);
        Begin(SimOptions{"localhost", "SIM", testing::TestRoot() + "/sim.dat", {}, false});
    }
};

TEST_F(UpsSimLogTest, PagesTheEventLogFiveRecordsAtATime) {
    std::string first = Get(5005, "0");
    EXPECT_EQ(first.rfind("000000 12/16/26 10:00:00 Event 0\n", 0), 0u);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 5);
    // Records 40 to 44 are the last full page.
    std::string last = Get(5005, "40");
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 5);
    EXPECT_NE(last.find("Event 44\n"), std::string::npos);
    // A page that starts near the end is cut short: from 43 just two records are left.
    EXPECT_EQ(Get(5005, "43"),
              "000043 12/16/26 10:43:00 Event 43\n000044 12/16/26 10:44:00 Event 44\n");
    EXPECT_EQ(Get(5005, "45"), "0");  // one character: the log ends
    // An argument that is not a number gets the same answer as one past the end.
    EXPECT_EQ(Get(5005, "nonsense"), "0");

    EXPECT_EQ(Get(4005, "0"),
              "12/16/26,10:00:00,226.0,234.0,230.4,27.60,50.00,45.0,32.4,24.5,45.0\n");
    // The file holds one data record, number 0, so the record added below becomes number 1.
    EXPECT_EQ(Get(4005, "1"), "0");
    // The data record the server adds has the viewer's eleven fields.
    sim_->Control("datalog");
    std::string added = Get(4005, "1");
    EXPECT_EQ(std::count(added.begin(), added.end(), ','), 10) << added;

    // One write erases both logs: 5313 the event log and 4301 the data log.
    Ask(1, {{5313, {}, ""}, {4301, {}, ""}});
    EXPECT_EQ(Get(5005, "1"), "0");
    EXPECT_NE(Get(5005, "0"), "0");  // the header stays
    EXPECT_EQ(Get(4005, "0"), "0");
}

TEST(UpsSimData, ReportsTheLineOfABadDataFile) {
    for (const char* bad :
         {"[attributes]\nabc=1\n", "210=0\n", "[attributes\n", "[nonsense]\n", "[event x]\n"}) {
        testing::WriteFile("bad.dat", bad);
        UpsSim sim(SimOptions{"localhost", "SIM", testing::TestRoot() + "/bad.dat", {}, false});
        std::string error;
        EXPECT_EQ(sim.Start(&error), 7) << bad;
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
    UpsSim missing(SimOptions{"localhost", "SIM", testing::TestRoot() + "/none.dat", {}, false});
    // A file that cannot be found gives the same code, 7. The error pointer may be left out.
    EXPECT_EQ(missing.Start(), 7);
}

// Both logs in pages of five from the number asked for, "0" past the end, as long as a test
// needs them; erased by their commands; and a page request that fails half way through.
TEST_F(UpsSimTest, ServesLongLogsInPagesErasesThemAndFailsAPageOnRequest) {
    // The answer gives the new total, not the number added: the log had 5 records before. The data
    // log below had 7.
    ASSERT_EQ(sim_->Control("filllog event 5000"), "ok 5005");
    ASSERT_EQ(sim_->Control("filllog data 5000"), "ok 5007");
    EXPECT_EQ(sim_->Control("filllog other 5"), "error usage: filllog event|data COUNT");
    // The time is the record number taken as minutes, with whole days dropped: 5000 minutes are 83
    // hours 20, and 83 less three days of 24 leaves 11:20.
    EXPECT_EQ(Get(5005, "5000"),
              "005000 12/16/26 11:20:00 Filled event 5000\n005001 12/16/26 11:21:00 Filled event "
              "5001\n005002 12/16/26 11:22:00 Filled event 5002\n005003 12/16/26 11:23:00 "
              "Filled event 5003\n005004 12/16/26 11:24:00 Filled event 5004\n");
    // With 5005 records the last number is 5004, so 5005 is already past the end.
    EXPECT_EQ(Get(5005, "5005"), "0");
    EXPECT_EQ(Get(4005, "5006"),
              "12/16/26,11:26:00,226.0,234.0,230.6,27.60,50.00,035.0,036.0,24.5,45.0\n");

    // The fault hits the page that starts at 15, with status 34 when no other is named. The failed
    // reply repeats the requested number as its value, and the page from 10 is still served.
    ASSERT_EQ(sim_->Control("fault pagefail 15"), "ok");
    for (int32_t code : {5005, 4005}) {
        SCOPED_TRACE(code);
        WireMessage failed = Ask(8, {{code, {}, "15"}});
        EXPECT_EQ(failed.status, 34);
        ASSERT_EQ(failed.items.size(), 1u);
        EXPECT_EQ(failed.items[0].value, "15");
        WireMessage before = Ask(8, {{code, {}, "10"}});
        EXPECT_EQ(before.status, 0);
        EXPECT_NE(before.items[0].value.find('\n'), std::string::npos);
    }
    // A second number replaces the status of 34.
    ASSERT_EQ(sim_->Control("fault pagefail 20 46"), "ok");
    EXPECT_EQ(Ask(0, {{5005, {}, "20"}}).status, 46);
    ASSERT_EQ(sim_->Control("fault pagefail off"), "ok");
    EXPECT_EQ(Ask(8, {{5005, {}, "20"}}).status, 0);

    // A read that names the failed code fails whole; a write of it goes through.
    ASSERT_EQ(sim_->Control("fault readfail 10003 12"), "ok");
    EXPECT_EQ(Ask(0, {{10003, {}, ""}}).status, 12);
    // One failed code is enough: 210 alone is answered, but not in the same read as 10003.
    EXPECT_EQ(Ask(8, {{210, {}, "0"}, {10003, {}, "0"}}).status, 12);
    EXPECT_EQ(Ask(8, {{210, {}, "0"}}).status, 0);
    ASSERT_EQ(sim_->Control("fault readfail off"), "ok");
    EXPECT_EQ(Ask(0, {{10003, {}, ""}}).status, 0);
    // An omitted item is left out of a read's reply, the others answered.
    ASSERT_EQ(sim_->Control("fault omit 8023"), "ok");
    WireMessage omitted = Ask(8, {{8023, {}, "0"}, {210, {}, "0"}});
    // The status stays 0, so a client can notice the gap only by looking for the item.
    EXPECT_EQ(omitted.status, 0);
    ASSERT_EQ(omitted.items.size(), 1u);
    EXPECT_EQ(omitted.items[0].code, 210);
    ASSERT_EQ(sim_->Control("fault omit off"), "ok");
    EXPECT_EQ(Ask(8, {{8023, {}, "0"}, {210, {}, "0"}}).items.size(), 2u);

    // Erased: the event log keeps its title record, the data log keeps nothing.
    EXPECT_EQ(Ask(1, {{5313, {}, ""}}).status, 0);
    EXPECT_EQ(Ask(1, {{4301, {}, ""}}).status, 0);
    // Of the 5005 records the title record, number 0, is what remains.
    EXPECT_EQ(Get(5005, "0"), "000000 Event log of the simulated UPS server\n");
    EXPECT_EQ(Get(5005, "1"), "0");
    EXPECT_EQ(Get(4005, "0"), "0");
}

}  // namespace
}  // namespace kestrel::sim
