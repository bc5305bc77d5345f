#include "comm/attribute_check_table.h"

#include <atomic>
#include <charconv>
#include <utility>

#include "comm/message.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

struct CheckRow {
    int32_t code;
    const char* command;
    bool pollable;
    int32_t timeValue;
    int32_t group;
    uint16_t state;
    int32_t replyLength;
};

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
    kNoReport = -1,
    kStatus,
    kTemperature,
    kHumidity,
    kContact,
    kRegister,
    kLine,
    kBypass,
    kReportKinds
};

constexpr int32_t kReportCodes[kReportKinds] = {53, 137, 138, 139, 82, 81, 80};
constexpr int32_t kAlreadyReported = 3;
std::atomic<bool> g_reported[kReportKinds];

ReportKind KindOf(int32_t code) {
    switch (code) {
        case 210:
        case 201:
        case 202:
        case 203:
        case 205:
        case 206:
        case 209:
            return kStatus;
        case 155:
        case 156:
            return kTemperature;
        case 161:
        case 162:
        case 163:
            return kHumidity;
        case 165:
        case 166:
        case 167:
            return kContact;
        case 101:
            return kRegister;
        case 214:
            return kLine;
        case 220:
            return kBypass;
        default:
            return kNoReport;
    }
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

AttributeCheck::~AttributeCheck() {
    ReportKind kind = KindOf(code_);
    if (kind != kNoReport) {
        g_reported[kind].store(false);
    }
}

bool AttributeCheck::IsEqual(const BaseObject* other) const {
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const AttributeCheck*>(other)->code_ == code_;
}

int32_t AttributeCheck::ReportOnce() {
    ReportKind kind = KindOf(code_);
    if (kind == kNoReport) {
        return status::kOk;
    }
    return g_reported[kind].exchange(true) ? kAlreadyReported : kReportCodes[kind];
}

namespace {

bool Empty(const Transaction& transaction) {
    return transaction.Reply() == nullptr || transaction.ReplyText().empty();
}

// Reads a hexadecimal number of at most 8 digits.
bool ReadHex(const std::string& text, uint32_t& out) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int32_t AttributeCheck::LengthCheck(const Transaction& transaction) const {
    if (Empty(transaction)) {
        return status::kBadAnswer;
    }
    if (replyLength_ == 0) {
        return status::kOk;
    }
    return static_cast<int32_t>(transaction.ReplyText().size()) == replyLength_ ? status::kOk
                                                                                : status::kBadAnswer;
}

int32_t AttributeCheck::Check(Transaction* transaction, int32_t) {
    if (transaction == nullptr) {
        return status::kReadFailed;
    }
    if (command_.empty()) {
        return status::kOk;
    }
    const std::string reply = transaction->Reply() != nullptr ? transaction->ReplyText() : "";
    const bool empty = reply.empty();
    auto oneOf = [&](const char* expected, int32_t otherwise) {
        return empty ? status::kReadFailed : reply == expected ? status::kOk : otherwise;
    };
    switch (code_) {
        case 21:
        case 24:
            return status::kOk;
        case 2:
        case 4:
        case 5:
        case 6:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 22:
        case 23:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 134:
        case 136:
            return LengthCheck(*transaction);
        case 11: {
            int32_t result = LengthCheck(*transaction);
            if (result != status::kOk) {
                return result;
            }
            bool dot =
                (reply.size() > 2 && reply[2] == '.') || (reply.size() > 3 && reply[3] == '.');
            return dot ? status::kOk : status::kBadAnswer;
        }
        case 401:
            return oneOf("SM", status::kNoCommandMode);
        case 402:
            return oneOf("OK", status::kNotAcknowledged);
        case 403:
        case 404:
        case 405:
        case 406:
        case 407:
        case 409: {
            if (code_ == 405 && empty) {
                return status::kReadFailed;
            }
            if (reply != "NA") {
                return status::kOk;
            }
            switch (code_) {
                case 403:
                    return status::kUnavailable403;
                case 404:
                    return status::kUnavailable404;
                case 405:
                    return status::kUnavailable405;
                case 409:
                    return status::kUnavailable409;
                default:
                    return status::kReadFailed;
            }
        }
        case 408:
            if (empty) {
                return status::kReadFailed;
            }
            return reply == "NO"   ? status::kRefused408
                   : reply == "NA" ? status::kUnavailable408
                                   : status::kOk;
        case 220:
            if (empty) {
                return status::kReadFailed;
            }
            return reply == "BYP" || reply == "INV" ? status::kOk : status::kBadAnswer220;
        case 41: {
            if (empty) {
                return status::kReadFailed;
            }
            const char* value = reply == "OK"   ? "313"
                                : reply == "BT" ? "314"
                                : reply == "NO" ? "380"
                                : reply == "NG" ? "315"
                                                : nullptr;
            if (value != nullptr) {
                transaction->SetReply(value);
            }
            return status::kOk;
        }
        case 3: {
            static constexpr std::pair<const char*, const char*> kCauses[] = {
                {"O", "353"}, {"S", "354"}, {"T", "355"}, {"L", "356"},
                {"H", "357"}, {"R", "358"}, {"B", "717"}};
            for (const auto& [letter, value] : kCauses) {
                if (reply == letter) {
                    transaction->SetReply(value);
                }
            }
            return status::kOk;
        }
        case 8: {
            uint32_t number = 0;
            if (!ReadHex(reply, number)) {
                return status::kBadAnswer;
            }
            transaction->SetReply(std::to_string(number));
            return status::kOk;
        }
        case 9:
            if (reply.size() == 5) {
                int32_t minutes = 0;
                std::size_t colon = reply.find(':');
                if (colon == std::string::npos || colon == 0) {
                    return status::kBadAnswer;
                }
                auto [end, error] = std::from_chars(reply.data(), reply.data() + colon, minutes);
                if (error != std::errc() || end != reply.data() + colon) {
                    return status::kBadAnswer;
                }
                transaction->SetReply(std::to_string(minutes * 60));
                return status::kOk;
            }
            if (reply == ">>>>") {
                transaction->SetReply("9999");
                return status::kOk;
            }
            return status::kBadAnswer;
        case 10:
            return empty ? status::kReadFailed : status::kRefused10;
        case 20:
        case 132:
            return empty ? status::kReadFailed : status::kOk;
        case 1001:
        case 1002:
            if (empty) {
                return status::kNoAnswer;
            }
            return reply.size() == 5 && reply[code_ == 1001 ? 2 : 3] == '.' ? status::kOk
                                                                            : status::kBadAnswer;
        case 1007:
            if (empty) {
                return status::kNoAnswer;
            }
            return reply.size() == 2 ? status::kOk : status::kBadAnswer;
        case 1028:
            if (empty) {
                return status::kNoAnswer;
            }
            return reply.size() == 3 && reply[0] == '4' && reply[2] == 'x' ? status::kOk
                                                                           : status::kBadAnswer;
        default:
            // The kinds that turn an answer into other attributes' values (101, 155 to 167,
            // 201 to 214) are not judged here: nothing in the client asks for them.
            return status::kOk;
    }
}

AttributeCheckTable::AttributeCheckTable() : entries_(kSlots) {}

AttributeCheckTable::~AttributeCheckTable() = default;

bool AttributeCheckTable::IsValid(int32_t code) const {
    const AttributeCheck* entry = Entry(code);
    return entry != nullptr && entry->Pollable();
}

bool AttributeCheckTable::IsKnown(int32_t code) const {
    return Entry(code) != nullptr;
}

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

void AttributeCheckTable::FillTable() {
    for (auto& entry : entries_) {
        entry.reset();
    }
    for (const CheckRow& row : kRows) {
        entries_[static_cast<std::size_t>(row.code)] =
            std::make_unique<AttributeCheck>(row.code, row.command, row.pollable, row.timeValue,
                                             row.group, row.state, row.replyLength);
    }
}

}  // namespace kestrel
