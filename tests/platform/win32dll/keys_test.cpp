/*
 * Checks the log of simulated key strokes, the virtual key mapping and the multimedia timer. The
 * log is shared by the process, so its test clears it before and after use; times come from a
 * manual clock that is set in nanoseconds and stepped in milliseconds.
 */
#include <windows.h>

#include "clock/clock.h"

#include <gtest/gtest.h>

TEST(KeyStrokes, AreRecordedInOrderWithTheirTime)
{
    plat::ScopedManualClock clock(5 * 1000000LL);
    plat::win32::clearKeyStrokes();
    const BYTE scan = BYTE(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC));
    keybd_event(VK_ESCAPE, scan, 0, 0);
    clock->advanceMs(3);
    keybd_event(VK_ESCAPE, scan, KEYEVENTF_KEYUP, 7);

    const auto strokes = plat::win32::keyStrokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].virtualKey, VK_ESCAPE);
    EXPECT_EQ(strokes[0].scanCode, 0x01);
    EXPECT_EQ(strokes[0].flags, 0u);
    EXPECT_EQ(strokes[0].atMs, 5);
    EXPECT_EQ(strokes[1].flags, DWORD(KEYEVENTF_KEYUP));
    EXPECT_EQ(strokes[1].extraInfo, 7u);
    // Started at 5 ms and stepped by 3.
    EXPECT_EQ(strokes[1].atMs, 8);

    plat::win32::clearKeyStrokes();
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
}

TEST(KeyStrokes, VirtualKeyMappingFollowsTheUsLayout)
{
    struct Case {
        UINT key, scan;
        char16_t character;
    };
    // Each row is checked from key to scan code, back again, and from key to character. A
    // character of 0 marks keys that produce none.
    const Case cases[] = {
        {VK_ESCAPE, 0x01, 0x1B}, {VK_RETURN, 0x1C, u'\r'}, {VK_SPACE, 0x39, u' '}, {'A', 0x1E, u'A'},
        {'Q', 0x10, u'Q'},       {'M', 0x32, u'M'},        {'1', 0x02, u'1'},      {'0', 0x0B, u'0'},
        {VK_LEFT, 0x4B, 0},      {VK_F1, 0x3B, 0},         {VK_F12, 0x58, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC), c.scan) << c.key;
        EXPECT_EQ(MapVirtualKeyW(c.scan, MAPVK_VSC_TO_VK), c.key) << c.key;
        EXPECT_EQ(MapVirtualKeyW(c.key, MAPVK_VK_TO_CHAR), UINT(c.character)) << c.key;
    }
    // No translation, or a mapping type the system does not know.
    EXPECT_EQ(MapVirtualKeyW(0xFF, MAPVK_VK_TO_VSC), 0u);
    EXPECT_EQ(MapVirtualKeyW(0x7F, MAPVK_VSC_TO_VK), 0u);
    EXPECT_EQ(MapVirtualKeyW(VK_ESCAPE, 9), 0u);
}

TEST(MultimediaTime, ReadsTheStandInClockAndWrapsAt32Bits)
{
    plat::ScopedManualClock clock(1234 * 1000000LL);
    EXPECT_EQ(timeGetTime(), 1234u);
    clock->advanceMs(500);
    EXPECT_EQ(timeGetTime(), 1734u);
    // Brings the clock to 2^32 + 10 ms, of which the 32-bit result keeps 10. The shift needs the
    // 64-bit type.
    clock->advanceMs((int64_t(1) << 32) - 1734 + 10);
    EXPECT_EQ(timeGetTime(), 10u);
}
