// The Plug and Play manager of the kernel stand-in (test and simulator side).
// It loads drivers (a built-in entry point or a module from a file, as the
// system loads a .sys), matches devices to them by hardware id, calls
// AddDevice and sends the Plug and Play and power requests, each from the
// caller's thread at PASSIVE_LEVEL as the system's Plug and Play thread does.
#pragma once

#include <string>
#include <string_view>

#include "../wdm.h"

namespace plat::kernel::pnp {

// Creates the driver object and calls DriverEntry with
// \REGISTRY\MACHINE\SYSTEM\CurrentControlSet\Services\<service>. Null with
// the entry's status in *status when it fails.
PDRIVER_OBJECT loadDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, NTSTATUS* status = nullptr);
// The same for a module file exporting DriverEntry (dlopen). A module that
// cannot be loaded gives STATUS_OBJECT_NAME_NOT_FOUND.
PDRIVER_OBJECT loadDriverModule(const std::string& path, std::u16string_view service, NTSTATUS* status = nullptr);
// Calls DriverUnload and forgets the driver (and closes its module). Devices
// must be gone.
void unloadDriver(std::u16string_view service);
PDRIVER_OBJECT driver(std::u16string_view service);
// Devices whose hardware ids include this one get the service's driver (as
// an installed INF makes it). A service recorded in the device tree wins.
void bindHardwareId(std::u16string_view hardwareId, std::u16string_view service);
void clearBindings();

// AddDevice of the matching driver, then START with a resource list. The
// device tree records the service and, on failure, a problem.
NTSTATUS deviceArrived(PDEVICE_OBJECT pdo);
// The top of the device's stack (null: not added).
PDEVICE_OBJECT topOf(PDEVICE_OBJECT pdo);

// Sends a Plug and Play request of that minor code to the device's stack
// and waits for it. START carries a resource list.
NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR minor);
NTSTATUS startDevice(PDEVICE_OBJECT pdo);
// QUERY_STOP then STOP.
NTSTATUS stopDevice(PDEVICE_OBJECT pdo);
NTSTATUS surpriseRemoval(PDEVICE_OBJECT pdo);
// REMOVE; the stack is forgotten afterwards.
NTSTATUS removeDevice(PDEVICE_OBJECT pdo);
NTSTATUS setSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state);
NTSTATUS setDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state);

} // namespace plat::kernel::pnp
