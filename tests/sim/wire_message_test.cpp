/*
 * Checks the encoding and decoding of wire messages against texts written by hand. Goldens() pairs
 * each message with its text, and two tests use the same table, one in each direction, so a
 * mistake shared by encoder and decoder still shows. A text is a length prefix and header fields
 * followed by items, each field closed by "|"; an item is a code, optional tab-led sub-values and
 * a value after "~". The other tests cover what the table leaves out: digit limits of the prefix,
 * other header forms, refused input and escaping.
 */
#include "sim/upssim/wire_message.h"

#include <gtest/gtest.h>

namespace kestrel::sim {
namespace {

// Sets only type, id and items. The remaining header fields keep WireMessage's defaults, which the
// golden texts expect to print as 1, meadow, 0 and 0.
WireMessage Make(int32_t type, int32_t id, std::vector<WireItem> items) {
    WireMessage message;
    message.type = type;
    message.id = id;
    message.items = std::move(items);
    return message;
}

// The texts the client and every transport exchange, written out by hand.
struct Golden {
    const char* what;
    WireMessage message;
    std::string text;
};

// The prefix counts the whole text, itself included. In "no items", 18 characters follow the three
// digits, hence 021. A changed golden text needs its prefix counted again.
std::vector<Golden> Goldens() {
    return {
        {"udp query", Make(8, 5, {{2010, {}, "MYPC"}}), "031|1|meadow|8|5|0|0|2010~MYPC|"},
        {"identification reply",
         Make(8, 5,
              {{2011,
                {{207, "302"}, {78, "Model 1400"}, {210, "0"}, {2036, "SIMSERVER1"}},
                "SIMSERVER1"}}),
         "081|1|meadow|8|5|0|0|2011\t207~302\t78~Model 1400\t210~0\t2036~SIMSERVER1~SIMSERVER1|"},
        {"get of 207 and 210", Make(0, 12, {{207, {}, ""}, {210, {}, ""}}),
         "032|1|meadow|0|12|0|0|207~|210~|"},
        {"its reply", Make(0, 12, {{207, {}, "302"}, {210, {}, "8"}}),
         "036|1|meadow|0|12|0|0|207~302|210~8|"},
        {"pipe alert registration",
         Make(0, 1, {{2006, {}, "MYPC"}, {2007, {}, "GetSetAlert"}, {2008, {}, "N/A"}}),
         "057|1|meadow|0|1|0|0|2006~MYPC|2007~GetSetAlert|2008~N/A|"},
        {"mailslot query", Make(8, 5, {{2010, {}, "\\\\MYPC\\mailslot\\00001234"}}),
         "051|1|meadow|8|5|0|0|2010~\\\\MYPC\\mailslot\\00001234|"},
        {"mailslot reply",
         Make(8, 7,
              {{2011,
                {{207, "302"}, {78, "Model 1400"}, {210, "0"}, {2036, "SERVER1"}},
                "\\\\SERVER1\\PIPE"}}),
         "082|1|meadow|8|7|0|0|2011\t207~302\t78~Model "
         "1400\t210~0\t2036~SERVER1~\\\\SERVER1\\PIPE|"},
        {"per-event read", Make(8, 3, {{21000, {{10002, ""}}, ""}}),
         "035|1|meadow|8|3|0|0|21000\t10002~~|"},
        {"event actions write",
         Make(
             9, 4,
             {{21000, {{10002, "LAP"}, {10013, "Mains failed"}}, ""}, {22001, {{10002, "L"}}, ""}}),
         "072|1|meadow|9|4|0|0|21000\t10002~LAP\t10013~Mains failed~|22001\t10002~L~|"},
        {"set of 220", Make(1, 9, {{220, {}, "388"}}), "029|1|meadow|1|9|0|0|220~388|"},
        {"no items", Make(0, 0, {}), "021|1|meadow|0|0|0|0|"},
    };
}

TEST(WireMessage, EncodesTheGoldenTexts) {
    for (const Golden& golden : Goldens()) {
        EXPECT_EQ(EncodeWire(golden.message), golden.text) << golden.what;
    }
}

TEST(WireMessage, DecodesTheGoldenTextsBackToTheirMessages) {
    for (const Golden& golden : Goldens()) {
        // A new message for each text, so nothing decoded earlier can hide a field that was not
        // filled in.
        WireMessage decoded;
        ASSERT_TRUE(DecodeWire(golden.text, decoded)) << golden.what;
        EXPECT_EQ(decoded.type, golden.message.type) << golden.what;
        EXPECT_EQ(decoded.id, golden.message.id) << golden.what;
        // ASSERT, because the loop below indexes both lists by the decoded size.
        ASSERT_EQ(decoded.items.size(), golden.message.items.size()) << golden.what;
        for (std::size_t i = 0; i < decoded.items.size(); ++i) {
            const WireItem& got = decoded.items[i];
            const WireItem& want = golden.message.items[i];
            EXPECT_EQ(got.code, want.code) << golden.what;
            EXPECT_EQ(got.value, want.value) << golden.what;
            ASSERT_EQ(got.subs.size(), want.subs.size()) << golden.what;
            for (std::size_t s = 0; s < got.subs.size(); ++s) {
                EXPECT_EQ(got.subs[s].code, want.subs[s].code) << golden.what;
                EXPECT_EQ(got.subs[s].text, want.subs[s].text) << golden.what;
            }
        }
        // Encoding again also covers header fields not compared above, such as the community.
        EXPECT_EQ(EncodeWire(decoded), golden.text) << golden.what;
    }
}

// The prefix counts its own digits, so a longer prefix raises the number it states. Body 996 gives
// 996 + 3 = 999, but 997 + 3 = 1000 needs a fourth digit, which makes it 1001. The total 1000
// therefore never occurs, nor does 10000. Short totals are padded to three digits.
TEST(WireMessage, LengthPrefixGrowsADigitOnlyWhenItMust) {
    struct Case {
        std::size_t body;
        const char* prefix;
    };
    for (Case c : {Case{0, "003"}, Case{95, "098"}, Case{96, "099"}, Case{97, "100"},
                   Case{996, "999"}, Case{997, "1001"}, Case{9995, "9999"}, Case{9996, "10001"}}) {
        std::string prefix = LengthPrefix(c.body);
        EXPECT_EQ(prefix, c.prefix) << c.body;
        // stoul reads base 10 by default, so the leading zero of "098" does not make it octal.
        EXPECT_EQ(std::stoul(prefix), c.body + prefix.size()) << c.body;
    }
}

TEST(WireMessage, ReadsServerNameHeadersAndSubValuesWithoutAValue) {
    WireMessage decoded;
    // In this header form the word ServerName stands where the id usually is, the id 77 comes
    // next, and the items follow at once.
    ASSERT_TRUE(DecodeWire("036|1|meadow|3|ServerName|77|2001~X|", decoded));
    EXPECT_EQ(decoded.type, 3);
    EXPECT_EQ(decoded.id, 77);
    ASSERT_EQ(decoded.items.size(), 1u);
    EXPECT_EQ(decoded.items[0].value, "X");

    // With a single "~" the text belongs to the sub-value. The message is reused on purpose: one
    // item afterwards shows that decoding replaces the earlier items and does not add to them.
    ASSERT_TRUE(DecodeWire("030|1|c|8|1|0|0|6101\t6001~bob|", decoded));
    ASSERT_EQ(decoded.items.size(), 1u);
    ASSERT_EQ(decoded.items[0].subs.size(), 1u);
    EXPECT_EQ(decoded.items[0].subs[0].text, "bob");
    EXPECT_EQ(decoded.community, "c");
}

TEST(WireMessage, RefusesUnreadableHeadersAndSkipsUnreadableItems) {
    WireMessage decoded;
    // Among these are a length that is no number, an empty community, a type that is no number, a
    // header one field short and a name other than ServerName.
    for (const char* bad :
         {"", "no bar at all", "abc|1|meadow|0|1|0|0|", "020|1|meadow|", "020|1||0|1|0|0|",
          "020|1|meadow|x|1|0|0|", "020|1|meadow|0|1|0|", "020|1|meadow|3|Other|1|"}) {
        EXPECT_FALSE(DecodeWire(bad, decoded)) << bad;
    }
    // The item abc and the one whose sub-value code is x are dropped whole, leaving 207 and 210.
    // The text has 43 characters although its prefix says 040, and it is still read.
    ASSERT_TRUE(DecodeWire("040|1|meadow|0|1|0|0|abc~1|207~|12\tx~~|210~", decoded));
    ASSERT_EQ(decoded.items.size(), 2u);
    EXPECT_EQ(decoded.items[0].code, 207);
    EXPECT_EQ(decoded.items[1].code, 210);  // a last field without its "|" still counts
}

TEST(WireMessage, EscapedTextsComeBackUnchanged) {
    // The backslash is in the sample because unescaping would misread "\d" if escaping left it as
    // it was.
    std::string text = "a\tb\nc\\d\r\x01|~";
    // Only control characters must vanish from the escaped text; "|" and "~" merely have to
    // survive the round trip.
    EXPECT_EQ(EscapeText(text).find_first_of("\t\n\r\x01"), std::string::npos);
    EXPECT_EQ(UnescapeText(EscapeText(text)), text);
}

}  // namespace
}  // namespace kestrel::sim
