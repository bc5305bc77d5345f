#pragma once

// The simulated server's own reader and writer of WREN texts. It is written from the wire
// format alone and shares nothing with the client's codec, so that each checks the other.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::sim {

struct WireSubValue {
    int32_t code = 0;
    std::string text;
};

struct WireItem {
    int32_t code = 0;
    std::vector<WireSubValue> subs;
    std::string value;

    // The sub-value with `code`, or null.
    WireSubValue* FindSub(int32_t code);
    const WireSubValue* FindSub(int32_t code) const;
};

struct WireMessage {
    std::string version = "1";
    std::string community = "meadow";
    int32_t type = 0;
    int32_t id = 0;
    int32_t status = 0;
    int32_t group = 0;
    std::vector<WireItem> items;
};

// The length prefix for a body (everything after the prefix) and the whole text.
std::string LengthPrefix(std::size_t body_length);
std::string WithLengthPrefix(std::string_view body);

// The body of a message: header fields after the prefix, then the items.
std::string EncodeBody(const WireMessage& message);
std::string EncodeItem(const WireItem& item);
std::string EncodeWire(const WireMessage& message);

// Parses one whole text. The prefix must be decimal digits but is not compared with the text
// (peers that send a wrong one are still answered). Returns false with a reason in `error`
// when the header is unreadable; item fields whose code is not a number are skipped.
bool DecodeWire(std::string_view text, WireMessage& out, std::string* error = nullptr);

// The value of a length prefix at the start of `text`: -1 when there is no "|" yet or the
// digits are not a number.
int64_t PeekLength(std::string_view text);

// Control characters written as \t, \n, \r, \\ and \xHH, so that one text is one log line.
std::string EscapeText(std::string_view text);
// The same, added to `out`.
void AppendEscapedText(std::string& out, std::string_view text);
std::string UnescapeText(std::string_view text);

}  // namespace kestrel::sim
