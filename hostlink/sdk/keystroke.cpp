/*
 * Types one key through keybd_event: a press, then its release.
 */
#include "keystroke.h"

namespace Corvale {

void tapVirtualKey(BYTE virtualKey)
{
    const BYTE scan = BYTE(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    keybd_event(virtualKey, scan, 0, 0);
    keybd_event(virtualKey, scan, KEYEVENTF_KEYUP, 0);
}

} // namespace Corvale
