// The monitoring parameter dialogs on the display against a fake owner: Monitoring Preferences
// over a configuration file, and the Heron environment monitor's thresholds and contacts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/dialogs/heron_parameters_dialog.h"
#include "console/dialogs/monitoring_preferences_dialog.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "tests/console/dialog_driver.h"
#include "tests/console/parameter_dialogs_fixture.h"
#include "tests/support/fake_owner.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/template_layout.h"
#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Kind = FakeOwner::Call::Kind;
using Ids = std::vector<int32_t>;
using namespace testing::controls;

// Dialog 12 over a configuration file; the console's windows are stood in for by a recorder
// registered at the owner for the announced codes.
class MonitoringPreferences : public ParameterDialogs {
  protected:
    // Stands in for the windows at the owner. Each notification becomes one "code=value" string in
    // order of arrival, so a test can compare the whole list and see a surplus announcement as
    // well as a missing one. A null value is kept as empty text.
    class Recorder : public Observable {
      public:
        int32_t Notify(AttributeUpdate* update) override {
            heard.push_back(std::to_string(update->Code()) + "=" +
                            (update->GetValue() ? update->GetValue() : ""));
            return 0;
        }
        std::vector<std::string> heard;
    };
    // The tests tie 7020 to the temperature unit and 7051 to the second bar list. SetUp and
    // TearDown walk the same array, so a code added here is registered and unregistered together.
    static constexpr int32_t kAnnounced[] = {7020, 7050, 7051, 7052};

    // An ASSERT or a skip inside the base SetUp returns from that function only. The state is
    // therefore asked again here, or the rest would run without the base fixture's setup.
    void SetUp() override {
        ParameterDialogs::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The file has to be written before the ConfigManager is built on it. The unit is stored
        // in the short form "F" on purpose: the first test shows it as "Fahrenheit" and expects
        // the stored text to stay "F".
        ini_ = testing::TestRoot() + "/KESTREL.INI";
        testing::WriteFile(ini_,
                           "[UserInterface]\nTemperatureUnits=F\nFirstBarGraphType=Utility "
                           "Voltage\nSecondBarGraphType=Output Voltage\n"
                           "ThirdBarGraphType=Battery Capacity\n");
        // The dialogs are given the owner and never this object. Its existence alone provides them
        // with a store: a test that resets it gets status 46 on saving.
        config_ = std::make_unique<ConfigManager>(ini_);
        // Flags for what the UPS measures, in mixed case because "Yes", "yes" and "YES" must count
        // alike. The four yes answers match the four quantities the bar lists offer; 511 says No,
        // and 520, which the dialog also asks for, has no value here.
        owner_.values = {{176, "Yes"}, {178, "yes"}, {512, "Yes"}, {513, "YES"}, {511, "No"}};
        for (int32_t code : kAnnounced) {
            ASSERT_EQ(owner_.Register(code, &windows_), 0);
        }
    }
    // GoogleTest calls this even when SetUp returned early, so some codes may never have been
    // registered. The recorder is a member of this class and is destroyed before the base
    // fixture's owner, hence it has to be unregistered here.
    void TearDown() override {
        for (int32_t code : kAnnounced) {
            (void)owner_.Unregister(code, &windows_);  // the test is over: nothing to check
        }
        config_.reset();
        ParameterDialogs::TearDown();
    }
    // Reads a setting back through the store by its id: 51 is the unit, 250 and 251 the first and
    // second bar. A missing store or a failed read gives "?", which cannot be mistaken for a
    // setting stored empty.
    std::string Stored(int32_t id) {
        std::string value;
        return config_ && config_->GetById(id, value) == 0 ? value : "?";
    }

    std::string ini_;
    std::unique_ptr<ConfigManager> config_;
    Recorder windows_;
};

// One changed list out of four controls must lead to one stored setting and one announcement. The
// script runs while the dialog is open; the stored values and the announcements are checked after
// OK has closed it.
TEST_F(MonitoringPreferences, OffersWhatTheUpsMeasuresAndAnnouncesOnlyTheChangedList) {
    MonitoringPreferencesDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Monitoring Preferences");
        // Opening asks the owner for single values, one request for each quantity, and sends no
        // group request.
        EXPECT_EQ(Texts(Kind::kGetGroup), std::vector<std::string>{});
        EXPECT_EQ(Singles(), (std::vector<std::string>{"get 176", "get 178", "get 512", "get 513",
                                                       "get 511", "get 520"}));
        EXPECT_EQ(Entries(d, 7), (std::vector<std::string>{"Celsius", "Fahrenheit"}));
        EXPECT_EQ(Title(Ctl(d, 7)), "Fahrenheit") << "the stored F";
        const std::vector<std::string> offered{"Battery Capacity", "Run Time Remaining",
                                               "Utility Voltage", "Output Voltage"};
        // The three bar lists offer the same entries in the same order, so an index means the same
        // quantity in each of them.
        for (int32_t id : {9, 10, 8}) {
            EXPECT_EQ(Entries(d, id), offered) << id;
        }
        EXPECT_EQ(Title(Ctl(d, 9)), "Utility Voltage");
        EXPECT_EQ(Title(Ctl(d, 10)), "Output Voltage");
        EXPECT_EQ(Title(Ctl(d, 8)), "Battery Capacity");
        testing::ExpectTemplateLaidOut(d);
        Save(d, "monitoring_preferences_dialog.png");
        // Index 1 of the offered entries is "Run Time Remaining". It replaces "Output Voltage" in
        // the second bar, which is why 7051 is heard and id 251 changes.
        Choose(d, 10, 1);
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(windows_.heard, std::vector<std::string>{"7051=Run Time Remaining"});
    EXPECT_EQ(Stored(251), "Run Time Remaining");
    EXPECT_EQ(Stored(250), "Utility Voltage");
    // The control showed "Fahrenheit" for the stored "F". Had OK written back controls the user
    // left alone, the long word would be stored here and 7020 announced.
    EXPECT_EQ(Stored(51), "F") << "untouched";
    // These preferences belong to the console: OK sends the owner no group write.
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
}

TEST_F(MonitoringPreferences, ChangingTheUnitStoresAndAnnouncesIt) {
    MonitoringPreferencesDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        // Index 0 is "Celsius". A changed unit is stored and announced as the full word from the
        // list, not in the one-letter form the file began with.
        Choose(d, 7, 0);
        Click(d, 1);
    });
    EXPECT_EQ(windows_.heard, std::vector<std::string>{"7020=Celsius"});
    EXPECT_EQ(Stored(51), "Celsius");
}

TEST_F(MonitoringPreferences, WithoutAnyMeasuredQuantityTheBarListsAreOff) {
    // Without values the dialog finds no measured quantity, although the configuration still names
    // three bar types. It must be done before Run, because the dialog asks for the flags when it
    // opens.
    owner_.values.clear();
    MonitoringPreferencesDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        // Inactive returns those of the given controls that are switched off. The unit list 7 is
        // passed along to show that it stays usable.
        EXPECT_EQ(Inactive(d, {7, 8, 9, 10}), (Ids{8, 9, 10}));
        EXPECT_EQ(Entries(d, 9), std::vector<std::string>{});
        // OK on empty lists must not be taken as a change from the stored bar types to nothing.
        Click(d, 1);
    });
    EXPECT_EQ(windows_.heard, std::vector<std::string>{});
}

TEST_F(MonitoringPreferences, AFailedWriteIsReportedAndNothingAnnounced) {
    // The store goes away before the dialog is opened. The unit is then changed, since without a
    // change there would be nothing to write and so nothing to fail.
    config_.reset();  // no configuration store: every write fails
    MonitoringPreferencesDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        Choose(d, 7, 0);
        Click(d, 1);
    });
    EXPECT_TRUE(leftOpen);
    const std::string failure =
        "The settings of \"Monitoring Preferences\" were not saved (status 46: not connected).";
    // The same sentence goes to the user's note and to the log, once each, and the dialog stays
    // open. The silent recorder shows that announcing depends on the write having succeeded.
    EXPECT_EQ(notes_, std::vector<std::string>{failure});
    EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
    EXPECT_EQ(windows_.heard, std::vector<std::string>{});
}

// A full disk at KESTREL.INI: the note names the cause, not only the status.
TEST_F(MonitoringPreferences, AFullDiskIsNamedInTheNote) {
    MonitoringPreferencesDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        Choose(d, 7, 0);
        // Created after the choice, so that the limit is in force for the write OK makes. The
        // stored text is far longer than 8 bytes, and the refusal carries the system's wording
        // "File too large".
        testing::FileSizeLimit full(8);
        Click(d, 1);
    });
    EXPECT_TRUE(leftOpen);
    const std::string failure =
        "The settings of \"Monitoring Preferences\" were not saved (status 147: file failed). "
        "KESTREL.INI cannot be rewritten: File too large.";
    EXPECT_EQ(notes_, std::vector<std::string>{failure});
    EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
}

// What is planted at KESTREL.INI or its lock is named in the note, the file that failed and why;
// OK returns at once. (A link at the lock had been told as KESTREL.INI's, "status 46: not
// connected"; a FIFO at either had stuck the user-interface thread in the open for good.)
TEST_F(MonitoringPreferences, APlantedFileIsNamedInTheNoteAndNothingWaits) {
    // Opening a FIFO blocks until the other end is opened too, and here nobody opens it. The
    // watchdog keeps a regression from hanging the whole test run.
    testing::Watchdog watchdog(300, "OK of Monitoring Preferences on a planted file");
    const std::string lock = ini_ + ".lock";
    // Taken before anything is planted, so each case can start again from the same plain file.
    const std::string content = testing::ReadFile(ini_);
    // Each case plants one obstacle and gives the sentence it must cause, without the final full
    // stop, which is added when the note is put together. An ASSERT in a plant function leaves
    // that function only.
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string told;
    } cases[] = {
        {"a link at the lock",
         [&] { ASSERT_EQ(symlink((ini_ + ".elsewhere").c_str(), lock.c_str()), 0); },
         "KESTREL.INI.lock cannot be used: it is a symbolic link"},
        {"a FIFO at the lock", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
         "KESTREL.INI.lock cannot be used: it is not a plain file"},
        {"a FIFO at the file",
         [&] {
             // mkfifo fails on a path that exists, so the plain file has to go first. The two lock
             // cases need no such step, because the loop has just removed the lock.
             std::filesystem::remove(ini_);
             ASSERT_EQ(mkfifo(ini_.c_str(), 0600), 0);
         },
         "KESTREL.INI cannot be read: it is not a plain file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. remove() takes away a link itself and not its
        // target, and a FIFO must be gone before WriteFile, which could otherwise block on opening
        // it.
        std::filesystem::remove(lock);
        std::filesystem::remove(ini_);
        testing::WriteFile(ini_, content);
        c.plant();
        // The notes pile up in the fixture over the cases, while Take() empties the log, so only
        // the notes need clearing.
        notes_.clear();
        MonitoringPreferencesDialog dialog(&owner_);
        bool leftOpen = Run(dialog, [&](WINDOW d) {
            Choose(d, 7, 0);
            Click(d, 1);
        });
        EXPECT_TRUE(leftOpen);
        const std::string failure =
            "The settings of \"Monitoring Preferences\" were not saved (status 147: file "
            "failed). " +
            c.told + ".";
        EXPECT_EQ(notes_, std::vector<std::string>{failure});
        EXPECT_EQ(logger_.Take(), std::vector<std::string>{failure});
        // The link pointed at a file that does not exist. Opening the lock through the link with
        // creation allowed would have made that file, so its absence shows the link was not
        // followed.
        EXPECT_FALSE(std::filesystem::exists(ini_ + ".elsewhere"));
    }
    // The last case leaves a FIFO at the configuration path. A plain file is put back before
    // TearDown releases the ConfigManager that was built on it.
    std::filesystem::remove(lock);
    std::filesystem::remove(ini_);
    testing::WriteFile(ini_, content);
}

// Dialog 15 with the console's unit read from the configuration.
class HeronParameters : public ParameterDialogs {
  protected:
    void SetUp() override {
        ParameterDialogs::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        UseUnit("Fahrenheit");
        // The monitor's side of the dialog, temperatures in Celsius. A threshold's switch comes
        // before its value: 1010 for 1003, 1011 for 1004, 1012 for 1005, 1013 for 1006. A contact
        // has a switch (1022 to 1025), a state (1014 to 1017) and a description (1018 to 1021).
        owner_.values = {{1028, "H.2.1"}, {1010, "Yes"},    {1003, "40"},
                         {1011, "No"},    {1004, "35"},     {1012, "Yes"},
                         {1005, "20"},    {1013, "Yes"},    {1006, "80"},
                         {1022, "Yes"},   {1014, "Open"},   {1018, "Server room door"},
                         {1023, "No"},    {1015, "Closed"}, {1019, ""},
                         {1024, "No"},    {1016, "Closed"}, {1020, ""},
                         {1025, "No"},    {1017, "Closed"}, {1021, ""}};
    }
    void TearDown() override {
        config_.reset();
        ParameterDialogs::TearDown();
    }
    // Also called from tests to change the unit, which must happen before the dialog opens. The
    // old ConfigManager is released first, the file is rewritten, and a new one is built on it, so
    // no manager keeps an outdated unit.
    void UseUnit(const std::string& unit) {
        config_.reset();
        const std::string ini = testing::TestRoot() + "/KESTREL.INI";
        testing::WriteFile(ini, "[UserInterface]\nTemperatureUnits=" + unit + "\n");
        config_ = std::make_unique<ConfigManager>(ini);
    }

    std::unique_ptr<ConfigManager> config_;
};

TEST_F(HeronParameters, ShowsTemperaturesInTheUnitAndSavesThemInCelsius) {
    HeronParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Heron Parameters");
        // The 21 values are fetched with one group request. Its text has the codes separated by
        // "|" and each code parted from its value by "~".
        EXPECT_EQ(Texts(Kind::kGetGroup),
                  std::vector<std::string>{
                      "0/0|1028~0|1010~0|1003~0|1011~0|1004~0|1012~0|1005~0|1013~0|1006~0|"
                      "1022~0|1014~0|1018~0|1023~0|1015~0|1019~0|1024~0|1016~0|1020~0|1025~0|"
                      "1017~0|1021~0"});
        EXPECT_EQ(Title(Ctl(d, 4)), "H.2.1");
        // 40 degrees Celsius from the owner is 40 * 9 / 5 + 32 = 104.0, and the 35 below gives
        // 95.0. The humidity 20 in control 12 passes through unconverted.
        EXPECT_EQ(Title(Ctl(d, 8)), "104.0");
        EXPECT_EQ(Title(Ctl(d, 10)), "95.0");
        // The literal is split because a hex escape takes in every hex digit that follows: "\xB0F"
        // would be read as one escape, not as the byte B0 and the letter F.
        EXPECT_EQ(Title(Ctl(d, 29)),
                  "\xB0"
                  "F");
        EXPECT_EQ(Title(Ctl(d, 12)), "20");
        EXPECT_EQ(Title(Ctl(d, 18)), "Open");
        EXPECT_EQ(Title(Ctl(d, 19)), "Server room door");
        EXPECT_EQ(Entries(d, 21), (std::vector<std::string>{"Open", "Closed"}));
        // The unchecked threshold and contacts are off.
        EXPECT_EQ(Inactive(d, {8, 10, 12, 14, 18, 19, 21, 22, 24, 25, 27, 28, 29, 30, 31, 32}),
                  (Ids{10, 21, 22, 24, 25, 27, 28, 30}));
        testing::ExpectTemplateLaidOut(d);
        Save(d, "heron_parameters_dialog.png");

        // 210 in Fahrenheit is (210 - 32) * 5 / 9 = 98.89, sent as 98.9. Box 9 switches the high
        // temperature on, which sends 1011 as Yes; its value 1004 was not edited and is not sent.
        Edit(d, 8, "210");
        Click(d, 9);
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|1003~98.9|1011~Yes"});
    EXPECT_EQ(notes_, std::vector<std::string>{});
}

TEST_F(HeronParameters, LeavingAnOutOfRangeThresholdShowsTheBoundsInTheUnit) {
    HeronParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        // 212 is 100 Celsius, just past the upper bound of 210.2, which is 99 Celsius; the lower
        // bound 32.0 is 0. Leaving the field is what triggers the check, and the focus comes back
        // to it.
        Edit(d, 8, "212");
        Leave(d, 8);
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 8));
    });
    EXPECT_EQ(notes_, std::vector<std::string>{"Value must be between 32.0 and 210.2"});
}

TEST_F(HeronParameters, OkChecksOnlyTheEnabledThresholdsAndNamesTheBadOne) {
    HeronParametersDialog dialog(&owner_);
    bool leftOpen = Run(dialog, [&](WINDOW d) {
        // Off: its text is neither checked nor written.
        Edit(d, 10, "212");
        // High Humidity is switched on, so its 150 is refused, while the 212 in the switched-off
        // field 10 passes unnoticed.
        Edit(d, 14, "150");
        // The beeps are counted from here, so that earlier ones do not matter.
        int32_t beeps = xvt_test::BeepCount();
        Click(d, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        EXPECT_EQ(xvt_test::BeepCount(), beeps + 1);
        EXPECT_EQ(xvt_test::Focused(), Ctl(d, 14));
        Edit(d, 14, "50");
        Click(d, 1);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(notes_, std::vector<std::string>{"High Humidity: \"150\" is not a valid value."});
    // The second OK sends just the corrected humidity. Field 10 was edited as well, but its switch
    // is off, so 1004 is missing from the request.
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|1006~50"});
}

// An enabled threshold the user emptied is refused on OK, in either unit; the dialog stays
// open and writes nothing.
TEST_F(HeronParameters, AnEmptiedEnabledThresholdIsRefused) {
    // Both units are tried because only Fahrenheit needs a conversion, and an empty text must not
    // come out of it as a number.
    for (const char* unit : {"Fahrenheit", "Celsius"}) {
        SCOPED_TRACE(unit);
        UseUnit(unit);
        notes_.clear();
        // The owner serves both rounds, so its recorded requests are dropped to let the check for
        // group writes speak of this round alone.
        owner_.requests.clear();
        HeronParametersDialog dialog(&owner_);
        bool leftOpen = Run(dialog, [&](WINDOW d) {
            Edit(d, 8, "");
            Click(d, 1);
            EXPECT_EQ(xvt_test::Focused(), Ctl(d, 8));
        });
        EXPECT_TRUE(leftOpen);
        EXPECT_EQ(notes_, std::vector<std::string>{"Low Temperature: a value is needed."});
        EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{});
    }
}

TEST_F(HeronParameters, InCelsiusNothingIsConverted) {
    // The unit is recognised in lower case too. The owner's "40" is then shown as it came, without
    // the ".0" that a converted value gets.
    UseUnit("celsius");
    HeronParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        EXPECT_EQ(Title(Ctl(d, 8)), "40");
        EXPECT_EQ(Title(Ctl(d, 30)),
                  "\xB0"
                  "C");
        Edit(d, 8, "45");
        Click(d, 1);
    });
    EXPECT_EQ(Texts(Kind::kSetGroup), std::vector<std::string>{"1/0|1003~45"});
}

TEST_F(HeronParameters, EachCheckBoxSwitchesItsOwnControls) {
    struct Case {
        int32_t box;
        Ids controls;
        bool onAtOpen;
    };
    // The state at opening mirrors the switches set in SetUp: box 7 is on because 1010 is Yes, box
    // 9 off because 1011 is No. A threshold box governs its field and unit label, a contact box
    // its state list and description.
    const Case cases[] = {
        {7, {8, 29}, true},   {9, {10, 30}, false},  {11, {12, 31}, true},  {13, {14, 32}, true},
        {17, {18, 19}, true}, {20, {21, 22}, false}, {23, {24, 25}, false}, {26, {27, 28}, false},
    };
    const Ids everything{8, 10, 12, 14, 18, 19, 21, 22, 24, 25, 27, 28, 29, 30, 31, 32};
    HeronParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.box);
            // Taken anew for each box, since the boxes clicked earlier stay switched.
            Ids before = Inactive(d, everything);
            Click(d, c.box);
            Ids after = Inactive(d, everything);
            for (int32_t id : c.controls) {
                EXPECT_EQ(Active(d, id), !c.onAtOpen) << id;
            }
            // Nothing else moved.
            for (int32_t id : c.controls) {
                // The box's own controls are struck from both lists. What remains must be equal,
                // which proves that the click left the other controls alone.
                std::erase(before, id);
                std::erase(after, id);
            }
            EXPECT_EQ(before, after);
        }
    });
}

// A contact's description refuses the wire's separators as typed, naming the field.
TEST_F(HeronParameters, ADescriptionRefusesTheWiresSeparatorsAsTyped) {
    HeronParametersDialog dialog(&owner_);
    Run(dialog, [&](WINDOW d) {
        // The "~" parts code and value in a group request, as in "1003~45", so a description
        // holding it would break the request apart. The character is dropped on entry and the rest
        // of the text stays.
        Edit(d, 19, "Server room door~");
        EXPECT_EQ(Title(d, 19), "Server room door");
    });
    EXPECT_EQ(notes_, std::vector<std::string>{"Contact 1 Description cannot hold \"~\"."});
}

}  // namespace
}  // namespace kestrel
