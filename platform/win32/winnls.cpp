/*
 * Converts text between Windows-1252 and UTF-16 and compares UTF-16 strings by unit value, without
 * consulting a locale. One byte corresponds to one UTF-16 unit in both directions, so the needed
 * length is known before anything is converted. Both conversion calls check their arguments, draw
 * on a shared counter of forced failures, answer size queries and only then write. CompareStringW
 * does not use that counter.
 */
#include "windows.h"

#include <atomic>

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes, which
// map to the same UTF-16 unit as Windows does (the C1 control).
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::atomic<int> g_failConversions{0};

bool takeFailure()
{
    int pending = g_failConversions.load();
    // A failed exchange reloads pending, so the count cannot drop below zero: with 1 left and two
    // threads here, one gets true and the other rereads 0 and gets false.
    while (pending > 0 && !g_failConversions.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

char16_t widen(unsigned char c)
{
    // 0x80 becomes 0x20AC; 0x81 has a zero entry and stays 0x81.
    if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80])
        return kCp1252High[c - 0x80];
    return c;
}

// The byte for a UTF-16 unit, or -1 when the code page has none.
int narrow(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    // The reverse of widen: 0x20AC gives 0x80 and 0x81 gives itself. Unit 0x80 has no byte, since
    // that slot belongs to 0x20AC.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u || (!kCp1252High[i] && u == 0x80 + i))
            return 0x80 + i;
    return -1;
}

int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

} // namespace

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                               int wideCharCount)
{
    if (codePage != CP_ACP || !multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
        (wideCharCount > 0 && !wideChar))
        return fail(ERROR_INVALID_PARAMETER);
    // Comes after the argument check, so an invalid call does not use up a forced failure; a size
    // query does.
    if (takeFailure())
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    int length = multiByteCount;
    if (length == -1) {
        length = 0;
        while (multiByte[length])
            ++length;
        ++length; // the terminator is converted too
    }
    if (wideCharCount == 0)
        return length;
    if (wideCharCount < length)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    for (int i = 0; i < length; ++i)
        wideChar[i] = widen(static_cast<unsigned char>(multiByte[i]));
    return length;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    if (codePage != CP_ACP || !wideChar || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByte))
        return fail(ERROR_INVALID_PARAMETER);
    if (takeFailure())
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    int length = wideCharCount;
    if (length == -1) {
        length = 0;
        while (wideChar[length])
            ++length;
        ++length;
    }
    // Set before the size query returns, so a query reports FALSE.
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    if (multiByteCount == 0)
        return length;
    if (multiByteCount < length)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    const char fallback = defaultChar ? *defaultChar : '?';
    for (int i = 0; i < length; ++i) {
        const int b = narrow(wideChar[i]);
        if (b < 0) {
            multiByte[i] = fallback;
            if (usedDefaultChar)
                *usedDefaultChar = TRUE;
        } else {
            multiByte[i] = static_cast<char>(b);
        }
    }
    return length;
}

namespace {

WCHAR upper(WCHAR c)
{
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign,
    // 0xD7.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return WCHAR(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    return c;
}

} // namespace

// A negative count means up to the terminator. When one string is a prefix of the other, the
// shorter sorts first: "ab" is less than "abc".
int WINAPI CompareStringW(LCID, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2, int count2)
{
    if (!string1 || !string2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto length = [](LPCWSTR s, int n) {
        if (n >= 0)
            return n;
        int i = 0;
        while (s[i])
            ++i;
        return i;
    };
    const int n1 = length(string1, count1), n2 = length(string2, count2);
    for (int i = 0; i < n1 && i < n2; ++i) {
        WCHAR a = string1[i], b = string2[i];
        if (flags & NORM_IGNORECASE) {
            // Folding to capitals affects order as well as equality: '_' (0x5F) sorts before 'a'
            // (0x61) but after 'A' (0x41).
            a = upper(a);
            b = upper(b);
        }
        if (a != b)
            return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return n1 == n2 ? CSTR_EQUAL : (n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}

namespace plat::win32 {
// Replaces what is left of an earlier count; zero or less turns forced failures off.
void failTextConversions(int n) { g_failConversions = n > 0 ? n : 0; }
} // namespace plat::win32
