// Named mutexes. The name is seen by every process of the session: a second
// CreateMutexW of a name that a live process (this one or another) holds
// answers a handle with ERROR_ALREADY_EXISTS. The name is released when the
// last handle to it closes or its process ends, however it ends.
// Ownership by threads (waits, ReleaseMutex) is not modelled: the system's
// code uses a named mutex only to learn whether another instance runs.
#pragma once

#include "winsync.h"

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);

namespace plat::win32 {
// Makes the next n CreateMutexW calls fail with ERROR_ACCESS_DENIED, as they
// do when a more privileged process holds the name. n = 0 clears it.
void failCreateMutex(int n);
} // namespace plat::win32
