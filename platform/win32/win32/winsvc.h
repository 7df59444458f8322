// Service control: the services of the machine, which a test or a simulated
// machine installs. A deleted service is marked for deletion and goes away
// once it is stopped and its last handle is closed; one that cannot be
// stopped stays marked until the machine restarts.
#pragma once

#include "wintypes.h"

#include <string>

struct SC_HANDLE__;
typedef SC_HANDLE__* SC_HANDLE;

#define DELETE 0x00010000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_ALL_ACCESS 0x000F003Fu
#define SERVICE_QUERY_CONFIG 0x0001u
#define SERVICE_CHANGE_CONFIG 0x0002u
#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_ALL_ACCESS 0x000F01FFu

#define SERVICE_NO_CHANGE 0xFFFFFFFFu
#define SERVICE_CONTROL_STOP 0x00000001u

#define SERVICE_KERNEL_DRIVER 0x00000001u
#define SERVICE_STOPPED 0x00000001u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u

#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_SERVICE_MARKED_FOR_DELETE 1072L

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL WINAPI DeleteService(SC_HANDLE service);
BOOL WINAPI ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                 LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, LPDWORD tagId,
                                 LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password,
                                 LPCWSTR displayName);
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);

namespace plat::win32 {
// Installs (or replaces) a service. `stoppable` false: a stop request is
// refused with ERROR_INVALID_SERVICE_CONTROL, as by a driver that cannot be
// unloaded while devices use it.
void installService(const std::u16string& name, bool running = true, bool stoppable = true);
bool serviceExists(const std::u16string& name);
bool serviceRunning(const std::u16string& name);
bool serviceMarkedForDelete(const std::u16string& name);
// A restart: services marked for deletion go away; the rest keep running.
void restartServices();
// Removes every service.
void clearServices();
// Makes the next n OpenSCManagerW calls fail with ERROR_ACCESS_DENIED.
void failOpenSCManager(int n);
} // namespace plat::win32
