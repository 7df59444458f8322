// Other processes: opening one by id, its program file, and reading its
// memory. Reads go straight to the other process where the system permits
// it; where it does not, a process can still be read while it waits in
// SendMessageTimeoutW to one of our windows (through that message's
// channel, see winmsg.h).
#pragma once

#include "wintypes.h"

#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u

#define ERROR_PARTIAL_COPY 299L

typedef DWORD* PDWORD;

// A handle to a live process of the same user; ERROR_INVALID_PARAMETER when
// no process has that id, ERROR_ACCESS_DENIED for another user's.
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Fails with ERROR_PARTIAL_COPY when any part of the range cannot be read
// (bytesRead tells how much was), ERROR_ACCESS_DENIED without
// PROCESS_VM_READ or without a way into the process.
BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead);
// Flags 0: the path in the form GetModuleFileNameW gives for one's own.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size);

namespace plat::win32 {
// false: reading another process straight is refused, as where the system
// does not permit it; only the message channel remains. Default true.
void setDirectProcessReads(bool allowed);
// Makes the next n OpenProcess calls fail with ERROR_ACCESS_DENIED.
void failOpenProcess(int n);
} // namespace plat::win32
