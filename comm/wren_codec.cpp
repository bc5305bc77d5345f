#include "comm/wren_codec.h"

#include <charconv>
#include <memory>

#include "foundation/error_logger.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

constexpr char kFieldEnd = '|';
constexpr char kSubStart = '\t';
constexpr char kCodeEnd = '~';

constexpr const char* kBadMessage = "Internal Error: Bad Message";
constexpr const char* kBadGroup = "Internal Error: Bad Transaction Group";

// Types 3 to 7 have short headers; every other type carries id, status and group.
bool HasFullHeader(int32_t type) {
    return type < message_type::kServerName || type > 7;
}

void AppendNumber(std::string& out, int64_t number) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

std::size_t DigitCount(std::size_t number) {
    std::size_t digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// An optional "-" and decimal digits that fit 32 bits, at most 63 characters.
bool ReadNumber(std::string_view text, int32_t& out) {
    if (text.empty() || text.size() > WrenCodec::kMaxNumberField) {
        return false;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') {
        return false;
    }
    auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

bool ReadLength(std::string_view text) {
    if (text.empty() || text.size() > WrenCodec::kMaxNumberField) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool HasAny(std::string_view text, std::string_view set) {
    return text.find_first_of(set) != std::string_view::npos;
}

// A text is a C string on the wire: whatever follows a NUL is not part of it.
std::string_view CutAtNul(std::string_view text) {
    std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Hands out the fields of a text; the last one may end with the text instead of a "|".
class FieldReader {
  public:
    explicit FieldReader(std::string_view text) : rest_(text) {}

    bool Next(std::string_view& field) {
        if (done_) {
            return false;
        }
        std::size_t end = rest_.find(kFieldEnd);
        if (end == std::string_view::npos) {
            field = rest_;
            rest_ = {};
            done_ = true;
        } else {
            field = rest_.substr(0, end);
            rest_.remove_prefix(end + 1);
        }
        return true;
    }
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
    bool done_ = false;
};

struct Header {
    std::string_view version;
    std::string_view community;
    int32_t type = 0;
    int32_t id = 0;
    int32_t status = 0;
    int32_t group = 0;
    std::string_view items;
};

// The length digits, the version, the community and the type.
bool ReadHeaderStart(FieldReader& reader, Header& header) {
    std::string_view field;
    if (!reader.Next(field) || !ReadLength(field) || !reader.Next(header.version) ||
        !reader.Next(header.community) || header.community.empty() ||
        header.community.size() > WrenCodec::kMaxCommunityRead || !reader.Next(field) ||
        !ReadNumber(field, header.type)) {
        return false;
    }
    return true;
}

// The rest of the header: "ServerName" and the id for type 3, nothing for types 4 to 7,
// else id, status and group.
bool ReadHeaderRest(FieldReader& reader, Header& header) {
    std::string_view field;
    if (header.type == message_type::kServerName) {
        int32_t ignoredId = 0;
        if (!reader.Next(field) || field.empty() || field.size() > WrenCodec::kMaxNumberField ||
            !reader.Next(field) || !ReadNumber(field, ignoredId)) {
            return false;
        }
    } else if (HasFullHeader(header.type)) {
        if (!reader.Next(field) || !ReadNumber(field, header.id) || !reader.Next(field) ||
            !ReadNumber(field, header.status) || !reader.Next(field) ||
            !ReadNumber(field, header.group)) {
            return false;
        }
    }
    header.items = reader.Rest();
    return true;
}

// The length digits must be followed by a "|", and every field ends with one: a text whose
// last field lacks it was cut short, and its last value may be a part of the one sent.
bool IsWhole(std::string_view text) {
    return text.find(kFieldEnd) != std::string_view::npos && text.back() == kFieldEnd;
}

// One item field, cut into tokens at tabs and "~"; the separator that ends a token decides
// whether it is the attribute code, a sub-value code or a sub-value text. The rest after the
// last separator is the value.
template <typename Sink>
void ParseItemField(std::string_view field, Sink& sink) {
    bool codeExpected = true;
    bool inSubValues = false;
    bool havePending = false;
    int32_t pendingCode = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = field.find_first_of("\t~", start);
        if (end == std::string_view::npos) {
            sink.OnValue(field.substr(start));
            return;
        }
        std::string_view token = field.substr(start, end - start);
        bool tab = field[end] == kSubStart;
        start = end + 1;
        if (tab ? !inSubValues : (codeExpected && !inSubValues)) {
            int32_t code = 0;
            bool valid = ReadNumber(token, code);
            sink.OnCode(valid, code);
            codeExpected = false;
            inSubValues = tab;
        } else if (!tab && !codeExpected) {
            havePending = ReadNumber(token, pendingCode);
            codeExpected = true;
        } else {
            // A text with no sub-value code before it is dropped.
            if (havePending) {
                sink.OnSubValue(pendingCode, token);
                havePending = false;
            }
            codeExpected = false;
            inSubValues = true;
        }
    }
}

// Replaces the text of the item's sub-value with the code, or adds one; an item that gains a
// sub-value takes its group type.
void StoreSubValue(MessageItem& item, int32_t code, std::string_view text) {
    if (AttributeValue* value = item.FindSubValue(code)) {
        (void)value->SetText(std::string(text).c_str());  // a present text is always taken
        return;
    }
    item.AddSubValue(code, text);
    if (item.Type() == message_type::kGet) {
        item.SetType(message_type::kGroupRead);
    } else if (item.Type() == message_type::kSet) {
        item.SetType(message_type::kGroupWrite);
    }
}

// Fills the items a reply names; fields for other codes are skipped.
class ReplySink {
  public:
    explicit ReplySink(Message& message) : message_(message) {}

    void Start() { item_ = nullptr; }
    void OnCode(bool valid, int32_t code) {
        item_ = valid ? message_.FindItem(code) : nullptr;
        if (item_ != nullptr) {
            message_.NoteReplied(code);
        }
    }
    void OnSubValue(int32_t code, std::string_view text) {
        if (item_ != nullptr) {
            StoreSubValue(*item_, code, text);
        }
    }
    void OnValue(std::string_view text) {
        if (item_ != nullptr) {
            item_->SetValue(text);
        }
    }

  private:
    Message& message_;
    MessageItem* item_ = nullptr;
};

// Makes a new item for every code of a pushed text and offers it to the message.
class NewSink {
  public:
    NewSink(Message& message, int32_t itemType) : message_(message), itemType_(itemType) {}

    void Start() { made_ = false; }
    void OnCode(bool valid, int32_t code) {
        Finish();
        if (valid) {
            item_ = std::make_unique<MessageItem>(itemType_, code, nullptr);
            made_ = true;
        }
    }
    void OnSubValue(int32_t code, std::string_view text) {
        if (item_ != nullptr) {
            StoreSubValue(*item_, code, text);
        }
    }
    void OnValue(std::string_view text) {
        if (item_ != nullptr) {
            item_->SetValue(text);
        }
        Finish();
    }
    bool Made() const { return made_; }

  private:
    // An item the message refuses (a sub-valued item in a Get or Set message) is dropped.
    void Finish() {
        if (item_ != nullptr) {
            (void)message_.AddItem(std::move(item_));  // a refused item stays in item_
        }
        item_.reset();
    }

    Message& message_;
    int32_t itemType_;
    std::unique_ptr<MessageItem> item_;
    bool made_ = false;
};

// Calls `onField` for each field of the item section; a trailing empty field is not a field.
// Stops when `onField` returns false.
template <typename OnField>
void ForEachField(std::string_view items, OnField onField) {
    while (!items.empty()) {
        std::size_t end = items.find(kFieldEnd);
        std::string_view field = items.substr(0, end);
        items.remove_prefix(end == std::string_view::npos ? items.size() : end + 1);
        if (!onField(field)) {
            return;
        }
    }
}

}  // namespace

WrenCodec::WrenCodec() {
    BuildCheckTable();
}

WrenCodec::~WrenCodec() = default;

void WrenCodec::BuildCheckTable() {
    FillTable();
}

namespace {

// The value of the prefix for a body and its digits (at least three, zero-padded).
std::size_t PrefixValue(std::size_t bodyLength, std::size_t& digits) {
    digits = DigitCount(bodyLength);
    std::size_t total = bodyLength + digits;
    if (DigitCount(total) > digits) {
        ++total;
        ++digits;
    }
    if (digits < 3) {
        digits = 3;
        total = bodyLength + 3;
    }
    return total;
}

// Writes `value` in exactly `digits` characters at `out`, zero-padded.
void WritePrefix(char* out, std::size_t value, std::size_t digits) {
    for (std::size_t i = digits; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

std::string WrenCodec::WithLengthPrefix(std::string_view body) {
    std::size_t digits = 0;
    std::size_t total = PrefixValue(body.size(), digits);
    std::string text(digits, '0');
    WritePrefix(text.data(), total, digits);
    text.reserve(total);
    text.append(body);
    return text;
}

std::string WrenCodec::EncodeText(const Message& message) {
    // The body is written after room for the prefix, which goes in front of it once the length
    // is known: one string, made once.
    constexpr std::size_t kRoom = 5;
    std::string text(kRoom, '0');
    text.reserve(kRoom + 48 + static_cast<std::size_t>(message.ItemCount()) * 16);
    text += "|";
    text += kVersion;
    text += "|";
    if (message.HasCommunity()) {
        text.append(std::string_view(message.CommunityText()).substr(0, kMaxCommunitySent));
    } else {
        text += kDefaultCommunity;
    }
    text += '|';
    AppendNumber(text, message.Type());
    text += '|';
    if (HasFullHeader(message.Type())) {
        AppendNumber(text, message.Id());
        text += '|';
        AppendNumber(text, message.StatusWord());
        text += '|';
        AppendNumber(text, message.Group());
        text += '|';
    } else if (message.Type() == message_type::kServerName) {
        text += "ServerName|";
        AppendNumber(text, message.Id());
        text += '|';
    }
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        AppendNumber(text, item->Code());
        for (const AttributeValue* value : Elements<const AttributeValue>(item->SubValues())) {
            text += kSubStart;
            AppendNumber(text, value->Code());
            text += kCodeEnd;
            if (value->Text() != nullptr) {
                text += value->Text();
            }
        }
        text += kCodeEnd;
        text += item->ValueText();
        text += kFieldEnd;
    }
    std::size_t digits = 0;
    std::size_t total = PrefixValue(text.size() - kRoom, digits);
    if (digits > kRoom) {
        return WithLengthPrefix(std::string_view(text).substr(kRoom));
    }
    WritePrefix(text.data() + kRoom - digits, total, digits);
    text.erase(0, kRoom - digits);
    return text;
}

namespace {

constexpr std::string_view kValueBreakers("|~\t\r\n\0", 6);

}  // namespace

bool WrenCodec::CanCarry(std::string_view value) {
    return !HasAny(value, kValueBreakers);
}

Status WrenCodec::Encode(Message* message) {
    if (message == nullptr) {
        return Status::kBadHeader;
    }
    static constexpr std::string_view kHeaderBreakers("|\r\n\0", 4);
    if (HasAny(message->CommunityText(), kHeaderBreakers)) {
        return Status::kSeparatorInValue;
    }
    for (const MessageItem* item : Elements<const MessageItem>(message->Items())) {
        if (HasAny(item->ValueText(), kValueBreakers)) {
            return Status::kSeparatorInValue;
        }
        for (const AttributeValue* sub : Elements<const AttributeValue>(item->SubValues())) {
            const char* text = sub->Text();
            if (text != nullptr && HasAny(text, kValueBreakers)) {
                return Status::kSeparatorInValue;
            }
        }
    }
    std::string text = EncodeText(*message);
    if (Transaction* transaction = message->FirstTransaction()) {
        transaction->SetRequest(std::move(text));
    } else {
        auto made = std::make_unique<Transaction>(Transaction::kId, message->Type());
        made->SetRequest(std::move(text));
        message->AddTransaction(std::move(made));
    }
    return Status::kOk;
}

Status WrenCodec::CheckedEncode(Message* message) {
    if (message == nullptr) {
        return Status::kBadHeader;
    }
    for (const MessageItem* item : Elements<const MessageItem>(message->Items())) {
        if (!IsKnown(item->Code())) {
            return Status::kUnknownCode;
        }
    }
    return Encode(message);
}

// A server that spoils every reply would write a line per reply: the first bad text of a run is
// told, the run ends with the next good one.
void WrenCodec::ReportBadRun(std::atomic<bool>& inRun, const std::string& text) {
    if (!inRun.exchange(true, std::memory_order_relaxed)) {
        ReportError(text);
    }
}

Status WrenCodec::DecodeReply(Transaction* transaction) {
    Message* message = Current();
    if (message == nullptr || transaction == nullptr || !transaction->HasReply()) {
        ReportBadRun(badReplies_, kBadMessage);
        return Status::kBadHeader;
    }
    std::string_view text = CutAtNul(transaction->ReplyText());
    FieldReader reader(text);
    Header header;
    // The whole header is read before anything is stored, so a bad one changes nothing.
    if (!IsWhole(text) || !ReadHeaderStart(reader, header) || !ReadHeaderRest(reader, header)) {
        ReportBadRun(badReplies_, kBadMessage);
        return Status::kBadHeader;
    }
    badReplies_.store(false, std::memory_order_relaxed);
    message->SetCommunity(header.community);
    if (HasFullHeader(header.type)) {
        message->SetId(header.id);
        message->SetStatus(header.status);
        message->SetGroup(header.group);
    }
    message->BeginReply();
    ReplySink sink(*message);
    ForEachField(header.items, [&](std::string_view field) {
        sink.Start();
        ParseItemField(field, sink);
        return true;
    });
    return Status::kOk;
}

std::unique_ptr<Message> WrenCodec::DecodeNew(std::string_view received) {
    std::string_view text = CutAtNul(received);
    FieldReader reader(text);
    Header header;
    if (!IsWhole(text) || !ReadHeaderStart(reader, header) || header.version.empty() ||
        header.version.size() > kMaxNumberField) {
        ReportBadRun(badPushes_, kBadGroup);
        return nullptr;
    }
    if (header.version != kVersion) {
        ReportBadRun(badPushes_, "Bad WREN Version Number -- Is " + std::string(header.version) +
                                     " Should Be " + kVersion);
        return nullptr;
    }
    // A message whose id, status or group cannot be read is refused whole, like any other bad
    // header.
    if (!ReadHeaderRest(reader, header)) {
        ReportBadRun(badPushes_, kBadGroup);
        return nullptr;
    }
    badPushes_.store(false, std::memory_order_relaxed);
    auto message = std::make_unique<Message>(header.type);
    auto transaction = std::make_unique<Transaction>(Transaction::kId, header.type);
    transaction->SetRequest(std::string(text));
    message->AddTransaction(std::move(transaction));
    message->SetCommunity(header.community);
    if (HasFullHeader(header.type)) {
        message->SetId(header.id);
    }
    int32_t itemType = header.type == message_type::kGroupRead    ? message_type::kGet
                       : header.type == message_type::kGroupWrite ? message_type::kSet
                                                                  : header.type;
    NewSink sink(*message, itemType);
    ForEachField(header.items, [&](std::string_view field) {
        sink.Start();
        ParseItemField(field, sink);
        return sink.Made();
    });
    return message;
}

}  // namespace kestrel
