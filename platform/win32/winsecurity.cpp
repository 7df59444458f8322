/*
 * Provides SIDs and a process token that carries a configurable list of groups. parseSid and
 * AllocateAndInitializeSid build the same binary layout, which EqualSid compares byte for byte.
 * OpenProcessToken copies the current groups into a Token in the handle table, and
 * GetTokenInformation later packs that copy into the caller's buffer. The group list and two
 * counters of forced failures live in one TokenState under its mutex.
 */
#include "windows.h"

#include "winprivate.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The binary layout of a SID: revision, sub-authority count, the 48-bit
// authority (big-endian), the sub-authorities.
struct SidHeader {
    BYTE revision;
    BYTE count;
    BYTE authority[6];
};
constexpr BYTE kMaxSubAuthorities = 15;

// S-1-5-32-544 has two sub-authorities and so takes 8 + 4 * 2 = 16 bytes. The count byte is
// trusted, so the SID must be validated first.
size_t sidLength(const void* sid) { return sizeof(SidHeader) + 4u * static_cast<const SidHeader*>(sid)->count; }

// "S-1-5-32-544" splits into 5, 32 and 544: the first part is the authority, the rest are
// sub-authorities. A different prefix or more than 15 sub-authorities gives an empty vector.
std::vector<BYTE> parseSid(const std::string& text)
{
    // S-1-<authority>-<sub>...
    std::vector<BYTE> out;
    if (text.rfind("S-1-", 0) != 0)
        return out;
    std::vector<unsigned long long> parts;
    size_t i = 4;
    // The bound includes text.size(), so i passes it only after the last part has been taken.
    while (i <= text.size()) {
        size_t j = text.find('-', i);
        if (j == std::string::npos)
            j = text.size();
        parts.push_back(std::strtoull(text.substr(i, j - i).c_str(), nullptr, 10));
        i = j + 1;
    }
    if (parts.empty() || parts.size() - 1 > kMaxSubAuthorities)
        return {};
    out.resize(sizeof(SidHeader) + 4 * (parts.size() - 1));
    auto* h = reinterpret_cast<SidHeader*>(out.data());
    h->revision = 1;
    h->count = BYTE(parts.size() - 1);
    // The highest byte goes first, so authority 5 is stored as 0 0 0 0 0 5. The sub-authorities
    // below keep the host's byte order.
    for (int b = 0; b < 6; ++b)
        h->authority[b] = BYTE(parts[0] >> (8 * (5 - b)));
    for (size_t s = 1; s < parts.size(); ++s) {
        const DWORD v = DWORD(parts[s]);
        std::memcpy(out.data() + sizeof(SidHeader) + 4 * (s - 1), &v, 4);
    }
    return out;
}

struct Group {
    std::vector<BYTE> sid;
    DWORD attributes;
};

struct TokenState {
    std::mutex mutex;
    std::vector<Group> groups;
    // The number of coming calls that must fail, counted down by takeFailure.
    int failOpen = 0;
    int failQuery = 0;
};

// Built on first use with Everyone, Administrators and Users, all enabled, and not freed.
// setProcessTokenGroups replaces the list.
TokenState& state()
{
    static auto* s = [] {
        auto* s = new TokenState;
        const DWORD on = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY;
        s->groups = {{parseSid("S-1-1-0"), on}, {parseSid("S-1-5-32-544"), on}, {parseSid("S-1-5-32-545"), on}};
        return s;
    }();
    return *s;
}

// A token holds the groups as they were when it was opened.
struct Token : plat::win32::KernelObject {
    std::vector<Group> groups;
};

// The counter is a plain int, so the caller must hold the state mutex.
bool takeFailure(int& n)
{
    if (n <= 0)
        return false;
    --n;
    return true;
}

} // namespace

// Takes one to eight sub-authorities; arguments past count are ignored. The result comes from
// calloc and must be released with FreeSid.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1,
                                     DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid)
{
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    auto* p = static_cast<BYTE*>(std::calloc(1, sizeof(SidHeader) + 4u * count));
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    auto* h = reinterpret_cast<SidHeader*>(p);
    h->revision = 1;
    h->count = count;
    std::memcpy(h->authority, authority->Value, 6);
    std::memcpy(p + sizeof(SidHeader), subs, 4u * count);
    *sid = p;
    return TRUE;
}

PVOID WINAPI FreeSid(PSID sid)
{
    std::free(sid);
    return nullptr;
}

// Reads just the revision and count, so it cannot tell whether the memory behind them is long
// enough.
BOOL WINAPI IsValidSid(PSID sid)
{
    return sid && static_cast<SidHeader*>(sid)->revision == 1 &&
           static_cast<SidHeader*>(sid)->count <= kMaxSubAuthorities;
}

BOOL WINAPI EqualSid(PSID a, PSID b)
{
    if (!IsValidSid(a) || !IsValidSid(b)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clears the error so that a FALSE for different SIDs can be told from a FALSE for invalid
    // ones.
    SetLastError(ERROR_SUCCESS);
    // The lengths are compared first, so memcmp never runs past the shorter SID.
    return sidLength(a) == sidLength(b) && std::memcmp(a, b, sidLength(a)) == 0;
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, PHANDLE token)
{
    if (!token || process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    TokenState& s = state();
    auto t = std::make_shared<Token>();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        if (takeFailure(s.failOpen)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Copied under the lock, so a later setProcessTokenGroups does not change this token.
        t->groups = s.groups;
    }
    *token = plat::win32::insertObject(t);
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                                LPDWORD returnLength)
{
    auto t = plat::win32::objectAs<Token>(token);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoClass != TokenGroups || !returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        TokenState& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        // Comes before the size check, so a call that just asks for the length uses up a forced
        // failure too.
        if (takeFailure(s.failQuery)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // The group array, then the SIDs it points at, in one buffer.
    const size_t head = offsetof(TOKEN_GROUPS, Groups) + sizeof(SID_AND_ATTRIBUTES) * std::max<size_t>(1, t->groups.size());
    // The three default groups add 12 + 16 + 16 = 44 bytes of SIDs after the array.
    size_t need = head;
    for (const Group& g : t->groups)
        need += g.sid.size();
    *returnLength = DWORD(need);
    // The needed length is already stored, so a caller can pass null first, allocate, and call
    // again.
    if (!info || length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<TOKEN_GROUPS*>(info);
    auto* sids = static_cast<BYTE*>(info) + head;
    out->GroupCount = DWORD(t->groups.size());
    for (size_t i = 0; i < t->groups.size(); ++i) {
        std::memcpy(sids, t->groups[i].sid.data(), t->groups[i].sid.size());
        // Points into the caller's own buffer, so the SIDs live as long as it does, and a byte
        // copy of the buffer would still point at the old one.
        out->Groups[i].Sid = sids;
        out->Groups[i].Attributes = t->groups[i].attributes;
        sids += t->groups[i].sid.size();
    }
    return TRUE;
}

namespace plat::win32 {

// Affects tokens opened from now on; open ones keep their copy.
void setProcessTokenGroups(std::vector<TokenGroup> groups)
{
    TokenState& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.groups.clear();
    for (const TokenGroup& t : groups)
        s.groups.push_back({parseSid(t.sid), t.attributes});
}

// Makes the next n opens fail with ERROR_ACCESS_DENIED; 0 or less turns this off.
void failOpenProcessToken(int n)
{
    TokenState& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.failOpen = n;
}

void failGetTokenInformation(int n)
{
    TokenState& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.failQuery = n;
}

} // namespace plat::win32
