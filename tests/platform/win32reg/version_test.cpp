/*
 * Checks that GetVersionExW reports the version set beforehand and refuses a struct whose stated
 * size is too small.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(GetVersionExW, ReportsTheSetVersionAndChecksTheStructSize)
{
    plat::win32::setWindowsVersion(5, 1, 2600);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(5u, info.dwMajorVersion);
    EXPECT_EQ(1u, info.dwMinorVersion);
    EXPECT_EQ(2600u, info.dwBuildNumber);
    EXPECT_EQ(DWORD(VER_PLATFORM_WIN32_NT), info.dwPlatformId);
    info.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    // The version is shared by the whole process, so tests that run later must not find 5.1.
    plat::win32::setWindowsVersion(10, 0, 19045);
}

} // namespace
