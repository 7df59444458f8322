// Window messages between processes: registered message numbers, the
// session's top-level windows by class, sends with a time-out, and the
// thread input of windows. Implemented in the platform_win32_messages
// library, which needs the toolkit.
//
// A process's windows are its toolkit's top-level windows (an own HWND is
// QWidget::winId()). Each process publishes them in the session, so every
// process enumerates every process's windows; another process's window
// appears under an HWND of this process's own numbering. A message sent to
// a window arrives on its process's GUI thread, as the toolkit's native
// event "windows_generic_MSG" with a MSG, which the application's native
// event filters see; the first filter that takes it gives the answer,
// otherwise it is 0 (the default window procedure's).
//
// While it waits in SendMessageTimeoutW, the sender serves reads of its own
// memory that the receiving window's process makes through
// ReadProcessMemory (winprocess.h), where the system does not let it read
// the sender directly.
#pragma once

#include "wintypes.h"
#include "winuser.h"

#include <vector>

#define SMTO_NORMAL 0x0000u

typedef DWORD_PTR* PDWORD_PTR;

// The cursor position of a Windows MSG is not kept.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
} MSG, *PMSG, *LPMSG;

typedef BOOL(CALLBACK* WNDENUMPROC)(HWND window, LPARAM parameter);

// One number per name (letter case does not count) in the range
// 0xC000..0xFFFF, the same in every process of the session; 0 on failure.
UINT WINAPI RegisterWindowMessageW(LPCWSTR name);

// Calls the callback for each top-level window of the session until it
// returns FALSE (then the answer is FALSE). Windows of processes that have
// ended are skipped.
BOOL WINAPI EnumWindows(WNDENUMPROC enumFunc, LPARAM parameter);
// "QWidget" for the toolkit's ordinary windows, "QTool" for tool windows,
// "QPopup" for popups and tool tips.
int WINAPI GetClassNameW(HWND window, LPWSTR className, int maxCount);
// Nonzero when the window's procedure answered within the time-out (read on
// the stand-in clock), with its answer in *result; 0 with ERROR_TIMEOUT
// when it did not, ERROR_INVALID_WINDOW_HANDLE when the window is gone.
LRESULT WINAPI SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                   UINT timeout, PDWORD_PTR result);
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
// This process's active window, or null.
HWND WINAPI GetForegroundWindow();
// Fails with ERROR_INVALID_PARAMETER for a thread with itself or a thread
// that does not exist, and for a detach that was not attached.
BOOL WINAPI AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);

namespace plat::win32 {
// Makes the next n RegisterWindowMessageW calls fail (answer 0) with
// ERROR_NOT_ENOUGH_MEMORY. n = 0 clears it.
void failRegisterWindowMessage(int n);

struct AttachThreadInputCall {
    DWORD attach;
    DWORD attachTo;
    BOOL doAttach;
    BOOL result;
};
std::vector<AttachThreadInputCall> attachThreadInputCalls();
void clearAttachThreadInputCalls();
} // namespace plat::win32
