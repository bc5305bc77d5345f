/*
 * Writes WireMessage objects as "|"-separated text and reads such text back. Encoding builds the
 * body first, because the decimal length in front counts the whole text, its own digits included.
 * Decoding cuts fields off the front of a shrinking view: prefix, version, community and type,
 * then the header fields which that type calls for, then items until the text runs out. Encoder
 * and decoder each switch on the type, and the two switches must agree. The escaping functions
 * stand apart; neither direction calls them.
 */
#include "sim/upssim/wire_message.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kestrel::sim {

namespace {

std::size_t Digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The whole text must be one number: "12x", "+5", " 5" and values outside int32_t fail, while "-5"
// passes. After a failure `out` may still have changed, since "12x" stores 12 before the end check
// refuses it.
bool ParseInt(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Cuts the next "|"-ended field off `rest`.
bool NextField(std::string_view& rest, std::string_view& field) {
    std::size_t bar = rest.find('|');
    // Without a bar both views stay as they were; DecodeWire relies on this to take an
    // unterminated last field.
    if (bar == std::string_view::npos) {
        return false;
    }
    field = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
    return true;
}

// Example: "5\t7~ab\t8~cd~end" gives code 5, sub-values 7="ab" and 8="cd", and value "end". A tab
// announces another sub-value, a tilde the final value. On false the item may be half filled, so
// the caller must drop it.
bool ParseItem(std::string_view field, WireItem& item) {
    std::size_t stop = field.find_first_of("\t~");
    if (!ParseInt(field.substr(0, stop), item.code)) {
        return false;
    }
    if (stop == std::string_view::npos) {
        return true;  // a bare code reads as an empty value
    }
    char separator = field[stop];
    field.remove_prefix(stop + 1);
    while (separator == '\t') {
        std::size_t tilde = field.find('~');
        WireSubValue sub;
        if (tilde == std::string_view::npos || !ParseInt(field.substr(0, tilde), sub.code)) {
            return false;
        }
        field.remove_prefix(tilde + 1);
        stop = field.find_first_of("\t~");
        sub.text = std::string(field.substr(0, stop));
        item.subs.push_back(std::move(sub));
        if (stop == std::string_view::npos) {
            return true;  // sub-values without a final value
        }
        separator = field[stop];
        field.remove_prefix(stop + 1);
    }
    // Everything left belongs to the value, later tildes and tabs too: "5~a~b" has the value
    // "a~b".
    item.value = std::string(field);
    return true;
}

}  // namespace

// The first match wins when a code occurs twice. The pointer leads into `subs`, so adding or
// removing sub-values can invalidate it.
WireSubValue* WireItem::FindSub(int32_t wanted) {
    for (WireSubValue& sub : subs) {
        if (sub.code == wanted) {
            return &sub;
        }
    }
    return nullptr;
}

const WireSubValue* WireItem::FindSub(int32_t wanted) const {
    // The cast only selects the other overload, which changes nothing; the result becomes const
    // again on return.
    return const_cast<WireItem*>(this)->FindSub(wanted);
}

// The total depends on its own width. A body of 98 gives 98 + 2 = 100, which needs three digits,
// so the total becomes 101. One correction is enough, as adding 1 cannot reach the next power of
// ten.
std::string LengthPrefix(std::size_t body_length) {
    std::size_t d = Digits(body_length);
    std::size_t total = body_length + d;
    if (Digits(total) > d) {
        ++total;
        ++d;
    }
    // A prefix has at least three characters, so short bodies count three whatever their own
    // digits: a body of 10 gives "013".
    if (d < 3) {
        total = body_length + 3;
    }
    char text[24];
    char* end = std::to_chars(text, text + sizeof text, total).ptr;
    std::string prefix(end - text < 3 ? static_cast<std::size_t>(3 - (end - text)) : 0, '0');
    prefix.append(text, end);
    return prefix;
}

std::string WithLengthPrefix(std::string_view body) {
    std::string text = LengthPrefix(body.size());
    text.reserve(text.size() + body.size());
    text.append(body);
    return text;
}

namespace {

void AppendNumber(std::string& out, int64_t number) {
    // An int64_t needs at most 20 characters with its sign, so the conversion cannot run out of
    // room.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void AppendItem(std::string& out, const WireItem& item) {
    AppendNumber(out, item.code);
    for (const WireSubValue& sub : item.subs) {
        out += '\t';
        AppendNumber(out, sub.code);
        out += '~';
        out += sub.text;
    }
    out += '~';
    out += item.value;
    out += '|';
}

}  // namespace

std::string EncodeItem(const WireItem& item) {
    std::string text;
    AppendItem(text, item);
    return text;
}

namespace {

// The body after `room` bytes of anything.
std::string BodyAfter(std::size_t room, const WireMessage& message) {
    // The zeros only hold the place that EncodeWire overwrites with the prefix; with no room the
    // body starts at its "|".
    std::string body(room, '0');
    body.reserve(room + 64 + message.items.size() * 16);
    body += '|';
    body += message.version;
    body += '|';
    body += message.community;
    body += '|';
    AppendNumber(body, message.type);
    body += '|';
    // Types 4 to 7 go straight from the type to the items. A change here needs the same change in
    // DecodeWire.
    switch (message.type) {
        case 0:
        case 1:
        case 2:
        case 8:
        case 9:
            AppendNumber(body, message.id);
            body += '|';
            AppendNumber(body, message.status);
            body += '|';
            AppendNumber(body, message.group);
            body += '|';
            break;
        case 3:
            body += "ServerName|";
            AppendNumber(body, message.id);
            body += '|';
            break;
        default:
            break;
    }
    for (const WireItem& item : message.items) {
        AppendItem(body, item);
    }
    return body;
}

}  // namespace

std::string EncodeBody(const WireMessage& message) {
    return BodyAfter(0, message);
}

// A default message has the 18-byte body "|1|meadow|0|0|0|0|" and becomes "021|1|meadow|0|0|0|0|".
std::string EncodeWire(const WireMessage& message) {
    // The prefix goes into room left in front of the body: one string, made once.
    constexpr std::size_t kRoom = 8;
    std::string text = BodyAfter(kRoom, message);
    std::string prefix = LengthPrefix(text.size() - kRoom);
    // Only totals of nine digits or more outgrow the room.
    if (prefix.size() > kRoom) {
        return prefix + text.substr(kRoom);
    }
    text.replace(0, kRoom, prefix);
    return text;
}

int64_t PeekLength(std::string_view text) {
    std::size_t bar = text.find('|');
    // Eighteen digits always fit an int64_t, so the limit rules out overflow before parsing.
    if (bar == std::string_view::npos || bar == 0 || bar > 18) {
        return -1;
    }
    int64_t value = 0;
    const char* end = text.data() + bar;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0) {
        return -1;
    }
    return value;
}

bool DecodeWire(std::string_view text, WireMessage& out, std::string* error) {
    auto fail = [error](const char* why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // Old contents go first, so a reused object keeps no items. After a failure it may hold the
    // header fields read so far.
    out = WireMessage{};
    if (PeekLength(text) < 0) {
        return fail("no length prefix");
    }
    std::string_view rest = text.substr(text.find('|') + 1);
    std::string_view version, community, type;
    if (!NextField(rest, version) || !NextField(rest, community) || !NextField(rest, type) ||
        version.empty() || community.empty()) {
        return fail("header cut short");
    }
    out.version = std::string(version);
    out.community = std::string(community);
    if (!ParseInt(type, out.type) || out.type < 0 || out.type > 9) {
        return fail("bad message type");
    }
    std::string_view id, status, group;
    switch (out.type) {
        case 0:
        case 1:
        case 2:
        case 8:
        case 9:
            if (!NextField(rest, id) || !NextField(rest, status) || !NextField(rest, group) ||
                !ParseInt(id, out.id) || !ParseInt(status, out.status) ||
                !ParseInt(group, out.group)) {
                return fail("bad id, status or group");
            }
            break;
        case 3:
            // Here `status` is merely the second field cut off, and it holds the id; the first
            // must be the literal name.
            if (!NextField(rest, id) || !NextField(rest, status) || id != "ServerName" ||
                !ParseInt(status, out.id)) {
                return fail("bad server-name header");
            }
            break;
        default:
            break;
    }
    std::string_view field;
    // One item per bar, plus one for an unterminated last field, is the upper bound.
    out.items.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '|')) + 1);
    while (!rest.empty()) {
        if (!NextField(rest, field)) {
            field = rest;  // the last field lacks its "|"
            rest = {};
        }
        WireItem item;
        // Empty fields and unreadable items are passed over without failing the message.
        if (!field.empty() && ParseItem(field, item)) {
            out.items.push_back(std::move(item));
        }
    }
    return true;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscapedText(out, text);
    return out;
}

void AppendEscapedText(std::string& out, std::string_view text) {
    auto plain = [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters; UTF-8 text passes unchanged.
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '\\';
    };
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of plain characters go in whole.
        std::size_t end = at;
        while (end < text.size() && plain(text[end])) {
            ++end;
        }
        out.append(text.substr(at, end - at));
        if (end == text.size()) {
            return;
        }
        char c = text[end];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                out += hex;
            }
        }
        at = end + 1;
    }
}

std::string UnescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end stands for itself.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x':
                // Both hex digits must be present: "\x41" gives "A", but "\x4" at the end gives
                // "x4".
                if (i + 2 < text.size()) {
                    unsigned value = 0;
                    std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
                    out += static_cast<char>(value);
                    i += 2;
                } else {
                    out += 'x';
                }
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace kestrel::sim
