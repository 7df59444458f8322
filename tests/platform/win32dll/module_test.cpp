/*
 * Checks that system libraries load, share a reference count and unload as Windows callers expect,
 * and that the program's own path comes out in Windows form. The first two tests use the same
 * "avrt.dll", so they leave its count at 0 and its presence switched back on.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(Libraries, SystemLibraryLoadsByNameCaseInsensitiveAndCountsItsReferences)
{
    HMODULE a = LoadLibraryA("avrt.dll");
    HMODULE b = LoadLibraryA("AVRT.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two loads under names that differ only in case count as 2 on one handle. The two frees below
    // take it to 0, and a third is refused.
    EXPECT_EQ(plat::win32::systemLibraryLoadCount("avrt.dll"), 2);
    EXPECT_NE(GetProcAddress(a, "AvSetMmThreadCharacteristicsA"), nullptr);
    EXPECT_NE(GetProcAddress(a, "AvSetMmThreadPriority"), nullptr);
    EXPECT_NE(GetProcAddress(a, "AvRevertMmThreadCharacteristics"), nullptr);
    EXPECT_EQ(GetProcAddress(a, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(plat::win32::systemLibraryLoadCount("avrt.dll"), 0);
    EXPECT_FALSE(FreeLibrary(a));
}

TEST(Libraries, AnAbsentSystemLibraryFailsToLoad)
{
    plat::win32::setSystemLibraryPresent("avrt.dll", false);
    EXPECT_EQ(LoadLibraryA("avrt.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    plat::win32::setSystemLibraryPresent("avrt.dll", true);
    EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("/no/such/library.so"), nullptr);
}

TEST(Libraries, ModuleFileNameIsTheProgramInWindowsFormAndCutsToTheBuffer)
{
    WCHAR path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::u16string s(path, n);
    EXPECT_EQ(s.find(u'/'), std::u16string::npos);
    EXPECT_NE(s.find(u"platform_win32dll_test"), std::u16string::npos);
    EXPECT_EQ(path[0], u'\\');

    WCHAR small[4];
    // Four units hold three characters and the terminator. A cut path returns the whole buffer
    // size, so a result equal to the size means it did not fit.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[3], 0);
}
