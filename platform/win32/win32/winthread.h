// Threads: creation (optionally suspended), priorities, the process priority
// class, exit codes, and raising the debugger's thread-naming exception.
// A thread handle is waitable and is signalled when the thread has ended.
#pragma once

#include "wintypes.h"

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define IDLE_PRIORITY_CLASS 0x00000040u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u

#define EXCEPTION_CONTINUE_EXECUTION (-1)
// The exception a debugger reads a thread's name from: arguments {0x1000,
// the name as 8-bit text, the thread id (-1 = the caller), 0}.
#define MS_VC_THREAD_NAME_EXCEPTION 0x406D1388u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

struct SECURITY_ATTRIBUTES;

HANDLE WINAPI CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
DWORD WINAPI ResumeThread(HANDLE thread);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
int WINAPI GetThreadPriority(HANDLE thread);
HANDLE WINAPI GetCurrentThread();
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetPriorityClass(HANDLE process);
BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass);
// Only the debugger's naming exception can be raised here: it names the
// thread, as a debugger attached to the process would, and execution
// continues (the caller's handler returns EXCEPTION_CONTINUE_EXECUTION).
// Any other exception has no handler and ends the process.
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

namespace plat::win32 {
// Makes the next n CreateThread calls fail with ERROR_NOT_ENOUGH_MEMORY.
void failThreadCreation(int n);
// The next n threads created run their start routine only after `ms`, as
// threads of a loaded machine may.
void startThreadsLate(int n, DWORD ms);
// Threads created with CreateThread that have not ended yet.
int runningThreadCount();
// The name a thread was given, or "" (also for an unknown handle).
const char* threadName(HANDLE thread);
} // namespace plat::win32
