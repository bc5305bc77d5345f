// Font choices, descriptors and fitted cells, without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/font_owner.h"
#include "ui/scale_arithmetic.h"

namespace kestrel {
namespace {

// Code page 932 gives character set 128, the other two give 0. The pitch flag then picks family
// and stock font: 1252 has 0x22 and 12 when variable, 0x01 and 11 when fixed. The row for 28591
// shows that a page other than 1252 can share its result.
TEST(FontOwner, ChoosesCharacterSetPitchAndFallbackByCodePage) {
    struct Case {
        int32_t codePage;
        bool variable;
        int32_t charSet, pitchAndFamily, stock;
    } cases[] = {
        {932, true, 128, 0x00, 13}, {932, false, 128, 0x01, 16}, {1252, true, 0, 0x22, 12},
        {1252, false, 0, 0x01, 11}, {28591, true, 0, 0x22, 12},
    };
    for (const Case& c : cases) {
        FontOwner::Choice got = FontOwner::ChoiceFor(c.codePage, c.variable);
        EXPECT_EQ(got.charSet, c.charSet) << c.codePage << " " << c.variable;
        EXPECT_EQ(got.pitchAndFamily, c.pitchAndFamily) << c.codePage << " " << c.variable;
        EXPECT_EQ(got.stockFallback, c.stock) << c.codePage << " " << c.variable;
    }
}

// Height 18 and width 8 become the second and third fields; the character set's name and the
// closing pitch and family are what differs between the rows. Variable pitch names FF_SWISS for
// set 0, but DEFAULT_PITCH with FF_DONTCARE for set 128.
TEST(FontOwner, DescriptorTextsForEachCharacterSetAndPitch) {
    struct Case {
        int32_t charSet;
        bool variable;
        const char* want;
    } cases[] = {
        {0, true,
         "NT_01/18/8/0/0/FW_NORMAL/0/0/0/ANSI_CHARSET/OUT_TT_ONLY_PRECIS/CLIP_DEFAULT_PRECIS/"
         "DEFAULT_QUALITY/VARIABLE_PITCH-FF_SWISS/"},
        {0, false,
         "NT_01/18/8/0/0/FW_NORMAL/0/0/0/ANSI_CHARSET/OUT_TT_ONLY_PRECIS/CLIP_DEFAULT_PRECIS/"
         "DEFAULT_QUALITY/FIXED_PITCH-FF_DONTCARE/"},
        {128, true,
         "NT_01/18/8/0/0/FW_NORMAL/0/0/0/SHIFTJIS_CHARSET/OUT_TT_ONLY_PRECIS/"
         "CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/DEFAULT_PITCH-FF_DONTCARE/"},
        {128, false,
         "NT_01/18/8/0/0/FW_NORMAL/0/0/0/SHIFTJIS_CHARSET/OUT_TT_ONLY_PRECIS/"
         "CLIP_DEFAULT_PRECIS/DEFAULT_QUALITY/FIXED_PITCH-FF_DONTCARE/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontOwner::Descriptor(18, 8, c.charSet, c.variable), c.want);
    }
}

// Sets the code page variable for one scope. The destructor removes it even when an assertion
// leaves the test early; copying is ruled out, as the end of a copy would remove it too soon.
class ScopedCodePage {
  public:
    explicit ScopedCodePage(const char* value) { setenv("KESTREL_CODEPAGE", value, 1); }
    ~ScopedCodePage() { unsetenv("KESTREL_CODEPAGE"); }
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;
};

class TestFontOwner : public FontOwner {
  public:
    using FontOwner::SetNativeFont;
};

TEST(FontOwner, MakeFontKeepsTheCellAndTheKeyboardCodePagesCharacterSet) {
    TestFontOwner owner;
    EXPECT_EQ(owner.FontHeight(), 0);
    EXPECT_FALSE(owner.NativeFontApplied());
    EXPECT_EQ(owner.NativeFont(), nullptr);
    {
        // The variable matters while MakeFont runs: the character set stays 128 after the scope
        // has ended, and the next font, made without it, gets 0.
        ScopedCodePage japanese("932");
        owner.SetNativeFont(owner.MakeFont(16, 7, false));
    }
    EXPECT_EQ(owner.FontHeight(), 16);
    EXPECT_EQ(owner.FontWidth(), 7);
    EXPECT_FALSE(owner.VariablePitch());
    EXPECT_EQ(owner.CharSet(), 128);
    EXPECT_NE(owner.NativeFont(), nullptr);
    owner.SetNativeFont(owner.MakeFont(12, 5, true));  // the first font is deleted (ASan)
    EXPECT_EQ(owner.CharSet(), 0) << "the default code page 1252";
    EXPECT_TRUE(owner.VariablePitch());
}

TEST(FontOwner, AHeightOfZeroSetsNoFontButRecordsTheApplication) {
    FontOwner owner;
    owner.ApplyNativeFont(NULL_WIN);  // no layer needed: nothing is set
    EXPECT_TRUE(owner.NativeFontApplied());
}

// Each side is the room divided by the grid and truncated, 99 / 10 = 9; unless exact, each is then
// held to the system cell, so 30 x 10 becomes 16 x 7. A grid of 0 x 0 gives a cell of 0 x 0 rather
// than a division by zero.
TEST(FittedCell, TruncatesAndCapsUnlessExact) {
    struct Case {
        int32_t height, width, lines, columns;
        bool exact;
        FittedCell want;
    } cases[] = {
        {300, 400, 10, 40, false, {16, 7}},  // 30 x 10 capped at the system font 16 x 7
        {300, 400, 10, 40, true, {30, 10}}, {99, 70, 10, 10, true, {9, 7}},  // truncating
        {99, 70, 10, 10, false, {9, 7}},                                     // below the cap
        {100, 100, 0, 0, true, {0, 0}},                                      // no grid
    };
    for (const Case& c : cases) {
        FittedCell got = ComputeFittedCell(c.height, c.width, c.lines, c.columns, c.exact, 16, 7);
        EXPECT_EQ(got.height, c.want.height) << c.height << "/" << c.lines << " " << c.exact;
        EXPECT_EQ(got.width, c.want.width) << c.width << "/" << c.columns << " " << c.exact;
    }
}

}  // namespace
}  // namespace kestrel
