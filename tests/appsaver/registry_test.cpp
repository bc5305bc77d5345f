// CRegistry over the registry store.

#include "appsaver/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/config/settings.h"

namespace kestrel {
namespace {

using platform::kHkeyClassesRoot;
using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;

constexpr char kTestKey[] = "SOFTWARE\\Kestrel Test\\Key";

// Gives each test a connected object with the test key open. Connect must come first, because key
// paths are relative to the connected root. A failed assertion in SetUp keeps the test body from
// running.
class CRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(registry_.Connect(kHkeyLocalMachine));
        ASSERT_TRUE(registry_.CreateKey(kTestKey));
    }
    CRegistry registry_;
};

TEST_F(CRegistryTest, GuardedFormsAnswer87WithoutANameAndForwardWithOne) {
    std::string text;
    std::vector<std::string> list;
    uint32_t number = 0;
    std::vector<uint8_t> bytes;
    const uint8_t blob[3] = {1, 2, 255};
    // Wraps methods with different signatures in one shape, so that a single loop can check them
    // all.
    struct Case {
        const char* what;
        std::function<int32_t(const char*)> call;
    };
    // The lambdas capture the locals by reference and are called only within this test. The read
    // cases ignore their argument and pass null themselves, which matches the loop, since it
    // passes nothing but null.
    const std::vector<Case> cases = {
        {"write text", [&](const char* n) { return registry_.GuardedWriteString(n, "t"); }},
        {"write texts",
         [&](const char* n) {
             return registry_.GuardedWriteMultiString(n, {"a", "b"});
         }},
        {"write number", [&](const char* n) { return registry_.GuardedWriteDword(n, 7); }},
        {"write bytes", [&](const char* n) { return registry_.GuardedWriteBinary(n, blob, 3); }},
        {"read text", [&](const char*) { return registry_.GuardedReadString(nullptr, &text); }},
        {"read texts",
         [&](const char*) { return registry_.GuardedReadMultiString(nullptr, &list); }},
        {"read number", [&](const char*) { return registry_.GuardedReadDword(nullptr, &number); }},
        {"read bytes", [&](const char*) { return registry_.GuardedReadBinary(nullptr, &bytes); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(nullptr), 0) << c.what;
        // The code is read straight after its call, before the next case can replace it.
        EXPECT_EQ(registry_.GetLastErrorCode(), 87) << c.what;
    }
    // With names they reach the store.
    EXPECT_EQ(registry_.GuardedWriteString("T", "text"), 1);
    // Each write comes before the read of the same name, and the reads then compare contents as
    // well as results.
    EXPECT_EQ(registry_.GuardedWriteMultiString("M", {"a", "b"}), 1);
    EXPECT_EQ(registry_.GuardedWriteDword("N", 7), 1);
    EXPECT_EQ(registry_.GuardedWriteBinary("B", blob, 3), 1);
    EXPECT_EQ(registry_.GuardedReadString("T", &text), 1);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(registry_.GuardedReadMultiString("M", &list), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(registry_.GuardedReadDword("N", &number), 1);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(registry_.GuardedReadBinary("B", &bytes), 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 255}));
}

// Three spellings are expanded: %NAME%, $NAME and ${NAME}. The braces let a letter follow
// directly, so "${KESTREL_SAVER_DIR}c" becomes "/opt/upsc". References to unset variables stay as
// written, and so does the single percent sign in "100%".
TEST_F(CRegistryTest, ExpandableTextsHaveTheirEnvironmentReferencesExpanded) {
    setenv("KESTREL_SAVER_DIR", "/opt/ups", 1);
    unsetenv("KESTREL_SAVER_UNSET");
    const std::string raw =
        "%KESTREL_SAVER_DIR%\\a;$KESTREL_SAVER_DIR/b;${KESTREL_SAVER_DIR}c;%KESTREL_SAVER_UNSET%;"
        "$KESTREL_SAVER_UNSET;100%";
    ASSERT_TRUE(registry_.WriteString("Expand", raw, platform::kRegExpandSz));
    // The same text under the default type must come back untouched: the value's type decides, not
    // its contents.
    ASSERT_TRUE(registry_.WriteString("Plain", raw));
    std::string text;
    ASSERT_TRUE(registry_.ReadString("Expand", &text));
    EXPECT_EQ(text,
              "/opt/ups\\a;/opt/ups/b;/opt/upsc;%KESTREL_SAVER_UNSET%;$KESTREL_SAVER_UNSET;100%");
    ASSERT_TRUE(registry_.ReadString("Plain", &text));
    EXPECT_EQ(text, raw);
}

// Both reads return 0, so the result alone cannot tell an empty value from a missing one; the text
// and the error code can. The empty value is read first, so that "before" is still there for the
// missing one to clear.
TEST_F(CRegistryTest, ReadStringEmptiesTheTextWhenMissingAndKeepsItWhenEmpty) {
    ASSERT_TRUE(registry_.WriteString("Empty", ""));
    std::string text = "before";
    EXPECT_EQ(registry_.ReadString("Empty", &text), 0);
    EXPECT_EQ(text, "before");
    EXPECT_EQ(registry_.ReadString("Missing", &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(registry_.GetLastErrorCode(), 2);
}

// The lists cover ampersands, spaces within an entry and no entries at all. The "stale" entry
// would survive if reading appended to the list instead of replacing it.
TEST_F(CRegistryTest, MultiStringsRoundTripAndReadingEmptiesTheListFirst) {
    const std::vector<std::vector<std::string>> lists = {
        {"&File", "Fi&le"}, {"one entry with spaces"}, {}};
    for (const auto& list : lists) {
        ASSERT_TRUE(registry_.WriteMultiString("M", list));
        std::vector<std::string> read = {"stale"};
        ASSERT_TRUE(registry_.ReadMultiString("M", &read));
        EXPECT_EQ(read, list);
    }
    ASSERT_TRUE(registry_.WriteDword("N", 1));
    std::vector<std::string> read = {"stale"};
    // The list is emptied even when the read fails on a value of another type.
    EXPECT_EQ(registry_.ReadMultiString("N", &read), 0) << "a number is no list";
    EXPECT_TRUE(read.empty());
}

TEST_F(CRegistryTest, QueryInfoAndEnumerationReachTheLongestValueName) {
    const std::string longest(60, 'L');
    ASSERT_TRUE(registry_.WriteDword(longest.c_str(), 1));
    ASSERT_TRUE(registry_.WriteDword("B", 2));
    ASSERT_TRUE(registry_.CreateKey((std::string(kTestKey) + "\\Child").c_str()));
    // A second object opens the key by its path, so the counts come from the store and not from
    // anything the writing object remembers.
    CRegistry reader;
    ASSERT_TRUE(reader.Connect(kHkeyLocalMachine));
    ASSERT_TRUE(reader.Open(kTestKey));
    EXPECT_EQ(reader.GetKeyPath(), kTestKey);
    // The child key counts as a subkey only; the two values are the long name and "B".
    EXPECT_EQ(reader.GetValueCount(), 2u);
    EXPECT_EQ(reader.GetSubkeyCount(), 1u);
    std::vector<std::string> names;
    // The loop has no bound of its own: indexes 0 and 1 succeed, and index 2 must fail with 259 to
    // end it.
    for (uint32_t i = 0;; ++i) {
        std::string name;
        // Declared inside the loop so that every call starts with the full four bytes as its
        // buffer size.
        uint32_t type = 0, value = 0, size = sizeof value;
        if (!reader.EnumValue(i, &name, &type, &value, &size)) {
            EXPECT_EQ(reader.GetLastErrorCode(), 259);
            break;
        }
        names.push_back(name);
    }
    // The names come back in the order written; sorted order would put "B" first.
    EXPECT_EQ(names, (std::vector<std::string>{longest, "B"}));
    std::string child;
    ASSERT_TRUE(reader.EnumKey(0, &child, nullptr));
    EXPECT_EQ(child, "Child");
}

TEST_F(CRegistryTest, DeleteKeyTakesItsSubkeysWithIt) {
    const std::string deep = std::string(kTestKey) + "\\A\\B\\C";
    ASSERT_TRUE(registry_.CreateKey(deep.c_str()));
    ASSERT_TRUE(registry_.WriteDword("N", 1));
    // Closing drops the root as well as the key, so the deletion goes through a newly connected
    // object.
    EXPECT_TRUE(registry_.Close());
    CRegistry other;
    ASSERT_TRUE(other.Connect(kHkeyLocalMachine));
    EXPECT_TRUE(other.DeleteKey(kTestKey)) << other.GetLastErrorCode();
    // Both ends of the path are tried, as a deletion that took only the top key could leave the
    // deepest one behind. The error checked last belongs to the second Open.
    EXPECT_FALSE(other.Open(deep.c_str()));
    EXPECT_FALSE(other.Open(kTestKey));
    EXPECT_EQ(other.GetLastErrorCode(), 2);
}

TEST(CRegistryConnect, RootsMachinesAndOwnership) {
    const std::string local = platform::ComputerName();
    // One Connect call with everything it must leave behind: return value, error code, root name
    // and whether the object owns the root handle.
    struct Case {
        platform::RegHandle root;
        const char* machine;
        int32_t result;
        int32_t error;
        const char* rootName;
        bool owned;
    };
    // Naming the local machine works like passing null for HKEY_LOCAL_MACHINE, but
    // HKEY_CURRENT_USER refuses a machine name even when it is the local one. After a refusal the
    // root name is empty and nothing is owned.
    const Case cases[] = {
        {kHkeyLocalMachine, nullptr, 1, 0, "HKEY_LOCAL_MACHINE", true},
        {kHkeyLocalMachine, local.c_str(), 1, 0, "HKEY_LOCAL_MACHINE", true},
        {platform::kHkeyUsers, nullptr, 1, 0, "HKEY_USERS", true},
        {kHkeyLocalMachine, "OTHERHOST", 0, 53, "", false},  // no remote registry
        {kHkeyCurrentUser, nullptr, 1, 0, "HKEY_CURRENT_USER", false},
        {kHkeyClassesRoot, nullptr, 1, 0, "HKEY_CLASSES_ROOT", false},
        {kHkeyCurrentUser, local.c_str(), 0, 6, "", false},
    };
    for (const Case& c : cases) {
        CRegistry registry;
        const std::string label = std::to_string(c.root) + " " + (c.machine ? c.machine : "-");
        EXPECT_EQ(registry.Connect(c.root, c.machine), c.result) << label;
        EXPECT_EQ(registry.GetLastErrorCode(), c.error) << label;
        EXPECT_EQ(registry.GetRootName(), c.rootName) << label;
        EXPECT_EQ(registry.OwnsRoot(), c.owned) << label;
        if (c.result == 1) {
            // A given name is kept as passed; without one, the expected name is the local
            // computer's, cut to 16 characters.
            EXPECT_EQ(registry.GetMachineName(), c.machine ? c.machine : local.substr(0, 16));
        }
    }
}

// Close forgets the root along with the key, so Open fails until the next Connect. The key itself
// stays in the store, which the final Open shows.
TEST(CRegistryConnect, CloseWithAnOwnedRootClearsTheObject) {
    CRegistry registry;
    ASSERT_TRUE(registry.Connect(kHkeyLocalMachine));
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Kestrel Test"));
    ASSERT_TRUE(registry.OwnsRoot());
    EXPECT_TRUE(registry.Close());
    EXPECT_FALSE(registry.OwnsRoot());
    EXPECT_EQ(registry.GetRootName(), "");
    EXPECT_EQ(registry.GetKeyPath(), "");
    EXPECT_EQ(registry.Open("SOFTWARE\\Kestrel Test"), 0) << "no root until connected again";
    ASSERT_TRUE(registry.Connect(kHkeyLocalMachine));
    EXPECT_TRUE(registry.Open("SOFTWARE\\Kestrel Test"));
}

// The object is connected and has a key open, so the zeros cannot be put down to a missing root or
// key.
TEST(CRegistryConnect, HiveSecurityAndNotifyAreNotSupported) {
    CRegistry registry;
    ASSERT_TRUE(registry.Connect(kHkeyLocalMachine));
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Kestrel Test"));
    for (int32_t result :
         {registry.LoadKey("X", "/tmp/x"), registry.UnLoadKey("X"), registry.SaveKey("/tmp/x"),
          registry.RestoreKey("/tmp/x"), registry.ReplaceKey("X", "a", "b"),
          registry.GetKeySecurity(), registry.SetKeySecurity(), registry.NotifyChange()}) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(registry.GetLastErrorCode(), platform::kErrorNotSupported);
    }
}

}  // namespace
}  // namespace kestrel
