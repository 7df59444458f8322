/*
 * Checks that COM start-up is counted for each thread and that created GUIDs have the right form
 * or fail on request.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

TEST(Com, InitialisationIsCountedPerThread)
{
    const int before = plat::win32::comInitializedThreads();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(plat::win32::comInitializedThreads(), before + 1);
    std::thread([&] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(plat::win32::comInitializedThreads(), before + 2);
        CoUninitialize();
    }).join();
    CoUninitialize();
    // S_FALSE counts as well, so the thread stays initialised until its second CoUninitialize.
    EXPECT_EQ(plat::win32::comInitializedThreads(), before + 1);
    CoUninitialize();
    EXPECT_EQ(plat::win32::comInitializedThreads(), before);
}

TEST(Com, GuidsAreRandomVersionFourAndCreationCanFail)
{
    GUID a{}, b{};
    ASSERT_EQ(CoCreateGuid(&a), S_OK);
    ASSERT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    // The top four bits hold the version, and the top two bits of Data4 must be binary 10.
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);

    // Makes the next creation fail, which must leave the output untouched.
    plat::win32::failGuidCreation(1);
    GUID c = a;
    EXPECT_TRUE(FAILED(CoCreateGuid(&c)));
    EXPECT_EQ(std::memcmp(&c, &a, sizeof a), 0);
}
