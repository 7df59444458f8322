// The driver side of the multimedia stand-in: the messages it sends a
// user-mode MIDI driver, the open description, and DriverCallback, through
// which a driver calls the application back. A driver module exports
// DriverProc, modMessage and midMessage.
#pragma once

#include "mmsystem.h"

struct HDRVR__;
typedef HDRVR__* HDRVR;
typedef HANDLE HMIDI;

#define DRV_LOAD 0x0001
#define DRV_ENABLE 0x0002
#define DRV_OPEN 0x0003
#define DRV_CLOSE 0x0004
#define DRV_DISABLE 0x0005
#define DRV_FREE 0x0006
#define DRV_CONFIGURE 0x0007
#define DRV_QUERYCONFIGURE 0x0008
#define DRV_INSTALL 0x0009
#define DRV_REMOVE 0x000A
#define DRV_POWER 0x000F

#define DRVM_INIT 100

#define MODM_GETNUMDEVS 1
#define MODM_GETDEVCAPS 2
#define MODM_OPEN 3
#define MODM_CLOSE 4
#define MODM_PREPARE 5
#define MODM_UNPREPARE 6
#define MODM_DATA 7
#define MODM_LONGDATA 8
#define MODM_RESET 9
#define MODM_GETVOLUME 10
#define MODM_SETVOLUME 11

#define MIDM_GETNUMDEVS 53
#define MIDM_GETDEVCAPS 54
#define MIDM_OPEN 55
#define MIDM_CLOSE 56
#define MIDM_PREPARE 57
#define MIDM_UNPREPARE 58
#define MIDM_ADDBUFFER 59
#define MIDM_START 60
#define MIDM_STOP 61
#define MIDM_RESET 62

// DriverCallback flags: the callback type (the high word of the open flags).
#define DCB_NULL 0x0000
#define DCB_WINDOW 0x0001
#define DCB_TASK 0x0002
#define DCB_FUNCTION 0x0003
#define DCB_EVENT 0x0005
#define DCB_TYPEMASK 0x0007

typedef struct midiopendesc_tag {
    HMIDI hMidi;           // the application's handle, given back in callbacks
    DWORD_PTR dwCallback;  // function or event, per the open flags
    DWORD_PTR dwInstance;  // the application's instance value
    DWORD_PTR dnDevNode;
} MIDIOPENDESC, *LPMIDIOPENDESC;

typedef LRESULT(WINAPI* DRIVERPROC)(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2);
typedef DWORD(WINAPI* DRIVERMESSAGE)(UINT deviceId, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2);

LRESULT WINAPI DefDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2);
// Calls the application: a function callback on the caller's thread, or
// sets an event. FALSE when there is nothing to call.
BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message, DWORD_PTR user,
                           DWORD_PTR param1, DWORD_PTR param2);

namespace plat::mme {

// Installed user-mode drivers, loaded as the system loads them: the module
// gets DRV_LOAD, DRV_ENABLE and DRV_OPEN, and its ports join the device list
// after those of the providers. The environment variable names the modules
// loaded at the first use of the API (paths separated by ':').
inline constexpr const char* driverModulesVariable = "VRX_MIDI_DRIVERS";
bool loadDriver(const char* path);
// DRV_CLOSE, DRV_DISABLE, DRV_FREE and the module unloaded, for every loaded
// driver; refused (false) while one of their ports is open.
bool unloadDrivers();
int loadedDriverCount();

} // namespace plat::mme
