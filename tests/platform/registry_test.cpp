/*
 * Tests the registry functions against real files: a test writes values through the calls or puts
 * hand-made text into RegistryFile() or SystemRegistryFile(), then checks both the results and the
 * stored text. Write and ReadValue carry exact bytes between std::string and the calls, so
 * terminating zeros and odd lengths are compared too. RegistryTest collects the handles its tests
 * open and closes them afterwards, while the hand-edit cases close their own. Several tests count
 * subkeys or values without first writing a file, so they depend on starting with no registry left
 * over from another test.
 */
#include "platform/config/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/rerun.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

// kHandWritten and kSystemFile spell this path out in their own headers, so a change here has to
// be made there too or the tests that open it will find nothing.
constexpr const char* kServerKey = "SOFTWARE\\NRV\\UPS Server\\CurrentVersion";

// The added zero counts in size(), so Sz("v") is two bytes long. Write stores exactly size() bytes
// and ReadValue returns exactly what was stored, so both sides of a string comparison need it.
std::string Sz(const std::string& text) {
    return text + '\0';
}

// What ReadValue got. When result is an error from the first query, data is empty; on success data
// holds the raw bytes, including the zero that ends a string.
struct Read {
    int32_t result;
    uint32_t type;
    std::string data;
};

// Asks twice: once for the size alone, then for the bytes with a buffer of that size. A missing
// value stops after the first call, and its error is handed back in result for the test to
// compare.
Read ReadValue(RegHandle key, const char* name) {
    Read read{0, 0, {}};
    uint32_t size = 0;
    // With a null buffer the call succeeds and reports the type and size, instead of failing with
    // kErrorMoreData as it does for a buffer that is too small.
    read.result = RegQueryValue(key, name, &read.type, nullptr, &size);
    if (read.result != kErrorSuccess) {
        return read;
    }
    read.data.resize(size);
    read.result = RegQueryValue(key, name, &read.type, read.data.data(), &size);
    // The size parameter goes in as the room available and comes back as the length of the value,
    // so the string is cut to the length that came with the bytes.
    read.data.resize(size);
    return read;
}

// Passes the byte count as it is and adds no terminating zero. This lets a test store a string
// without its zero or a two-byte kRegDword; callers wrap ordinary strings in Sz.
int32_t Write(RegHandle key, const char* name, uint32_t type, const std::string& data) {
    return RegSetValue(key, name, type, data.data(), static_cast<uint32_t>(data.size()));
}

// Create and OpenRead record each handle here, so a test can drop the returned handle or stop at a
// failed ASSERT without leaving it open.
class RegistryTest : public ::testing::Test {
  protected:
    // Makes the key below kHkeyLocalMachine, or opens it if it is there, with a handle that may
    // write. The parents need not exist: "SOFTWARE\\A\\B" is made in one call. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    RegHandle Create(const char* path) {
        RegHandle key = 0;
        EXPECT_EQ(RegCreateKey(kHkeyLocalMachine, path, &key), kErrorSuccess) << path;
        handles_.push_back(key);
        return key;
    }
    // Passing another expect value turns this into a check that the open fails. The handle starts
    // as 0 and is recorded in either case, which is why TearDown skips zeros.
    RegHandle OpenRead(RegHandle parent, const char* path, int32_t expect = kErrorSuccess) {
        RegHandle key = 0;
        EXPECT_EQ(RegOpenKey(parent, path, RegAccess::kRead, &key), expect) << path;
        handles_.push_back(key);
        return key;
    }
    // Counts the index up from 0 until kErrorNoMoreItems and returns the names in the order the
    // registry gives them, so callers compare order as well as content.
    std::vector<std::string> Subkeys(RegHandle key) {
        std::vector<std::string> names;
        char name[256];
        for (uint32_t i = 0;; ++i) {
            // The call overwrites size with the length of the name, so it is set again on each
            // turn. Otherwise, after the name "A", the next call would be told that the buffer has
            // room for one byte.
            uint32_t size = sizeof name;
            int32_t result = RegEnumKey(key, i, name, &size);
            if (result == kErrorNoMoreItems) {
                break;
            }
            EXPECT_EQ(result, kErrorSuccess);
            // On success size leaves out the terminating zero, so it is the length of the string
            // itself.
            names.emplace_back(name, size);
        }
        return names;
    }
    // Google Test runs this after a failed ASSERT as well, so handles recorded before the failure
    // are still closed.
    void TearDown() override {
        for (RegHandle key : handles_) {
            if (key != 0) {
                (void)RegCloseKey(key);  // a test may have closed it already
            }
        }
    }
    // Handles to close at the end, with 0 where an open failed. A test that calls RegOpenKey
    // directly has to add its handle here itself.
    std::vector<RegHandle> handles_;
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
    // Besides ordinary values, the cases hold data that does not fit its type: a string without a
    // zero, a two-byte kRegDword and the type number 11. Type and bytes must come back unchanged.
    // Data with zeros inside is built with an explicit length, because a std::string made from a
    // plain literal stops at the first zero; for "Save" that is 5+1, 8+1 and a last 1, so 16
    // bytes.
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    } cases[] = {
        {"ImagePath", kRegSz, Sz("C:\\UPS\\SERVER.EXE")},
        {"Quoted", kRegSz, Sz("say \"hi\"\r\n\ttab \x01 end")},
        {"Empty", kRegSz, Sz("")},
        {"Messages", kRegExpandSz, Sz("%SystemRoot%\\bellnote.dll")},
        {"Blob", kRegBinary, std::string("\x00\xff\x10", 3)},
        {"NoBytes", kRegBinary, ""},
        {"Interval", kRegDword, std::string("\x1e\x00\x00\x80", 4)},
        {"Save", kRegMultiSz, std::string("&Save\0Save &As\0\0", 16)},
        {"NoItems", kRegMultiSz, std::string(1, '\0')},
        {"Unterminated", kRegSz, "no zero"},
        {"ShortDword", kRegDword, "ab"},
        {"Odd", 11, "12345678"},
        {"", kRegSz, Sz("default value")},
    };
    RegHandle key = Create(kServerKey);
    for (const Case& c : cases) {
        ASSERT_EQ(Write(key, c.name, c.type, c.data), kErrorSuccess) << c.name;
    }
    // A fresh read of the file (another process would see the same).
    std::string text = testing::ReadFile(RegistryFile());
    ASSERT_EQ(RegCloseKey(key), kErrorSuccess);
    // The extra newline changes the file but none of its values, so the reads below run against a
    // file that differs from the one the last write left.
    testing::WriteFile(RegistryFile(), text + "\n");
    RegHandle again = OpenRead(kHkeyLocalMachine, kServerKey);
    for (const Case& c : cases) {
        Read read = ReadValue(again, c.name);
        EXPECT_EQ(read.result, kErrorSuccess) << c.name;
        EXPECT_EQ(read.type, c.type) << c.name;
        EXPECT_EQ(read.data, c.data) << c.name;
    }
    // The file doubles each backslash inside quotes, and the C++ literal doubles them once more,
    // hence four in the source for one in the path.
    EXPECT_NE(text.find("\"ImagePath\"=sz:\"C:\\\\UPS\\\\SERVER.EXE\""), std::string::npos);
    // The bytes 1e 00 00 80 are taken lowest first, giving 0x8000001e, and are written as eight
    // hexadecimal digits.
    EXPECT_NE(text.find("\"Interval\"=dword:8000001e"), std::string::npos);
    // Each item stands in its own quotes with commas between; the zeros that separate and end the
    // items do not appear in the text.
    EXPECT_NE(text.find("\"Save\"=multi:\"&Save\",\"Save &As\""), std::string::npos);
}

TEST_F(RegistryTest, HandWrittenFileIsRead) {
    // The text mixes CRLF and LF line ends, uses the short root name HKLM and gives a dword with a
    // single digit, and all of these must be accepted. The last section has an unknown root.
    testing::WriteFile(RegistryFile(),
                       "; comment\r\n"
                       "[HKLM\\SYSTEM\\CurrentControlSet\\Services\\UPS]\r\n"
                       "\"Port\"=sz:\"COM1:\"\r\n"
                       "\"FirstMessageDelay\"=dword:5\r\n"
                       "\"Broken\"=sz:no quotes\r\n"
                       "[HKEY_NOWHERE\\X]\n"
                       "\"Lost\"=sz:\"x\"\n");
    // The header is in mixed case and this path in lower case; both name the same key.
    RegHandle key = OpenRead(kHkeyLocalMachine, "system\\currentcontrolset\\services\\ups");
    Read port = ReadValue(key, "PORT");
    EXPECT_EQ(port.data, Sz("COM1:"));
    Read delay = ReadValue(key, "FirstMessageDelay");
    EXPECT_EQ(delay.type, kRegDword);
    // A short dword:5 still yields four bytes, lowest first.
    EXPECT_EQ(delay.data, std::string("\x05\x00\x00\x00", 4));
    // A value line that cannot be parsed behaves like a missing value and does not stop its
    // neighbours from being read.
    EXPECT_EQ(ReadValue(key, "Broken").result, kErrorFileNotFound);
    // A line we cannot read survives a rewrite of its key.
    RegHandle writable = Create("SYSTEM\\CurrentControlSet\\Services\\UPS");
    ASSERT_EQ(Write(writable, "Port", kRegSz, Sz("COM2:")), kErrorSuccess);
    std::string text = testing::ReadFile(RegistryFile());
    EXPECT_NE(text.find("\"Broken\"=sz:no quotes"), std::string::npos);
    // The rewritten header keeps the short HKLM, although headers the registry adds itself are
    // written with HKEY_LOCAL_MACHINE.
    EXPECT_NE(text.find("[HKLM\\SYSTEM\\CurrentControlSet\\Services\\UPS]"), std::string::npos);
}

// A file whose lines end CR CR LF (a CRLF file that went through a CRLF conversion again): every
// value is read, and a header without its bracket names the same key before and after a rewrite.
TEST_F(RegistryTest, LinesEndingInSeveralCarriageReturnsAreRead) {
    // The third header has no closing bracket, so nothing but the line end marks where its name
    // stops. If just one carriage return were dropped, the key would be called "B\r" and the
    // lookup of SOFTWARE\\B would fail.
    testing::WriteFile(RegistryFile(),
                       "[HKLM\\SOFTWARE\\A]\r\r\n"
                       "\"V\"=sz:\"v\"\r\r\n"
                       "[HKLM\\SOFTWARE\\B\r\r\n"
                       "\"W\"=dword:7\r\r\n");
    auto check = [&](const char* when) {
        EXPECT_EQ(Subkeys(OpenRead(kHkeyLocalMachine, "SOFTWARE")),
                  (std::vector<std::string>{"A", "B"}))
            << when;
        EXPECT_EQ(ReadValue(OpenRead(kHkeyLocalMachine, "SOFTWARE\\A"), "V").data, Sz("v")) << when;
        EXPECT_EQ(ReadValue(OpenRead(kHkeyLocalMachine, "SOFTWARE\\B"), "W").data,
                  std::string("\x07\x00\x00\x00", 4))
            << when;
    };
    check("as written");
    // A change elsewhere rewrites the file with its other lines as they stood.
    ASSERT_EQ(Write(Create("SOFTWARE\\C"), "X", kRegSz, Sz("x")), kErrorSuccess);
    // C was added to the file by the write above, so A and B in this list show that their headers
    // were still understood after the rewrite.
    EXPECT_EQ(Subkeys(OpenRead(kHkeyLocalMachine, "SOFTWARE")),
              (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ReadValue(OpenRead(kHkeyLocalMachine, "SOFTWARE\\B"), "W").result, kErrorSuccess);
}

// A hand-edited file: comments, a root we do not know, a header without its bracket, a line we
// cannot read, a value written in a short form.
const char kHandWritten[] =
    "; kept by hand\n"
    "\n"
    "[HKEY_NOWHERE\\X]\n"
    "\"Lost\"=sz:\"x\"\n"
    "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
    "\"ImagePath\"=sz:\"/opt/ups/upssim\"\n"
    "# the UPS\n"
    "[HKLM\\SOFTWARE\\Keep]\n"
    "\"A\"=dword:5\n"
    "\"Broken\"=sz:no quotes\n"
    "; inside Keep\n"
    "\"C\"=sz:\"c\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
    "\"G\"=sz:\"g\"\n";

// What a rewrite of kHandWritten leaves: every line it does not understand stays where it was.
struct HandEditCase {
    // Becomes the last part of the test's name through the function at the end of the
    // instantiation, so it must be unique among the cases and hold only characters allowed in a
    // test name.
    const char* name;
    // Makes the edit and returns its result code, which the test expects to be kErrorSuccess. It
    // runs once the file holds kHandWritten, and it must close what it opens.
    std::function<int32_t()> operation;
    // The complete file expected afterwards, compared byte for byte, so a blank line or comment
    // that moved counts as a failure.
    const char* after;
};

// Google Test finds this by its name and uses it to print the parameter in messages. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const HandEditCase& c, std::ostream* os) {
    *os << c.name;
}

// Does not derive from RegistryTest, so no TearDown closes handles for these cases; InKey and the
// operations do it themselves.
class RegistryHandEditTest : public ::testing::TestWithParam<HandEditCase> {};

TEST_P(RegistryHandEditTest, RewriteKeepsWhatItDoesNotUnderstandInPlace) {
    const HandEditCase& c = GetParam();
    testing::WriteFile(RegistryFile(), kHandWritten);
    EXPECT_EQ(c.operation(), kErrorSuccess);
    EXPECT_EQ(testing::ReadFile(RegistryFile()), c.after);
}

// Opens an existing key for writing, runs the change with the handle and closes it again. If the
// open fails, change is not called and the open's error is returned, which then fails the case.
int32_t InKey(const char* path, const std::function<int32_t(RegHandle)>& change) {
    RegHandle key = 0;
    int32_t result = RegOpenKey(kHkeyLocalMachine, path, RegAccess::kWrite, &key);
    if (result == kErrorSuccess) {
        result = change(key);
        EXPECT_EQ(0, RegCloseKey(key));
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryHandEditTest,
    ::testing::Values(HandEditCase{"ChangedValue",
                                   [] {
                                       // The write says "c" and the file has "C": the name is
                                       // matched without regard to case, its spelling in the file
                                       // stays, and the new text takes the place of the old line.
                                       return InKey("SOFTWARE\\Keep", [](RegHandle key) {
                                           return Write(key, "c", kRegSz, Sz("new"));
                                       });
                                   },
                                   "; kept by hand\n"
                                   "\n"
                                   "[HKEY_NOWHERE\\X]\n"
                                   "\"Lost\"=sz:\"x\"\n"
                                   "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
                                   "\"ImagePath\"=sz:\"/opt/ups/upssim\"\n"
                                   "# the UPS\n"
                                   "[HKLM\\SOFTWARE\\Keep]\n"
                                   "\"A\"=dword:5\n"
                                   "\"Broken\"=sz:no quotes\n"
                                   "; inside Keep\n"
                                   "\"C\"=sz:\"new\"\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                   "\"G\"=sz:\"g\"\n"},
                      HandEditCase{"NewValueAfterTheKeysLastValue",
                                   [] {
                                       // B goes below C, the last readable value of the key, and
                                       // above the blank line that ends the section; it is not
                                       // sorted in between A and C. The new dword gets eight
                                       // digits while the untouched "A"=dword:5 keeps its short
                                       // form.
                                       return InKey("SOFTWARE\\Keep", [](RegHandle key) {
                                           return Write(key, "B", kRegDword,
                                                        std::string("\x02\0\0\0", 4));
                                       });
                                   },
                                   "; kept by hand\n"
                                   "\n"
                                   "[HKEY_NOWHERE\\X]\n"
                                   "\"Lost\"=sz:\"x\"\n"
                                   "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
                                   "\"ImagePath\"=sz:\"/opt/ups/upssim\"\n"
                                   "# the UPS\n"
                                   "[HKLM\\SOFTWARE\\Keep]\n"
                                   "\"A\"=dword:5\n"
                                   "\"Broken\"=sz:no quotes\n"
                                   "; inside Keep\n"
                                   "\"C\"=sz:\"c\"\n"
                                   "\"B\"=dword:00000002\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                   "\"G\"=sz:\"g\"\n"},
                      HandEditCase{"DeletedValueUnderAHeaderWithoutItsBracket",
                                   [] {
                                       // Only the value's line disappears. The header stays as it
                                       // was, still without its bracket, and so does the comment
                                       // below it, although the key now has no values.
                                       return InKey(kServerKey, [](RegHandle key) {
                                           return RegDeleteValue(key, "imagepath");
                                       });
                                   },
                                   "; kept by hand\n"
                                   "\n"
                                   "[HKEY_NOWHERE\\X]\n"
                                   "\"Lost\"=sz:\"x\"\n"
                                   "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
                                   "# the UPS\n"
                                   "[HKLM\\SOFTWARE\\Keep]\n"
                                   "\"A\"=dword:5\n"
                                   "\"Broken\"=sz:no quotes\n"
                                   "; inside Keep\n"
                                   "\"C\"=sz:\"c\"\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                   "\"G\"=sz:\"g\"\n"},
                      HandEditCase{"DeletedKeyTakesItsSection",
                                   [] {
                                       // The value goes first and then its key, and the second
                                       // call's result is the one the case reports. The header
                                       // line leaves with the key, while the blank line above it
                                       // stays because it stands in the section of Keep.
                                       InKey("SOFTWARE\\Gone", [](RegHandle key) {
                                           return RegDeleteValue(key, "G");
                                       });
                                       return RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\Gone");
                                   },
                                   "; kept by hand\n"
                                   "\n"
                                   "[HKEY_NOWHERE\\X]\n"
                                   "\"Lost\"=sz:\"x\"\n"
                                   "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
                                   "\"ImagePath\"=sz:\"/opt/ups/upssim\"\n"
                                   "# the UPS\n"
                                   "[HKLM\\SOFTWARE\\Keep]\n"
                                   "\"A\"=dword:5\n"
                                   "\"Broken\"=sz:no quotes\n"
                                   "; inside Keep\n"
                                   "\"C\"=sz:\"c\"\n"
                                   "\n"},
                      HandEditCase{"NewKeyAtTheEnd",
                                   [] {
                                       // A key without values must show in the file too, so
                                       // creating it adds a header at the end, set off by a blank
                                       // line and written with the full root name.
                                       RegHandle key = 0;
                                       int32_t result =
                                           RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\New", &key);
                                       EXPECT_EQ(0, RegCloseKey(key));
                                       return result;
                                   },
                                   "; kept by hand\n"
                                   "\n"
                                   "[HKEY_NOWHERE\\X]\n"
                                   "\"Lost\"=sz:\"x\"\n"
                                   "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion\n"
                                   "\"ImagePath\"=sz:\"/opt/ups/upssim\"\n"
                                   "# the UPS\n"
                                   "[HKLM\\SOFTWARE\\Keep]\n"
                                   "\"A\"=dword:5\n"
                                   "\"Broken\"=sz:no quotes\n"
                                   "; inside Keep\n"
                                   "\"C\"=sz:\"c\"\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n"
                                   "\"G\"=sz:\"g\"\n"
                                   "\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n"}),
    [](const ::testing::TestParamInfo<HandEditCase>& param) { return param.param.name; });

TEST_F(RegistryTest, KeysUnderAHeaderWithoutItsBracketAreRead) {
    testing::WriteFile(RegistryFile(), kHandWritten);
    RegHandle key = OpenRead(kHkeyLocalMachine, kServerKey);
    EXPECT_EQ(ReadValue(key, "ImagePath").data, Sz("/opt/ups/upssim"));
    // A predefined root can be enumerated without being opened. The three readable sections all
    // lie below SOFTWARE, so one name results, and the section with the unknown root adds none.
    EXPECT_EQ(Subkeys(kHkeyLocalMachine), std::vector<std::string>{"SOFTWARE"});
}

// Missing is empty; unreadable is an error for readers and writers, and nothing is written.
TEST_F(RegistryTest, AnUnreadableFileIsNeitherReadNorReplaced) {
    if (testing::RunUnprivileged()) {
        return;  // root reads every file
    }
    const std::string text = std::string(kHandWritten);
    testing::WriteFile(RegistryFile(), text);
    // Mode 0200 takes reading away but leaves the owner writing. A writer that took the unreadable
    // file for an empty one could therefore replace the whole text with its own key, which the
    // comparison further down would show.
    ASSERT_EQ(chmod(RegistryFile().c_str(), 0200), 0);
    RegHandle key = 0;
    // A missing file would make this kErrorFileNotFound; a file that exists but cannot be read has
    // to be told apart from that in each of the calls below.
    EXPECT_EQ(RegOpenKey(kHkeyLocalMachine, kServerKey, RegAccess::kRead, &key),
              kErrorAccessDenied);
    EXPECT_EQ(RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Other", &key), kErrorAccessDenied);
    char name[64];
    uint32_t size = sizeof name;
    EXPECT_EQ(RegEnumKey(kHkeyLocalMachine, 0, name, &size), kErrorAccessDenied);
    uint32_t subkeys = 0;
    EXPECT_EQ(RegQueryInfoKey(kHkeyLocalMachine, &subkeys, nullptr, nullptr, nullptr, nullptr),
              kErrorAccessDenied);
    EXPECT_EQ(Write(kHkeyLocalMachine, "Top", kRegSz, Sz("x")), kErrorAccessDenied);
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\Gone"), kErrorAccessDenied);
    // Reading has to be allowed again before the test itself can compare the text.
    ASSERT_EQ(chmod(RegistryFile().c_str(), 0600), 0);
    EXPECT_EQ(testing::ReadFile(RegistryFile()), text);
    // Readable again: everything is there.
    key = OpenRead(kHkeyLocalMachine, "SOFTWARE\\Keep");
    EXPECT_EQ(ReadValue(key, "C").data, Sz("c"));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegHandle key = Create("Software\\NRV\\UPS Server");
    ASSERT_EQ(Write(key, "Pathname", kRegSz, Sz("a")), kErrorSuccess);
    // Finds the key made above instead of adding a second one, so a write through this handle is
    // seen through the first.
    RegHandle other = Create("SOFTWARE\\nrv\\ups server");
    ASSERT_EQ(Write(other, "PATHNAME", kRegSz, Sz("b")), kErrorSuccess);
    EXPECT_EQ(ReadValue(key, "pathname").data, Sz("b"));
    uint32_t values = 0;
    // Each output that is not wanted may be null; only the number of values is asked for here.
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr), 0);
    EXPECT_EQ(values, 1u);
    RegHandle nrv = OpenRead(kHkeyLocalMachine, "SOFTWARE\\NRV");
    EXPECT_EQ(Subkeys(nrv), std::vector<std::string>{"UPS Server"});
    std::string text = testing::ReadFile(RegistryFile());
    // Header and value name keep the spelling that came first, and only the data is replaced by
    // the later write.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\NRV\\UPS Server]"), std::string::npos);
    EXPECT_NE(text.find("\"Pathname\"=sz:\"b\""), std::string::npos);
}

TEST_F(RegistryTest, ParentsAreImpliedAndEnumerationEndsWith259) {
    testing::WriteFile(RegistryFile(),
                       "[HKEY_DYN_DATA\\Config Manager\\Enum\\C1]\n"
                       "[HKEY_DYN_DATA\\Config Manager\\Enum\\A0\\Deeper]\n"
                       "[HKEY_DYN_DATA\\Config Manager\\Enum\\B2]\n");
    OpenRead(kHkeyDynData, "Config Manager");
    // A0 has no header of its own and exists only because a deeper key names it as a parent.
    OpenRead(kHkeyDynData, "Config Manager\\Enum\\A0");
    OpenRead(kHkeyDynData, "Config Manager\\Missing", kErrorFileNotFound);
    OpenRead(kHkeyLocalMachine, "Config Manager", kErrorFileNotFound);
    // A leading, a doubled and a trailing backslash make no difference to which key is meant.
    RegHandle list = OpenRead(kHkeyDynData, "\\Config Manager\\\\Enum\\");
    // The file lists C1, A0 and B2; the enumeration returns them sorted by name.
    EXPECT_EQ(Subkeys(list), (std::vector<std::string>{"A0", "B2", "C1"}));
    uint32_t count = 0;
    uint32_t longest = 0;
    ASSERT_EQ(RegQueryInfoKey(list, &count, &longest, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(count, 3u);
    // The longest name is counted without its terminating zero.
    EXPECT_EQ(longest, 2u);
    char name[8];
    uint32_t size = sizeof name;
    // Three subkeys have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(RegEnumKey(list, 3, name, &size), kErrorNoMoreItems);
    EXPECT_EQ(Subkeys(kHkeyDynData), std::vector<std::string>{"Config Manager"});
}

TEST_F(RegistryTest, SmallBuffersGetMoreDataAndTheSizeNeeded) {
    RegHandle key = Create("SOFTWARE\\Long Subkey Name\\Child");
    ASSERT_EQ(Write(key, "Value", kRegSz, Sz("0123456789")), kErrorSuccess);
    char data[4];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValue(key, "Value", &type, data, &size), kErrorMoreData);
    // Ten digits and the terminating zero make 11, the size a caller must provide on its next try.
    EXPECT_EQ(size, 11u);
    RegHandle parent = OpenRead(kHkeyLocalMachine, "SOFTWARE");
    char name[5];
    size = sizeof name;
    EXPECT_EQ(RegEnumKey(parent, 0, name, &size), kErrorMoreData);
    // "Long Subkey Name" has 16 characters. When the buffer is too small the size includes the
    // zero, unlike the length reported after success.
    EXPECT_EQ(size, 17u);
    char valueName[16];
    uint32_t nameSize = sizeof valueName;
    // The name buffer is large enough here, so the data alone causes kErrorMoreData. The call is
    // told of 2 bytes although the array has 4.
    size = 2;
    EXPECT_EQ(RegEnumValue(key, 0, valueName, &nameSize, &type, data, &size), kErrorMoreData);
    EXPECT_EQ(size, 11u);
    // The enumeration changes the name size as well, so it is set again before the next call.
    nameSize = sizeof valueName;
    EXPECT_EQ(RegEnumValue(key, 1, valueName, &nameSize, &type, nullptr, nullptr),
              kErrorNoMoreItems);
}

TEST_F(RegistryTest, ReadHandlesCannotWriteAndMissingValuesAreNotFound) {
    Create(kServerKey);
    RegHandle key = OpenRead(kHkeyLocalMachine, kServerKey);
    // The key has no such value yet, but a write or delete through a read handle reports the
    // denied access, not the missing value.
    EXPECT_EQ(Write(key, "ImagePath", kRegSz, Sz("x")), kErrorAccessDenied);
    EXPECT_EQ(RegDeleteValue(key, "ImagePath"), kErrorAccessDenied);
    EXPECT_EQ(ReadValue(key, "ImagePath").result, kErrorFileNotFound);
    // A line break in a name is refused, whereas string data may contain one, as the "Quoted" case
    // of the round trip shows.
    EXPECT_EQ(Write(kHkeyLocalMachine, "bad\nname", kRegSz, Sz("x")), kErrorInvalidParameter);
    // 0x4242 stands for a handle that no open has returned; using it and closing it are both
    // reported as errors.
    EXPECT_EQ(RegQueryValue(0x4242, "x", nullptr, nullptr, nullptr), kErrorInvalidHandle);
    EXPECT_EQ(RegCloseKey(0x4242), kErrorInvalidHandle);
}

TEST_F(RegistryTest, DeletesKeysWithoutChildrenAndValues) {
    RegHandle key = Create("SOFTWARE\\A\\B");
    ASSERT_EQ(Write(key, "v", kRegDword, std::string(4, '\0')), kErrorSuccess);
    // SOFTWARE\\A still has the child B, so it cannot be deleted yet.
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\A"), kErrorAccessDenied);
    EXPECT_EQ(RegDeleteValue(key, "V"), kErrorSuccess);
    EXPECT_EQ(RegDeleteValue(key, "V"), kErrorFileNotFound);
    // The handle to the key is still open at this point, and that does not prevent the delete.
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "software\\a\\b"), kErrorSuccess);
    // SOFTWARE\\A was never created by itself. It existed only as the parent of B and vanishes
    // along with it.
    OpenRead(kHkeyLocalMachine, "SOFTWARE\\A", kErrorFileNotFound);
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\A\\B"), kErrorFileNotFound);
}

TEST_F(RegistryTest, AChangedFileIsReadAgain) {
    RegHandle key = Create(kServerKey);
    ASSERT_EQ(Write(key, "ImagePath", kRegSz, Sz("/opt/ups/old")), kErrorSuccess);
    EXPECT_EQ(ReadValue(key, "ImagePath").data, Sz("/opt/ups/old"));
    std::string text = testing::ReadFile(RegistryFile());
    // 12 is the length of "/opt/ups/old". The new path is two characters longer, so the size of
    // the file changes too.
    text.replace(text.find("/opt/ups/old"), 12, "/opt/ups/newer");
    std::string other = RegistryFile() + ".new";
    testing::WriteFile(other, text);
    // The rename puts a different file in place under the same name while key stays open; the next
    // read through that handle must return the new value.
    ASSERT_EQ(rename(other.c_str(), RegistryFile().c_str()), 0);
    EXPECT_EQ(ReadValue(key, "ImagePath").data, Sz("/opt/ups/newer"));
}

TEST_F(RegistryTest, FileIsNotWritableByOthers) {
    // Creating a key is enough to bring the file into existence, which stat needs.
    Create(kServerKey);
    struct stat st {};
    ASSERT_EQ(stat(RegistryFile().c_str(), &st), 0);
    // 0022 covers the write bits of the group and of others.
    EXPECT_EQ(st.st_mode & 0022, 0u);
}

// Another installation's registry is written by its path; the one in use stays as it was.
TEST_F(RegistryTest, AnotherFileIsWrittenByItsPath) {
    RegHandle ours = Create(kServerKey);
    ASSERT_EQ(Write(ours, "Pathname", kRegSz, Sz("/opt/ours")), kErrorSuccess);
    const std::string before = testing::ReadFile(RegistryFile());
    const std::string other = testing::TestRoot() + "/other/registry.reg";
    testing::WriteFile(other, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"Old\"=dword:00000001\n");

    const std::string pathname = Sz("/opt/theirs");
    const uint32_t interval = 30;
    // Takes the path of a file instead of a handle. Neither key exists in that file yet, so each
    // call has to add the section along with its value.
    ASSERT_EQ(RegSetValueInFile(other, kHkeyLocalMachine, kServerKey, "Pathname", kRegSz,
                                pathname.data(), static_cast<uint32_t>(pathname.size())),
              kErrorSuccess);
    // The dword is passed as an integer in memory: 30 is 0x1e and appears in the file as 0000001e.
    ASSERT_EQ(RegSetValueInFile(other, kHkeyLocalMachine, "SYSTEM\\Services\\UPS",
                                "MessageInterval", kRegDword, &interval, sizeof interval),
              kErrorSuccess);
    EXPECT_EQ(testing::ReadFile(RegistryFile()), before);
    EXPECT_EQ(ReadValue(ours, "Pathname").data, Sz("/opt/ours"));
    const std::string text = testing::ReadFile(other);
    // Each part holds a header and the value right below it, so the search proves that the value
    // landed under its own key, whatever order the sections have.
    for (const char* part :
         {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"Old\"=dword:00000001\n",
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion]\n"
          "\"Pathname\"=sz:\"/opt/theirs\"\n",
          "[HKEY_LOCAL_MACHINE\\SYSTEM\\Services\\UPS]\n\"MessageInterval\"=dword:0000001e\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
    }

    // An empty path is an invalid parameter and does not mean the registry in use.
    EXPECT_EQ(RegSetValueInFile("", kHkeyLocalMachine, kServerKey, "Pathname", kRegSz,
                                pathname.data(), static_cast<uint32_t>(pathname.size())),
              kErrorInvalidParameter);
    const std::string missing = testing::TestRoot() + "/no/such/dir/registry.reg";
    // The directories above the file are not created; a path that cannot be written gives
    // kErrorAccessDenied.
    EXPECT_EQ(RegSetValueInFile(missing, kHkeyLocalMachine, kServerKey, "Pathname", kRegSz,
                                pathname.data(), static_cast<uint32_t>(pathname.size())),
              kErrorAccessDenied);
}

// The machine-wide file a package installs, read below the user's own one.
const char kSystemFile[] =
    "; written by the package\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion]\n"
    "\"ImagePath\"=sz:\"/usr/bin/kestrel\"\n"
    "[HKLM\\SOFTWARE\\NRV\\UPS Server\\CurrentVersion]\n"
    "\"ImagePath\"=sz:\"/opt/ups/system\"\n"
    "\"Pathname\"=sz:\"/opt/ups\"\n"
    "[HKEY_CURRENT_USER\\Software\\Machine]\n"
    "\"Never\"=sz:\"x\"\n";

TEST_F(RegistryTest, MachineWideKeysAreReadBelowTheUsersOwn) {
    testing::WriteFile(SystemRegistryFile(), kSystemFile);
    RegHandle console = OpenRead(kHkeyLocalMachine, "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion");
    EXPECT_EQ(ReadValue(console, "ImagePath").data, Sz("/usr/bin/kestrel"));
    // The user's value of a name hides the machine's; the machine's other values still show.
    RegHandle mine = Create(kServerKey);
    ASSERT_EQ(Write(mine, "ImagePath", kRegSz, Sz("/home/me/ups")), kErrorSuccess);
    RegHandle server = OpenRead(kHkeyLocalMachine, kServerKey);
    EXPECT_EQ(ReadValue(server, "ImagePath").data, Sz("/home/me/ups"));
    EXPECT_EQ(ReadValue(server, "Pathname").data, Sz("/opt/ups"));
    uint32_t values = 0;
    ASSERT_EQ(RegQueryInfoKey(server, nullptr, nullptr, &values, nullptr, nullptr), kErrorSuccess);
    // ImagePath is in both files and counts once; Pathname comes from the machine's file alone,
    // which makes two.
    EXPECT_EQ(values, 2u);
    // One name comes from the machine's file only and the other from both, and the merged list is
    // sorted without repeats.
    EXPECT_EQ(Subkeys(OpenRead(kHkeyLocalMachine, "SOFTWARE\\NRV")),
              (std::vector<std::string>{"Kestrel plus", "UPS Server"}));
    // Only the machine's own root is taken from it.
    OpenRead(kHkeyCurrentUser, "Software\\Machine", kErrorFileNotFound);
    // Writes and deletes reach the user's file alone; the machine's file is never written.
    ASSERT_EQ(Write(mine, "Pathname", kRegSz, Sz("/home/me")), kErrorSuccess);
    EXPECT_EQ(ReadValue(server, "Pathname").data, Sz("/home/me"));
    // console was opened for reading, so this fails on access before it matters which file holds
    // the value.
    EXPECT_EQ(RegDeleteValue(console, "ImagePath"), kErrorAccessDenied);
    RegHandle writable = 0;
    // The key can be opened for writing although only the machine's file has it. The deletes that
    // follow look in the user's file and find nothing to remove.
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion",
                         RegAccess::kWrite, &writable),
              kErrorSuccess);
    handles_.push_back(writable);
    EXPECT_EQ(RegDeleteValue(writable, "ImagePath"), kErrorFileNotFound);
    EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion"),
              kErrorFileNotFound);
    EXPECT_EQ(testing::ReadFile(SystemRegistryFile()), kSystemFile);
    std::string own = testing::ReadFile(RegistryFile());
    EXPECT_EQ(own.find("/usr/bin/kestrel"), std::string::npos) << own;
    // "/opt/ups" is also the beginning of "/opt/ups/system", so this one search covers both of the
    // machine's values for the server key.
    EXPECT_EQ(own.find("/opt/ups"), std::string::npos) << own;
}

TEST_F(RegistryTest, AChangedMissingOrUnreadableMachineFileIsFollowed) {
    RegHandle mine = Create(kServerKey);
    ASSERT_EQ(Write(mine, "Pathname", kRegSz, Sz("/home/me")), kErrorSuccess);
    const char* consoleKey = "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion";
    OpenRead(kHkeyLocalMachine, consoleKey, kErrorFileNotFound);  // no machine file yet
    testing::WriteFile(SystemRegistryFile(), kSystemFile);
    RegHandle console = OpenRead(kHkeyLocalMachine, consoleKey);
    EXPECT_EQ(ReadValue(console, "ImagePath").data, Sz("/usr/bin/kestrel"));
    std::string text = kSystemFile;
    // 16 is the length of "/usr/bin/kestrel".
    text.replace(text.find("/usr/bin/kestrel"), 16, "/usr/local/bin/kestrel");
    std::string other = SystemRegistryFile() + ".new";
    testing::WriteFile(other, text);
    ASSERT_EQ(rename(other.c_str(), SystemRegistryFile().c_str()), 0);
    // The handle was opened before the rename and still follows the file to its new content.
    EXPECT_EQ(ReadValue(console, "ImagePath").data, Sz("/usr/local/bin/kestrel"));
    // A machine file that cannot be read leaves the user's own registry as it is.
    ASSERT_EQ(unlink(SystemRegistryFile().c_str()), 0);
    // A directory in the file's place cannot be read as a file even by root, so this works where
    // taking away permissions would not.
    ASSERT_EQ(mkdir(SystemRegistryFile().c_str(), 0700), 0);
    OpenRead(kHkeyLocalMachine, consoleKey, kErrorFileNotFound);
    EXPECT_EQ(ReadValue(mine, "Pathname").data, Sz("/home/me"));
    // Writing must go on working as well, not just reading.
    ASSERT_EQ(Write(mine, "ImagePath", kRegSz, Sz("/home/me/ups")), kErrorSuccess);
}

TEST_F(RegistryTest, RemoteAndHiveCallsAreNotSupported) {
    // Starts as a value other than 0 so that the check below shows the failed call clearing it.
    RegHandle key = 1;
    EXPECT_EQ(RegConnectRegistry("\\\\OTHER", kHkeyLocalMachine, &key), kErrorNotSupported);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(RegLoadKey(kHkeyUsers, "x", "file"), kErrorNotSupported);
    EXPECT_EQ(RegSaveKey(kHkeyLocalMachine, "file"), kErrorNotSupported);
    EXPECT_EQ(RegRestoreKey(kHkeyLocalMachine, "file"), kErrorNotSupported);
}

}  // namespace
// The machine-wide file of an install lies in that install's configuration directory, where
// `cmake --install --prefix` put it: the programs and the library find it from where they lie.
TEST(SystemRegistryTest, TheConfigurationDirectoryFollowsTheInstallsPrefix) {
    // The prefix is what stands before bin, lib or lib64, even with one more directory below lib,
    // and etc/kestrel is added to it: /usr/local/bin/kestrel gives /usr/local/etc/kestrel. The
    // prefix /usr is the exception and uses /etc. A path with no such directory, a bare name and
    // an empty string all fall back to /etc/kestrel.
    const struct {
        const char* module;
        const char* directory;
    } cases[] = {
        {"/usr/bin/traywatch", "/etc/kestrel"},
        {"/usr/lib/x86_64-linux-gnu/libwren32.so.1.0.0", "/etc/kestrel"},
        {"/usr/local/bin/kestrel", "/usr/local/etc/kestrel"},
        {"/usr/local/lib/x86_64-linux-gnu/libwren32.so.1.0.0", "/usr/local/etc/kestrel"},
        {"/opt/kestrel/lib/libwren32.so.1", "/opt/kestrel/etc/kestrel"},
        {"/opt/kestrel/lib64/libwren32.so.1", "/opt/kestrel/etc/kestrel"},
        {"/home/osprey/prefix/bin/kickoff", "/home/osprey/prefix/etc/kestrel"},
        {"/bin/traywatch", "/etc/kestrel"},
        // A build tree is no install: the machine's own file, as before.
        {"/home/osprey/kestrel/build/main/traywatch/traywatch", "/etc/kestrel"},
        {"/home/osprey/kestrel/build/main/wren32/libwren32.so.1", "/etc/kestrel"},
        {"", "/etc/kestrel"},
        {"traywatch", "/etc/kestrel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemConfigDirectoryOf(c.module), c.directory) << c.module;
    }
}

}  // namespace kestrel::platform
