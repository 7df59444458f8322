// INI files in the session's Windows folder.
#include "testsession.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// The whole file with its line ends as they are stored, so that "\r\n" can be compared; empty when
// the file cannot be opened.
std::string fileText(const char* name)
{
    std::ifstream f(plat::win32::windowsDirectory() + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Profile, ValuesAreWrittenAndReadByKeyWithoutRegardToCase)
{
    ASSERT_TRUE(WritePrivateProfileStringW(u"WIREMM", u"Dev00a1OutDir0000", u"3", u"TEST1.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"WIREMM", u"CurrentDevCnt", u"-1", u"TEST1.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"OTHER", u"CurrentDevCnt", u"7", u"TEST1.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"wiremm", u"DEV00A1OUTDIR0000", u"12", u"TEST1.INI"));
    // The last write, in other case, replaced the value 3 by 12 in its old place and kept the
    // first spelling of section and key. The same key under [OTHER] is a separate value.
    EXPECT_EQ(fileText("TEST1.INI"), "[WIREMM]\r\nDev00a1OutDir0000=12\r\nCurrentDevCnt=-1\r\n[OTHER]\r\nCurrentDevCnt=7\r\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        INT def;
        UINT expected;
    };
    // The result is unsigned, so a stored "-1" and a default of -1 both come back as UINT(-1),
    // which is 4294967295. A missing key or section gives the default.
    const Case cases[] = {
        {u"WIREMM", u"dev00a1outdir0000", 5, 12},
        {u"WIREMM", u"CurrentDevCnt", 5, UINT(-1)},
        {u"OTHER", u"CurrentDevCnt", 5, 7},
        {u"WIREMM", u"Absent", -1, UINT(-1)},
        {u"ABSENT", u"CurrentDevCnt", 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, c.def, u"TEST1.INI"), c.expected);
    // A null value removes the key, so the next read falls back to its default, 9.
    ASSERT_TRUE(WritePrivateProfileStringW(u"WIREMM", u"CurrentDevCnt", nullptr, u"TEST1.INI"));
    EXPECT_EQ(GetPrivateProfileIntW(u"WIREMM", u"CurrentDevCnt", 9, u"TEST1.INI"), 9u);
}

TEST(Profile, ValuesWithoutDigitsGiveTheDefault)
{
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"A", u"x1", u"TEST2.INI"));
    // Reading stops at the first character that is no digit: "42abc" gives 42, while "x1" has no
    // leading digits and gives the default.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"B", u"42abc", u"TEST2.INI"));
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"A", 3, u"TEST2.INI"), 3u);
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"B", 3, u"TEST2.INI"), 42u);
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"A", 3, u"NOFILE.INI"), 3u);
}

TEST(Profile, ANameCannotLeadOutOfTheWindowsFolder)
{
    // Parent and subfolder paths, either kind of slash, a drive prefix and an empty name are
    // refused on writing, and reading through them gives the default.
    for (const char16_t* name : {u"../ESCAPE.INI", u"sub/X.INI", u"..\\X.INI", u"C:X.INI", u""}) {
        EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"A", u"1", name));
        EXPECT_EQ(GetPrivateProfileIntW(u"S", u"A", 8, name), 8u);
    }
}

} // namespace
