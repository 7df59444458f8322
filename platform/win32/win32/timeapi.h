// Windows: multimedia time. timeGetTime reads the stand-in clock in
// milliseconds, wrapping at 32 bits as the system's does (Win32 runtime);
// the timer resolution requests are the multimedia stand-in's
// (platform_mme), which counts them and changes no timing.
#pragma once

#include "wintypes.h"

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);
