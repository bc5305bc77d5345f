/*
 * Holds the attribute records of the UPS protocol and judges the answers the UPS gives to them.
 * FillTable turns constant rows into AttributeCheck objects, each kept in the slot numbered by its
 * code, and the look-ups find nothing until it has run. Check uses the same code to find an answer
 * rule, returns a status and may replace the reply in the transaction with the attribute's value.
 * ReportOnce works apart from that: its flags are process-wide and shared by the codes of one
 * kind, and destroying an entry clears the flag of its kind.
 */
#include "comm/attribute_check_table.h"

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "comm/message.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

// One record as FillTable hands it to the AttributeCheck constructor. The code picks the slot,
// pollable decides IsValid, and Check uses the command and the reply length; time value, group and
// state are just stored with the entry here.
struct CheckRow {
    int32_t code;
    const char* command;
    bool pollable;
    int32_t timeValue;
    int32_t group;
    uint16_t state;
    int32_t replyLength;
};

// Short names for the pollable column, which keep a record on one line. They have nothing to do
// with the quoted commands "Y" and "N" in the same rows.
constexpr bool Y = true;
constexpr bool N = false;

// The protocol's attribute records. A record without a UPS command has an empty command, state
// 0 and reply length 0 (any). 207 has no record, so it is never polled.
// clang-format off
constexpr CheckRow kRows[] = {
    {401, "Y", N, 75, 0, 0, 2},
    {402, "A", N, 75, 0, 0, 2},
    {403, "K", N, 75, 6, 0, 2},
    {404, "UUS", N, 75, 0, 0, 2},
    {405, "U", N, 75, 0, 0, 2},
    {409, "W", N, 75, 0, 0, 2},
    {406, "Z", N, 75, 6, 0, 2},
    {407, "@", N, 75, 0, 0, 2},
    {408, "D", N, 75, 7, 0, 2},
    {220, "^", N, 75, 0, 0, 2},
    {41, "X", Y, 75, 0, 0, 2},
    {134, ">", Y, 90, 0, 0, 3},
    {2, "<", Y, 90, 0, 0, 3},
    {3, "G", N, 60, 0, 0, 1},
    {136, "b", N, 90, 0, 0, 0},
    {4, "V", N, 90, 0, 0, 0},
    {5, "g", N, 90, 0, 0, 3},
    {6, "f", Y, 120, 0, 0, 5},
    {210, "Q", Y, 75, 0, 0x8, 2},
    {101, "~", Y, 75, 0, 0, 2},
    {214, "'", Y, 75, 0, 0, 2},
    {8, "7", Y, 75, 0, 0, 2},
    {9, "j", Y, 120, 0, 0, 5},
    {10, "y", N, 150, 0, 0, 8},
    {11, "B", Y, 120, 0, 0, 5},
    {12, "C", Y, 120, 0, 0, 5},
    {13, "F", Y, 120, 0, 0, 5},
    {14, "L", Y, 120, 0, 0, 5},
    {15, "M", Y, 120, 0, 0, 5},
    {16, "N", Y, 120, 0, 0, 5},
    {17, "O", Y, 120, 0, 0, 5},
    {18, "P", Y, 120, 0, 0, 5},
    {20, "-", N, 75, 5, 0, 0},
    {132, "+", N, 75, 10, 0, 0},
    {35, "E", N, 90, 5, 0, 3},
    {21, "c", N, 375, 4, 0, 8},
    {22, "n", N, 375, 4, 0, 0},
    {23, "m", N, 375, 4, 0, 8},
    {24, "x", Y, 375, 4, 0, 8},
    {25, "u", Y, 90, 5, 0, 3},
    {26, "l", Y, 90, 5, 0, 3},
    {27, "e", Y, 75, 5, 0, 2},
    {28, "o", N, 90, 5, 0, 3},
    {29, "s", N, 60, 5, 0, 1},
    {30, "q", Y, 75, 5, 0, 2},
    {31, "k", N, 60, 5, 0, 1},
    {32, "p", N, 90, 5, 0, 3},
    {33, "r", N, 90, 5, 0, 3},
    {34, "w", N, 75, 5, 0, 2},
    {7001, "", N, 375, 0, 0, 0},
    {7003, "", N, 375, 0, 0, 0},
    {211, "9", Y, 90, 0, 0, 0},
    {202, "Q", Y, 75, 0, 0x8, 2},
    {201, "Q", Y, 75, 0, 0x10, 2},
    {206, "Q", Y, 75, 0, 0x80, 2},
    {205, "Q", Y, 75, 0, 0x20, 2},
    {203, "Q", Y, 75, 0, 0x4, 2},
    {209, "Q", Y, 75, 0, 0x1, 2},
    {39, "", Y, 375, 0, 0, 0},
    {42, "", Y, 375, 0, 0, 0},
    {43, "", Y, 375, 0, 0, 0},
    {63, "", Y, 375, 0, 0, 0},
    {8012, "", N, 75, 0, 0, 0},
    {8011, "", N, 75, 0, 0, 0},
    {8016, "", N, 75, 0, 0, 0},
    {8010, "", N, 75, 0, 0, 0},
    {8008, "", N, 75, 0, 0, 0},
    {8009, "", N, 75, 0, 0, 0},
    {8013, "", N, 75, 0, 0, 0},
    {8014, "", N, 75, 0, 0, 0},
    {1001, "t", Y, 120, 0, 0, 5},
    {1002, "h", Y, 120, 0, 0, 5},
    {1028, "v", N, 90, 0, 0, 3},
    {1007, "i", Y, 75, 0, 0, 2},
    {5007, "", N, 375, 0, 0, 0},
    {82, "", N, 75, 0, 0, 0},
    {83, "", N, 75, 0, 0, 0},
    {84, "", N, 75, 0, 0, 0},
    {85, "", N, 75, 0, 0, 0},
    {86, "", N, 75, 0, 0, 0},
    {87, "", N, 75, 0, 0, 0},
    {88, "", N, 75, 0, 0, 0},
    {89, "", N, 75, 0, 0, 0},
    {90, "", N, 75, 0, 0, 0},
    {2026, "", Y, 75, 0, 0, 0},
    {156, "\x04", Y, 300, 0, 0, 2},
    {155, "\x04", Y, 300, 0, 0, 2},
    {161, "\t", Y, 300, 0, 0, 2},
    {162, "\t", Y, 300, 0, 0, 2},
    {163, "\t", Y, 300, 0, 0, 2},
    {165, "\x16", Y, 300, 0, 0, 2},
    {166, "\x16", Y, 300, 0, 0, 2},
    {167, "\x16", Y, 300, 0, 0, 2},
};
// clang-format on

// First-time reports, one flag per kind for the whole process (codecs live on several threads).
enum ReportKind {
    // Lies outside the index range of the arrays below, so a kind must be tested against it before
    // it is used as an index.
    kNoReport = -1,
    kStatus,
    kTemperature,
    kHumidity,
    kContact,
    kRegister,
    kLine,
    kBypass,
    // Must stay last: its value is the number of kinds and sizes the arrays below.
    kReportKinds
};

// Indexed by ReportKind, so the order must follow the enum: kStatus gives 53, kLine gives 81. A
// kind added without a code here would read as 0.
constexpr int32_t kReportCodes[kReportKinds] = {53, 137, 138, 139, 82, 81, 80};
constexpr int32_t kAlreadyReported = 3;
// Atomic because codecs on different threads may report the same kind at the same moment.
std::atomic<bool> g_reported[kReportKinds];

// The codes of each kind that reports.
constexpr struct {
    int32_t code;
    ReportKind kind;
} kReportKindOf[] = {
    {210, kStatus},   {201, kStatus},   {202, kStatus},      {203, kStatus},      {205, kStatus},
    {206, kStatus},   {209, kStatus},   {155, kTemperature}, {156, kTemperature}, {161, kHumidity},
    {162, kHumidity}, {163, kHumidity}, {165, kContact},     {166, kContact},     {167, kContact},
    {101, kRegister}, {214, kLine},     {220, kBypass},
};

ReportKind KindOf(int32_t code) {
    for (const auto& row : kReportKindOf) {
        if (row.code == code) {
            return row.kind;
        }
    }
    return kNoReport;
}

}  // namespace

AttributeCheck::AttributeCheck(int32_t code, const char* command, bool pollable, int32_t timeValue,
                               int32_t group, uint16_t state, int32_t replyLength)
    : command_(command != nullptr ? command : ""),
      timeValue_(timeValue),
      group_(group),
      code_(code),
      pollable_(pollable),
      state_(state),
      replyLength_(replyLength) {}

// Clears the flag of the whole kind, not just of this code: once the entry for 155 is destroyed,
// the next ReportOnce for 156 returns 137 again. Refilling or destroying a table therefore rearms
// the reports.
AttributeCheck::~AttributeCheck() {
    ReportKind kind = KindOf(code_);
    if (kind != kNoReport) {
        g_reported[kind].store(false);
    }
}

bool AttributeCheck::IsEqual(const BaseObject* other) const {
    // The class id is compared before the cast, which is valid only for another AttributeCheck.
    // Two entries with the same code are equal even when their other fields differ.
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const AttributeCheck*>(other)->code_ == code_;
}

// Returns the kind's report code the first time and kAlreadyReported after that. Codes of one kind
// share the flag: if 210 has returned 53, a following call for 201 returns 3. Codes without a kind
// return kOk and touch no flag.
int32_t AttributeCheck::ReportOnce() {
    ReportKind kind = KindOf(code_);
    if (kind == kNoReport) {
        return status::kOk;
    }
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together just one gets the report code.
    return g_reported[kind].exchange(true) ? kAlreadyReported : kReportCodes[kind];
}

namespace {

// How a rule judges the UPS's answer.
enum class Judge : uint8_t {
    kAnswers,       // one of the listed answers, else `otherwise`
    kLength,        // the record's reply length (0: any), and no answer at all is bad
    kLengthAndDot,  // the length, then "." as the third or fourth character
    kShape,         // the shape's length and characters ("?" any)
    kHexNumber,     // at most 8 hexadecimal digits, rewritten in decimal
    kMinutes,       // "mm:ss" rewritten as seconds (the minutes times 60), or ">>>>" as 9999
};

// A listed answer: the result, and the value text it becomes (null: the answer stays).
struct Answer {
    const char* text = nullptr;
    Status result = Status::kOk;
    const char* value = nullptr;
};

// Fields left out of a row fall back to kOk or null, so a kLength row needs no more than its code.
// A kShape row must supply a shape, because HasShape takes it as a string_view, which cannot be
// built from null.
struct CheckRule {
    int32_t code;
    Judge judge;
    Status onEmpty = Status::kOk;    // kAnswers and kShape: the result for no answer
    Status otherwise = Status::kOk;  // kAnswers: for an answer not listed; kShape: another shape
    const char* shape = nullptr;
    // Code 3 fills the whole array, leaving no entry without a text to end the list; the loop in
    // Check then ends at the array's bound. A longer list needs a larger array.
    Answer answers[7] = {};  // kAnswers, up to the first without a text
};

constexpr Status kOk = Status::kOk;
constexpr Status kReadFailed = Status::kReadFailed;

// The kinds that judge an answer. Codes not listed accept every answer as it is: 21 and 24, the
// records without a command, and the kinds that turn an answer into other attributes' values
// (101, 155 to 167, 201 to 214), which nothing in the client asks for.
// clang-format off
constexpr CheckRule kCheckRules[] = {
    {2, Judge::kLength},
    {4, Judge::kLength},
    {5, Judge::kLength},
    {6, Judge::kLength},
    {12, Judge::kLength},
    {13, Judge::kLength},
    {14, Judge::kLength},
    {15, Judge::kLength},
    {16, Judge::kLength},
    {17, Judge::kLength},
    {18, Judge::kLength},
    {22, Judge::kLength},
    {23, Judge::kLength},
    {25, Judge::kLength},
    {26, Judge::kLength},
    {27, Judge::kLength},
    {28, Judge::kLength},
    {29, Judge::kLength},
    {30, Judge::kLength},
    {31, Judge::kLength},
    {32, Judge::kLength},
    {33, Judge::kLength},
    {34, Judge::kLength},
    {35, Judge::kLength},
    {134, Judge::kLength},
    {136, Judge::kLength},
    {11, Judge::kLengthAndDot},
    {8, Judge::kHexNumber},
    {9, Judge::kMinutes},
    {401, Judge::kAnswers, kReadFailed, Status::kNoCommandMode, nullptr, {{"SM", kOk}}},
    {402, Judge::kAnswers, kReadFailed, Status::kNotAcknowledged, nullptr, {{"OK", kOk}}},
    {403, Judge::kAnswers, kOk, kOk, nullptr, {{"NA", Status::kUnavailable403}}},
    {404, Judge::kAnswers, kOk, kOk, nullptr, {{"NA", Status::kUnavailable404}}},
    {405, Judge::kAnswers, kReadFailed, kOk, nullptr, {{"NA", Status::kUnavailable405}}},
    {406, Judge::kAnswers, kOk, kOk, nullptr, {{"NA", kReadFailed}}},
    {407, Judge::kAnswers, kOk, kOk, nullptr, {{"NA", kReadFailed}}},
    {409, Judge::kAnswers, kOk, kOk, nullptr, {{"NA", Status::kUnavailable409}}},
    {408, Judge::kAnswers, kReadFailed, kOk, nullptr,
        {{"NO", Status::kRefused408}, {"NA", Status::kUnavailable408}}},
    {220, Judge::kAnswers, kReadFailed, Status::kBadAnswer220, nullptr,
        {{"BYP", kOk}, {"INV", kOk}}},
    {41, Judge::kAnswers, kReadFailed, kOk, nullptr,
        {{"OK", kOk, "313"}, {"BT", kOk, "314"}, {"NO", kOk, "380"}, {"NG", kOk, "315"}}},
    {3, Judge::kAnswers, kOk, kOk, nullptr,
        {{"O", kOk, "353"}, {"S", kOk, "354"}, {"T", kOk, "355"}, {"L", kOk, "356"},
         {"H", kOk, "357"}, {"R", kOk, "358"}, {"B", kOk, "717"}}},
    {10, Judge::kAnswers, kReadFailed, Status::kRefused10},
    {20, Judge::kAnswers, kReadFailed, kOk},
    {132, Judge::kAnswers, kReadFailed, kOk},
    {1001, Judge::kShape, Status::kNoAnswer, Status::kBadAnswer, "??.??"},
    {1002, Judge::kShape, Status::kNoAnswer, Status::kBadAnswer, "???.?"},
    {1007, Judge::kShape, Status::kNoAnswer, Status::kBadAnswer, "??"},
    {1028, Judge::kShape, Status::kNoAnswer, Status::kBadAnswer, "4?x"},
};
// clang-format on

const CheckRule* CheckRuleOf(int32_t code) {
    for (const CheckRule& rule : kCheckRules) {
        if (rule.code == code) {
            return &rule;
        }
    }
    // No rule is not an error: Check takes it to mean that the answer is accepted as it stands.
    return nullptr;
}

bool Empty(const Transaction& transaction) {
    return transaction.Reply() == nullptr || transaction.ReplyText().empty();
}

// Reads a hexadecimal number of at most 8 digits.
bool ReadHex(const std::string& text, uint32_t& out) {
    // Eight digits are the most that fit in 32 bits: FFFFFFFF is 4294967295.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    // The whole text must be digits. For "1G" the parse stops after the 1 without an error, and
    // only the end position shows that something was left over.
    return error == std::errc() && end == text.data() + text.size();
}

bool HasShape(const std::string& text, std::string_view shape) {
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != '?' && shape[i] != text[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Status AttributeCheck::LengthCheck(const Transaction& transaction) const {
    if (Empty(transaction)) {
        return Status::kBadAnswer;
    }
    // A length of 0 accepts whatever came, as for code 4, but the test above has already turned
    // away an empty answer.
    if (replyLength_ == 0) {
        return Status::kOk;
    }
    const bool fits = static_cast<int32_t>(transaction.ReplyText().size()) == replyLength_;
    return fits ? Status::kOk : Status::kBadAnswer;
}

// Judges the reply by the rule for this code and, for some rules, replaces it with the value text.
// Run it once per answer: a second run would judge the rewritten text, so for code 8 "1F" becomes
// "31", which would then be read as hexadecimal and become "49".
Status AttributeCheck::Check(Transaction* transaction, int32_t) {
    if (transaction == nullptr) {
        return Status::kReadFailed;
    }
    const CheckRule* rule = CheckRuleOf(code_);
    if (command_.empty() || rule == nullptr) {
        return Status::kOk;
    }
    // A copy of the text, so the comparisons below do not depend on what SetReply does to the
    // transaction. A missing reply and an empty one are treated alike from here on.
    const std::string reply = transaction->Reply() != nullptr ? transaction->ReplyText() : "";
    switch (rule->judge) {
        case Judge::kAnswers:
            if (reply.empty()) {
                return rule->onEmpty;
            }
            // The match is exact, including case. For code 41 the answer "BT" gives kOk and the
            // reply becomes "314"; for code 402 "OK" gives kOk and the reply stays.
            for (const Answer& answer : rule->answers) {
                if (answer.text == nullptr) {
                    break;
                }
                if (reply == answer.text) {
                    if (answer.value != nullptr) {
                        transaction->SetReply(answer.value);
                    }
                    return answer.result;
                }
            }
            // Also the result for each non-empty answer when the rule lists none: code 10 then
            // gives kRefused10, code 20 gives kOk.
            return rule->otherwise;
        case Judge::kLength:
            return LengthCheck(*transaction);
        case Judge::kLengthAndDot: {
            Status result = LengthCheck(*transaction);
            if (result != Status::kOk) {
                return result;
            }
            // Both positions are allowed because the record of code 11 fixes the length at 5:
            // "27.50" has its dot third, "120.0" fourth. The size tests guard the indexing should
            // the record's length change.
            bool dot =
                (reply.size() > 2 && reply[2] == '.') || (reply.size() > 3 && reply[3] == '.');
            return dot ? Status::kOk : Status::kBadAnswer;
        }
        case Judge::kShape:
            if (reply.empty()) {
                return rule->onEmpty;
            }
            return HasShape(reply, rule->shape) ? Status::kOk : rule->otherwise;
        case Judge::kHexNumber: {
            uint32_t number = 0;
            if (!ReadHex(reply, number)) {
                return Status::kBadAnswer;
            }
            transaction->SetReply(std::to_string(number));
            return Status::kOk;
        }
        case Judge::kMinutes:
            // Five characters with a colon after at least one digit. "12:30" becomes "720", as the
            // part after the colon is not read. At most four digits can precede the colon, so the
            // multiplication cannot overflow.
            if (reply.size() == 5) {
                int32_t minutes = 0;
                std::size_t colon = reply.find(':');
                if (colon == std::string::npos || colon == 0) {
                    return Status::kBadAnswer;
                }
                auto [end, error] = std::from_chars(reply.data(), reply.data() + colon, minutes);
                // Rejects text such as "1a:30", where the number ends before the colon.
                if (error != std::errc() || end != reply.data() + colon) {
                    return Status::kBadAnswer;
                }
                transaction->SetReply(std::to_string(minutes * 60));
                return Status::kOk;
            }
            if (reply == ">>>>") {
                transaction->SetReply("9999");
                return Status::kOk;
            }
            return Status::kBadAnswer;
    }
    // Reached only if the judge holds none of the listed values, since each case above returns.
    return Status::kOk;
}

// Creates the slots as null pointers, so until FillTable runs no code is known and EntryCount is
// 0.
AttributeCheckTable::AttributeCheckTable() : entries_(kSlots) {}

AttributeCheckTable::~AttributeCheckTable() = default;

// True for codes that may be polled, which is narrower than IsKnown: 401 has a record but is not
// pollable, while 207 has no record and fails both.
bool AttributeCheckTable::IsValid(int32_t code) const {
    const AttributeCheck* entry = Entry(code);
    return entry != nullptr && entry->Pollable();
}

bool AttributeCheckTable::IsKnown(int32_t code) const {
    return Entry(code) != nullptr;
}

// Returns null for a code out of range or without a record. The table keeps ownership, and the
// pointer is good only until the next FillTable or the table's end.
const AttributeCheck* AttributeCheckTable::Entry(int32_t code) const {
    if (code < 0 || code >= kSlots) {
        return nullptr;
    }
    return entries_[static_cast<std::size_t>(code)].get();
}

int32_t AttributeCheckTable::EntryCount() const {
    int32_t count = 0;
    for (const auto& entry : entries_) {
        count += entry != nullptr ? 1 : 0;
    }
    return count;
}

// Can be called again: the old entries are destroyed first, which also clears the report flags of
// their kinds.
void AttributeCheckTable::FillTable() {
    for (auto& entry : entries_) {
        entry.reset();
    }
    for (const CheckRow& row : kRows) {
        // The code is the index and is not checked here, so a new row needs a code from 0 to
        // kSlots - 1. If two rows had the same code, the later one would replace the earlier.
        entries_[static_cast<std::size_t>(row.code)] =
            std::make_unique<AttributeCheck>(row.code, row.command, row.pollable, row.timeValue,
                                             row.group, row.state, row.replyLength);
    }
}

}  // namespace kestrel
