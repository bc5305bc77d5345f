/*
 * Exercises the String class and the text helpers declared beside it: trimming in place, building
 * a path, comparing name pairs and switching the locale of one thread. Most tests run a table of
 * inputs through one call and compare text and length, with the edge cases as rows of the table.
 * The locale tests depend on scope: the switch holds while a ScopedLocale lives and is undone when
 * it is destroyed.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace kestrel {
namespace {

TEST(StringTest, EmptyStringsHoldNoBufferButReadAsEmptyText) {
    String fromNull(static_cast<const char*>(nullptr));
    String fromEmpty("");
    String filled(0, 'x');
    // All three ways of making an empty string must report length 0 and still give a readable
    // text, so callers need no null check on Text().
    for (const String* s : {&fromNull, &fromEmpty, &filled}) {
        EXPECT_EQ(s->Length(), 0u);
        ASSERT_NE(s->Text(), nullptr);
        EXPECT_STREQ(s->Text(), "");
    }
    String assigned;
    assigned = static_cast<const char*>(nullptr);
    EXPECT_TRUE(assigned.IsEmpty());
    // The std::string on the right makes EXPECT_EQ compare characters; two char pointers would be
    // compared by address.
    EXPECT_EQ(String(3, '*').Text(), std::string("***"));
}

TEST(StringTest, CopiesAreIndependent) {
    String original("Osprey 1400");
    String copy(original);
    // Changing the original after the copy shows whether the two share a buffer: if they did, the
    // copy would change with it.
    original = "changed";
    EXPECT_STREQ(copy.Text(), "Osprey 1400");
    copy = copy;  // self-assignment keeps the text
    EXPECT_STREQ(copy.Text(), "Osprey 1400");
    String moved(std::move(copy));
    EXPECT_STREQ(moved.Text(), "Osprey 1400");
}

TEST(StringTest, ConcatenationTable) {
    struct Case {
        const char* left;
        const char* right;
        const char* joined;
    };
    for (const Case& c : {Case{"abc", "def", "abcdef"}, Case{"", "def", "def"},
                          Case{"abc", "", "abc"}, Case{"", "", ""}}) {
        String left(c.left);
        // The + form has to run first and leave left untouched, because += then changes it in
        // place.
        EXPECT_STREQ((left + String(c.right)).Text(), c.joined);
        left += String(c.right);
        EXPECT_STREQ(left.Text(), c.joined);
        EXPECT_EQ(left.Length(), std::strlen(c.joined));
    }
}

TEST(StringTest, SubstringTable) {
    struct Case {
        uint32_t position;
        uint32_t count;
        const char* expected;
    };
    const String text("abcde");
    // The count is cut at the end of the text: 5 characters from position 3 give "de". A position
    // at or past the length, or a count of 0, gives the whole text and not an empty one.
    for (const Case& c : {Case{3, 5, "de"}, Case{5, 2, "abcde"}, Case{1, 0, "abcde"},
                          Case{1, 3, "bcd"}, Case{0, 5, "abcde"}, Case{9, 1, "abcde"}}) {
        String part = text.Substring(c.position, c.count);
        EXPECT_STREQ(part.Text(), c.expected) << c.position << "," << c.count;
        EXPECT_EQ(part.Length(), std::strlen(c.expected));
    }
}

TEST(StringTest, CompareIgnoresCase) {
    EXPECT_EQ(String("abc").Compare(String("ABC")), 0);
    EXPECT_LT(String("abc").Compare(String("abd")), 0);
    EXPECT_GT(String("abd").Compare(String("ABC")), 0);
    EXPECT_EQ(String("").Compare(String()), 0);
    EXPECT_LT(String().Compare(String("a")), 0);
    // Four characters take in the blank, "NRV " against "nrv ", and match without regard to case.
    // A count of 0 does not report these two texts as equal.
    EXPECT_EQ(String("NRV Server").CompareFirst(String("nrv other"), 4), 0);
    EXPECT_NE(String("NRV Server").CompareFirst(String("nrv other"), 0), 0);
}

TEST(StringTest, ToLongTable) {
    struct Case {
        const char* text;
        int base;
        int32_t result;
        int32_t value;  // expected value when result is 1
    };
    // Base 0 takes the base from the prefix, so "017" is octal, 1 * 8 + 7 = 15. Trailing
    // characters or a text without digits give result 0. A number out of range still gives result
    // 1, with the value held at the nearest 32-bit limit.
    const Case cases[] = {
        {"42", 10, 1, 42},
        {"42x", 10, 0, 0},
        {"0x1F", 16, 1, 31},
        {"0x1F", 0, 1, 31},
        {"017", 0, 1, 15},
        {"", 10, 0, 0},
        {" -7", 10, 1, -7},
        {"   ", 10, 0, 0},
        {"4294967296", 10, 1, 2147483647},
        {"-99999999999", 10, 1, INT32_MIN},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a failed conversion leaves the caller's variable as it
        // was.
        int32_t value = 12345;
        EXPECT_EQ(String(c.text).ToLong(value, c.base), c.result) << c.text;
        EXPECT_EQ(value, c.result == 1 ? c.value : 12345) << c.text;
    }
}

TEST(StringTest, FormatCutsLongResultsAtTheScratchSize) {
    String s;
    EXPECT_EQ(s.Format("%s=%d", "MessageInterval", 30), 18);
    EXPECT_STREQ(s.Text(), "MessageInterval=30");

    // The full text would be 5 + 2000 + 4 = 2009 characters. It is cut to 499, and the return
    // value is the length kept, not the length needed as with snprintf.
    std::string host(2000, 'h');
    int32_t written = s.Format("host %s end", host.c_str());
    EXPECT_EQ(written, 499);
    EXPECT_EQ(s.Length(), 499u);
    EXPECT_EQ(std::string(s.Text()).substr(0, 6), "host h");
}

TEST(StripTrailingSpaceTest, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Blanks, tabs and carriage returns go, but a newline stops the trimming: "a\n \t" keeps its
    // newline, and "value \n" is left alone because it ends in one.
    for (const Case& c :
         {Case{"value  ", "value"}, Case{"value \n", "value \n"}, Case{"", ""}, Case{"   ", ""},
          Case{"a\t\r", "a"}, Case{"a\n \t", "a\n"}, Case{"in side", "in side"}}) {
        // The text is edited in place, so each literal is first copied into a writable buffer.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", c.in);
        StripTrailingSpace(buffer);
        EXPECT_STREQ(buffer, c.out) << '"' << c.in << '"';
    }
}

TEST(BuildPathInDirectoryTest, KeepsOnlyTheSourceFileName) {
    char out[kMaxPath];
    BuildPathInDirectory(out, "C:\\UPS\\", "D:\\old\\dir\\KESTREL.INI");
    EXPECT_STREQ(out, "C:\\UPS\\KESTREL.INI");
    BuildPathInDirectory(out, "/srv/ups/", "boot.ini");
    EXPECT_STREQ(out, "/srv/ups/boot.ini");
    // The joined path does not fit, so it is cut to kMaxPath - 1 characters, which leaves room for
    // the closing zero.
    std::string longDir(400, 'd');
    BuildPathInDirectory(out, longDir.c_str(), "x.ini");
    EXPECT_EQ(std::strlen(out), kMaxPath - 1);
}

TEST(NamePairTest, EqualityIsExactWithCase) {
    NamePair pair("Port", "COM1");
    NamePair same("Port", "COM1");
    NamePair otherCase("Port", "com1");
    NamePair absent("Port", nullptr);
    NamePair empty("Port", "");
    EXPECT_EQ(pair.ClassId(), 97);
    EXPECT_TRUE(pair.IsEqual(&same));
    EXPECT_FALSE(pair.IsEqual(&otherCase));
    EXPECT_TRUE(absent.IsEqual(&empty));  // an absent text counts as empty
    // Only the comparison treats the absent text as empty; Value() still returns null, so callers
    // have to allow for that.
    EXPECT_EQ(absent.Value(), nullptr);
    pair.SetValue("COM2");
    EXPECT_STREQ(pair.Value(), "COM2");
    // An object of another class is never equal to this pair, even when its text is the same as
    // the pair's name.
    String notAPair("Port");
    EXPECT_FALSE(pair.IsEqual(&notAPair));
}

// The name of the calling thread's current LC_CTYPE locale.
std::string CurrentLocaleName() {
    // _NL_LOCALE_NAME is a glibc extension. It follows the locale set for the calling thread,
    // whereas setlocale with a null name reports the one of the whole process.
    return nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
}

TEST(ScopedLocaleTest, SwitchesOnlyThisThreadAndRestores) {
    const std::string before = CurrentLocaleName();
    // The target must differ from the current locale, or the switch could not be seen.
    const char* target = before == "C.UTF-8" ? "C" : "C.UTF-8";
    std::string seenByOtherThread;
    {
        ScopedLocale scoped(target);
        EXPECT_EQ(CurrentLocaleName(), target);
        // The second thread starts and ends while the switch is in force. A process-wide change
        // would show up in what it reads.
        std::thread other([&] { seenByOtherThread = CurrentLocaleName(); });
        other.join();
    }
    EXPECT_EQ(seenByOtherThread, before);
    EXPECT_EQ(CurrentLocaleName(), before);
}

TEST(ScopedLocaleTest, UnknownLocaleChangesNothing) {
    const std::string before = CurrentLocaleName();
    {
        ScopedLocale bogus("no_SUCH.locale");
        EXPECT_EQ(CurrentLocaleName(), before);
    }
    EXPECT_EQ(CurrentLocaleName(), before);
}

}  // namespace
}  // namespace kestrel
