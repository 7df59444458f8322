// Windows: multimedia time (milliseconds on the stand-in clock, wrapping at
// 32 bits as the system's does).
#pragma once

#include "wintypes.h"

typedef UINT MMRESULT;

DWORD WINAPI timeGetTime();
