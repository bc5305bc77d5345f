#pragma once

// Character and text helpers for every layer. Header-only, so that the stand-alone fixtures
// can use them without linking the platform library; code above the platform layer reaches
// them through foundation/text.h.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kestrel::platform {

// The value of a hexadecimal digit in either case; -1 for any other character.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Case rules are ASCII's whatever the thread's locale: names compare as in the C locale that
// the programs run in.
constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal but for the case of ASCII letters (embedded zeros compare too).
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

inline std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = UpperAscii(c);
    }
    return out;
}

inline std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

inline std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

inline std::string_view Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

}  // namespace kestrel::platform
