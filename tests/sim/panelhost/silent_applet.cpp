// A Control Panel applet whose dialog ends at once and sends nothing.
#include <cpl.h>

extern "C" __attribute__((visibility("default"))) LONG CALLBACK CPlApplet(HWND, UINT message, LPARAM, LPARAM)
{
    switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
        return 1;
    default:
        return 0;
    }
}
