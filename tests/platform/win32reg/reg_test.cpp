/*
 * Exercises the Win32 registry calls against the in-memory store that machine() returns, which the
 * kernel-side interface shares. Most tests make a key through the fixture, close or reopen it with
 * chosen rights, and compare status codes, sizes and returned data. Some go to the store directly
 * to write values, drop volatile keys or inject failures, and then look at the effect through the
 * Win32 calls. As the store outlives a single test, the fixture empties it before and after each
 * one.
 */
#include <windows.h>

#include "registry/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using plat::registry::machine;
using plat::registry::u16;

class RegTest : public ::testing::Test {
protected:
    void SetUp() override { machine().reset(); }
    void TearDown() override
    {
        // An injected failure that no call used up would otherwise hit a later test.
        machine().clearFailures();
        machine().reset();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // caller may get null; otherwise it owns the key and has to close it.
    HKEY create(const char16_t* sub, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY k = nullptr;
        DWORD disp = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 access, nullptr, &k, &disp));
        return k;
    }
    // Registry sizes are in bytes and include the terminator: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    static LSTATUS setSz(HKEY k, const char16_t* name, const std::u16string& text)
    {
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(WCHAR)));
    }
};

TEST_F(RegTest, CreateReportsNewOrExistingAndMakesParents)
{
    HKEY k = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\B", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &k, &disp));
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disp);
    RegCloseKey(k);
    // The same path in other letter case must find the key made above, not create a second one.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\a\\b", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &k, &disp));
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disp);
    EXPECT_TRUE(plat::registry::namesEqual(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B", plat::win32::registryKeyPath(k)));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(k));
    // The second close of the same handle is reported as an error.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(k));
}

TEST_F(RegTest, VolatileKeysLastUntilTheRestart)
{
    // Makes Kept, and Stays above it, as lasting keys before the volatile calls below.
    RegCloseKey(create(u"Software\\Stays\\Kept"));
    // The first path makes Goes and Below as volatile keys. The second merely opens the existing
    // Kept, and the volatile option must not change its kind.
    for (const char16_t* sub : {u"Software\\Stays\\Goes\\Below", u"Software\\Stays\\Kept"}) {
        HKEY v = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                                                 nullptr, &v, nullptr));
        RegCloseKey(v);
    }
    // Plays the restart without emptying the rest of the store.
    machine().dropVolatileKeys();
    EXPECT_FALSE(machine().keyExists(u"HKLM\\Software\\Stays\\Goes"));
    EXPECT_TRUE(machine().keyExists(u"HKLM\\Software\\Stays\\Kept")); // it existed before
}

TEST_F(RegTest, OpenMissingKeyIsFileNotFound)
{
    // Starts as a non-null value, to show that a failed open clears the result.
    HKEY k = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, &k));
    EXPECT_EQ(nullptr, k);
}

TEST_F(RegTest, QuerySizesCountTheTerminatorAndShortBufferIsMoreData)
{
    HKEY k = create(u"Software\\T");
    ASSERT_EQ(ERROR_SUCCESS, setSz(k, u"Name", u"abc"));
    DWORD type = 0, size = 0;
    // Without a data buffer the call succeeds and just reports the size needed, here 8 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"Name", nullptr, &type, nullptr, &size));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(8u, size);
    WCHAR buf[4] = {};
    // Two bytes short: the call fails, but size is raised to the 8 bytes needed.
    size = 6;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(k, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size));
    EXPECT_EQ(8u, size);
    size = sizeof buf;
    // The lower-case name finds the value stored as "Name".
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"name", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size));
    EXPECT_EQ(std::u16string(u"abc"), std::u16string(buf));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(k, u"Other", nullptr, &type, nullptr, &size));
    RegCloseKey(k);
}

TEST_F(RegTest, EnumValueNameBufferMustHoldTheTerminator)
{
    HKEY k = create(u"Software\\T");
    ASSERT_EQ(ERROR_SUCCESS, setSz(k, u"OemInfFileName0000", u"oem7.inf"));
    WCHAR name[19];
    BYTE data[64];
    // The name has 18 characters, so a buffer of 18 leaves no room for the terminator and 19 is
    // the least that works.
    DWORD nameSize = 18, dataSize = sizeof data, type = 0;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(k, 0, name, &nameSize, nullptr, &type, data, &dataSize));
    // Both sizes are input and output, so they are set again before each call.
    nameSize = 19;
    dataSize = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(k, 0, name, &nameSize, nullptr, &type, data, &dataSize));
    EXPECT_EQ(18u, nameSize);
    EXPECT_EQ(std::u16string(u"OemInfFileName0000"), std::u16string(name));
    // Bytes this time, and equal to the name's length by chance: "oem7.inf" takes (8 + 1) * 2 =
    // 18.
    EXPECT_EQ(18u, dataSize);
    nameSize = 19;
    // A data buffer that is too short gives the same error as a short name buffer, and reports the
    // full 18 bytes.
    dataSize = 4;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(k, 0, name, &nameSize, nullptr, &type, data, &dataSize));
    EXPECT_EQ(18u, dataSize);
    nameSize = 19;
    dataSize = sizeof data;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(k, 1, name, &nameSize, nullptr, &type, data, &dataSize));
    RegCloseKey(k);
}

TEST_F(RegTest, RightsOfTheHandleAreChecked)
{
    HKEY w = create(u"Software\\T");
    RegCloseKey(w);
    HKEY r = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, &r));
    EXPECT_EQ(ERROR_ACCESS_DENIED, setSz(r, u"V", u"x"));
    // The value does not exist, so "access denied" rather than "not found" shows that the rights
    // are checked first.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(r, u"V"));
    RegCloseKey(r);
    HKEY wo = nullptr;
    // The right to set values does not include the right to query them.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_SET_VALUE, &wo));
    DWORD size = 0;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExW(wo, u"V", nullptr, nullptr, nullptr, &size));
    RegCloseKey(wo);
}

TEST_F(RegTest, DeleteValueAndKey)
{
    HKEY k = create(u"Software\\T\\Sub");
    ASSERT_EQ(ERROR_SUCCESS, setSz(k, u"V", u"x"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(k, u"V"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(k, u"V"));
    RegCloseKey(k);
    // A key that still has a subkey cannot be deleted; Sub itself has none and can go.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\T"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\T\\Sub"));
    EXPECT_FALSE(machine().keyExists(u"HKLM\\Software\\T\\Sub"));
}

TEST_F(RegTest, SeesWhatTheKernelSideWrote)
{
    const uint32_t v = 0x1234;
    ASSERT_EQ(plat::registry::Status::Success,
              machine().createKey(u"\\REGISTRY\\MACHINE\\SOFTWARE\\K", true));
    // The store is addressed by the kernel's path here, while the Win32 side below opens the same
    // key under HKEY_LOCAL_MACHINE.
    machine().setValue(u"\\REGISTRY\\MACHINE\\SOFTWARE\\K", u"D", REG_DWORD, &v, 4);
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\K", 0, KEY_READ, &k));
    DWORD data = 0, size = 4, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"D", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(0x1234u, data);
    EXPECT_EQ(DWORD(REG_DWORD), type);
    RegCloseKey(k);
}

TEST_F(RegTest, InjectedStoreFailuresComeBackAsWin32Errors)
{
    HKEY k = create(u"Software\\T");
    // Bound to one key, one operation and one use: the first write fails and the second succeeds.
    machine().injectFailure(u"HKLM\\Software\\T", plat::registry::kSetValue, plat::registry::Status::IoFailed, 1);
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, setSz(k, u"V", u"x"));
    EXPECT_EQ(ERROR_SUCCESS, setSz(k, u"V", u"x"));
    // A failure can be tied to opening for reading as well; the key is there, yet the open is
    // refused.
    machine().injectFailure(u"HKLM\\Software\\T", plat::registry::kOpenRead, plat::registry::Status::AccessDenied, 1);
    HKEY r = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, &r));
    RegCloseKey(k);
}

TEST_F(RegTest, EnumKeys)
{
    // Created in reverse order, so getting "A" at index 0 shows that the order of creation does
    // not decide the index.
    RegCloseKey(create(u"Software\\T\\B"));
    RegCloseKey(create(u"Software\\T\\A"));
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, &k));
    WCHAR name[8];
    // Counted in characters, with room for the terminator going in and without it coming out,
    // hence 1 for "A".
    DWORD size = 8;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"A"), std::u16string(name));
    EXPECT_EQ(1u, size);
    size = 8;
    // Two subkeys have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(k, 2, name, &size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(k);
}

} // namespace
