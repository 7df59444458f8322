// Key strokes that the remotes synthesize to answer the host's own dialogs
// (Enter confirms, Escape dismisses), as the user would at the keyboard.
#pragma once

#include <windows.h>

namespace Corvale {

// Presses and releases the virtual key, with its scan code from the
// system's key mapping.
void tapVirtualKey(BYTE virtualKey);

} // namespace Corvale
