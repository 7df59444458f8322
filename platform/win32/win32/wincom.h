// COM start-up per thread and GUID creation.
#pragma once

#include "wintypes.h"

typedef LONG HRESULT;
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

// S_OK for the first call on a thread, S_FALSE for a nested one.
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize();
// A new random (version 4) GUID.
HRESULT WINAPI CoCreateGuid(GUID* guid);

namespace plat::win32 {
// Makes the next n CoCreateGuid calls fail.
void failGuidCreation(int n);
// Threads that have COM initialised now.
int comInitializedThreads();
} // namespace plat::win32
