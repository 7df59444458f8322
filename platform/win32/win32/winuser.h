// Windows: window placement. Windows are the UI toolkit's own: an HWND is the
// native id of a Qt window (QWidget::winId()). Implemented in the
// platform_win32_user library, which needs the toolkit.
#pragma once

#include "wintypes.h"

#include <vector>

#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u

#define ERROR_INVALID_WINDOW_HANDLE 1400L

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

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
} // namespace plat::win32
