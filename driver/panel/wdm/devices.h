// The panel's view of the kernel driver's devices: found through Setup API
// among the kernel-streaming audio devices by their service, each with its
// first audio interface's path and a copy of its device information.
#pragma once

#include "usbmidiprop.h"

#include <setupapi.h>

#include <string>

namespace wiremmw {

struct DeviceEntry {
    SP_DEVINFO_DATA devInfo{};
    std::u16string instanceId;
    std::u16string path;  // of the first KSCATEGORY_AUDIO interface; empty: none
    DeviceInfo info{};
};

struct DeviceList {
    HDEVINFO set = nullptr;
    uint32_t count = 0;       // entries shown
    uint32_t valid = 0;       // the set is held
    uint32_t enumerated = 0;  // devices of the driver found, before any was left out
    DeviceEntry entries[kMaxDevices];
};

// The driver's service, as its devices report it.
inline constexpr char16_t kService[] = u"WIREKRNW";

// One property request on the entry's interface: opens the path, sends
// IOCTL_KS_PROPERTY, closes. False when the path does not open or the
// driver refuses the request; *returned gets the bytes it reported.
bool KsPropertyCall(const DeviceEntry& entry, ULONG flags, ULONG id, void* value, ULONG size,
                    DWORD* returned = nullptr);

// Fills the list (up to 16 devices). With readInfo every device's
// information is read, and a device whose information cannot be read is left
// out. A member whose service cannot be read is skipped, not the whole list.
void EnumerateKsDevices(DeviceList& list, bool readInfo);
// Frees the strings and the device information set.
void FreeDeviceList(DeviceList& list);

// The combo box text of an entry.
std::u16string deviceText(const DeviceInfo& info);

// Instance ids compare as Plug and Play does (case-insensitive, US English).
bool sameInstance(const std::u16string& a, const std::u16string& b);

// The remembered device: "CurrentDev" under HKEY_CURRENT_USER.
inline constexpr char16_t kSettingsKey[] = u"Software\\NORVANE\\WIREMMW";
inline constexpr char16_t kCurrentDevValue[] = u"CurrentDev";
// The entry whose instance id the value names, else 0.
int rememberedEntry(const DeviceList& list);
// Writes the value (creating the key); the Win32 error of the first step
// that failed.
LSTATUS rememberEntry(const DeviceEntry& entry);

// The applet's Control Panel category, by Windows version (CPL_INQUIRE).
void RegisterCategory();

} // namespace wiremmw
