/*
 * Counts COM initialization per thread, with a process-wide total of threads that hold it, and
 * makes random GUIDs whose creation a test can make fail a set number of times.
 */
#include "windows.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace {
thread_local int t_comInits = 0;
std::atomic<int> g_comThreads{0};
std::atomic<int> g_failGuids{0};
} // namespace

HRESULT WINAPI CoInitialize(LPVOID)
{
    // Only the thread's first, outermost call counts the thread; nested calls return S_FALSE and
    // still need their own CoUninitialize.
    if (t_comInits++ == 0) {
        ++g_comThreads;
        return S_OK;
    }
    return S_FALSE;
}

void WINAPI CoUninitialize()
{
    // A surplus call is ignored, so the count never goes below zero.
    if (t_comInits > 0 && --t_comInits == 0)
        --g_comThreads;
}

HRESULT WINAPI CoCreateGuid(GUID* guid)
{
    if (!guid)
        return E_FAIL;
    int pending = g_failGuids.load();
    // A failed exchange reloads pending, so concurrent callers each consume a different failure.
    // Leaving the loop with pending above zero means this call took one.
    while (pending > 0 && !g_failGuids.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0)
        return E_FAIL;
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return E_FAIL;
        }
        got += size_t(n);
    }
    // Data3 is assembled low byte first, so its top four bits lie in byte 7: 0xAB becomes 0x4B.
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0F) | 0x40); // version 4 (top of Data3)
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant
    guid->Data1 = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    guid->Data2 = WORD(bytes[4] | bytes[5] << 8);
    guid->Data3 = WORD(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = bytes[8 + i];
    return S_OK;
}

namespace plat::win32 {
void failGuidCreation(int n) { g_failGuids = n > 0 ? n : 0; }
int comInitializedThreads() { return g_comThreads.load(); }
} // namespace plat::win32
