/*
 * Common routines behind the custom actions: they send installer messages, keep the restart
 * request and the INF records under the state key, read device properties, and remove services,
 * files and devices. A restart request is a pair, the value "RebootRequest" and a volatile subkey
 * that a restart wipes out, so a later run can tell a stale request from a live one. INF names
 * read back from the registry must pass IsOemInfName before anything is uninstalled or deleted by
 * them. Cleanup goes on past a step that fails, so one stuck item does not keep the others in
 * place.
 */
#include "common.h"

#include <algorithm>
#include <cstdio>

namespace drvsetup {

const WCHAR kStateKey[] = u"Software\\Norvane\\USB-MIDI Driver Installer";
const WCHAR kRunOnceKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const WCHAR kRunOnceValue[] = u"NorvaneUsbMidiDriver";

namespace {

// Start of the numbered value names that RecordOemInf writes, "OemInfFileName0000" and up.
const WCHAR kOemInfValue[] = u"OemInfFileName";
// Volatile: it lasts until the restart that "RebootRequest" asks for.
const WCHAR kRestartPendingKey[] = u"RestartPending"; // below the state key
// "OemInfFileName" and four digits, with room for the terminator.
constexpr DWORD kValueNameChars = 18 + 1;
// Bytes, not characters: room for 260 UTF-16 units. ReadString refuses a larger value.
constexpr DWORD kValueDataBytes = 520;

} // namespace

// Field 1 carries the number and field 0 stays unset, so the installer takes the text from the
// package's Error table. If no record can be made, the message is dropped and the caller goes on.
void SendError(MSIHANDLE install, int number, INSTALLMESSAGE type)
{
    MSIHANDLE record = MsiCreateRecord(1);
    if (!record)
        return;
    MsiRecordSetInteger(record, 1, number);
    MsiProcessMessage(install, type, record);
    MsiCloseHandle(record);
}

UINT Fail(MSIHANDLE install, int number)
{
    SendError(install, number);
    return kFailure;
}

bool SetRebootRequest()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    HKEY pending = nullptr;
    // A volatile key may live below a lasting one, so the marker goes at the restart while the
    // state key and its values stay. The result of this function depends on the value alone, not
    // on this subkey.
    if (RegCreateKeyExW(key, kRestartPendingKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &pending,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(pending);
    const DWORD zero = 0;
    const bool ok = RegSetValueExW(key, u"RebootRequest", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                                   sizeof zero) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// InstallKernelDriver calls this before any step that can ask for a restart. A request left by an
// earlier run is therefore judged first, and one made later in the same run is not touched.
void ForgetRebootRequestAfterRestart()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    HKEY pending = nullptr;
    if (RegOpenKeyExW(key, kRestartPendingKey, 0, KEY_READ, &pending) == ERROR_SUCCESS)
        RegCloseKey(pending); // the restart is still to come
    else
        RegDeleteValueW(key, u"RebootRequest");
    RegCloseKey(key);
}

bool RerunPending()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Null type, data and size ask only whether the value exists. Windows takes a run-once value
    // out when it processes it.
    const bool pending = RegQueryValueExW(key, kRunOnceValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return pending;
}

bool IsOemInfName(std::u16string_view name)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    // "oem", one to ten digits and ".inf" make 8 to 17 characters. "oem7.inf" has 8 and passes,
    // "oem.inf" has 7 and fails. The lower bound also keeps the indexing below inside the name.
    if (name.size() < 8 || name.size() > 3 + 10 + 4)
        return false;
    if (lower(name[0]) != u'o' || lower(name[1]) != u'e' || lower(name[2]) != u'm')
        return false;
    const std::u16string_view ext = name.substr(name.size() - 4);
    if (ext[0] != u'.' || lower(ext[1]) != u'i' || lower(ext[2]) != u'n' || lower(ext[3]) != u'f')
        return false;
    // Size minus 7 leaves out "oem" and ".inf": for "oem12.inf", 9 characters, the part is "12".
    // With digits only, no backslash or wildcard can get into the path that RemoveOemInf builds.
    for (char16_t c : name.substr(3, name.size() - 7))
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

namespace {

std::u16string Folder(UINT(WINAPI* get)(LPWSTR, UINT))
{
    WCHAR buf[MAX_PATH] = {};
    // On success n excludes the terminator. A failure gives 0 and a buffer that is too small gives
    // the size needed, at least MAX_PATH; both end as an empty string. The backslash is cut
    // because callers add their own.
    const UINT n = get(buf, MAX_PATH);
    std::u16string dir = n && n < MAX_PATH ? std::u16string(buf, n) : std::u16string();
    if (!dir.empty() && dir.back() == u'\\')
        dir.pop_back();
    return dir;
}

} // namespace

std::u16string SystemDirectory() { return Folder(&GetSystemDirectoryW); }
std::u16string WindowsDirectory() { return Folder(&GetWindowsDirectoryW); }

// Takes a byte count as the registry reports it. The division drops an odd last byte, so 7 bytes
// are read as 3 characters, and without an end marker find gives npos and the whole text is kept.
std::u16string TextOf(const WCHAR* data, DWORD bytes)
{
    const std::u16string_view all(data, bytes / sizeof(WCHAR));
    return std::u16string(all.substr(0, all.find(u'\0')));
}

bool ReadString(HKEY key, const WCHAR* name, DWORD maxBytes, std::u16string* out)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > maxBytes)
        return false;
    // Stored texts may lack the end marker or have an odd size: only the
    // bytes read count.
    std::vector<WCHAR> buf(size / sizeof(WCHAR) + 1, 0);
    // The buffer holds at least size bytes even when size is odd: 7 bytes get 4 units, which is 8
    // bytes. A value that has grown since the first call no longer fits, and the read fails
    // instead of cutting it short. The type is checked again for the same reason.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    *out = TextOf(buf.data(), size);
    return true;
}

bool WriteString(HKEY key, const WCHAR* name, const std::u16string& text)
{
    // The size counts the terminator: the 8 characters of "oem1.inf" are written as 18 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// The caller owns *library and must free it after the last use of the returned pointer. The
// pointer can be null while the library is loaded, when it lacks the export, so the two are tested
// separately.
SetupUninstallOEMInfWFn LoadUninstallOemInf(HMODULE* library)
{
    *library = LoadLibraryA("setupapi.dll");
    if (!*library)
        return nullptr;
    return reinterpret_cast<SetupUninstallOEMInfWFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(*library, "SetupUninstallOEMInfW")));
}

void RemoveOemInf(SetupUninstallOEMInfWFn uninstall, std::u16string_view name)
{
    if (!IsOemInfName(name))
        return;
    const std::u16string file(name);
    if (uninstall) {
        // SUOI_FORCEDELETE removes the INF even while an installed device still refers to it.
        uninstall(file.c_str(), SUOI_FORCEDELETE, nullptr);
        return;
    }
    const std::u16string path = WindowsDirectory() + u"\\inf\\" + file;
    // A read-only file cannot be deleted, so the attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

void UninstallOemInfs()
{
    HMODULE setupapi = nullptr;
    SetupUninstallOEMInfWFn uninstall = LoadUninstallOemInf(&setupapi);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
        std::vector<std::u16string> recorded;
        // Values are only collected here and deleted after the loop. Deleting one during the
        // enumeration would shift those behind it to lower indexes, and the next index would skip
        // one.
        for (DWORD index = 0;; ++index) {
            WCHAR name[kValueNameChars];
            DWORD nameChars = kValueNameChars;
            const LSTATUS st = RegEnumValueW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
            if (st == ERROR_MORE_DATA)
                continue; // a longer name is none of ours
            if (st != ERROR_SUCCESS)
                break; // the end, or an error that the next index would meet again
            if (std::u16string_view(name, nameChars).find(kOemInfValue) == std::u16string_view::npos)
                continue;
            recorded.emplace_back(name, nameChars);
            std::u16string inf;
            if (ReadString(key, recorded.back().c_str(), kValueDataBytes, &inf))
                RemoveOemInf(uninstall, inf);
            const WCHAR empty[] = u"";
            RegSetValueExW(key, recorded.back().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
        }
        // Every recorded value goes, gaps in the numbering or not.
        for (const auto& name : recorded)
            RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }
    if (setupapi)
        FreeLibrary(setupapi);
}

namespace {

// "~name.n" in the file's own folder, the first n that no file has; empty
// when none is free.
std::u16string FreeNameBeside(const std::u16string& path)
{
    // For "C:\Windows\system32\wiremmw.cpl" the first candidate is "~wiremmw.cpl.0" in the same
    // folder. Without a backslash rfind gives npos, slash + 1 wraps to 0, and the folder part is
    // empty. Only ERROR_FILE_NOT_FOUND counts as free; a name that cannot be examined is passed
    // over.
    const size_t slash = path.rfind(u'\\');
    const std::u16string folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string digits = std::to_string(n);
        const std::u16string candidate = folder + u"~" + name + u"." + std::u16string(digits.begin(), digits.end());
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
            return candidate;
    }
    return {};
}

} // namespace

// files and subdirectories are parallel arrays, and a null entry in files or services is skipped,
// so a caller can keep fixed positions and blank out what must stay. subdirectories may itself be
// null, which puts the files directly in the system folder. Services go first, so that a driver
// that can be stopped no longer holds its file. The result is true whatever could be removed; what
// must wait shows in the restart request.
bool RemoveServicesAndFiles(const WCHAR* const* files, const WCHAR* const* subdirectories,
                            const WCHAR* const* services, int serviceCount, int fileCount)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager) {
        for (int i = 0; i < serviceCount; ++i) {
            if (!services[i])
                continue;
            SC_HANDLE service = OpenServiceW(manager, services[i], STANDARD_RIGHTS_REQUIRED | SERVICE_STOP);
            if (!service)
                continue;
            SERVICE_STATUS status{};
            // ERROR_INVALID_SERVICE_CONTROL means that the driver does not accept a stop and stays
            // loaded until the restart. Other errors, such as a service that is not running, need
            // none.
            if (!ControlService(service, SERVICE_CONTROL_STOP, &status) &&
                GetLastError() == ERROR_INVALID_SERVICE_CONTROL)
                SetRebootRequest();
            // A service that is still running or open elsewhere is only marked for deletion.
            // ServicePendingDeletion in install.cpp looks for that state at the next run.
            DeleteService(service);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }
    const std::u16string system = SystemDirectory();
    for (int i = 0; i < fileCount; ++i) {
        if (!files[i])
            continue;
        std::u16string path = system + u"\\";
        if (subdirectories && subdirectories[i])
            path += std::u16string(subdirectories[i]) + u"\\";
        path += files[i];
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(path.c_str()) || GetLastError() != ERROR_ACCESS_DENIED)
            continue;
        // In use: the file goes at the restart, but its name is freed now, so
        // that an installation before the restart puts its own file there
        // instead of finding one that is about to vanish.
        const std::u16string doomed = FreeNameBeside(path);
        const bool moved = !doomed.empty() && MoveFileExW(path.c_str(), doomed.c_str(), 0);
        // A null target means deletion at the restart. If the renaming failed, the file is
        // scheduled under its own name.
        if (MoveFileExW(moved ? doomed.c_str() : path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            SetRebootRequest();
    }
    return true;
}

std::vector<std::u16string> DeviceHardwareIds(HDEVINFO set, SP_DEVINFO_DATA* device)
{
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, &type, nullptr, 0, &size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(WCHAR))
        return {};
    std::vector<WCHAR> buf(size / sizeof(WCHAR) + 1, 0);
    DWORD got = size;
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(buf.data()),
                                           size, &got) ||
        type != REG_MULTI_SZ)
        return {};
    // The list ends at an empty string or where the data ends, whichever
    // comes first: a property need not carry its end marker.
    const std::u16string_view all(buf.data(), std::min(got, size) / sizeof(WCHAR));
    std::vector<std::u16string> ids;
    for (size_t pos = 0; pos < all.size();) {
        // The units A, 0, B, 0, 0 give "A" from position 0 and "B" from position 2; at position 4
        // the end equals the start and the loop stops. The order is kept, and callers rely on it:
        // the first ID is the most specific one.
        const size_t end = std::min(all.find(u'\0', pos), all.size());
        if (end == pos)
            break;
        ids.emplace_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return ids;
}

bool DeviceServiceName(HDEVINFO set, SP_DEVINFO_DATA* device, std::u16string* service)
{
    WCHAR buf[MAX_PATH] = {};
    DWORD type = 0, got = sizeof buf;
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_SERVICE, &type, reinterpret_cast<BYTE*>(buf), sizeof buf,
                                           &got))
        return false;
    *service = TextOf(buf, std::min<DWORD>(got, sizeof buf));
    // Only a to z are changed, which is enough for the ASCII service names that BoundGeneration
    // compares with.
    for (auto& c : *service)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    return true;
}

bool DeviceOemInf(HDEVINFO set, SP_DEVINFO_DATA* device, std::u16string* inf)
{
    // This function reports failure as INVALID_HANDLE_VALUE, not as null. DIREG_DRV selects the
    // driver key, which holds "InfPath", rather than the device's hardware key.
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !key)
        return false;
    std::u16string name;
    const bool read = ReadString(key, u"InfPath", MAX_PATH * sizeof(WCHAR), &name);
    RegCloseKey(key);
    if (!read || !IsOemInfName(name))
        return false;
    *inf = name;
    return true;
}

void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* device)
{
    SetupDiCallClassInstaller(DIF_REMOVE, set, device);
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    // Read after the removal, because the class installer sets the restart flags while it handles
    // DIF_REMOVE.
    if (SetupDiGetDeviceInstallParamsW(set, device, &params) && (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)))
        SetRebootRequest();
}

} // namespace drvsetup
