/*
 * Checks that a named mutex is one object for the whole session: a second create, here or in a
 * peer process, gets a handle but finds ERROR_ALREADY_EXISTS. The name is free again when the last
 * handle closes or the process holding it dies. The tests read GetLastError right after each
 * create, because a valid handle alone does not tell a new mutex from an existing one.
 */
#include <windows.h>

#include "childprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

const QString kPeer = QStringLiteral(PEER_PROGRAM);

class NamedMutexTest : public ::testing::Test {
protected:
    // Clears a failure that a test stopped by an ASSERT has not used up, so it cannot hit the next
    // test.
    void TearDown() override { plat::win32::failCreateMutex(0); }
};

TEST_F(NamedMutexTest, SecondCreateInTheProcessSeesTheFirstUntilBothClose)
{
    const int handles = plat::win32::openHandleCount();
    HANDLE first = CreateMutexW(nullptr, FALSE, u"Corvale CVRX Tap Desk Mutex");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, FALSE, u"Corvale CVRX Tap Desk Mutex");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Each create gives a handle of its own, and each has to be closed before the name is free.
    EXPECT_NE(first, second);

    // Another name is another mutex; so is an unnamed one, every time.
    HANDLE other = CreateMutexW(nullptr, FALSE, u"Corvale VRX QC Editor Mutex");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    for (HANDLE h : {first, second, other, unnamed})
        EXPECT_TRUE(CloseHandle(h));
    HANDLE again = CreateMutexW(nullptr, FALSE, u"Corvale CVRX Tap Desk Mutex");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(again);
    EXPECT_EQ(plat::win32::openHandleCount(), handles);
}

TEST_F(NamedMutexTest, AnotherProcessSeesItAndItsDeathReleasesIt)
{
    const char* name = "Held Across Processes";
    HANDLE ours = CreateMutexW(nullptr, FALSE, u"Held Across Processes");
    ASSERT_NE(ours, nullptr);
    {
        // The peer is ended by its destructor at the closing brace. It must be gone before ours
        // closes, or the holder started next would find the name taken.
        ChildProcess peer(kPeer, {"mutex", name});
        EXPECT_EQ(peer.waitForLine("e"), "exists");
    }
    CloseHandle(ours);

    ChildProcess holder(kPeer, {"mutex", name});
    ASSERT_EQ(holder.waitForLine("c"), "created");
    ours = CreateMutexW(nullptr, FALSE, u"Held Across Processes");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    CloseHandle(ours);

    // Closing the last handle releases the name...
    holder.write("close\n");
    // The search starts again from the first line, so the prefix "c" would find the earlier
    // "created"; the full word is needed here.
    ASSERT_EQ(holder.waitForLine("closed"), "closed");
    ours = CreateMutexW(nullptr, FALSE, u"Held Across Processes");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(ours);

    // ...and so does a process that is killed while holding it.
    ChildProcess killed(kPeer, {"mutex", name});
    ASSERT_EQ(killed.waitForLine("c"), "created");
    // kill() returns after the process has ended, so the name can be checked at once.
    killed.kill();
    ours = CreateMutexW(nullptr, FALSE, u"Held Across Processes");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(ours);
}

TEST_F(NamedMutexTest, NamesThatAreNoFileNamesStayApart)
{
    const std::u16string longName(300, u'x');
    const std::u16string longOther = longName + u"y";
    // These would clash if a name were escaped carelessly or cut: "a/b" against "a%2Fb", or 300
    // times 'x' against the same with a 'y' after it. The handles stay open until the end of the
    // loop, so a clash would show as ERROR_ALREADY_EXISTS.
    const std::u16string names[] = {u"a/b", u"a%2Fb", u"a\\b", u"..", u"Grüße", longName, longOther};
    std::vector<HANDLE> handles;
    for (const auto& name : names) {
        handles.push_back(CreateMutexW(nullptr, FALSE, name.c_str()));
        ASSERT_NE(handles.back(), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    }
    for (HANDLE h : handles)
        CloseHandle(h);
}

TEST_F(NamedMutexTest, FailuresAsThePlatformReportsThem)
{
    plat::win32::failCreateMutex(1);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Injected"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE h = CreateMutexW(nullptr, FALSE, u"Injected");
    EXPECT_NE(h, nullptr);
    CloseHandle(h);

    // A session folder that others may write to is not used.
    const std::string open = std::string(std::getenv("VRX_SESSION_DIR")) + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask (0777 becomes 0755 under 022), so the open mode is set
    // separately.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    // Copied into a string, as the pointer from getenv may not survive the setenv that follows.
    // The old value is put back at the end for the tests after this one.
    const std::string saved = std::getenv("VRX_SESSION_DIR");
    ::setenv("VRX_SESSION_DIR", open.c_str(), 1);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Anywhere"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ::setenv("VRX_SESSION_DIR", saved.c_str(), 1);
}

} // namespace
