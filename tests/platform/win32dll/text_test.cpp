/*
 * Checks conversion between the ANSI code page and UTF-16 both ways, with size queries, short
 * buffers, characters that have no mapping, and injected failures.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(TextConversion, AnsiCodePageRoundTripsWindows1252)
{
    const char in[] = "Corvale \x80 \xE9";
    WCHAR wide[32];
    const int n = MultiByteToWideChar(CP_ACP, 0, in, -1, wide, 32);
    // A length of -1 counts the terminator too, and each byte becomes one unit: 8 for "Corvale ",
    // the euro sign at index 8, a space, 0xE9 at index 10 and the terminator make 12.
    ASSERT_EQ(n, int(sizeof in));
    EXPECT_EQ(wide[8], char16_t(0x20AC));
    EXPECT_EQ(wide[10], char16_t(0xE9));
    EXPECT_EQ(wide[n - 1], 0);

    char back[32];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 32, nullptr, nullptr), n);
    EXPECT_STREQ(back, in);
}

TEST(TextConversion, SizesUnmappableUnitsAndErrors)
{
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    WCHAR two[2];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, two, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "abc", -1, nullptr, 0), 0);

    const WCHAR kanji[] = {u'a', 0x6F22, 0};
    char out[4];
    BOOL used = FALSE;
    // The kanji has no place in the code page and becomes '?', so 'a', '?' and the terminator make
    // 3.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, kanji, -1, out, 4, nullptr, &used), 3);
    EXPECT_TRUE(used);
    EXPECT_STREQ(out, "a?");

    plat::win32::failTextConversions(1);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
}
