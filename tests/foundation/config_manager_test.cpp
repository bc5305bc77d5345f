/*
 * Checks the settings store that sits between an INI file and a built-in table of rows, each with
 * an id, section, key and default. Reads by id or by section and key fall back to the row's
 * default, and the status word tells a stored value from a default. Writes go to both the file and
 * the cache, so several tests compare the two after a success, a refusal or a delete. Most tests
 * write the file before they build the ConfigManager, because its values are taken from the file
 * as it was then.
 */
#include "foundation/config_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/config_schema.h"
#include "foundation/status.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TestRoot;
using testing::WriteFile;

// The tests share this path. MissingFileAnswersDefaultsAndRefusesWrites needs no file to be here
// when it starts.
std::string IniPath() {
    return TestRoot() + "/server/KESTREL.INI";
}

// Section writes answer their first failure: a refused value, or a file that cannot be written.
TEST(ConfigManagerTest, SectionWritesAnswerTheFirstFailure) {
    OwnedObjectList pairs;
    pairs.Append(new NamePair("PortName", "COM4"));
    // The line break would let the value start a section of its own in the file.
    pairs.Append(new NamePair("CableType", "NORMAL\n[Evil]"));
    {
        WriteFile(IniPath(), "[Ups]\nPortName=COM1\n");
        ConfigManager config(IniPath());
        EXPECT_EQ(config.WriteSection("Ups", &pairs), status::kValueRefused);
        EXPECT_EQ(config.AppendSection("Pager", &pairs), status::kValueRefused);
        std::string value;
        // Pairs are written in order and not rolled back: COM4 went in before the second pair was
        // refused.
        EXPECT_EQ(config.File().ReadKey("Ups", "PortName", value), 0);
        EXPECT_EQ(value, "COM4");
    }
    // The directory is not there either, so the writes cannot create the file.
    ConfigManager missing(TestRoot() + "/none/KESTREL.INI");
    OwnedObjectList fine;
    fine.Append(new NamePair("PortName", "COM4"));
    EXPECT_EQ(missing.WriteSection("Ups", &fine), status::kNotConnected);
    EXPECT_EQ(missing.AppendSection("Ups", &fine), status::kNotConnected);
}

TEST(ConfigSchemaTest, TableRules) {
    int32_t rows = 0;
    std::multiset<int32_t> ids;
    // The row with id -1 ends the table and is not counted.
    for (const SchemaRow* row = ConfigSchema(); row->id != -1; ++row, ++rows) {
        ids.insert(row->id);
        if (std::string(row->section) == "UPSModel") {
            ASSERT_EQ(std::strlen(row->key), 1u);
            // The id is 400 plus the key's character code, so a key of "A" (65) needs id 465. The
            // length check above keeps that one-to-one.
            EXPECT_EQ(row->id, 400 + row->key[0]);
        }
    }
    // Adding or removing a row means changing both of these counts.
    EXPECT_EQ(rows, 262);
    EXPECT_EQ(ConfigSchemaSize(), 262);
    for (int32_t id : ids) {
        // Id 51 is the one id listed twice; a second duplicate would make a lookup by id
        // ambiguous.
        EXPECT_EQ(ids.count(id), id == 51 ? 2u : 1u) << id;
    }
    EXPECT_EQ(ids.count(101), 0u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(ConfigSchemaTest, Lookups) {
    // An empty file is enough, as sections, keys and defaults come from the table.
    WriteFile(IniPath(), "");
    ConfigManager config(IniPath());
    struct Case {
        int32_t id;
        const char* section;
        const char* key;
        const char* defaultValue;
    };
    for (const Case& c :
         {Case{51, "UserInterface", "TemperatureUnits", "F"},
          Case{10001, "Transports", "0", "NamedPipes"},
          Case{87, "SelfTestScheduleSensor", "AllowedValues", "ON ,OFF"},
          Case{45, "LanManager", "LOCALBINDERYADDRESS", R"(c:\KESTREL\BINDERY.DAT)"}}) {
        std::unique_ptr<SchemaItem> item = config.FindItemById(c.id);
        // An ASSERT, because the lines below dereference the item.
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_STREQ(item->Section(), c.section);
        EXPECT_STREQ(item->Key(), c.key);
        EXPECT_STREQ(item->Default(), c.defaultValue);
    }
    // Section and key names match whatever their case.
    std::unique_ptr<SchemaItem> port = config.FindItem("ups", "portname");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Id(), 2);
    EXPECT_STREQ(port->Default(), "COM1");
    EXPECT_EQ(config.FindItemById(101), nullptr);
    EXPECT_EQ(config.FindItemById(0), nullptr);
}

TEST(ConfigManagerTest, DefaultsValuesAndMissingRows) {
    WriteFile(IniPath(),
              "[Messaging]\n"
              "MessageDelay = 7   \n"
              "MessageInterval =\n"
              "[Custom]\n"
              "Mine = kept\n");
    ConfigManager config(IniPath());
    // Instance answers the manager built here, without a separate registration call.
    EXPECT_EQ(ConfigManager::Instance(), &config);
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kDefaultUsed);  // no [Ups] at all
    EXPECT_EQ(value, "COM1");
    EXPECT_EQ(config.GetById(17, value), status::kOk);
    EXPECT_EQ(value, "7");  // trailing blanks cut by id...
    EXPECT_EQ(config.Get("Messaging", "MessageDelay", value), status::kOk);
    EXPECT_EQ(value, "7   ");                                    // ...not by key
    EXPECT_EQ(config.GetById(18, value), status::kDefaultUsed);  // empty in the file
    EXPECT_EQ(value, "30");
    // An id without a row and a key without a row both give "NoDefault", but with different status
    // words. A key in the file needs no row to be read, as [Custom] shows.
    EXPECT_EQ(config.GetById(999, value), status::kNoSchemaRow);
    EXPECT_EQ(value, "NoDefault");
    EXPECT_EQ(config.Get("custom", "mine", value), status::kOk);
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(config.Get("Custom", "Other", value), status::kNotInCache);
    EXPECT_EQ(value, "NoDefault");

    // Id 51 is listed twice: "F" by id, the later row's default by key.
    EXPECT_EQ(config.GetById(51, value), status::kDefaultUsed);
    EXPECT_EQ(value, "F");
    EXPECT_EQ(config.Get("UserInterface", "TemperatureUnits", value), status::kDefaultUsed);
    EXPECT_EQ(value, "Fahrenheit");
}

TEST(ConfigManagerTest, SetChangesTheCacheAndExactlyOneLine) {
    WriteFile(IniPath(), "[Ups]\nPortName = COM3\nCableType = NORMAL\n");
    ConfigManager config(IniPath());
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM3");
    EXPECT_EQ(config.SetById(2, "COM4"), status::kOk);
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM4");
    // The touched section's header and key line are written in the writer's own spacing, while the
    // CableType line keeps its bytes.
    EXPECT_EQ(ReadFile(IniPath()), "[ Ups ]\n PortName = COM4\nCableType = NORMAL\n");
    EXPECT_EQ(config.SetById(999, "x"), status::kNoSchemaRow);

    EXPECT_EQ(config.DeleteById(2), status::kOk);  // the file only
    // The cache still holds COM4 after the delete, so the answer is kOk and not the default.
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM4");
}

TEST(ConfigManagerTest, RefusedWriteLeavesTheCacheAsTheFileIs) {
    WriteFile(IniPath(), "[Ups]\nPortName = COM3\n");
    ConfigManager config(IniPath());
    // The refusal has to come before the cache changes, or the manager would answer a value the
    // file does not hold.
    EXPECT_EQ(config.SetById(2, "COM5\r\n[Injected]"), status::kValueRefused);
    std::string value;
    EXPECT_EQ(config.GetById(2, value), status::kOk);
    EXPECT_EQ(value, "COM3");
}

TEST(ConfigManagerTest, MissingFileAnswersDefaultsAndRefusesWrites) {
    ConfigManager config(IniPath());
    EXPECT_EQ(config.StatusWord(), status::kConfigMissing);
    std::string value;
    EXPECT_EQ(config.GetById(1, value), status::kDefaultUsed);
    EXPECT_EQ(value, "Smart");
    EXPECT_EQ(config.SetById(1, "Simple"), status::kNotConnected);
    // The refused "Simple" must not stay in the cache: the read still reports a default.
    EXPECT_EQ(config.GetById(1, value), status::kDefaultUsed);
    EXPECT_EQ(value, "Smart");
    EXPECT_EQ(ReadFile(IniPath()), "");
}

TEST(ConfigManagerTest, ReadSectionAlwaysReadsTheFile) {
    WriteFile(IniPath(), "[FlexEventNames]\n1 = Power failed\n");
    ConfigManager config(IniPath());
    // The manager was built when the section had one pair, so a count of 2 can only come from
    // reading the file again.
    WriteFile(IniPath(), "[FlexEventNames]\n1 = Power failed\n2 = Low battery\n");
    OwnedObjectList pairs;
    EXPECT_EQ(config.ReadSection("FlexEventNames", pairs), status::kOk);
    EXPECT_EQ(pairs.Count(), 2);
}

}  // namespace
}  // namespace kestrel
