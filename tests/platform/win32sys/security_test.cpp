/*
 * Checks the access token and SID calls against a process token whose groups the tests choose
 * through plat::win32. A token test first sets the group list or arms a failure, then opens the
 * token and reads it with the ordinary Windows calls. The group list and the failure counts
 * outlive a single test, so the fixture puts them back after each one. Comparing SIDs needs no
 * token and is tested without the fixture.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::win32::TokenGroup;

// The caller owns the SID and releases it with FreeSid. Its two sub-authorities, 32 and 544, make
// it S-1-5-32-544, the text form the token tests use for the same group.
PSID admins()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                         0, 0, &sid));
    return sid;
}

std::vector<BYTE> groupsOf(HANDLE token)
{
    DWORD size = 0;
    // The first call has no buffer, so it must fail; its use is to report the size that the second
    // call needs.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    std::vector<BYTE> buf(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), size, &size));
    return buf;
}

struct TokenTest : ::testing::Test {
    void TearDown() override
    {
        plat::win32::setProcessTokenGroups({{"S-1-1-0"}, {"S-1-5-32-544"}, {"S-1-5-32-545"}});
        plat::win32::failOpenProcessToken(0);
        plat::win32::failGetTokenInformation(0);
    }
};

TEST_F(TokenTest, GroupsCarryTheirSidsAndAttributes)
{
    plat::win32::setProcessTokenGroups(
        {{"S-1-1-0"}, {"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}, {"S-1-5-32-545"}});
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token));
    // The Sid pointers in the groups point into this buffer, so it has to outlive each use of
    // them.
    const std::vector<BYTE> buf = groupsOf(token);
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
    ASSERT_EQ(3u, groups->GroupCount);
    PSID a = admins();
    EXPECT_FALSE(EqualSid(groups->Groups[0].Sid, a));
    EXPECT_TRUE(EqualSid(groups->Groups[1].Sid, a));
    EXPECT_EQ(DWORD(SE_GROUP_USE_FOR_DENY_ONLY), groups->Groups[1].Attributes);
    EXPECT_FALSE(EqualSid(groups->Groups[2].Sid, a));
    // This group was set without attributes and still reads as enabled.
    EXPECT_TRUE(groups->Groups[2].Attributes & SE_GROUP_ENABLED);
    FreeSid(a);
    EXPECT_TRUE(CloseHandle(token));
}

TEST_F(TokenTest, InjectedFailures)
{
    HANDLE token = nullptr;
    plat::win32::failOpenProcessToken(1);
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // The count of 1 was used up by the call before, so the same call now succeeds.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    plat::win32::failGetTokenInformation(1);
    DWORD size = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(token);
}

TEST(Sid, EqualityComparesAuthorityAndSubAuthorities)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr, a = admins(), b = admins();
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0,
                                         0, 0, &users));
    EXPECT_TRUE(EqualSid(a, b));
    EXPECT_FALSE(EqualSid(a, users));
    FreeSid(a);
    FreeSid(b);
    FreeSid(users);
}

} // namespace
