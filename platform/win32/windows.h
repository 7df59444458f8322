// Win32 stand-in: the subset of the Windows API the system calls, with the
// platform's own names, types and constants. Each area lives in its own
// header; this one pulls them all in, as <windows.h> does.
#pragma once

#include "win32/wintypes.h"
#include "win32/winsync.h"
#include "win32/winheap.h"
#include "win32/winsystem.h"
#include "win32/winuser.h"
#include "win32/winmutex.h"
#include "win32/winprocess.h"
#include "win32/winmsg.h"
#include "win32/winprofile.h"
#include "win32/timeapi.h"
#include "win32/winreg.h"
#include "win32/winversion.h"
#include "win32/winsecurity.h"
#include "win32/winsvc.h"
#include "win32/winfile.h"
#include "win32/windevice.h"
#include "win32/winver.h"
