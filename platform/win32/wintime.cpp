/*
 * Serves timeGetTime from the platform clock; the cast keeps the low 32 bits, so the value wraps
 * about every 49.7 days.
 */
#include "windows.h"

#include "clock/clock.h"

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(plat::nowMs()); }
