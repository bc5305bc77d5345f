/*
 * Pins the table of attribute codes behind WrenCodec: which codes have a record, which may be
 * polled, what a record stores, how it judges a reply and what it reports. Records come from a
 * codec's Entry or are built directly. Check takes a Transaction and may replace its reply, so the
 * tests look at both the result and the reply left behind. ReportOnce keeps its state per kind and
 * across objects, so the order in which records are asked and destroyed matters. Exact sets and a
 * snapshot cover the whole range of codes, so that an unintended change to one code shows.
 */
#include "comm/attribute_check_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/message.h"
#include "comm/wren_codec.h"
#include "tests/comm/snapshot.h"

namespace kestrel {
namespace {

// Collects the codes the codec accepts, by IsValid for the pollable ones and by IsKnown for those
// that have a record.
std::set<int32_t> Codes(const WrenCodec& codec, bool pollableOnly) {
    std::set<int32_t> codes;
    // Starts below zero and runs past the last slot, so a code wrongly accepted outside the table
    // lands in the set and breaks the comparison.
    for (int32_t code = -5; code < AttributeCheckTable::kSlots + 5; ++code) {
        if (pollableOnly ? codec.IsValid(code) : codec.IsKnown(code)) {
            codes.insert(code);
        }
    }
    return codes;
}

TEST(AttributeCheckTableTest, KnownAndPollable) {
    WrenCodec codec;
    struct Case {
        int32_t code;
        bool known;
        bool pollable;
    };
    // Code 207 lies inside the table but has no record, while -1, 10000 and 10001 lie outside it.
    // 401, 7001 and 5007 have records but must not be polled.
    for (const Case& c : {Case{207, false, false}, Case{401, true, false}, Case{7001, true, false},
                          Case{10001, false, false}, Case{-1, false, false},
                          Case{10000, false, false}, Case{210, true, true}, Case{2026, true, true},
                          Case{0, false, false}, Case{167, true, true}, Case{5007, true, false}}) {
        EXPECT_EQ(codec.IsKnown(c.code), c.known) << c.code;
        EXPECT_EQ(codec.IsValid(c.code), c.pollable) << c.code;
    }
}

// Any typo here changes every poll message, so the sets are pinned whole.
TEST(AttributeCheckTableTest, ExactCodeSets) {
    WrenCodec codec;
    const std::set<int32_t> pollable = {
        2,   6,   8,   9,   11,  12,  13,  14,  15,  16,  17,  18,   24,   25,   26,
        27,  30,  39,  41,  42,  43,  63,  101, 134, 155, 156, 161,  162,  163,  165,
        166, 167, 201, 202, 203, 205, 206, 209, 210, 211, 214, 1001, 1002, 1007, 2026};
    const std::set<int32_t> notPollable = {
        3,   4,   5,   10,  20,   21,   22,   23,   28,   29,   31,   32,   33,   34,   35,   82,
        83,  84,  85,  86,  87,   88,   89,   90,   132,  136,  220,  401,  402,  403,  404,  405,
        406, 407, 408, 409, 1028, 5007, 7001, 7003, 8008, 8009, 8010, 8011, 8012, 8013, 8014, 8016};
    std::set<int32_t> known = pollable;
    known.insert(notPollable.begin(), notPollable.end());
    // The two lists hold 45 and 48 codes, 93 together. A code typed twice, or put in both lists,
    // would vanish in a set and make one of these sizes too small.
    EXPECT_EQ(pollable.size(), 45u);
    EXPECT_EQ(known.size(), 93u);
    EXPECT_EQ(Codes(codec, true), pollable);
    EXPECT_EQ(Codes(codec, false), known);
    // Counts the records themselves, so one that no code in the probed range reaches would still
    // be noticed.
    EXPECT_EQ(codec.EntryCount(), 93);
}

TEST(AttributeCheckTableTest, RecordFields) {
    WrenCodec codec;
    struct Case {
        int32_t code;
        const char* command;
        int32_t timeValue;
        int32_t group;
        uint16_t state;
        int32_t replyLength;
    };
    // Codes 156, 161 and 167 have a single control character as their command (0x04, 0x09 and
    // 0x16). 7003 has an empty command and still has a record.
    for (const Case& c : {Case{404, "UUS", 75, 0, 0, 2}, Case{408, "D", 75, 7, 0, 2},
                          Case{201, "Q", 75, 0, 0x10, 2}, Case{206, "Q", 75, 0, 0x80, 2},
                          Case{24, "x", 375, 4, 0, 8}, Case{132, "+", 75, 10, 0, 0},
                          Case{7003, "", 375, 0, 0, 0}, Case{156, "\x04", 300, 0, 0, 2},
                          Case{161, "\t", 300, 0, 0, 2}, Case{167, "\x16", 300, 0, 0, 2}}) {
        const AttributeCheck* entry = codec.Entry(c.code);
        // Must stop the test, since the lines below read through the pointer.
        ASSERT_NE(entry, nullptr) << c.code;
        EXPECT_EQ(entry->Code(), c.code);
        EXPECT_EQ(entry->Command(), c.command) << c.code;
        EXPECT_EQ(entry->TimeValue(), c.timeValue) << c.code;
        EXPECT_EQ(entry->Group(), c.group) << c.code;
        EXPECT_EQ(entry->State(), c.state) << c.code;
        EXPECT_EQ(entry->ReplyLength(), c.replyLength) << c.code;
        EXPECT_EQ(entry->ClassId(), 68);
    }
}

TEST(AttributeCheckTableTest, EveryCodecHasItsOwnTable) {
    WrenCodec a;
    auto b = std::make_unique<WrenCodec>();
    // The same code gives different objects in two codecs, so a change to a record in one does not
    // reach the other.
    EXPECT_NE(a.Entry(210), b->Entry(210));
    // Destroying one codec must leave the records of the other usable.
    b.reset();
    EXPECT_TRUE(a.IsValid(210));
    // Looking records up with Entry and IsValid does not select one as current.
    EXPECT_EQ(a.Current(), nullptr);
}

TEST(AttributeCheckTest, CheckJudgesUpsAnswers) {
    WrenCodec codec;
    struct Case {
        int32_t code;
        const char* reply;  // null: no reply
        int32_t result;
        const char* after;  // the reply afterwards
    };
    // An accepted reply may be rewritten as a number. For code 8, "1F" is read as hexadecimal and
    // becomes 31; for code 9, "12:30" becomes 12 * 60 + 30 = 720 and ">>>>" becomes 9999, while
    // "<<<<" is refused. For code 11 both 12.34 and 123.4 fit, code 6 takes only 123.4 and code
    // 1001 only 12.34. A missing reply is not always an error: code 6 gives 33 and code 1007 gives
    // 68, but code 7001 gives 0.
    const Case cases[] = {
        {41, "OK", 0, "313"},
        {41, "BT", 0, "314"},
        {41, "NO", 0, "380"},
        {41, "NG", 0, "315"},
        {41, "", 11, ""},
        {41, "??", 0, "??"},
        {8, "1F", 0, "31"},
        {8, "zz", 33, "zz"},
        {9, "12:30", 0, "720"},
        {9, ">>>>", 0, "9999"},
        {9, "123", 33, "123"},
        {9, "<<<<", 33, "<<<<"},
        {11, "12.34", 0, "12.34"},
        {11, "123.4", 0, "123.4"},
        {11, "12345", 33, "12345"},
        {11, "1.2", 33, "1.2"},
        {6, "123.4", 0, "123.4"},
        {6, "12.4", 33, "12.4"},
        {6, nullptr, 33, nullptr},
        {4, "2QD", 0, "2QD"},
        {24, "anything", 0, "anything"},
        {7001, nullptr, 0, nullptr},
        {401, "SM", 0, "SM"},
        {401, "XX", 14, "XX"},
        {401, "", 11, ""},
        {402, "OK", 0, "OK"},
        {402, "NO", 15, "NO"},
        {403, "NA", 16, "NA"},
        {404, "NA", 17, "NA"},
        {405, "NA", 18, "NA"},
        {405, "", 11, ""},
        {405, "OK", 0, "OK"},
        {406, "NA", 11, "NA"},
        {407, "NA", 11, "NA"},
        {409, "NA", 19, "NA"},
        {409, "OK", 0, "OK"},
        {408, "OK", 0, "OK"},
        {408, "NO", 20, "NO"},
        {408, "NA", 21, "NA"},
        {408, "", 11, ""},
        {220, "BYP", 0, "BYP"},
        {220, "INV", 0, "INV"},
        {220, "XYZ", 35, "XYZ"},
        {3, "T", 0, "355"},
        {3, "B", 0, "717"},
        {3, "Q", 0, "Q"},
        {10, "", 11, ""},
        {10, "x", 26, "x"},
        {20, "", 11, ""},
        {132, "x", 0, "x"},
        {1001, "12.34", 0, "12.34"},
        {1001, "123.4", 33, "123.4"},
        {1001, "", 68, ""},
        {1002, "123.4", 0, "123.4"},
        {1007, "12", 0, "12"},
        {1007, "123", 33, "123"},
        {1007, nullptr, 68, nullptr},
        {1028, "4Ax", 0, "4Ax"},
        {1028, "5Ax", 33, "5Ax"},
        {1028, "4A", 33, "4A"},
    };
    for (const Case& c : cases) {
        // Each row gets a new transaction because Check may overwrite the reply it holds.
        Transaction transaction(Transaction::kId, 0);
        transaction.SetReply(c.reply);
        AttributeCheck* check = codec.Entry(c.code);
        ASSERT_NE(check, nullptr) << c.code;
        // In the rows with a result other than 0, the reply stays as it was received.
        EXPECT_EQ(check->Check(&transaction, 0), c.result) << c.code << " " << c.reply;
        if (c.after == nullptr) {
            EXPECT_EQ(transaction.Reply(), nullptr) << c.code;
        } else {
            EXPECT_STREQ(transaction.Reply(), c.after) << c.code << " " << c.reply;
        }
    }
}

TEST(AttributeCheckTest, ReportOnceOncePerKind) {
    // Held by pointer so that it can be destroyed in the middle of the test while the others live
    // on.
    auto status = std::make_unique<AttributeCheck>(210, "Q", true, 75, 0, 0x8, 2);
    AttributeCheck sameKind(201, "Q", true, 75, 0, 0x10, 2);
    AttributeCheck bypass(220, "^", false, 75, 0, 0, 2);
    AttributeCheck plain(41, "X", true, 75, 0, 0, 2);
    EXPECT_EQ(status->ReportOnce(), 53);
    // 53 was already given for this kind, so now both this record and the separate one for code
    // 201 answer 3. Code 220 is of another kind and still has its first report, 80, to give. Code
    // 41 has no kind to report and answers 0.
    EXPECT_EQ(status->ReportOnce(), 3);
    EXPECT_EQ(sameKind.ReportOnce(), 3);
    EXPECT_EQ(bypass.ReportOnce(), 80);
    EXPECT_EQ(plain.ReportOnce(), 0);
    status.reset();  // destroying a record of the kind arms its report again
    EXPECT_EQ(sameKind.ReportOnce(), 53);
    // Arming is per kind: destroying the record for code 210 does not bring back the report for
    // code 220.
    EXPECT_EQ(bypass.ReportOnce(), 3);

    struct Case {
        int32_t code;
        int32_t first;
    };
    for (const Case& c :
         {Case{155, 137}, Case{162, 138}, Case{166, 139}, Case{101, 82}, Case{214, 81}}) {
        // Destroyed at the end of each pass, which leaves its kind armed for later tests.
        AttributeCheck check(c.code, "", true, 0, 0, 0, 0);
        EXPECT_EQ(check.ReportOnce(), c.first) << c.code;
        EXPECT_EQ(check.ReportOnce(), 3) << c.code;
    }
}

// The kinds over every code: a record of a reporting kind gives the kind's code on its first
// ReportOnce (a fresh record each time: destroying one arms its kind again), any other 0.
TEST(AttributeCheckTest, ReportCodesOverEveryCode) {
    const std::map<int32_t, int32_t> reporting = {
        {210, 53},  {201, 53},  {202, 53},  {203, 53},  {205, 53},  {206, 53},
        {209, 53},  {155, 137}, {156, 137}, {161, 138}, {162, 138}, {163, 138},
        {165, 139}, {166, 139}, {167, 139}, {101, 82},  {214, 81},  {220, 80}};
    for (int32_t code = 0; code < AttributeCheckTable::kSlots; ++code) {
        // The made-up records differ in nothing but their code, so the code alone decides the
        // kind.
        AttributeCheck check(code, "x", true, 75, 0, 0, 2);
        auto found = reporting.find(code);
        EXPECT_EQ(check.ReportOnce(), found != reporting.end() ? found->second : 0) << code;
    }
}

// Check over every code 0 to 9999, each with its own record (when it has one) and with two
// made-up records, one with a command and one without, against answers that reach every kind's
// rules. The snapshot was written by the switch that the table replaced.
TEST(AttributeCheckTest, CheckMatchesItsSnapshotOverEveryCode) {
    // Index 0: no transaction at all; 1: no reply.
    const std::vector<const char*> replies = {
        nullptr,     nullptr,     "",      "SM",    "OK",    "NA",    "NO",      "BYP",
        "INV",       "BT",        "NG",    "XX",    "O",     "S",     "T",       "L",
        "H",         "R",         "B",     "Q",     "1F",    "zz",    "FF",      "FFFFFFFF",
        "100000000", "-1",        "12:30", "99:99", "-1:00", "ab:cd", ":1234",   "1:2:3",
        "12:3x",     ">>>>",      "<<<<",  "12.34", "123.4", "12345", "1.2",     "12.",
        "1.234",     "4Ax",       "5Ax",   "4A",    "4Axx",  "12",    "123",     "1234",
        "12345678",  "123456789", "X",     "SMX",   "ok",    " SM",   "anything"};
    WrenCodec codec;
    std::map<std::string, std::string> lines;
    // Runs one record against the whole list and joins the results into one snapshot line under
    // `key`.
    auto run = [&](const std::string& key, AttributeCheck& check) {
        std::vector<std::string> results;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            if (i == 0) {
                // The null entry at index 0 stands for calling Check without a transaction, and
                // the one at index 1 for a transaction without a reply.
                results.push_back(std::to_string(Code(check.Check(nullptr, 0))));
                continue;
            }
            Transaction transaction(Transaction::kId, 0);
            transaction.SetReply(replies[i]);
            std::string result = std::to_string(Code(check.Check(&transaction, 0)));
            const char* after = transaction.Reply();
            // Compares the text and not the pointers, and treats null as equal only to null.
            bool same = after == nullptr
                            ? replies[i] == nullptr
                            : replies[i] != nullptr && std::string(after) == replies[i];
            if (!same) {
                // A changed reply is written behind the result: code 8 with "1F" gives 0/31.
                result += after == nullptr ? std::string("/(null)") : "/" + std::string(after);
            }
            results.push_back(result);
        }
        std::string line = testing::RunLength(results);
        // Most codes accept every reply unchanged (and refuse a missing transaction): only the
        // others are kept.
        if (line != "11*1 0*" + std::to_string(replies.size() - 1)) {
            lines[key] = line;
        }
    };
    char key[32];
    for (int32_t code = 0; code < AttributeCheckTable::kSlots; ++code) {
        if (AttributeCheck* own = codec.Entry(code)) {
            // Padding to four digits makes the map's text order follow the order of the codes.
            std::snprintf(key, sizeof key, "%04d own", code);
            run(key, *own);
        }
        // Made for codes without a record too, so the rules of Check are tested apart from what
        // the codec's table holds. The second made-up record differs only in its empty command.
        AttributeCheck made(code, "x", true, 75, 0, 0, 3);
        std::snprintf(key, sizeof key, "%04d made", code);
        run(key, made);
        AttributeCheck bare(code, "", true, 75, 0, 0, 3);
        std::snprintf(key, sizeof key, "%04d bare", code);
        run(key, bare);
    }
    testing::CheckSnapshot(KESTREL_COMM_TEST_DATA "/attribute_check.snapshot", lines,
                           [&](std::size_t i) -> std::string {
                               // Names the input behind a result's position, so that a difference
                               // can be read without counting through the list.
                               if (i == 0) {
                                   return "no transaction";
                               }
                               // The bound is tested first, so an index past the list is never
                               // used to read from it.
                               if (i >= replies.size() || replies[i] == nullptr) {
                                   return "no reply";
                               }
                               return std::string("reply \"") + replies[i] + "\"";
                           });
}

}  // namespace
}  // namespace kestrel
