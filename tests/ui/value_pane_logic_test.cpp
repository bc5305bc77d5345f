// Value panes without a display: the box layout, registrations along the owner chain, values
// read and taken from updates, the connection state, colours and the zero stripping.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/support/fake_owner.h"
#include "tests/ui/window_fakes.h"
#include "ui/label_window.h"
#include "ui/value_pane.h"
#include "ui/window_base.h"

namespace kestrel::ui_tests {
namespace {

using testing::FakeOwner;
using Call = FakeOwner::Call;

// Checks value panes as plain objects: they are built on NULL_WIN and their windows are not
// created, so the tests see state and calls, not drawing. A fake console serves attribute values,
// records the calls made to it and pushes updates, which travel down through relaying windows to
// the panes that registered. Besides its own code, a pane registers for code 207, the connection
// state, and code 0 means that it has no attribute of its own. The layout and text-cutting
// functions are tested on numbers alone.
constexpr int32_t kCode = 3;  // any attribute code

// Builds an uncreated pane on the given owner. The constructor already registers and reads, so
// console values must be set before this call.
std::unique_ptr<ValuePane> Pane(Observable* owner, int32_t code = kCode,
                                const char* value = nullptr, int32_t captionChars = 8) {
    return std::make_unique<ValuePane>(owner, Rect{0, 0, 20, 200}, captionChars, 6, 3, NULL_WIN,
                                       code, "Load", value, "%");
}

// A window without a registry has had nothing registered at it, which counts as zero.
int32_t Observers(const Observable& o, int32_t code) {
    return o.Registry() ? o.Registry()->CountFor(code) : 0;
}

// A value drawn in its box is cut to the box's width: the longest start that fits.
TEST(ValuePaneLayout, TextsAreCutToTheWidthOfTheirBox) {
    // Digits 10 pixels wide, "W" 25, anything else 5.
    auto widthOf = [](std::string_view text) {
        int32_t width = 0;
        for (char c : text) {
            // A made-up font, so the expected cuts do not depend on the fonts of the machine.
            width += c == 'W' ? 25 : (c >= '0' && c <= '9') ? 10 : 5;
        }
        return width;
    };
    struct Case {
        const char* text;
        int32_t width;
        const char* shown;
    };
    // A text that fills the width exactly still fits. "-1234.5" is 5 + 40 + 5 + 10 = 60 pixels:
    // whole at 60, and at 59 the last digit goes. "W1W1" is 70 and shrinks to "W1W", 60 pixels, at
    // 69. Two W need 50, so 49 leaves one.
    const Case cases[] = {
        {"120.0", 60, "120.0"},    {"-1234.5", 60, "-1234.5"},
        {"-1234.5", 59, "-1234."}, {"99999999999", 65, "999999"},
        {"12345678901", 0, ""},    {"", 10, ""},
        {"WWW", 49, "W"},          {"W1W1", 70, "W1W1"},
        {"W1W1", 69, "W1W"},       {"Low Battery", 1000, "Low Battery"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutToWidth(c.text, c.width, widthOf), c.shown) << c.text << " in " << c.width;
    }
}

TEST(ValuePaneLayout, PutsTheBoxesSideBySideWithOneCharacterGaps) {
    const Rect client{0, 0, 18, 400};
    // Worked with characters 7 pixels wide. A box ends at the previous box's end plus its own
    // characters, and starts one character after the previous end, so the gap comes out of its own
    // width: the caption ends at 35, the value runs from 42 to 35 + 28 = 63, the unit from 70 to
    // 63 + 14 = 77. After a part with no characters there is no gap.
    struct Case {
        const char* what;
        int32_t caption, value, unit;
        Rect captionBox, valueBox, unitBox;
    } cases[] = {
        {"caption, value and unit", 5, 4, 2, {0, 0, 18, 35}, {0, 42, 18, 63}, {0, 70, 18, 77}},
        {"no caption: the value starts at the left edge, no gap",
         0,
         4,
         2,
         {0, 0, 18, 0},
         {0, 0, 18, 28},
         {0, 35, 18, 42}},
        {"no value: the unit follows the caption's gap only",
         5,
         0,
         2,
         {0, 0, 18, 35},
         {0, 42, 18, 35},
         {0, 35, 18, 49}},
        {"no unit", 5, 4, 0, {0, 0, 18, 35}, {0, 42, 18, 63}, {0, 70, 18, 63}},
        {"nothing", 0, 0, 0, {0, 0, 18, 0}, {0, 0, 18, 0}, {0, 0, 18, 0}},
    };
    for (const Case& c : cases) {
        // An absent value or unit can give a right edge left of its left edge, such as 42 to 35.
        // The next box still counts from that right edge, so these numbers are part of the result.
        ValuePaneBoxes b = ValuePaneLayout(client, 7, c.caption, c.value, c.unit);
        EXPECT_EQ(b.caption, c.captionBox) << c.what;
        EXPECT_EQ(b.value, c.valueBox) << c.what;
        EXPECT_EQ(b.unit, c.unitBox) << c.what;
    }
    ValuePaneBoxes moved = ValuePaneLayout(Rect{4, 10, 24, 400}, 7, 5, 4, 2);
    // The client starts at 10, so the caption ends at 45 and the value runs from 52 to 73.
    EXPECT_EQ(moved.value, (Rect{4, 52, 24, 73})) << "from the client's own left and top";
}

// The limit sits in the caption's setter alone. A caption of zero characters, which the layout
// treats as no caption and no gap, can therefore come only from the constructor.
TEST(ValuePaneWidths, TheCaptionIsAtLeastOneCharacterOnceSetButTheConstructorKeepsZero) {
    FakeOwner console;
    auto pane = Pane(&console, kCode, nullptr, 0);
    EXPECT_EQ(pane->CaptionChars(), 0);
    pane->SetCaptionChars(0);
    EXPECT_EQ(pane->CaptionChars(), 1);
    pane->SetCaptionChars(-3);
    EXPECT_EQ(pane->CaptionChars(), 1);
    pane->SetCaptionChars(12);
    EXPECT_EQ(pane->CaptionChars(), 12);
    pane->SetValueChars(0);
    pane->SetUnitChars(0);
    EXPECT_EQ(pane->ValueChars(), 0) << "stored unchanged";
    EXPECT_EQ(pane->UnitChars(), 0);
}

TEST(ValuePaneConstruction, RegistersForItsCodeAndTheConnectionStateAndReadsTheValue) {
    FakeOwner console;
    // Set before the pane is built, because the constructor does the reading.
    console.values[kCode] = "230";
    auto pane = Pane(&console);
    EXPECT_EQ(console.CallsOf(Call::kRegister),
              (std::vector<Call>{{Call::kRegister, kCode, pane.get(), {}},
                                 {Call::kRegister, 207, pane.get(), {}}}));
    // One read, for the pane's own code; the connection state is registered for but not read.
    EXPECT_EQ(console.CallsOf(Call::kGet), (std::vector<Call>{{Call::kGet, kCode, nullptr, {}}}));
    ASSERT_NE(pane->Value(), nullptr);
    EXPECT_STREQ(pane->Value(), "230") << "the read value; no initial value was given";
    EXPECT_STREQ(pane->Caption(), "Load");
    EXPECT_STREQ(pane->Unit(), "%");
    EXPECT_EQ(pane->ValueTextColour(), FakeOwner::PaletteColour(5));
    EXPECT_EQ(pane->ValueFillColour(), FakeOwner::PaletteColour(8)) << "the background";
    EXPECT_EQ(pane->ValueAlignment(), kAlignLeft);

    auto given = Pane(&console, kCode, "given");
    EXPECT_STREQ(given->Value(), "given") << "an initial value is set after the read";
    auto none = Pane(&console, 0);
    EXPECT_EQ(none->Value(), nullptr);
    // All three panes are still alive, and the one with code 0 registered for the connection state
    // too.
    EXPECT_EQ(console.Observers(207), 3);
}

TEST(ValuePaneCodes, ChangingTheCodeWithdrawsTheOldOneRegistersTheNewOneAndReadsIt) {
    FakeOwner console;
    console.values[kCode] = "230";
    console.values[4] = "50.0";
    auto pane = Pane(&console);
    console.calls.clear();
    // The steps build on each other: each starts from the code and value that the one before left.
    // The calls are compared in order, so withdrawing comes before registering, and reading comes
    // last.
    struct Step {
        const char* what;
        int32_t code;
        std::vector<Call> calls;
        const char* value;
    } steps[] = {
        {"the same code: nothing", kCode, {}, "230"},
        {"a new code",
         4,
         {{Call::kUnregister, kCode, pane.get(), {}},
          {Call::kRegister, 4, pane.get(), {}},
          {Call::kGet, 4, nullptr, {}}},
         "50.0"},
        {"a code the owner cannot read: the value stays",
         99,
         {{Call::kUnregister, 4, pane.get(), {}},
          {Call::kRegister, 99, pane.get(), {}},
          {Call::kGet, 99, nullptr, {}}},
         "50.0"},
        {"no code: only the withdrawal", 0, {{Call::kUnregister, 99, pane.get(), {}}}, "50.0"},
        {"from no code: no withdrawal",
         kCode,
         {{Call::kRegister, kCode, pane.get(), {}}, {Call::kGet, kCode, nullptr, {}}},
         "230"},
    };
    for (const Step& s : steps) {
        // Cleared on each pass so that a step is compared with its own calls only.
        console.calls.clear();
        (void)pane->SetAttributeCode(s.code);
        EXPECT_EQ(pane->AttributeCode(), s.code) << s.what;
        EXPECT_EQ(console.calls, s.calls) << s.what;
        EXPECT_STREQ(pane->Value(), s.value) << s.what;
    }
    EXPECT_EQ(console.Observers(4), 0);
    EXPECT_EQ(console.Observers(99), 0);
    // The walk ends on kCode again, with one registration and not two although the code was taken
    // twice.
    EXPECT_EQ(console.Observers(kCode), 1);
    EXPECT_EQ(console.Observers(207), 1) << "the connection state stays";
}

TEST(ValuePaneCodes, ResultsAreTheRegistrationsAndWithdrawalsOwn) {
    FakeOwner console;
    auto pane = Pane(&console, 0);
    // The console has no value for this code, so the read fails, yet the result is the
    // registration's 0.
    EXPECT_EQ(pane->SetAttributeCode(kCode), 0);
    auto twin = Pane(&console, 0);
    (void)console.Register(kCode, twin.get());
    // The twin was registered at the console by hand just before, so its own registration is the
    // second one for the same code and observer.
    EXPECT_EQ(twin->SetAttributeCode(kCode), status::kAlreadyRegistered)
        << "a failed read does not change the result";
    EXPECT_EQ(pane->SetAttributeCode(kCode), 0) << "unchanged";
}

// Long enough to show up a fixed-size text buffer; the whole string must come back.
TEST(ValuePaneCodes, AnOverLongServerTextIsHeldWhole) {
    FakeOwner console;
    console.values[kCode] = std::string(300, '7');
    auto pane = Pane(&console);
    EXPECT_EQ(std::string(pane->Value()), std::string(300, '7'));
}

// console <- main <- strip <- panes, as the console's strips sit in its main window.
struct Chain {
    // The order of the members matters: each window is given the address of the log and of the
    // owner above it. Destruction runs backwards, so the strip goes before the main window and the
    // console goes after both.
    std::vector<std::string> log;
    FakeOwner console;
    LoggedWindow main{&log, "main", &console};
    LoggedWindow strip{&log, "strip", &main};
};

TEST(ValuePaneCodes, TheOldCodeIsWithdrawnAtEveryLevelOnceNobodyBelowWantsIt) {
    Chain c;
    auto pane = Pane(&c.strip);
    auto other = Pane(&c.strip, 4);
    // One pane gives one observer at each level: the pane at the strip, the strip at the main
    // window, the main window at the console.
    ASSERT_EQ(Observers(c.strip, kCode), 1);
    ASSERT_EQ(Observers(c.main, kCode), 1);
    ASSERT_EQ(c.console.Observers(kCode), 1);

    (void)pane->SetAttributeCode(4);
    EXPECT_EQ(Observers(c.strip, kCode), 0);
    EXPECT_EQ(Observers(c.main, kCode), 0) << "the strip's relay goes";
    EXPECT_EQ(c.console.Observers(kCode), 0) << "the main window's relay goes: no more polling";
    // Both panes are counted at the strip, but the strip asks further up just once, so the console
    // still sees a single observer.
    EXPECT_EQ(Observers(c.strip, 4), 2);
    EXPECT_EQ(c.console.Observers(4), 1);

    (void)pane->SetAttributeCode(5);
    EXPECT_EQ(Observers(c.strip, 4), 1);
    // A relay stays as long as one observer below is left. Withdrawing it with the first pane
    // would silence the other.
    EXPECT_EQ(Observers(c.main, 4), 1) << "the other pane still wants it";
    EXPECT_EQ(c.console.Observers(4), 1);
    EXPECT_EQ(c.console.Observers(207), 1) << "the connection state relays stay";

    c.console.Push(4, "x");
    // The update reaches the pane through all the levels, which shows that the relays still
    // deliver after the withdrawals.
    EXPECT_STREQ(other->Value(), "x");
    EXPECT_EQ(pane->Value(), nullptr) << "no value for 5 was ever read";
    c.console.Push(kCode, "y");  // reaches nobody
}

// A pane that goes leaves the chain as one that takes another code does: every level that
// relayed the pane's codes for it alone lets them go, up to the console.
TEST(ValuePaneCodes, ADeletedPaneIsWithdrawnAsACodeChangeWithdraws) {
    // Deleting a pane must leave the same counts for its old code as changing the code does. The
    // two ways differ in 207, which a living pane keeps and a deleted one gives up.
    struct Case {
        const char* what;
        bool deleted;     // else the pane takes code 9
        bool withOther;   // a second pane on code 4 stays in the strip
        int32_t held207;  // observers of 207 at the console afterwards
    } cases[] = {
        {"another code", false, true, 1},
        {"deleted", true, true, 1},
        {"the only pane, another code", false, false, 1},
        {"the only pane, deleted", true, false, 0},
    };
    for (const Case& k : cases) {
        // A fresh chain for each case, declared before the panes so that they go first and can
        // still withdraw from it.
        Chain c;
        auto pane = Pane(&c.strip);
        auto other = k.withOther ? Pane(&c.strip, 4) : nullptr;
        ASSERT_EQ(c.console.Observers(kCode), 1) << k.what;
        if (k.deleted) {
            pane.reset();
        } else {
            (void)pane->SetAttributeCode(9);
        }
        EXPECT_EQ(Observers(c.strip, kCode), 0) << k.what;
        EXPECT_EQ(Observers(c.main, kCode), 0) << k.what << ": the strip's relay goes";
        EXPECT_EQ(c.console.Observers(kCode), 0) << k.what << ": the main window's relay goes";
        // Zero only when the sole pane was deleted: in the other cases a living pane still wants
        // the connection state, through both relays.
        EXPECT_EQ(c.console.Observers(207), k.held207) << k.what;
        EXPECT_EQ(c.console.Observers(4), k.withOther ? 1 : 0) << k.what;
        c.console.Push(kCode, "y");  // reaches no freed object (ASan)
    }
}

TEST(ValuePaneUpdates, TakeTheirCodesValueAndPassEveryUpdateToTheirObservers) {
    FakeOwner console;
    console.values[kCode] = "230";
    auto pane = Pane(&console);
    // Observes the pane itself, not the console. The calls name Observable explicitly, so its own
    // Register runs even if a derived class overrides it.
    Recorder watcher;
    (void)pane->Observable::Register(kCode, &watcher);
    (void)pane->Observable::Register(207, &watcher);
    (void)pane->Observable::Register(8, &watcher);
    console.Push(kCode, "231");
    EXPECT_STREQ(pane->Value(), "231");
    console.Push(kCode, nullptr);
    EXPECT_STREQ(pane->Value(), "") << "an absent text is the empty one";
    // The pane has not registered for code 8 at the console, so this update is handed to it
    // directly. It must be passed on without touching the value.
    AttributeUpdate unrelated(8, "x");
    EXPECT_EQ(pane->Notify(&unrelated), 0);
    EXPECT_STREQ(pane->Value(), "");
    console.Push(207, "302");
    EXPECT_EQ(watcher.seen, (std::vector<int32_t>{kCode, kCode, 8, 207})) << "each once";
}

TEST(ValuePaneUpdates, ALostConnectionEmptiesTheValueAndRestoresItsFill) {
    // The state is compared as a whole text: "38" is the beginning of 381 and 383 but does not
    // count as lost, and neither does an absent text.
    struct Case {
        const char* state;
        bool lost;
    } cases[] = {{"301", true},  {"337", true}, {"381", true},    {"383", true},
                 {"302", false}, {"0", false},  {nullptr, false}, {"38", false}};
    for (const Case& c : cases) {
        FakeOwner console;
        console.values[kCode] = "230";
        auto pane = Pane(&console);
        // A fill of its own, so that the return to the background colour can be seen.
        pane->SetValueFillColour(COLOR_RED);
        console.Push(207, c.state);
        std::string what = c.state ? c.state : "(none)";
        EXPECT_STREQ(pane->Value(), c.lost ? "" : "230") << what;
        EXPECT_EQ(pane->ValueFillColour(), c.lost ? FakeOwner::PaletteColour(8) : COLOR_RED)
            << what;
    }
    FakeOwner console;
    auto empty = Pane(&console, 0);
    console.Push(207, "381");
    EXPECT_EQ(empty->Value(), nullptr) << "only a held value is emptied";
}

// The value's colour moves along when it equals the window's colour at the moment of the change.
// Equality decides, not how the colours came to be equal.
TEST(ValuePaneColours, TheValueFollowsTheWindowsColoursOnlyWhileItHadThem) {
    FakeOwner console;
    auto pane = Pane(&console);
    const COLOR background = FakeOwner::PaletteColour(8);
    const COLOR label = FakeOwner::PaletteColour(6);
    pane->SetFillColour(COLOR_WHITE);
    EXPECT_EQ(pane->ValueFillColour(), COLOR_WHITE) << "it was the background";
    EXPECT_EQ(pane->Tools().back_color, COLOR_WHITE);
    pane->SetValueFillColour(COLOR_RED);
    pane->SetFillColour(background);
    EXPECT_EQ(pane->ValueFillColour(), COLOR_RED) << "its own colour stays";
    EXPECT_EQ(pane->Tools().back_color, background);

    EXPECT_EQ(pane->Tools().fore_color, label);
    pane->SetTextColour(COLOR_BLUE);
    EXPECT_EQ(pane->ValueTextColour(), FakeOwner::PaletteColour(5)) << "it had its own";
    EXPECT_EQ(pane->Tools().fore_color, COLOR_BLUE);
    // Made equal by hand, which is enough: the next change from blue to green takes the value's
    // text along.
    pane->SetValueTextColour(COLOR_BLUE);
    pane->SetTextColour(COLOR_GREEN);
    EXPECT_EQ(pane->ValueTextColour(), COLOR_GREEN) << "now the same as the text colour";
}

TEST(ValuePaneNumbers, StripLeadingZerosButKeepOneBeforeThePointOrAlone) {
    FakeOwner console;
    auto pane = Pane(&console, 0);
    // Stripping stops at the last zero before a point or the end: "00.25" gives "0.25" and "000"
    // gives "0". A leading sign stops it at once, so "-012" stays, and ".5" gains no zero.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"0012", "12"},    {"000", "0"}, {"0", "0"},      {"0.5", "0.5"},   {"5", "5"},
                 {"00.25", "0.25"}, {"", ""},     {"0100", "100"}, {"-012", "-012"}, {".5", ".5"}};
    for (const Case& c : cases) {
        std::string text = c.in;
        pane->StripLeadingZeros(&text);
        EXPECT_EQ(text, c.out) << "from " << c.in;
    }
    pane->StripLeadingZeros(nullptr);  // null is left alone
}

// No window exists at this point, so the setters must manage without one to draw in.
TEST(ValuePaneFlags, EnableDisableAndContentBeforeCreationOnlyStoreTheirFlags) {
    FakeOwner console;
    auto pane = Pane(&console);
    EXPECT_TRUE(pane->Enabled());
    EXPECT_TRUE(pane->ContentVisible());
    pane->Disable();
    EXPECT_FALSE(pane->Enabled());
    pane->Enable();
    EXPECT_TRUE(pane->Enabled());
    pane->SetContentVisible(false);
    EXPECT_FALSE(pane->ContentVisible());
    // A null caption is kept as null, not turned into an empty text.
    pane->SetCaption(nullptr);
    EXPECT_EQ(pane->Caption(), nullptr);
    pane->SetUnit("V");
    EXPECT_STREQ(pane->Unit(), "V");
}

TEST(ValuePaneLifetime, ADeletedPaneLeavesNoRegistrationAtItsOwner) {
    FakeOwner console;
    auto pane = Pane(&console);
    ASSERT_EQ(console.Observers(kCode), 1);
    // Both registrations must go with the pane, since the console would otherwise call a freed
    // object on the pushes below.
    pane.reset();
    EXPECT_EQ(console.Observers(kCode), 0);
    EXPECT_EQ(console.Observers(207), 0);
    console.Push(kCode, "1");  // reaches no freed pane (ASan)
    console.Push(207, "381");
}

}  // namespace
}  // namespace kestrel::ui_tests
