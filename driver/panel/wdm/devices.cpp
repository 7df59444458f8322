/*
 * Finds the audio devices that this driver serves, talks to them through its private properties,
 * and keeps the panel's settings in the registry. Enumeration filters the present devices by
 * service name, then resolves each one's instance id and interface path. The path is what property
 * calls open, one handle for each call, while the instance id is what identifies the remembered
 * device in a later session. A list owns its device information set until FreeDeviceList()
 * destroys it. Failures come back as false, an empty string, index 0 or a status code.
 */
#include "devices.h"

#include <win32/winnls.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace wiremmw {

// Layout: the cable mask in bytes 0 to 3, the length 3 in bytes 4 to 7, the message from byte 8,
// and zeros after it. Mask 4 with 90 3E 7F gives 04 00 00 00 03 00 00 00 90 3E 7F on a
// little-endian machine.
std::array<uint8_t, kSendMidiSize> sendMidiValue(uint32_t cableMask, const uint8_t bytes[3])
{
    std::array<uint8_t, kSendMidiSize> v{};
    const uint32_t length = 3;
    std::memcpy(v.data(), &cableMask, 4);
    std::memcpy(v.data() + 4, &length, 4);
    std::memcpy(v.data() + 8, bytes, 3);
    return v;
}

// The device's own count is capped at kMaxCables, so callers that loop over cables stay within
// that limit.
int outCables(const DeviceInfo& info) { return std::min<int>(info.Cables.OutCount, kMaxCables); }
int inCables(const DeviceInfo& info) { return std::min<int>(info.Cables.InCount, kMaxCables); }

// Opens the device, makes one blocking call and closes it again. `returned` is zeroed first, so it
// reads 0 when the device could not be opened; callers compare it with the size they need, because
// a successful call may still give a short answer.
bool KsPropertyCall(const DeviceEntry& entry, ULONG flags, ULONG id, void* value, ULONG size, DWORD* returned)
{
    if (returned)
        *returned = 0;
    if (entry.path.empty())
        return false;
    HANDLE h = CreateFileW(entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    KSPROPERTY property{KSPROPSETID_UsbMidiDevice, id, flags};
    DWORD got = 0;
    // The property value travels in the output buffer for SET as well as for GET; the input buffer
    // holds only the property's identity and flags.
    const BOOL ok = DeviceIoControl(h, IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &got, nullptr);
    CloseHandle(h);
    if (returned)
        *returned = got;
    return ok != FALSE;
}

// Compares under a fixed locale and without case, so the result does not depend on the user's
// language settings.
bool sameInstance(const std::u16string& a, const std::u16string& b)
{
    return CompareStringW(0x409, NORM_IGNORECASE, a.c_str(), int(a.size()), b.c_str(), int(b.size())) == CSTR_EQUAL;
}

namespace {

// DIGCF_PRESENT leaves out devices that Windows remembers but that are not plugged in.
constexpr DWORD kInterfaceFlags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE;

// The driver's own devices carry its service; any other audio device, and
// one whose service cannot be read, is not ours.
bool servedByDriver(HDEVINFO set, SP_DEVINFO_DATA* data)
{
    char16_t service[128] = {};  // 256 bytes
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, data, SPDRP_SERVICE, &type, reinterpret_cast<PBYTE>(service),
                                           sizeof service, nullptr))
        return false;
    // A registry string may come without its terminator, and the comparison below, with length -1,
    // relies on one.
    service[127] = 0;
    return CompareStringW(0x409, NORM_IGNORECASE, service, -1, kService, -1) == CSTR_EQUAL;
}

std::u16string instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA* data)
{
    DWORD need = 0;
    // This first call only asks for the length, terminator included. It is expected to fail, so
    // `need` is tested instead of its result.
    SetupDiGetDeviceInstanceIdW(set, data, nullptr, 0, &need);
    if (need == 0)
        return {};
    std::vector<WCHAR> id(need);
    if (!SetupDiGetDeviceInstanceIdW(set, data, id.data(), need, nullptr))
        return {};
    return std::u16string(id.data());
}

// The path of the device's first audio interface.
std::u16string interfacePathOf(const std::u16string& instanceId)
{
    // Passing the instance id as the enumerator limits the set to this one device, so interface 0
    // below is its own first interface.
    HDEVINFO own = SetupDiGetClassDevsW(&KSCATEGORY_AUDIO, instanceId.c_str(), nullptr, kInterfaceFlags);
    if (own == INVALID_HANDLE_VALUE)
        return {};
    std::u16string path;
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    if (SetupDiEnumDeviceInterfaces(own, nullptr, &KSCATEGORY_AUDIO, 0, &itf)) {
        DWORD need = 0;
        SetupDiGetDeviceInterfaceDetailW(own, &itf, nullptr, 0, &need, nullptr);
        // Also rejects the 0 that stays in `need` when the size query gives nothing.
        if (need >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            std::vector<uint8_t> buffer(need);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
            // cbSize is the size of the fixed structure, not of the buffer allocated for the
            // longer path; the call fails otherwise.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (SetupDiGetDeviceInterfaceDetailW(own, &itf, detail, need, nullptr, nullptr))
                path = detail->DevicePath;
        }
    }
    SetupDiDestroyDeviceInfoList(own);
    return path;
}

} // namespace

// Resets the list completely, so a second call finds no set to destroy.
void FreeDeviceList(DeviceList& list)
{
    if (list.valid && list.set && list.set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(list.set);
    list.set = nullptr;
    list.valid = 0;
    list.count = 0;
    list.enumerated = 0;
    for (auto& e : list.entries)
        e = DeviceEntry{};
}

// Frees the old contents first, so pointers to earlier entries no longer describe the same device.
// Without readInfo no device is opened and `count` equals `enumerated`.
void EnumerateKsDevices(DeviceList& list, bool readInfo)
{
    FreeDeviceList(list);
    HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_AUDIO, nullptr, nullptr, kInterfaceFlags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    list.set = set;
    list.valid = 1;
    uint32_t found = 0;
    // `i` walks all audio devices while `found` advances only for the driver's own: matches at 0
    // and 2 land in slots 0 and 1.
    for (DWORD i = 0; found < kMaxDevices; ++i) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data))
            break;
        if (!servedByDriver(set, &data))
            continue;
        list.entries[found++].devInfo = data;
    }
    // Taken before devices without information are dropped, so the panel's timer can compare it
    // with a quick scan.
    list.enumerated = found;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < found; ++i) {
        DeviceEntry e;
        e.devInfo = list.entries[i].devInfo;
        e.instanceId = instanceIdOf(set, &e.devInfo);
        if (!e.instanceId.empty())
            e.path = interfacePathOf(e.instanceId);
        if (readInfo) {
            // A device that cannot tell its cables would show as an empty
            // matrix nobody can use: leave it out.
            DWORD got = 0;
            if (!KsPropertyCall(e, KSPROPERTY_TYPE_GET, KSPROPERTY_USBMIDI_DEVICEINFO, &e.info, sizeof e.info, &got) ||
                got < sizeof e.info)
                continue;
        }
        // Closes gaps in place. `kept` is at most `i`, so no entry still to be read is
        // overwritten: if the second of three fails, the third moves to slot 1, slot 2 is cleared
        // and count is 2.
        list.entries[kept++] = std::move(e);
    }
    for (uint32_t i = kept; i < kMaxDevices; ++i)
        list.entries[i] = DeviceEntry{};
    list.count = kept;
}

// Builds the combo text. The name "Norvane X4" with Instance 1 becomes "2- X4"; an empty name in
// slot 0 becomes "Device 1". Instance 0 gets no number.
std::u16string deviceText(const DeviceInfo& info)
{
    // The name field is not terminated when the name fills it.
    size_t n = 0;
    while (n < kNameChars && info.Name[n])
        ++n;
    std::u16string text(info.Name, n);
    if (text.empty()) {
        const std::string number = "Device " + std::to_string(info.DeviceSlot + 1);
        text.assign(number.begin(), number.end());
    }
    if (text.size() >= 8 && CompareStringW(0x409, NORM_IGNORECASE, text.c_str(), 8, u"Norvane ", 8) == CSTR_EQUAL)
        text.erase(0, 8);
    if (info.Instance != 0) {
        const std::string number = std::to_string(info.Instance + 1) + "- ";
        text.insert(text.begin(), number.begin(), number.end());
    }
    return text;
}

// Falls back to 0 for a missing key, a wrong type or an unknown device, and for an empty list too,
// so the caller must still check the index against count.
int rememberedEntry(const DeviceList& list)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    // Holds 128 characters; a longer value makes the query fail and selects the first entry.
    BYTE data[256] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LSTATUS st = RegQueryValueExW(key, kCurrentDevValue, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (st != ERROR_SUCCESS || type != REG_SZ)
        return 0;
    // Only the bytes read count: a full value need not end in a NUL.
    std::u16string id(size / sizeof(char16_t), u'\0');
    std::memcpy(id.data(), data, id.size() * sizeof(char16_t));
    // Cuts at the first NUL. Without one, find() gives npos and the minimum keeps the full length.
    id.resize(std::min(id.size(), id.find(u'\0')));
    for (uint32_t i = 0; i < list.count; ++i)
        if (sameInstance(list.entries[i].instanceId, id))
            return int(i);
    return 0;
}

LSTATUS rememberEntry(const DeviceEntry& entry)
{
    HKEY key = nullptr;
    LSTATUS st = RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                 nullptr, &key, nullptr);
    if (st != ERROR_SUCCESS)
        return st;
    // The size is in bytes and includes the terminator: a 20-character id is stored as 42 bytes.
    st = RegSetValueExW(key, kCurrentDevValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(entry.instanceId.c_str()),
                        DWORD((entry.instanceId.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return st;
}

// Gives the applet its Control Panel category. Failures are silent, for example when the user may
// not write to HKEY_LOCAL_MACHINE.
void RegisterCategory()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version))
        return;
    const char16_t* path = nullptr;
    DWORD category = 0;
    // The key and the number differ by Windows version: one pair from 6 on, another for 5.1 and
    // later 5.x, and nothing for older systems.
    if (version.dwMajorVersion >= 6) {
        path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Extended Properties\\"
               u"System.ControlPanel.Category";
        category = 2;
    } else if (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1) {
        path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Extended Properties\\"
               u"{305CA226-D286-468e-B848-2B2E8E697B74} 2";
        category = 4;
    } else {
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // This is the value's name, not its data, so %SystemRoot% is stored literally and not
    // expanded.
    const char16_t* value = u"%SystemRoot%\\System32\\wiremmw.cpl";
    DWORD current = 0;
    DWORD size = sizeof current;
    const LSTATUS st = RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(&current), &size);
    // ERROR_MORE_DATA means a value exists but is larger than a DWORD. An existing value is left
    // as it is; only a missing or unreadable one is written.
    if (st != ERROR_SUCCESS && st != ERROR_MORE_DATA)
        RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&category), sizeof category);
    RegCloseKey(key);
}

} // namespace wiremmw
