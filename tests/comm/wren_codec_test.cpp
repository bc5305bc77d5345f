/*
 * Checks the codec that turns a Message into one line of text and such a line back into a Message,
 * mostly through tables of exact texts. A full line holds length, version, community, type, id,
 * status and group, then the items, each closed by "|"; some types have a shorter header. Encode
 * leaves its text in the message's first transaction, DecodeReply fills a request that already
 * exists, and DecodeNew builds a message from a pushed text. Refused texts are reported once per
 * run, so the order of good and bad texts matters in these tests.
 */
#include "comm/wren_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/status.h"
#include "tests/comm/codec_fixture.h"

namespace kestrel {
namespace {

using testing::CodecTest;
using namespace std::string_literals;

// Forty characters, nine more than the 31 of a community that Encode sends.
const std::string kLong40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

// The expected texts are complete, prefix included, so they fix the format itself and not just its
// agreement with the decoder. An absent value is sent as an empty one: 207 without a value becomes
// "207~|".
TEST_F(CodecTest, GoldenTexts) {
    struct Case {
        const char* what;
        std::unique_ptr<Message> message;
        std::string text;
    };
    // An item with sub-values is its code, then a tab, sub-code, "~" and text for each of them,
    // then "~" and the item's own value. So 6101 with an empty 6002 at its end shows two "~" in a
    // row: the first closes the sub-code, the second introduces the absent value of 6101.
    Case cases[] = {
        {"get 207 and 210", Make(0, 12, {{0, 207, nullptr}, {0, 210, nullptr}}),
         "032|1|meadow|0|12|0|0|207~|210~|"},
        {"own community", Make(0, 12, {{0, 207, nullptr}, {0, 210, nullptr}}, "north"),
         "031|1|north|0|12|0|0|207~|210~|"},
        {"set 220", Make(1, 5, {{1, 220, "388"}}), "029|1|meadow|1|5|0|0|220~388|"},
        {"empty get", Make(0, 0, {}), "021|1|meadow|0|0|0|0|"},
        {"group read of a user", Make(8, 7, {{0, 6101, nullptr, {{6001, "BOB"}, {6002, ""}}}}),
         "042|1|meadow|8|7|0|0|6101\t6001~BOB\t6002~~|"},
        {"sub-value without text",
         Make(8, 7, {{0, 6101, nullptr, {{6001, "BOB"}, {6002, nullptr}}}}),
         "042|1|meadow|8|7|0|0|6101\t6001~BOB\t6002~~|"},
        {"server-name form", Make(3, 9, {}), "028|1|meadow|3|ServerName|9|"},
        {"discovery query", Make(8, 2, {{8, 2010, "CLIENTPC"}}),
         "035|1|meadow|8|2|0|0|2010~CLIENTPC|"},
        {"group write",
         Make(9, 4, {{1, 20003, nullptr, {{10001, "Yes"}}}, {1, 6101, "x", {{6001, "ANN"}}}}),
         "054|1|meadow|9|4|0|0|20003\t10001~Yes~|6101\t6001~ANN~x|"},
        {"negative numbers", Make(0, -3, {{0, -7, nullptr}}), "026|1|meadow|0|-3|0|0|-7~|"},
        {"short header type", Make(5, 8, {{5, 41, nullptr}}), "019|1|meadow|5|41~|"},
        {"community cut to 31", Make(0, 0, {}, kLong40.c_str()),
         "046|1|" + kLong40.substr(0, 31) + "|0|0|0|0|"},
    };
    for (Case& c : cases) {
        std::string text = Encoded(*c.message);
        EXPECT_EQ(text, c.text) << c.what;
        // The prefix counts the whole text, its own digits included. For the empty Get, 3 digits
        // and the 18 characters of "|1|meadow|0|0|0|0|" make 21.
        EXPECT_EQ(std::stoul(text.substr(0, text.find('|'))), text.size()) << c.what;
    }
    // Header numbers other than the id come from the message too.
    auto message = Make(0, 1, {});
    message->SetStatus(-2);
    message->SetGroup(-1);
    EXPECT_EQ(Encoded(*message), "023|1|meadow|0|1|-2|-1|");
}

// The prefix has at least three digits and counts itself, so one more digit also raises the
// number. A body of 996 with 3 digits makes 999, but 997 would make 1000, which needs 4 digits and
// so becomes 1001; a prefix of 1000 cannot occur.
TEST_F(CodecTest, LengthPrefix) {
    struct Case {
        std::size_t body;
        const char* prefix;
    };
    for (const Case& c : {Case{7, "010"}, Case{95, "098"}, Case{96, "099"}, Case{97, "100"},
                          Case{98, "101"}, Case{99, "102"}, Case{996, "999"}, Case{997, "1001"},
                          Case{9995, "9999"}, Case{9996, "10001"}}) {
        // The function puts digits in front of the body and adds nothing else, so in a real
        // message the body has to bring the "|" that ends the prefix.
        std::string text = WrenCodec::WithLengthPrefix(std::string(c.body, 'x'));
        EXPECT_EQ(text.substr(0, text.size() - c.body), c.prefix) << c.body;
        EXPECT_EQ(std::stoul(c.prefix), text.size()) << c.body;
    }
    // The same through whole messages: a Set of 220 has a body of 23 bytes plus the value.
    for (std::size_t body : {95u, 96u, 97u, 996u, 997u, 9995u, 9996u, 99994u, 99995u}) {
        // The 23 bytes are "|1|meadow|1|5|0|0|220~" and the closing "|", so a body of 95 takes a
        // value of 72 sevens. The last two lengths cover the step to six digits: 99994 gives 99999
        // and 99995 gives 100001.
        auto message = Make(1, 5, {{1, 220, std::string(body - 23, '7').c_str()}});
        std::string text = Encoded(*message);
        EXPECT_EQ(std::stoul(text.substr(0, text.find('|'))), text.size()) << body;
        EXPECT_EQ(text.size() - text.find('|'), body);
    }
}

// Encode returns only a status; the text becomes the request of the first transaction, which is
// added if the message has none. A second Encode reuses that transaction and replaces the text, so
// a caller that still needs the earlier one has to copy it first.
TEST_F(CodecTest, EncodeStoresTheRequestInTheFirstTransaction) {
    auto message = Make(0, 12, {{0, 210, nullptr}});
    ASSERT_EQ(codec_.Encode(message.get()), 0);
    Transaction* transaction = message->FirstTransaction();
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(transaction->Id(), 999);
    EXPECT_EQ(transaction->Type(), 0);
    EXPECT_STREQ(transaction->Request(), "027|1|meadow|0|12|0|0|210~|");
    // The value changes between the two calls, so a text kept from the first would be noticed: the
    // added "8" takes the length from 027 to 028.
    message->FirstItem()->SetValue("8");
    ASSERT_EQ(codec_.Encode(message.get()), 0);
    EXPECT_EQ(message->FirstTransaction(), transaction);
    EXPECT_STREQ(transaction->Request(), "028|1|meadow|0|12|0|0|210~8|");
    EXPECT_TRUE(log_.Take().empty());
}

// One unknown code refuses the whole message. After a refusal an earlier request is still in
// place, and a message that had no transaction has not gained one.
TEST_F(CodecTest, CheckedEncodeRefusesUnknownCodes) {
    // The known 210 comes first, so a check that looked at the first item alone would let this
    // message through.
    auto message = Make(0, 3, {{0, 210, nullptr}, {0, 207, nullptr}});
    message->AddTransaction(std::make_unique<Transaction>(Transaction::kId, 0));
    message->FirstTransaction()->SetRequest("old");
    EXPECT_EQ(codec_.CheckedEncode(message.get()), status::kUnknownCode);  // 207 has no record
    EXPECT_STREQ(message->FirstTransaction()->Request(), "old");

    auto fresh = Make(0, 3, {{0, 10001, nullptr}});
    EXPECT_EQ(codec_.CheckedEncode(fresh.get()), status::kUnknownCode);
    EXPECT_EQ(fresh->FirstTransaction(), nullptr);

    auto known = Make(0, 3, {{0, 210, nullptr}, {0, 41, nullptr}});
    EXPECT_EQ(codec_.CheckedEncode(known.get()), 0);
    EXPECT_STREQ(known->FirstTransaction()->Request(), "030|1|meadow|0|3|0|0|210~|41~|");
    // Plain Encode sends unknown codes.
    EXPECT_EQ(codec_.Encode(message.get()), 0);
}

// A separator inside a text would be read back as structure. Sent as it is, the value in the first
// row would end item 6101 at x and give the reader a further item 8401 with the value 8402.
TEST_F(CodecTest, EncodeRefusesSeparatorsInTexts) {
    struct Case {
        std::string value;
        std::string subText;
        std::string community;
        bool refused;
    };
    // A "~" is allowed in the community, since it does not divide header fields, while in values
    // and sub-values it starts a new part. The row with a NUL needs the s suffix, without which
    // the std::string would end after the a.
    const Case cases[] = {
        {"x|8401~8402", "", "", true},
        {"a~b", "", "", true},
        {"a\tb", "", "", true},
        {"a\rb", "", "", true},
        {"a\nb", "", "", true},
        {"a\0b"s, "", "", true},
        {"ok", "a|b", "", true},
        {"ok", "a~b", "", true},
        {"ok", "a\tb", "", true},
        {"ok", "a\nb", "", true},
        {"ok", "", "sp|lit", true},
        {"ok", "", "line\nbreak", true},
        {"ok", "", "ti~lde", false},
        {"with blanks, commas; and = signs", "C:\\PATH\\FILE.CMD", "", false},
    };
    for (const Case& c : cases) {
        auto message = std::make_unique<Message>(9);
        auto item = std::make_unique<MessageItem>(1, 6101, c.value);
        // Added even when the text is empty, so the rows about values go through the sub-value
        // form as well.
        item->AddSubValue(6001, c.subText.c_str());
        ASSERT_EQ(message->AddItem(std::move(item)), 0);
        // An empty entry leaves the message without a community of its own; it does not mean that
        // an empty one is sent.
        if (!c.community.empty()) {
            message->SetCommunity(c.community.c_str());
        }
        message->AddTransaction(std::make_unique<Transaction>(Transaction::kId, 9));
        // With a known request in place, a refusal that had already written something would be
        // noticed.
        message->FirstTransaction()->SetRequest("before");
        Status result = codec_.Encode(message.get());
        if (c.refused) {
            EXPECT_EQ(result, status::kSeparatorInValue) << c.value << " / " << c.subText;
            EXPECT_STREQ(message->FirstTransaction()->Request(), "before");
        } else {
            EXPECT_EQ(result, 0) << c.value << " / " << c.subText;
            EXPECT_STRNE(message->FirstTransaction()->Request(), "before");
        }
    }
}

// DecodeReply finds items by code and works on a message that already exists, so whatever a reply
// does not name survives. The second reply lands on the message that the first one filled and
// shows which parts are replaced and which stay.
TEST_F(CodecTest, DecodeReplyFillsTheRequest) {
    auto message = Make(0, 12, {{0, 207, nullptr}, {0, 210, nullptr}});
    ASSERT_EQ(Reply(*message, "036|1|meadow|0|12|0|0|207~302|210~8|"), 0);
    EXPECT_EQ(ValueOf(message->FindItem(207)), "302");
    EXPECT_EQ(ValueOf(message->FindItem(210)), "8");
    EXPECT_EQ(message->Id(), 12);
    EXPECT_EQ(message->StatusWord(), 0);
    EXPECT_STREQ(message->Community(), "meadow");
    EXPECT_TRUE(log_.Take().empty());

    // The header replaces id, status, group and community; item statuses stay.
    message->FirstItem()->SetStatus(13);
    ASSERT_EQ(Reply(*message, "035|1|north|0|77|46|3|207~381|"), 0);
    EXPECT_EQ(message->Id(), 77);
    EXPECT_EQ(message->StatusWord(), 46);
    EXPECT_EQ(message->Group(), 3);
    EXPECT_STREQ(message->Community(), "north");
    EXPECT_EQ(ValueOf(message->FindItem(207)), "381");
    EXPECT_EQ(ValueOf(message->FindItem(210)), "8");  // not named: kept
    EXPECT_EQ(message->FindItem(207)->StatusWord(), 13);
}

// A reader must tell an item the reply left out (it still holds the request's own "0") from
// one the server answered with that text.
TEST_F(CodecTest, DecodeReplyTellsWhichItemsTheReplyNamed) {
    // Both items start with "0" and the reply sends "0" for one of them, so the values are the
    // same either way and only Answered can tell the two apart.
    auto message = Make(0, 12, {{0, 207, "0"}, {0, 210, "0"}});
    EXPECT_TRUE(message->Answered(210)) << "a message not sent yet holds what it holds";
    ASSERT_EQ(Reply(*message, "020|1|meadow|0|12|0|0|207~0|"), 0);
    EXPECT_TRUE(message->Answered(207));
    EXPECT_FALSE(message->Answered(210));
    EXPECT_EQ(ValueOf(message->FindItem(210)), "0");  // kept, as any item the reply leaves out
    EXPECT_EQ(message->FindItem(210)->StatusWord(), 0);
    // The next reply decides afresh.
    ASSERT_EQ(Reply(*message, "024|1|meadow|0|12|0|0|210~8|"), 0);
    EXPECT_FALSE(message->Answered(207));
    EXPECT_TRUE(message->Answered(210));
}

// Each row puts different items behind one fixed header. A field that cannot be used costs only
// itself, and the fields after it are still read, unlike in DecodeNew. No field adds an item, so
// the count stays 3 throughout.
TEST_F(CodecTest, DecodeReplyItemTable) {
    struct Case {
        const char* what;
        std::string items;
        int32_t code;       // the item looked at afterwards
        const char* value;  // its value ("(absent)" when it has none)
        // An item of type 0 that gains a sub-value becomes type 8. Without one it stays 0, as in
        // the row where two tabs follow each other.
        int32_t type;       // its type afterwards
        std::vector<std::pair<int32_t, const char*>> subValues;
    };
    const Case cases[] = {
        {"plain value", "210~8|", 210, "8", 0, {}},
        {"empty value", "210~|", 210, "", 0, {}},
        {"sub-values make a group item",
         "2011\t207~302\t78~Osprey 700~ok|",
         2011,
         "ok",
         8,
         {{207, "302"}, {78, "Osprey 700"}}},
        {"discovery record",
         "2011\t207~302\t78~Osprey 700\t210~0\t2036~SRV1~SRV1|",
         2011,
         "SRV1",
         8,
         {{207, "302"}, {78, "Osprey 700"}, {210, "0"}, {2036, "SRV1"}}},
        {"unknown code skipped", "999~x|210~8|", 999, "(no item)", -1, {}},
        {"missing code kept", "207~302|", 210, "(absent)", 0, {}},
        {"garbage field skipped", "garbage|210~8|", 210, "8", 0, {}},
        {"non-numeric code skipped", "abc~1|210~8|", 210, "8", 0, {}},
        {"same code twice: the first item, last text wins", "210~1|210~2|", 210, "2", 0, {}},
        {"tilde in value splits it", "210~a~b|", 210, "b", 0, {}},
        {"tab after tab has no sub-value code", "2011\t\tx~ok|", 2011, "ok", 0, {}},
        {"sub-value text is not reused", "2011\t207~a\tb\tc~ok|", 2011, "ok", 8, {{207, "a"}}},
    };
    for (const Case& c : cases) {
        auto message = Make(0, 1, {{0, 210, nullptr}, {0, 2011, nullptr}, {0, 207, nullptr}});
        ASSERT_EQ(Reply(*message, "021|1|meadow|0|1|0|0|" + c.items), 0) << c.what;
        MessageItem* item = message->FindItem(c.code);
        EXPECT_EQ(ValueOf(item), c.value) << c.what;
        EXPECT_EQ(message->ItemCount(), 3) << c.what;
        // The type -1 in the row without an item is only a filler and is not compared.
        if (item == nullptr) {
            continue;
        }
        EXPECT_EQ(item->Type(), c.type) << c.what;
        // Has to stop the test on a mismatch, because the loop below steps through the sub-values
        // without checking for null.
        ASSERT_EQ(item->SubValues().Count(), static_cast<int32_t>(c.subValues.size())) << c.what;
        AttributeValue* sub = item->FirstSubValue();
        for (const auto& [code, text] : c.subValues) {
            EXPECT_EQ(sub->Code(), code) << c.what;
            EXPECT_STREQ(sub->Text(), text) << c.what;
            sub = item->NextSubValue();
        }
    }
    EXPECT_TRUE(log_.Take().empty());
}

// Sub-values are matched by code, like items. Naming 6001 and 6002 again replaces their texts in
// place; 6003 is new, so it is added and turns the type from 1 into 9. The two older ones stay
// although the second reply does not name them.
TEST_F(CodecTest, DecodeReplySubValuesReplaceOrAdd) {
    auto message = Make(9, 4, {{1, 6101, nullptr, {{6001, "BOB"}, {6002, ""}}}});
    ASSERT_EQ(Reply(*message, "0|1|meadow|9|4|0|0|6101\t6001~BOB\t6002~bob@example.org~|"), 0);
    MessageItem* item = message->FirstItem();
    EXPECT_EQ(item->SubValues().Count(), 2);
    EXPECT_STREQ(item->FindSubValue(6002)->Text(), "bob@example.org");
    EXPECT_EQ(item->Type(), 1);  // replaced only: no new sub-value
    ASSERT_EQ(Reply(*message, "0|1|meadow|9|4|0|0|6101\t6003~x~|"), 0);
    EXPECT_EQ(item->SubValues().Count(), 3);
    EXPECT_EQ(item->Type(), 9);
}

// Replies are held to fewer rules than pushed texts, which DecodeNew refuses for any version but
// 1.
TEST_F(CodecTest, DecodeReplyAcceptsWhatThePeerMaySend) {
    auto message = Make(0, 12, {{0, 210, nullptr}});
    // The prefix, the version and the id are not compared with anything.
    EXPECT_EQ(Reply(*message, "999|2|meadow|0|13|0|0|210~8|"), 0);
    EXPECT_EQ(message->Id(), 13);
    EXPECT_EQ(Reply(*message, "5|1|meadow|0|14|0|0|210~9|"), 0);
    EXPECT_EQ(ValueOf(message->FirstItem()), "9");
    // Type 3 carries an id that is not stored.
    EXPECT_EQ(Reply(*message, "0|1|meadow|3|ServerName|99|210~10|"), 0);
    EXPECT_EQ(message->Id(), 14);
    EXPECT_EQ(ValueOf(message->FirstItem()), "10");
    // Bounded fields at their limits.
    EXPECT_EQ(
        Reply(*message, "0|1|" + std::string(511, 'c') + "|0|" + std::string(62, '0') + "1|0|0|"),
        0);
    // The longest number field still read has 63 characters, here 62 zeros and a 1. One more
    // character, there or in the community, makes the header bad, as the next test shows.
    EXPECT_EQ(message->Id(), 1);
    EXPECT_EQ(std::string(message->Community()).size(), 511u);
    // Whatever follows a NUL is not part of the text.
    EXPECT_EQ(Reply(*message, "0|1|meadow|0|15|0|0|210~11|\0210~12|"s), 0);
    EXPECT_EQ(ValueOf(message->FirstItem()), "11");
    EXPECT_TRUE(log_.Take().empty());
}

// The whole text has to pass before anything is stored, even if the fault is in its last byte. A
// number may have a minus sign and digits but no plus sign, must fit its type and may not be
// empty, and the length prefix may not be negative.
TEST_F(CodecTest, DecodeReplyBadHeadersChangeNothing) {
    const std::string cases[] = {
        "",
        "garbage",
        "abc|1|meadow|0|1|0|0|210~8|",
        "|1|meadow|0|1|0|0|210~8|",
        "-32|1|meadow|0|1|0|0|210~8|",
        "032",
        "032|1",
        "032|1||0|1|0|0|210~8|",
        "032|1|meadow",
        "032|1|meadow||1|0|0|210~8|",
        "032|1|meadow|x|1|0|0|210~8|",
        "032|1|meadow|0",
        "032|1|meadow|0||0|0|210~8|",
        "032|1|meadow|0|1x|0|0|210~8|",
        "032|1|meadow|0|1|0|",
        "032|1|meadow|0|1||0|210~8|",
        "032|1|meadow|0|1|0||210~8|",
        "032|1|meadow|0|+1|0|0|210~8|",
        "032|1|meadow|0|-|0|0|210~8|",
        "032|1|meadow|0|99999999999|0|0|210~8|",
        "032|1|meadow|3|ServerName|",
        "032|1|meadow|3||5|",
        std::string(64, '0') + "|1|meadow|0|1|0|0|210~8|",
        "032|1|meadow|0|" + std::string(63, '0') + "1|0|0|210~8|",
        "032|1|" + std::string(512, 'c') + "|0|1|0|0|210~8|",
        "032|1|meadow|" + std::string(64, '0') + "|1|0|0|210~8|",
        "\0"
        "032|1|meadow|0|1|0|0|210~8|"s,
        // A text that does not end with its field's "|" was cut: its last value may be a part.
        "032|1|meadow|0|1|0|0|210~8",
        "036|1|meadow|0|1|0|0|207~302|210~1",
        "036|1|meadow|0|1|0|0|207~302|210~1\0|"s,
        "021|1|meadow|0|1|0|0",
    };
    for (const std::string& text : cases) {
        auto message = Make(0, 12, {{0, 210, "old"}}, "mine");
        message->SetGroup(4);
        EXPECT_EQ(Reply(*message, text), status::kBadHeader) << text;
        EXPECT_STREQ(message->Community(), "mine") << text;
        EXPECT_EQ(message->Id(), 12) << text;
        EXPECT_EQ(message->StatusWord(), 0) << text;
        EXPECT_EQ(message->Group(), 4) << text;
        EXPECT_EQ(ValueOf(message->FirstItem()), "old") << text;
        // Exactly one report for each text, which holds only because the good reply further down
        // closes the run in every pass.
        EXPECT_EQ(log_.Take(), std::vector<std::string>{"Internal Error: Bad Message"}) << text;
        // A good reply ends the run of bad ones: the next bad one is told again.
        auto good = Make(0, 12, {{0, 210, ""}});
        // The good reply goes to another message, yet it ends the run: the codec keeps track of
        // runs, not the message.
        ASSERT_EQ(Reply(*good, "036|1|meadow|0|12|0|0|207~302|210~8|"), 0);
    }
    // Nothing to decode into, or nothing to decode: one run, told once.
    Transaction empty(Transaction::kId, 0);
    // The loop ended with a good reply, so of the three refusals that follow the first is reported
    // and the other two are silent. They cover no current message, a transaction that was given no
    // text, and no transaction.
    codec_.SetCurrent(nullptr);
    EXPECT_EQ(codec_.DecodeReply(&empty), status::kBadHeader);
    auto message = Make(0, 1, {});
    codec_.SetCurrent(message.get());
    EXPECT_EQ(codec_.DecodeReply(&empty), status::kBadHeader);
    EXPECT_EQ(codec_.DecodeReply(nullptr), status::kBadHeader);
    EXPECT_EQ(log_.Take().size(), 1u);
}

// A server that spoils every reply (a NUL in each) is told once per run of bad replies, not once
// per reply (45 lines in 4 s had filled the log); so are bad pushed texts.
TEST_F(CodecTest, ARunOfBadTextsIsToldOnce) {
    auto message = Make(0, 12, {{0, 210, "old"}});
    // The text has a NUL before its last "|", so it counts as cut after "210~1" and every pass is
    // refused.
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(Reply(*message, "036|1|meadow|0|12|0|0|207~302|210~1\0|"s), status::kBadHeader);
    }
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Internal Error: Bad Message"});
    ASSERT_EQ(Reply(*message, "036|1|meadow|0|12|0|0|207~302|210~8|"), 0);
    EXPECT_EQ(Reply(*message, "garbage"), status::kBadHeader);
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Internal Error: Bad Message"});

    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(codec_.DecodeNew("036|1|meadow|0|41|0|0|210~9\0|"s), nullptr);
    }
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Internal Error: Bad Transaction Group"});
    EXPECT_NE(codec_.DecodeNew("036|1|meadow|0|41|0|0|210~9|207~302|"), nullptr);
    // A refusal for the version belongs to the same kind of run as any other refused push. This
    // run is still open when "garbage" is pushed below, so that push is silent although its cause
    // is a different one.
    EXPECT_EQ(codec_.DecodeNew("036|2|meadow|0|41|0|0|210~9|207~302|"), nullptr);
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Bad WREN Version Number -- Is 2 Should Be 1"});
    // Replies and pushed texts keep runs of their own: a good one of either ends only its own.
    ASSERT_EQ(Reply(*message, "036|1|meadow|0|12|0|0|207~302|210~8|"), 0);
    EXPECT_EQ(codec_.DecodeNew("garbage"), nullptr);
    // The good reply above closed the run of bad replies, so this refusal is reported while the
    // refused push just before it is not.
    EXPECT_EQ(Reply(*message, "garbage"), status::kBadHeader);
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Internal Error: Bad Message"});
}

// There is no request to fill here, so DecodeNew makes everything itself: the message, its items
// in the order of the text, and a first transaction that keeps the text as received.
TEST_F(CodecTest, DecodeNewPushedAlert) {
    const std::string text = "036|1|meadow|0|41|0|0|210~9|207~302|";
    std::unique_ptr<Message> message = codec_.DecodeNew(text);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Type(), 0);
    EXPECT_EQ(message->Id(), 41);
    EXPECT_STREQ(message->Community(), "meadow");
    ASSERT_NE(message->FirstTransaction(), nullptr);
    EXPECT_EQ(message->FirstTransaction()->Id(), 999);
    EXPECT_EQ(message->FirstTransaction()->Type(), 0);
    EXPECT_EQ(message->FirstTransaction()->RequestText(), text);
    MessageItem* item = message->FirstItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Code(), 210);
    EXPECT_EQ(item->Type(), 0);
    EXPECT_EQ(ValueOf(item), "9");
    // NextItem carries on from the last FirstItem or NextItem, so these calls have to follow the
    // order of the items in the text.
    item = message->NextItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Code(), 207);
    EXPECT_EQ(ValueOf(item), "302");
    EXPECT_EQ(message->NextItem(), nullptr);
    EXPECT_TRUE(log_.Take().empty());
}

// The four sub-values all belong to the single item 2011, whose own value comes last in the field.
// An item with sub-values takes the group type of its message and a plain one that type less 8, so
// in a type 9 message 210 becomes 1 and 6101 becomes 9.
TEST_F(CodecTest, DecodeNewDiscoveryReply) {
    std::unique_ptr<Message> message = codec_.DecodeNew(
        "069|1|meadow|8|3|0|0|2011\t207~302\t78~Osprey 700\t210~0\t2036~SRV1~SRV1|");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Type(), 8);
    EXPECT_EQ(message->Id(), 3);
    MessageItem* item = message->FirstItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Code(), 2011);
    EXPECT_EQ(item->Type(), 8);
    EXPECT_EQ(ValueOf(item), "SRV1");
    EXPECT_STREQ(item->FindSubValue(78)->Text(), "Osprey 700");
    EXPECT_STREQ(item->FindSubValue(2036)->Text(), "SRV1");
    EXPECT_EQ(item->SubValues().Count(), 4);
    // Plain items of a group message take the Get type.
    message = codec_.DecodeNew("0|1|meadow|8|3|0|0|210~8|");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->FirstItem()->Type(), 0);
    message = codec_.DecodeNew("0|1|meadow|9|3|0|0|210~8|6101\t6001~BOB~|");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->FirstItem()->Type(), 1);
    EXPECT_EQ(message->NextItem()->Type(), 9);
}

// DecodeNew stops at the first field it cannot read as an item and keeps the items before it. A
// message can therefore hold fewer items than its text without any report, which the empty log at
// the end confirms.
TEST_F(CodecTest, DecodeNewItemSection) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<int32_t, const char*>> items;
    };
    const Case cases[] = {
        // A sub-valued item cannot live in a Get message: it is dropped, the rest stays.
        {"sub-valued item in a Get push is lost",
         "0|1|meadow|0|41|0|0|2011\t207~302~x|210~9|",
         {{210, "9"}}},
        {"a field without an item ends the items",
         "0|1|meadow|0|41|0|0|210~9|garbage|207~302|",
         {{210, "9"}}},
        {"an empty field ends the items", "0|1|meadow|0|41|0|0|210~9||207~302|", {{210, "9"}}},
        {"a non-numeric code ends the items",
         "0|1|meadow|0|41|0|0|210~9|x~1|207~302|",
         {{210, "9"}}},
        {"no items", "0|1|meadow|0|41|0|0|", {}},
        {"second code in one field makes a second item",
         "0|1|meadow|0|41|0|0|207~a~210~b|",
         {{207, "(absent)"}, {210, "b"}}},
        {"text ends at a NUL", "0|1|meadow|0|41|0|0|210~9|\0207~302|"s, {{210, "9"}}},
        {"type 3 items", "0|1|meadow|3|ServerName|9|210~8|", {{210, "8"}}},
        {"types 4 to 7 have no id", "0|1|meadow|5|210~8|", {{210, "8"}}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Message> message = codec_.DecodeNew(c.text);
        // This check and the count after it have to stop the test, since the loop uses the message
        // and walks its items without checking for null.
        ASSERT_NE(message, nullptr) << c.what;
        ASSERT_EQ(message->ItemCount(), static_cast<int32_t>(c.items.size())) << c.what;
        MessageItem* item = message->FirstItem();
        for (const auto& [code, value] : c.items) {
            EXPECT_EQ(item->Code(), code) << c.what;
            EXPECT_EQ(ValueOf(item), value) << c.what;
            item = message->NextItem();
        }
    }
    EXPECT_TRUE(log_.Take().empty());
    // Type 3 and types 4 to 7 keep the message's own id.
    int32_t next = Message::PeekNextId();
    // The expected id has to be read directly before the decode, because another message made in
    // between could take it. The 9 in the text must not become the id.
    EXPECT_EQ(codec_.DecodeNew("028|1|meadow|3|ServerName|9|")->Id(), next);
}

// The version has a report of its own only when it can be read as a number and is not 1. An empty
// or overlong version is reported like any other bad header.
TEST_F(CodecTest, DecodeNewRefusals) {
    struct Case {
        std::string text;
        const char* report;
    };
    const Case cases[] = {
        {"036|2|meadow|0|41|0|0|210~9|", "Bad WREN Version Number -- Is 2 Should Be 1"},
        {"036|10|meadow|0|41|0|0|210~9|", "Bad WREN Version Number -- Is 10 Should Be 1"},
        {"", "Internal Error: Bad Transaction Group"},
        {"garbage", "Internal Error: Bad Transaction Group"},
        {"x|1|meadow|0|41|0|0|", "Internal Error: Bad Transaction Group"},
        {"036||meadow|0|41|0|0|", "Internal Error: Bad Transaction Group"},
        {"036|1||0|41|0|0|", "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|", "Internal Error: Bad Transaction Group"},
        {"036|" + std::string(64, '1') + "|meadow|0|41|0|0|",
         "Internal Error: Bad Transaction Group"},
        // A header without its id, status or group is refused whole.
        {"036|1|meadow|0|", "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|0|41|0|", "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|0|41|x|0|210~9|", "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|3|ServerName|", "Internal Error: Bad Transaction Group"},
        // Cut texts: the last field lacks its "|".
        {"036|1|meadow|0|41|0|0|210~9|207~30", "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|0|41|0|0|210~9\0|207~302|"s, "Internal Error: Bad Transaction Group"},
        {"036|1|meadow|0|41|0|0", "Internal Error: Bad Transaction Group"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codec_.DecodeNew(c.text), nullptr) << c.text;
        EXPECT_EQ(log_.Take(), std::vector<std::string>{c.report}) << c.text;
        // A good text ends the run of bad ones: the next bad one is told again.
        ASSERT_NE(codec_.DecodeNew("036|1|meadow|0|41|0|0|210~9|207~302|"), nullptr);
    }
}

// Random messages whose texts hold no separator come back whole.
TEST_F(CodecTest, RoundTrip) {
    // The seed is fixed, so every run makes the same messages and a failure can be repeated. One
    // more or one less draw changes everything drawn after it.
    std::mt19937 random(20261216);
    // Leaves out "|", "~", tab, line breaks and NUL, which Encode refuses in a value.
    const std::string alphabet = "abcXYZ019 .,:;=-_/\\@!#$%^&*()[]{}\"'<>?";
    // Gives 0 to 11 characters, or no text for about one call in five where that is allowed, so
    // absent and empty texts both occur.
    auto text = [&](bool mayBeAbsent) -> std::optional<std::string> {
        if (mayBeAbsent && random() % 5 == 0) {
            return std::nullopt;
        }
        std::string out(random() % 12, ' ');
        for (char& c : out) {
            c = alphabet[random() % alphabet.size()];
        }
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        // These types carry an id in the header that the decoder stores. Types 3 to 7 would fail
        // the comparison of ids below.
        const int32_t types[] = {0, 1, 8, 9};
        int32_t type = types[random() % 4];
        bool group = type >= 8;
        Message message(type);
        message.SetId(static_cast<int32_t>(random() % 100000) - 50000);
        message.SetGroup(static_cast<int32_t>(random() % 10));
        if (random() % 2 == 0) {
            // The added c keeps the community from being empty, which DecodeNew would refuse, and
            // at 12 characters or fewer it stays below the cut at 31. The pointer is valid only
            // until the end of this statement.
            message.SetCommunity(text(false)->append("c").c_str());
        }
        int32_t count = static_cast<int32_t>(random() % 25);
        for (int32_t i = 0; i < count; ++i) {
            std::optional<std::string> value = text(true);
            // Items of a group message are made with the plain type, 8 becoming 0 and 9 becoming
            // 1. Item codes run from -100 to 29899 and may repeat, which does not matter because
            // the items are compared by position.
            auto item = std::make_unique<MessageItem>(group ? type - 8 : type,
                                                      static_cast<int32_t>(random() % 30000) - 100,
                                                      value ? value->c_str() : nullptr);
            // Sub-values are kept to group messages; in a Get message the decoder would drop the
            // item and the counts below would differ.
            int32_t subs = group ? static_cast<int32_t>(random() % 4) : 0;
            for (int32_t s = 0; s < subs; ++s) {
                std::optional<std::string> sub = text(true);
                // Codes differ within an item: a repeated code replaces the earlier text.
                item->AddSubValue(s * 1000 + static_cast<int32_t>(random() % 1000),
                                  sub ? sub->c_str() : nullptr);
            }
            ASSERT_EQ(message.AddItem(std::move(item)), 0);
        }
        std::string encoded = Encoded(message);
        std::unique_ptr<Message> decoded = codec_.DecodeNew(encoded);
        ASSERT_NE(decoded, nullptr) << encoded;
        EXPECT_EQ(decoded->Type(), type);
        EXPECT_EQ(decoded->Id(), message.Id());
        EXPECT_STREQ(decoded->Community(),
                     message.Community() != nullptr ? message.Community() : "meadow");
        // The walk below follows the sent message and uses got unchecked, so a difference in count
        // has to end the test here.
        ASSERT_EQ(decoded->ItemCount(), message.ItemCount()) << encoded;
        MessageItem* got = decoded->FirstItem();
        for (MessageItem* sent = message.FirstItem(); sent != nullptr;
             sent = message.NextItem(), got = decoded->NextItem()) {
            EXPECT_EQ(got->Code(), sent->Code()) << encoded;
            // An absent value travels as an empty one, so ValueText has to read the same for both.
            EXPECT_EQ(got->ValueText(), sent->ValueText()) << encoded;
            ASSERT_EQ(got->SubValues().Count(), sent->SubValues().Count()) << encoded;
            AttributeValue* gotSub = got->FirstSubValue();
            // The place among the sub-values belongs to the item, so this inner walk does not
            // disturb the outer one over the items.
            for (AttributeValue* sentSub = sent->FirstSubValue(); sentSub != nullptr;
                 sentSub = sent->NextSubValue(), gotSub = got->NextSubValue()) {
                EXPECT_EQ(gotSub->Code(), sentSub->Code()) << encoded;
                // A sub-value sent without a text comes back with an empty one, so null on the
                // sending side is compared as "".
                EXPECT_STREQ(gotSub->Text(), sentSub->Text() != nullptr ? sentSub->Text() : "")
                    << encoded;
            }
        }
    }
}

}  // namespace
}  // namespace kestrel
