#include "xvt/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/config/settings.h"

namespace kestrel::xvt_text {
namespace {

constexpr CodePage k1252 = CodePage::kWindows1252;
constexpr CodePage kLatin1 = CodePage::kLatin1;

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

TEST(CodePageTest, SingleByteTextBecomesUtf8AndBack) {
    struct Case {
        const char* system;  // single-byte text in the code page
        CodePage page;
        const char* utf8;
    } cases[] = {
        {"", k1252, ""},
        {"plain ASCII ~&@", k1252, "plain ASCII ~&@"},
        {"25 \xB0"
         "C",
         k1252,
         "25 \xC2\xB0"
         "C"},
        {"\xFF\xA0\xE9", k1252, "\xC3\xBF\xC2\xA0\xC3\xA9"},
        // The block that differs from Latin-1: the euro, quotes, dashes, the trade mark.
        {"\x80", k1252, "\xE2\x82\xAC"},
        {"\x82\x83\x84\x85", k1252, "\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6"},
        {"\x8A\x8C\x8E", k1252, "\xC5\xA0\xC5\x92\xC5\xBD"},
        {"\x91\x92\x93\x94", k1252, "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"},
        {"\x96\x97\x99\x9F", k1252, "\xE2\x80\x93\xE2\x80\x94\xE2\x84\xA2\xC5\xB8"},
        // Its five unassigned bytes keep their own code points.
        {"\x81\x8D\x8F\x90\x9D", k1252, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // Latin-1 is the code points themselves.
        {"\x80\x9F\xB0\xFF", kLatin1, "\xC2\x80\xC2\x9F\xC2\xB0\xC3\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.system));
        EXPECT_EQ(Hex(ToUtf8(c.system, c.page)), Hex(c.utf8));
        EXPECT_EQ(Hex(FromUtf8(c.utf8, c.page)), Hex(c.system));
    }
    // Every byte goes there and back in both code pages.
    for (CodePage page : {k1252, kLatin1}) {
        std::string all;
        for (int b = 1; b < 256; ++b) {
            all += static_cast<char>(b);
        }
        EXPECT_EQ(FromUtf8(ToUtf8(all, page), page), all) << static_cast<int>(page);
    }
    EXPECT_EQ(ToUtf8(std::string("a\0b", 3), k1252), std::string("a\0b", 3)) << "zeros stay";
}

TEST(CodePageTest, WhatTheCodePageCannotHoldBecomesAQuestionMark) {
    struct Case {
        const char* utf8;
        CodePage page;
        const char* system;
    } cases[] = {
        {"\xE2\x82\xAC", kLatin1, "?"},             // the euro has no Latin-1 byte
        {"\xC2\x80", k1252, "?"},                   // U+0080: 0x80 is the euro in 1252
        {"\xC2\x9F", k1252, "?"},                   // U+009F: 0x9F is Y with diaeresis
        {"\xCE\xA9 = 1\xCE\xA9", k1252, "? = 1?"},  // omega
        {"\xF0\x9F\x98\x80!", k1252, "?!"},         // outside the basic plane
        {"\xE4\xB8\xAD\xE6\x96\x87", k1252, "??"},  // two Chinese characters
        // Malformed UTF-8: each byte that starts no valid sequence is one "?".
        {"\xB0"
         "C",
         k1252, "?C"},                        // a lone continuation byte
        {"\xC3", k1252, "?"},                 // cut short at the end
        {"\xC3x", k1252, "?x"},               // cut short in the middle
        {"\xC0\xB0", k1252, "??"},            // overlong form
        {"\xE0\x80\xB0", k1252, "???"},       // overlong three-byte form
        {"\xED\xA0\x80", k1252, "???"},       // a surrogate
        {"\xF4\x90\x80\x80", k1252, "????"},  // above U+10FFFF
        {"\xFF", k1252, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.utf8));
        EXPECT_EQ(Hex(FromUtf8(c.utf8, c.page)), Hex(c.system));
    }
}

TEST(CodePageTest, CharacterCountsAndUtf8OffsetsCorrespond) {
    // "a°€b" in 1252 is four characters; in UTF-8 they take 1, 2, 3 and 1 bytes.
    const std::string utf8 = ToUtf8(
        "a\xB0\x80"
        "b",
        k1252);
    ASSERT_EQ(utf8.size(), 7u);
    struct Case {
        size_t characters;
        size_t offset;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 7}, {9, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8OffsetOf(utf8, c.characters), c.offset) << c.characters;
    }
    // Malformed bytes count one character each, as FromUtf8 gives one "?" each.
    EXPECT_EQ(Utf8OffsetOf("\xB0\xB0x", 2), 2u);
}

TEST(CodePageTest, TheSettingChoosesTheCodePage) {
    struct Case {
        int32_t number;
        CodePage page;
    } cases[] = {{1252, k1252}, {28591, kLatin1}, {0, k1252}, {932, k1252}, {-1, k1252}};
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageOf(c.number), c.page) << c.number;
    }
    // Nothing set: no settings file, no variable.
    const char* saved = std::getenv("KESTREL_PLATFORM");
    std::string saved_file = saved ? saved : "";
    setenv("KESTREL_PLATFORM", "/nonexistent/kestrel/platform.ini", 1);
    unsetenv("KESTREL_CODEPAGE");
    platform::ReloadSettings();
    EXPECT_EQ(ActiveCodePage(), k1252) << "1252 by default";
    EXPECT_EQ(ToFltk("\x80"), "\xE2\x82\xAC");
    setenv("KESTREL_CODEPAGE", "28591", 1);
    EXPECT_EQ(ActiveCodePage(), kLatin1);
    EXPECT_EQ(ToFltk("\x80"), "\xC2\x80");
    EXPECT_EQ(FromFltk("\xE2\x82\xAC"), "?");
    unsetenv("KESTREL_CODEPAGE");
    if (saved) {
        setenv("KESTREL_PLATFORM", saved_file.c_str(), 1);
    } else {
        unsetenv("KESTREL_PLATFORM");
    }
    platform::ReloadSettings();
}

}  // namespace
}  // namespace kestrel::xvt_text
