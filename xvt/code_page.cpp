/*
 * Converts between single-byte text in one of two code pages and UTF-8, one character at a time.
 * Outward, ToUnicode turns a byte into a code point and AppendUtf8 writes that as one to three
 * bytes; inward, DecodeUtf8 takes a code point off the front and FromUnicode finds its byte. Both
 * directions read the same table, so a byte sent out comes back unchanged. Only the active-page
 * helpers depend on the setting; the rest work from their arguments alone.
 */
#include "xvt/code_page.h"

#include "platform/config/settings.h"

namespace kestrel::xvt_text {
namespace {

// Windows-1252's 0x80 to 0x9F; its five unassigned bytes keep their own (C1) code points.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Both code pages stay inside the basic plane.
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

CodePage CodePageOf(int32_t number) {
    return number == 28591 ? CodePage::kLatin1 : CodePage::kWindows1252;
}

CodePage ActiveCodePage() {
    return CodePageOf(platform::CodePage());
}

char32_t ToUnicode(unsigned char byte, CodePage page) {
    if (page == CodePage::kWindows1252 && byte >= 0x80 && byte <= 0x9F) {
        return k1252High[byte - 0x80];
    }
    return byte;
}

int32_t FromUnicode(char32_t ch, CodePage page) {
    if (page == CodePage::kLatin1) {
        return ch <= 0xFF ? static_cast<int32_t>(ch) : -1;
    }
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        return static_cast<int32_t>(ch);
    }
    // The table is searched backwards: U+20AC sits at index 0 and gives 0x80. U+0080 itself is not
    // in it, so it ends as -1.
    for (int32_t i = 0; i < 32; ++i) {
        if (k1252High[i] == ch) {
            return 0x80 + i;
        }
    }
    return -1;
}

char32_t DecodeUtf8(std::string_view utf8, size_t* length) {
    *length = utf8.empty() ? 0 : 1;
    if (utf8.empty()) {
        return kReplacement;
    }
    auto b0 = static_cast<unsigned char>(utf8[0]);
    if (b0 < 0x80) {
        return b0;
    }
    size_t need = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes; a smaller result is an overlong form. E0
    // 80 80 decodes to 0, below 0x800, and is refused.
    char32_t least = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07, least = 0x10000;
    } else {
        return kReplacement;  // a continuation byte, C0, C1 or F5 and above
    }
    // The lead byte and its `need` followers must all be present before the loop indexes them.
    if (utf8.size() <= need) {
        return kReplacement;
    }
    for (size_t i = 1; i <= need; ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) != 0x80) {
            return kReplacement;
        }
        // Six bits join per follower: E2 82 AC runs 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return kReplacement;
    }
    *length = need + 1;
    return c;
}

std::string ToUtf8(std::string_view text, CodePage page) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        AppendUtf8(ToUnicode(static_cast<unsigned char>(c), page), &out);
    }
    return out;
}

std::string FromUtf8(std::string_view utf8, CodePage page) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        size_t length = 0;
        // A malformed byte decodes to U+FFFD, which neither page holds, so it comes out as one
        // "?". The length is at least 1 here, which is what ends the loop.
        int32_t byte = FromUnicode(DecodeUtf8(utf8, &length), page);
        out += byte < 0 ? '?' : static_cast<char>(byte);
        utf8.remove_prefix(length);
    }
    return out;
}

size_t Utf8OffsetOf(std::string_view utf8, size_t characters) {
    size_t offset = 0;
    for (; characters > 0 && offset < utf8.size(); --characters) {
        size_t length = 0;
        DecodeUtf8(utf8.substr(offset), &length);
        offset += length;
    }
    return offset;
}

std::string ToFltk(std::string_view text) {
    return ToUtf8(text, ActiveCodePage());
}

std::string FromFltk(std::string_view utf8) {
    return FromUtf8(utf8, ActiveCodePage());
}

}  // namespace kestrel::xvt_text
