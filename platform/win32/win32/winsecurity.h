// Security identifiers and the process token's groups. The stand-in's
// process token holds the groups a test or a simulated machine gives it
// (default: an administrator, the Administrators group enabled).
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

typedef void* PSID;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
typedef SID_IDENTIFIER_AUTHORITY* PSID_IDENTIFIER_AUTHORITY;
#define SECURITY_NT_AUTHORITY \
    {                         \
        { 0, 0, 0, 0, 0, 5 }  \
    }
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
#define DOMAIN_ALIAS_RID_USERS 0x00000221u

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
typedef TOKEN_GROUPS* PTOKEN_GROUPS;

#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_OWNER 0x00000008u
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u

#define TOKEN_QUERY 0x0008u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

#define ERROR_NO_TOKEN 1008L

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD s0,
                                     DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                     PSID* sid);
PVOID WINAPI FreeSid(PSID sid);
BOOL WINAPI EqualSid(PSID a, PSID b);
BOOL WINAPI IsValidSid(PSID sid);
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// TokenGroups only. A buffer too small (the first call usually passes none)
// fails with ERROR_INSUFFICIENT_BUFFER and *returnLength = the size needed.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                                LPDWORD returnLength);

namespace plat::win32 {
struct TokenGroup {
    std::string sid; // "S-1-5-32-544"
    DWORD attributes = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY;
};
// The groups of the process token from now on.
void setProcessTokenGroups(std::vector<TokenGroup> groups);
// Makes the next n OpenProcessToken / GetTokenInformation calls fail
// with ERROR_ACCESS_DENIED. n = 0 clears it.
void failOpenProcessToken(int n);
void failGetTokenInformation(int n);
} // namespace plat::win32
