// The saver's settings and its messages.

#include "appsaver/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "appsaver/app_saver.h"
#include "appsaver/messages.h"
#include "platform/process/prompter.h"
#include "tests/appsaver/saver_settings.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/test_root.h"

namespace kestrel::saver_tests {
namespace {

using platform::PromptIcon;
using platform::ScopedPrompter;
using testing::RecordingPrompter;

// A desktop that must not be touched.
class NoDesktop : public SaverDesktop {
  public:
    std::vector<platform::DesktopWindowInfo> Windows() override {
        // Each override counts its call and reports failure or nothing found, so a test can prove
        // that the desktop was left alone.
        ++calls;
        return {};
    }
    [[nodiscard]] bool Activate(platform::DesktopWindow, int32_t) override {
        return ++calls, false;
    }
    [[nodiscard]] bool SendKeyChord(platform::DesktopWindow, uint32_t) override {
        return ++calls, false;
    }
    platform::PingAnswer Ping(platform::DesktopWindow, int32_t) override {
        ++calls;
        return platform::PingAnswer::kGone;
    }
    [[nodiscard]] bool Close(platform::DesktopWindow) override { return ++calls, false; }
    void Sleep(int32_t) override { ++calls; }
    [[nodiscard]] bool ProcessAnswers(pid_t) override { return ++calls, true; }
    // Must still be 0 after a run that is refused for want of settings.
    int calls = 0;
};

// Covers the catalogue's line forms: a comment, a section header, and code=text lines ending in
// CRLF. The texts use inserts out of order and with format suffixes, so a test sees which argument
// landed where.
const char kCatalogue[] =
    "# test texts\r\n"
    "[0]\r\n"
    "0x4000A300=Saver Test\r\n"
    "0xC000A311=unsupported\r\n"
    "0xC000A350=missing %2 in %1\r\n"
    "0xC000A352=%1 of %2 is %3, not %4..%5\r\n"
    "0x00000010=%1!d! and %2!s!, %3 stays, 100%% %n\r\n";

// Fixture with a hand-set clock, a catalogue file and a recording prompter, so messages can be
// compared word for word and no real time passes.
class SaverSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetAppTimeout([this] { return now_; });
        catalogue_ = testing::TestRoot() + "/messages.txt";
        testing::WriteFile(catalogue_, kCatalogue);
        // Without this path the messages would not come from the test texts, and the prompt checks
        // would fail.
        SetText(kMessagesKey, "ImagePath", catalogue_);
    }
    void TearDown() override { ResetAppTimeout(); }
    // Every setting gone but the catalogue's path.
    void Restart() {
        CRegistry registry;
        ASSERT_TRUE(registry.Connect(platform::kHkeyLocalMachine));
        // Removes the whole tree, the catalogue's path with it, which is why the path is written
        // again right after.
        ASSERT_TRUE(registry.DeleteKey("SOFTWARE\\NRV"));
        SetText(kMessagesKey, "ImagePath", catalogue_);
    }

    // Starts away from 0, so a budget measured from zero instead of from its start would show.
    int64_t now_ = 1000;
    std::string catalogue_;
    RecordingPrompter prompter_;
    // Declared after prompter_, so it is destroyed first and never refers to a prompter that is
    // already gone.
    ScopedPrompter scoped_{&prompter_};
    NoDesktop desktop_;
};

TEST_F(SaverSettings, AlternateKeyMovesEveryRead) {
    const std::string other = "SOFTWARE\\Elsewhere\\";
    SetText("", "AlternateKey", "SOFTWARE\\Elsewhere");  // a "\" is added
    // The default root's values are not read any more.
    SetSavingBasics({"Ignored"});
    // A decoy: reading the default root by mistake would give 1 instead of the 1234 written below
    // the other root.
    SetNumber(kSavingKey, "DocSaveTimeout", 1);
    SetSavingBasics({"Editor"}, other);
    SetNumber(kSavingKey, "DocSaveTimeout", 1234, other);
    SetNumber(kSavingKey, "AppTimeout", 45000, other);
    SetText(kMessagesKey, "ImagePath", catalogue_, platform::kRegSz, other);

    EXPECT_EQ(GetConfigRootKey(), other);
    // The trailing backslash of the argument is dropped from the finished path.
    EXPECT_EQ(BuildConfigKeyPath(std::string(kSavingKey) + "\\"),
              "SOFTWARE\\Elsewhere\\Services\\Application Saving");
    CAppSaver saver(desktop_, [](const std::string&) {});
    ASSERT_EQ(saver.LoadSettings(), 1);
    EXPECT_EQ(saver.DocSaveTimeout(), 1234u);
    ASSERT_EQ(saver.KnownApps().size(), 1u);
    EXPECT_EQ(saver.KnownApps()[0].text, "Editor");
    EXPECT_EQ(CheckAppTimeout(), 0);  // just started
    EXPECT_EQ(AppTimeout(), 45000);
    EXPECT_EQ(MessageLibraryPath(), catalogue_);
}

TEST_F(SaverSettings, AMissingListShowsTheMessageAndNothingIsSaved) {
    for (const char* missing : {"File", "Save"}) {
        Restart();
        // Writes only the list that is not under test, so exactly one is missing in each round.
        SetTexts(kSavingKey, std::strcmp(missing, "File") == 0 ? "Save" : "File", {"Save"});
        // A prompter for this round alone, so the count of 1 does not include the round before.
        RecordingPrompter prompter;
        ScopedPrompter scoped(&prompter);
        EXPECT_EQ(RunAppSaver(desktop_, [](const std::string&) {}), 0) << missing;
        ASSERT_EQ(prompter.Prompts().size(), 1u) << missing;
        const auto shown = prompter.Prompts()[0];
        EXPECT_EQ(shown.title, "Saver Test");
        // The template is "missing %2 in %1": the key path is the first insert and the value's
        // name the second, so the text shows them in reverse order.
        EXPECT_EQ(shown.text, std::string("missing ") + missing +
                                  " in SOFTWARE\\NRV\\UPS Server\\CurrentVersion\\Services\\"
                                  "Application Saving");
        EXPECT_EQ(shown.icon, PromptIcon::kStop);
    }
    EXPECT_EQ(desktop_.calls, 0) << "no window is touched without both lists";
}

TEST_F(SaverSettings, AppTimeoutOutsideItsRangeIsReportedAndTheDefaultStays) {
    struct Case {
        std::optional<uint32_t> value;
        int32_t budget;
        bool reported;
    };
    // Both ends of the range are accepted and the next value beyond each is refused. A missing
    // value gives the same 180000 default as a refused one, but without a message.
    const Case cases[] = {{29999, 180000, true},
                          {30000, 30000, false},
                          {300000, 300000, false},
                          {300001, 180000, true},
                          {std::nullopt, 180000, false}};
    for (const Case& c : cases) {
        const std::string label = c.value ? std::to_string(*c.value) : "missing";
        Restart();
        if (c.value) {
            SetNumber(kSavingKey, "AppTimeout", *c.value);
        }
        RecordingPrompter prompter;
        ScopedPrompter scoped(&prompter);
        // Restart only clears the registry. Without this reset the budget of the previous case
        // would stay in force and the new value would not be read.
        ResetAppTimeout([this] { return now_; });
        int32_t remaining = 0;
        EXPECT_EQ(CheckAppTimeout(&remaining), 0) << label;
        EXPECT_EQ(AppTimeout(), c.budget) << label;
        EXPECT_EQ(remaining, c.budget) << label;
        ASSERT_EQ(prompter.Prompts().size(), c.reported ? 1u : 0u) << label;
        if (c.reported) {
            EXPECT_EQ(prompter.Prompts()[0].text,
                      "AppTimeout of SOFTWARE\\NRV\\UPS Server\\CurrentVersion\\Services\\"
                      "Application Saving is " +
                          label + ", not 30000..300000");
            EXPECT_EQ(prompter.Prompts()[0].icon, PromptIcon::kNone);
        }
    }
}

// The setting is written after SetUp's reset and still counts, because the value is read at the
// first check.
TEST_F(SaverSettings, BudgetIsSpentAtEqualityNotOneAfter) {
    SetNumber(kSavingKey, "AppTimeout", 30000);
    const int64_t start = now_;
    ASSERT_EQ(CheckAppTimeout(), 0);
    struct Case {
        int64_t elapsed;
        int32_t remaining;
        int32_t exceeded;
    };
    // At 29999 ms elapsed 1 ms is left and the run may go on; at 30000 nothing is left and the
    // budget counts as spent. Beyond that the time left stays 0 and does not go negative.
    for (const Case& c : {Case{0, 30000, 0}, Case{29999, 1, 0}, Case{30000, 0, 1},
                          Case{30001, 0, 1}, Case{90000, 0, 1}}) {
        now_ = start + c.elapsed;
        // Starts at -1 so that an expected 0 can only come from the call.
        int32_t remaining = -1;
        EXPECT_EQ(CheckAppTimeout(&remaining), c.exceeded) << c.elapsed;
        EXPECT_EQ(remaining, c.remaining) << c.elapsed;
    }
}

TEST_F(SaverSettings, TimeoutsKeepTheirDefaultsWhenMissing) {
    // An empty Known list is no error: LoadSettings needs only the File and Save lists.
    SetSavingBasics({});
    CAppSaver defaults(desktop_, [](const std::string&) {});
    ASSERT_EQ(defaults.LoadSettings(), 1);
    EXPECT_EQ(defaults.DocSaveTimeout(), 2000u);
    EXPECT_EQ(defaults.ChildActivateTimeout(), 500u);
    EXPECT_EQ(defaults.FileNames(), (std::vector<std::string>{"&File"}));
    EXPECT_EQ(defaults.SaveNames(), (std::vector<std::string>{"Save", "&Save"}));
    SetNumber(kSavingKey, "ChildActivateTimeout", 700);
    // A value of the wrong type is treated like a missing one, so the default 2000 stays while the
    // valid 700 beside it is taken.
    SetText(kSavingKey, "DocSaveTimeout", "not a number");
    CAppSaver mixed(desktop_, [](const std::string&) {});
    ASSERT_EQ(mixed.LoadSettings(), 1);
    EXPECT_EQ(mixed.DocSaveTimeout(), 2000u);
    EXPECT_EQ(mixed.ChildActivateTimeout(), 700u);
}

// Five values are written and three come back, in the order written. The text value is skipped and
// logged, and the unnamed value is skipped although it is also text.
TEST_F(SaverSettings, KnownEntriesSkipWhatIsNoNumberAndKeepTheLongestName) {
    const std::string longest = "A Much Longer Title Text Than Any Other Known Entry";
    SetSavingBasics({});
    SetNumber(kKnownKey, longest.c_str(), kCtrlS);
    SetNumber(kKnownKey, "Editor", 0x04000073);
    SetText(kKnownKey, "Broken", "a text where a number belongs");
    SetText(kKnownKey, "", "the unnamed value");
    SetNumber(kKnownKey, "Viewer", 0x05000073);
    std::vector<std::string> log;
    CAppSaver saver(desktop_, [&](const std::string& line) { log.push_back(line); });
    ASSERT_EQ(saver.LoadSettings(), 1);
    std::vector<std::pair<std::string, int32_t>> known;
    for (const CKnownApp& k : saver.KnownApps()) {
        known.emplace_back(k.text, k.command);
    }
    EXPECT_EQ(known, (std::vector<std::pair<std::string, int32_t>>{
                         {longest, 0x04000073}, {"Editor", 0x04000073}, {"Viewer", 0x05000073}}));
    // The entry's text only has to occur somewhere in the title; -1 means that no entry does.
    EXPECT_EQ(saver.FindKnownCommand("Report - Viewer"), 0x05000073);
    EXPECT_EQ(saver.FindKnownCommand("Terminal"), -1);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("Broken"), std::string::npos) << log[0];
}

TEST_F(SaverSettings, CatalogueInsertsAreTextWhateverTheTemplateAsks) {
    std::string text;
    EXPECT_EQ(LoadMessageText(0x10, {"seven", "x"}, &text), 0);
    // The first insert is placed as text although the template asks for a number with !d!. %3 has
    // no argument and stays as written, %% becomes a single percent sign and %n a line break.
    EXPECT_EQ(text, "seven and x, %3 stays, 100% \n");
    // With the last argument true the template comes back untouched, even though an insert is
    // given.
    EXPECT_EQ(LoadMessageText(0x10, {"seven"}, &text, true), 0);
    EXPECT_EQ(text, "%1!d! and %2!s!, %3 stays, 100%% %n");
    EXPECT_EQ(LoadMessageText(0x11, {}, &text), kErrorMessageNotFound);
    // %12 is read as insert number twelve, not as %1 followed by a 2. There is no twelfth insert,
    // so it stays.
    EXPECT_EQ(FormatMessageText("%2%1%12", {"a", "b"}), "ba%12");
}

TEST_F(SaverSettings, MessagesWithoutImagePathComeFromTheDefaultNextToTheProgram) {
    Restart();
    CRegistry registry;
    ASSERT_TRUE(Key(registry, kMessagesKey).DeleteValue("ImagePath"));  // the key stays
    char self[4096] = {};
    // readlink does not end its result with a null byte; the zeroed buffer and the size reduced by
    // one make sure there is one.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    EXPECT_EQ(MessageLibraryPath(), dir + "/bellnote.dll");
    // This type has its environment variables expanded, so the path ends up below the test root.
    SetText(kMessagesKey, "ImagePath", "$KESTREL_ROOT/texts.cat", platform::kRegExpandSz);
    EXPECT_EQ(MessageLibraryPath(), testing::TestRoot() + "/texts.cat");
}

// An installed appsaver sits in <prefix>/bin and its catalogue in <prefix>/share/kestrel; the
// build tree keeps it next to the program.
TEST(ProgramFilePathTest, BesideTheProgramFirstThenThePrefixShare) {
    const std::string prefix = testing::TestRoot() + "/prefix";
    const std::string bin = prefix + "/bin";
    const std::string beside = bin + "/bellnote.dll";
    const std::string shared = prefix + "/share/kestrel/bellnote.dll";
    // The copy beside the program wins whenever it exists. With neither file there, the path
    // beside the program is still returned, so the caller gets a name to report.
    const struct {
        bool besideExists;
        bool sharedExists;
        std::string expected;
    } cases[] = {
        {false, false, beside},
        {true, false, beside},
        {false, true, shared},
        {true, true, beside},
    };
    for (const auto& c : cases) {
        // Removes the files of the previous case; a leftover copy would change which path is
        // chosen.
        std::filesystem::remove_all(prefix);
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(prefix + "/share/kestrel");
        if (c.besideExists) {
            testing::WriteFile(beside, "0x1=x\n");
        }
        if (c.sharedExists) {
            testing::WriteFile(shared, "0x1=x\n");
        }
        EXPECT_EQ(ProgramFilePath(bin, "bellnote.dll"), c.expected)
            << c.besideExists << c.sharedExists;
    }
    // A name with a folder of its own is looked for the same way.
    std::filesystem::create_directories(prefix + "/share/kestrel/texts");
    testing::WriteFile(prefix + "/share/kestrel/texts/saver.cat", "");
    // The backslash in the name becomes a slash, and the folder is kept below the share directory.
    EXPECT_EQ(ProgramFilePath(bin, "texts\\saver.cat"), prefix + "/share/kestrel/texts/saver.cat");
}

TEST_F(SaverSettings, WithoutTheCatalogueTheFallbackCaptionShowsTheLoadFailure) {
    // A path to no file makes the load fail, so the prompt carries the system's text for ENOENT in
    // place of the message, under the built-in caption, since the usual title is in the catalogue
    // too.
    SetText(kMessagesKey, "ImagePath", testing::TestRoot() + "/no such catalogue");
    ReportMessage(kMsgSettingMissing, "SOFTWARE\\X", "File", PromptIcon::kStop);
    ASSERT_EQ(prompter_.Prompts().size(), 1u);
    EXPECT_EQ(prompter_.Prompts()[0].title, "NRV Brindlecrest");
    EXPECT_EQ(prompter_.Prompts()[0].text, std::strerror(ENOENT));
    EXPECT_EQ(GetSystemErrorText(317), "Unknown System Error 317");
}

// Zero and a call without an argument both mean supported; only the one error code does not.
TEST_F(SaverSettings, UnsupportedPlatformOnlyForTheNotImplementedError) {
    EXPECT_FALSE(IsPlatformUnsupported());
    EXPECT_FALSE(IsPlatformUnsupported(0));
    EXPECT_TRUE(IsPlatformUnsupported(kErrorCallNotImplemented));
    ReportUnsupportedPlatform();
    ASSERT_EQ(prompter_.Prompts().size(), 1u);
    EXPECT_EQ(prompter_.Prompts()[0].text, "unsupported");
    EXPECT_EQ(prompter_.Prompts()[0].icon, PromptIcon::kStop);
}

TEST(ContainsAny, MatchesSubstringsWithCase) {
    const std::vector<std::string> names = {"Save", "&Speichern"};
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Case matters: "Autosave" holds only a small "save" and "SAVE" only capitals, so neither
    // contains "Save".
    for (const Case& c : {Case{"Save As", 1}, Case{"Autosave", 0}, Case{"&Speichern unter", 1},
                          Case{"", 0}, Case{"SAVE", 0}}) {
        EXPECT_EQ(ContainsAny(c.text, names), c.expected) << c.text;
    }
    EXPECT_EQ(ContainsAny("anything", {""}), 0) << "an empty name matches nothing";
}

}  // namespace
}  // namespace kestrel::saver_tests
