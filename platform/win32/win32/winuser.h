// Windows: window placement and synthesized key strokes. Windows are the UI
// toolkit's own: an HWND is the native id of a Qt window (QWidget::winId());
// window placement is implemented in the platform_win32_user library, which
// needs the toolkit. Key strokes are recorded, never sent to a desktop.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <vector>

#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u

#define ERROR_INVALID_WINDOW_HANDLE 1400L

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F12 0x7B

#define KEYEVENTF_EXTENDEDKEY 0x0001u
#define KEYEVENTF_KEYUP 0x0002u

#define MAPVK_VK_TO_VSC 0u
#define MAPVK_VSC_TO_VK 1u
#define MAPVK_VK_TO_CHAR 2u
#define MAPVK_VSC_TO_VK_EX 3u

// Synthesizes a key press or release (flags KEYEVENTF_KEYUP).
void WINAPI keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);
// Translates between virtual keys, scan codes and characters of the US
// keyboard layout; 0 when there is no translation.
UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType);

namespace plat::win32 {
// One SetWindowPos call as the program made it, whether or not it succeeded.
struct SetWindowPosCall {
    HWND window;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
    BOOL result;
};
std::vector<SetWindowPosCall> setWindowPosCalls();
void clearSetWindowPosCalls();
// Makes the next n SetWindowPos calls fail with ERROR_ACCESS_DENIED, as they
// do for a window of a more privileged process. n = 0 clears it.
void failSetWindowPos(int n);

// One keybd_event call as the program made it.
struct KeyStroke {
    BYTE virtualKey;
    BYTE scanCode;
    DWORD flags;
    ULONG_PTR extraInfo;
    int64_t atMs; // stand-in clock
};
// The key strokes synthesized so far in the process, in order.
std::vector<KeyStroke> keyStrokes();
void clearKeyStrokes();
} // namespace plat::win32
