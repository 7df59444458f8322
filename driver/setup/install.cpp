/*
 * Installs or updates the USB-MIDI driver from a source folder and picks one of two driver
 * generations for each unit. InstallKernelDriver gathers its findings in one Run: the argument
 * list and the file versions start it, a survey of the known devices adds to it, and the updates,
 * the cleanup and the file copies act on it in that order. If a driver service is still waiting
 * for its deletion, the run is put off: ScheduleRerun saves the models and a run-once command, and
 * ArgumentList finds the saved list after the restart.
 */
#include "actions.h"
#include "cfgmgr32.h"
#include "common.h"
#include "devicetable.h"
#include "install.h"
#include "newdev.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace drvsetup {

namespace {

// In bytes with the end marker. MaxSourceDirectoryChars limits the folder by it, and the stored
// value is read back with one byte less as its limit.
constexpr DWORD kStoredDirectoryBytes = 520;
constexpr ULONG kEnumeratorBytes = 520;

const WCHAR kWdmDriver[] = u"wirekrnw.sys";
const WCHAR kOlderDriver[] = u"wirekrn.sys";
const WCHAR kWdmApplet[] = u"wiremmw.cpl";
const WCHAR kOlderApplet[] = u"wiremm.cpl";

bool readProperty(MSIHANDLE install, const WCHAR* name, std::u16string* out)
{
    WCHAR none[1] = {};
    DWORD len = 0;
    // With no room offered, a value that does not fit gives ERROR_MORE_DATA and its length without
    // the terminator, hence the added one on both the buffer and len below. ERROR_SUCCESS here
    // means that there is nothing to fetch: the property counts as empty, not as an error.
    const UINT st = MsiGetPropertyW(install, name, none, &len);
    if (st == ERROR_SUCCESS) {
        out->clear();
        return true;
    }
    if (st != ERROR_MORE_DATA)
        return false;
    std::vector<WCHAR> buf(len + 1, 0);
    len += 1;
    if (MsiGetPropertyW(install, name, buf.data(), &len) != ERROR_SUCCESS)
        return false;
    out->assign(buf.data(), len);
    return true;
}

// The argument list: the one saved for a rerun, else the installer's data.
// A saved list belongs to the first run after the restart; before it (the
// run-once entry still waiting) a run's own list wins.
bool ArgumentList(MSIHANDLE install, std::u16string* list)
{
    std::u16string saved;
    bool haveSaved = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        haveSaved = ReadString(key, u"Argument", 0xFFFF, &saved) && !saved.empty();
        RegCloseKey(key);
        // The saved list is deleted once it has been read, whichever list wins below, so that it
        // does not steer a later run. The key is opened a second time for writing, so a refusal
        // there does not lose the text just read.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, u"Argument");
            RegCloseKey(key);
        }
    }
    std::u16string own;
    // "CustomActionData" is the property through which a deferred action gets its data; it cannot
    // read the session's other properties freely.
    const bool haveOwn = readProperty(install, u"CustomActionData", &own) && !own.empty();
    // With both lists present, the run's own wins while the run-once entry waits and the saved one
    // wins afterwards. With only one present, that one is used in either state.
    if (haveSaved && !(haveOwn && RerunPending()))
        *list = saved;
    else if (haveOwn)
        *list = own;
    else
        return false;
    return true;
}

// Notes an INF that this installer brought into the store, so that UninstallOemInfs can take it
// out later. A name that is not of the OEM form is dropped without an error.
void RecordOemInf(std::u16string_view name)
{
    if (!IsOemInfName(name))
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Takes the lowest free number: with 0000 and 0002 in use the name goes to 0001. Only
    // ERROR_FILE_NOT_FOUND counts as free, so an entry that cannot be read is not overwritten.
    // When all 10000 numbers are in use, nothing is recorded.
    for (unsigned n = 0; n <= 9999; ++n) {
        const std::u16string value = u"OemInfFileName" + FourDigits(n);
        DWORD size = 0;
        if (RegQueryValueExW(key, value.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND) {
            WriteString(key, value.c_str(), std::u16string(name));
            break;
        }
    }
    RegCloseKey(key);
}

bool DriverFileVersion(const std::u16string& path, uint64_t* version)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!size)
        return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()))
        return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &len) || len < sizeof *info)
        return false;
    *version = (uint64_t(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
    return true;
}

bool FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder without the drivers would look like a downgrade (version 0.0).
bool HoldsDriverFiles(const std::u16string& directory, WindowsVersion version)
{
    for (const WCHAR* file : VersionedDriverFiles(version))
        if (!FileExists(directory + u"\\" + file))
            return false;
    return true;
}

// Tells whether either generation's service is marked for deletion but not gone yet. A service
// that does not exist or cannot be opened counts as not pending.
bool ServicePendingDeletion()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    bool pending = false;
    for (const WCHAR* name : {u"WIREKRNW", u"WIREKRN"}) {
        SC_HANDLE service =
            OpenServiceW(manager, name, STANDARD_RIGHTS_REQUIRED | SERVICE_STOP | SERVICE_CHANGE_CONFIG);
        if (!service)
            continue;
        // SERVICE_NO_CHANGE and null in every field make this a call that alters nothing. It is
        // made for its error code, which gives away a service marked for deletion.
        if (!ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr) &&
            GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
            pending = true;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return pending;
}

// What one run has found out and decided. Two separate questions are counted: which generation the
// rules give a device (the Rule counts) and which service it is really bound to (the Service
// counts). They differ for a unit that still runs on the other generation. version must be set
// before need or select is called, since both go by it.
struct Run {
    WindowsVersion version;
    bool selected[kDeviceModelCount] = {};
    // Counts calls of select, not distinct rows: two absent units of one model add 2. It is only
    // compared with zero.
    int selectedCount = 0;
    // A generation marked here gets its driver file and applet copied at the end and is spared by
    // the cleanup. Once set, a flag is not cleared again.
    bool wdmNeeded = false, olderNeeded = false;
    // changed means that newer files are offered or that the other generation's driver file is
    // left over. It opens the way to the removal steps. newerInstalled ends the run before any of
    // them.
    bool changed = false, newerInstalled = false;
    int presentWdmRule = 0, presentOlderRule = 0;
    int wdmServicePresent = 0, wdmServiceAbsent = 0;
    int olderServicePresent = 0, olderServiceAbsent = 0;
    int updated = 0, updatesNeedingRestart = 0;
    bool wdmBound = false, olderBound = false;      // a present device on the service after the updates
    std::u16string directory, system;

    // Marks the generation that the rules give this row, without selecting the model, so no INF is
    // copied for it.
    void need(int row)
    {
        if (GenerationFor(version, DeviceModelTable[row].legacyOnXp) == Generation::Wdm)
            wdmNeeded = true;
        else
            olderNeeded = true;
    }
    void select(int row)
    {
        selected[row] = true;
        ++selectedCount;
        need(row);
    }
};

// Step through the list of the argument list; the source folder is checked
// by the caller.
void ParseArguments(const std::u16string& list, Run& run, std::u16string* directory, bool* directoryGiven)
{
    *directoryGiven = false;
    size_t pos = 0;
    // The last token ends at the list's length, so pos becomes that length plus one and the loop
    // stops. A trailing comma gives one more, empty token.
    while (pos <= list.size()) {
        size_t comma = list.find(u',', pos);
        if (comma == std::u16string::npos)
            comma = list.size();
        std::u16string token = list.substr(pos, comma - pos);
        // The token "0" ends the models, and all that follows its comma is the folder, further
        // commas included: "0,D:\Audio, new\" gives "D:\Audio, new\". Nothing after "0," leaves
        // the folder empty.
        if (token == u"0") {
            if (comma < list.size())
                *directory = list.substr(comma + 1);
            *directoryGiven = true;
            return;
        }
        for (auto& c : token)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        // The search does not stop at a hit, so rows that share a token are all selected. A token
        // that matches no row is ignored.
        for (int r = 0; r < kDeviceModelCount; ++r) {
            std::u16string rowToken = DeviceModelTable[r].token;
            for (auto& c : rowToken)
                if (c >= u'a' && c <= u'z')
                    c = char16_t(c - 32);
            if (rowToken == token)
                run.select(r);
        }
        pos = comma + 1;
    }
}

// Which of the two generations' services the device is bound to, if either:
// by a name that contains the service's name (the survey's rule), or, with
// wholeName, by the service's name itself in any letter case.
std::optional<Generation> BoundGeneration(HDEVINFO set, SP_DEVINFO_DATA* device, bool wholeName = false)
{
    std::u16string service;
    if (!DeviceServiceName(set, device, &service)) // upper-cased
        return std::nullopt;
    auto names = [&](std::u16string_view ours) {
        return wholeName ? service == ours : service.find(ours) != std::u16string::npos;
    };
    // The longer name has to be tested first. "WIREKRN" is contained in "WIREKRNW", so in the
    // other order a search by substring would report each WDM device as the older generation.
    if (names(u"WIREKRNW"))
        return Generation::Wdm;
    if (names(u"WIREKRN"))
        return Generation::Older;
    return std::nullopt;
}

} // namespace

// Pads to four digits, 7 to "0007". The remainder keeps the text at four characters for larger
// numbers too: 12345 gives "2345". RecordOemInf stops at 9999 and so does not reach the wrap.
std::u16string FourDigits(unsigned n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", n % 10000);
    return std::u16string(buf, buf + 4);
}

size_t MaxSourceDirectoryChars()
{
    // The limit follows from the longest package file name. With 12 characters, as in
    // "wirekrnw.sys", MAX_PATH allows 260 - 2 - 12 = 246: the folder, a backslash and the file
    // make 259, and the terminator fills the 260. The registry limit of 520 / 2 - 2 = 258 is the
    // wider one here. A longer INF name in the table lowers the result further.
    size_t longest = 0;
    for (const WCHAR* file : {kWdmDriver, kOlderDriver, kWdmApplet, kOlderApplet})
        longest = std::max(longest, std::char_traits<char16_t>::length(file));
    for (const DeviceModel& row : DeviceModelTable)
        longest = std::max({longest, std::char_traits<char16_t>::length(row.wdmInf),
                            std::char_traits<char16_t>::length(row.legacyInf)});
    // The folder is read back from "InstalledDirectory" (under 520 bytes with
    // its end marker), and every package file in it by a path within MAX_PATH.
    return std::min<size_t>(kStoredDirectoryBytes / sizeof(WCHAR) - 2, MAX_PATH - 2 - longest);
}

// Accepts a full drive path or a network path, with the trailing backslash already removed by the
// caller. Only the text is judged; whether the folder exists and holds the drivers is left to
// HoldsDriverFiles.
bool IsUsableSourceDirectory(std::u16string_view dir)
{
    if (dir.empty() || dir.size() > MaxSourceDirectoryChars())
        return false;
    if (dir.find_first_of(u"*?\"<>|") != std::u16string_view::npos)
        return false;
    for (char16_t c : dir)
        if (c < 0x20)
            return false;
    // "D:" is a drive root that lost its backslash and passes, and so does "D:\x". "D:x" is
    // refused, because it depends on the current folder of that drive.
    const bool drive = dir.size() >= 2 && ((dir[0] >= u'A' && dir[0] <= u'Z') || (dir[0] >= u'a' && dir[0] <= u'z')) &&
                       dir[1] == u':' && (dir.size() == 2 || dir[2] == u'\\');
    const bool unc = dir.size() > 2 && dir[0] == u'\\' && dir[1] == u'\\' && dir[2] != u'\\';
    if (!drive && !unc)
        return false;
    // The search starts behind the drive's own colon, so a second one, as in "D:\a:b", makes the
    // folder unusable.
    return dir.find(u':', 2) == std::u16string_view::npos;
}

bool IsBracedGuid(std::u16string_view text)
{
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        const char16_t c = text[i];
        // Counted from the opening brace at 0, the groups of 8, 4, 4, 4 and 12 hex digits put the
        // dashes at 9, 14, 19 and 24, and the closing brace at 37.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return false;
    }
    return true;
}

// Puts the installation off until after the restart. Both parts must be written for a true result:
// the run-once command that starts the installer again and the list that ArgumentList will then
// prefer.
bool ScheduleRerun(MSIHANDLE install, const std::u16string& list)
{
    WCHAR none[1] = {};
    DWORD len = 0;
    if (MsiGetPropertyW(install, u"ProductCode", none, &len) != ERROR_MORE_DATA)
        return false;
    std::vector<WCHAR> code(len + 1, 0);
    len += 1;
    if (MsiGetPropertyW(install, u"ProductCode", code.data(), &len) != ERROR_SUCCESS)
        return false;
    // The command runs at the next start with full rights: nothing but a
    // product code goes into it.
    const std::u16string productCode(code.data(), len);
    if (!IsBracedGuid(productCode))
        return false;
    bool ok = false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        // "/fa" makes the installer reinstall all files of the product whatever their versions,
        // which runs the custom actions of a repair.
        ok = WriteString(key, kRunOnceValue, u"msiexec /fa " + productCode);
        RegCloseKey(key);
    }
    if (!ok)
        return false;
    ok = false;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        ok = WriteString(key, u"Argument", list);
        RegCloseKey(key);
    }
    return ok;
}

// Asks the USB parts of the device tree to look for their children again, so that units plugged in
// but not yet known show up in the survey. The walk is depth first without recursion: first child,
// else next sibling, else back up. It is a best effort and gives true even when the tree cannot be
// read.
bool ReenumerateUsbDevNodes()
{
    DEVINST root = 0;
    if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return true;
    DEVINST node = 0;
    if (CM_Get_Child(&node, root, 0) != CR_SUCCESS)
        return true;
    for (;;) {
        // One unit more than the call may fill, and zeroed for each node, so the text is
        // terminated even when the property is not.
        WCHAR enumerator[kEnumeratorBytes / sizeof(WCHAR) + 1] = {};
        ULONG size = kEnumeratorBytes;
        const bool usb = CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_ENUMERATOR_NAME, nullptr, enumerator, &size,
                                                           0) == CR_SUCCESS &&
                         std::u16string_view(enumerator).find(u"USB") != std::u16string_view::npos;
        DEVINST next = 0;
        if (usb) {
            CM_Reenumerate_DevNode(node, 0); // the bus finds its own children
        } else if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
            node = next;
            continue;
        }
        // Climbs until some ancestor has a sibling not yet visited. Arriving back at the root
        // means that the whole tree has been seen.
        for (;;) {
            if (CM_Get_Sibling(&next, node, 0) == CR_SUCCESS) {
                node = next;
                break;
            }
            if (CM_Get_Parent(&next, node, 0) != CR_SUCCESS || next == root)
                return true;
            node = next;
        }
    }
}

} // namespace drvsetup

using namespace drvsetup;

// The order of the phases matters. Arguments, source folder and versions are settled before
// anything is removed, and a run with no model selected and no known unit fails before the
// recorded INFs go. The updates come before the cleanup, which needs to know what each unit runs
// on afterwards, and the copies come last, because a successful update can add a generation to
// them.
extern "C" UINT WINAPI InstallKernelDriver(MSIHANDLE install)
{
    HMODULE setupapi = nullptr;
    const SetupUninstallOEMInfWFn uninstallInf = LoadUninstallOemInf(&setupapi);
    // Frees the library at every return. uninstallInf points into it and is used during the
    // survey, so it must not be unloaded earlier.
    struct Unload {
        HMODULE lib;
        ~Unload()
        {
            if (lib)
                FreeLibrary(lib);
        }
    } unload{setupapi};

    ForgetRebootRequestAfterRestart();

    Run run;
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    if (GetVersionExW(&os))
        run.version = {os.dwMajorVersion, os.dwMinorVersion};

    std::u16string list;
    // Without a list there is nothing to act on, and the action fails without a message of its
    // own.
    if (!ArgumentList(install, &list))
        return kFailure;

    std::u16string directory;
    bool directoryGiven = false;
    ParseArguments(list, run, &directory, &directoryGiven);

    // The source folder: given with a backslash (a drive root "D:\" too), or
    // the one a previous run stored.
    const bool hasBackslash = directory.find(u'\\') != std::u16string::npos;
    // hasBackslash was taken before this cut, so "D:\" is shortened to "D:" and still counts as a
    // given folder.
    if (!directory.empty() && directory.back() == u'\\')
        directory.pop_back();
    if (hasBackslash) {
        if (!IsUsableSourceDirectory(directory) || !HoldsDriverFiles(directory, run.version))
            return Fail(install, kNoSource);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            // Stored only after both checks have passed, so a bad folder does not replace a good
            // one from an earlier run.
            WriteString(key, u"InstalledDirectory", directory);
            RegCloseKey(key);
        }
    } else {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return Fail(install, kNoSource);
        std::u16string stored;
        const bool read = ReadString(key, u"InstalledDirectory", kStoredDirectoryBytes - 1, &stored);
        RegCloseKey(key);
        if (!read)
            return Fail(install, kNoSource);
        if (!stored.empty() && stored.back() == u'\\')
            stored.pop_back();
        // The stored folder is checked like a given one: its files may have been moved or deleted
        // since.
        if (!IsUsableSourceDirectory(stored) || !HoldsDriverFiles(stored, run.version))
            return Fail(install, kNoSource);
        directory = stored;
    }
    run.directory = directory;
    run.system = SystemDirectory();

    // A service marked for deletion cannot be created anew until it is really gone, so the drivers
    // cannot be installed before the restart.
    if (ServicePendingDeletion()) {
        SetRebootRequest();
        std::u16string rerun;
        for (int r = 0; r < kDeviceModelCount; ++r)
            if (run.selected[r])
                rerun += std::u16string(DeviceModelTable[r].token) + u",";
        // Ends the models and leaves the folder empty, as in "X1,X2,0,". The rerun then takes the
        // folder from "InstalledDirectory", which holds the one just accepted.
        rerun += u"0,";
        if (!ScheduleRerun(install, rerun))
            return Fail(install, kNoSource);
        // Success, since the rest of the work waits for the restart; a failure would roll the
        // installation back.
        return kSuccess;
    }

    ReenumerateUsbDevNodes();

    for (const WCHAR* file : VersionedDriverFiles(run.version)) {
        uint64_t offered = 0, installed = 0;
        if (!DriverFileVersion(run.directory + u"\\" + file, &offered))
            offered = 0;
        // A driver that is not installed gets the offered version, so it counts neither as an
        // upgrade nor as a downgrade. An offered file without a readable version counts as 0 and
        // loses to any installed one above that.
        if (!DriverFileVersion(run.system + u"\\drivers\\" + file, &installed))
            installed = offered;
        if (offered > installed)
            run.changed = true;
        if (installed > offered)
            run.newerInstalled = true;
    }
    // 5.1 and 5.2 use both generations.
    if (run.version.major > 5) {
        // These systems use only the newer generation, so the older driver file is a leftover. It
        // makes the run a changed one even when the versions are equal, so that the cleanup can
        // take it away.
        if (FileExists(run.system + u"\\drivers\\" + kOlderDriver))
            run.changed = true;
    } else if (run.version.minor == 0) {
        // The reverse case, 5.0: here the newer generation's file is the leftover.
        if (FileExists(run.system + u"\\drivers\\" + kWdmDriver))
            run.changed = true;
    }

    if (run.newerInstalled) {
        // The user is told, but the action succeeds and the newer driver stays as it is.
        SendError(install, kDowngrade, INSTALLMESSAGE_USER);
        return kSuccess;
    }

    // Survey of every USB device the system knows, present or not.
    HDEVINFO all = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    if (all == INVALID_HANDLE_VALUE)
        return Fail(install, kNoSource);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Nothing selected and no unit to update or to clean up: the run can only
    // fail, and must not take the installed INF files with it.
    if (run.selectedCount == 0) {
        bool known = false;
        for (DWORD i = 0; !known && SetupDiEnumDeviceInfo(all, i, &device); ++i) {
            auto ids = DeviceHardwareIds(all, &device);
            known = MatchHardwareIds(ids) >= 0;
        }
        if (!known) {
            SetupDiDestroyDeviceInfoList(all);
            return Fail(install, kNoSource);
        }
    }

    // Has to come before the updates and the INF copies. Those record new names under the same
    // key, and this call would uninstall them again.
    if (run.changed)
        UninstallOemInfs();

    for (DWORD i = 0; SetupDiEnumDeviceInfo(all, i, &device); ++i) {
        auto ids = DeviceHardwareIds(all, &device);
        const int row = MatchHardwareIds(ids);
        if (row < 0)
            continue;
        const bool wdmRule = GenerationFor(run.version, DeviceModelTable[row].legacyOnXp) == Generation::Wdm;
        ULONG status = 0, problem = 0;
        // A device that is only remembered by the system has no node in the live tree, and the
        // call fails for it. That separates absent units from present ones, as this set holds
        // both.
        const bool present = CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS;
        if (present)
            ++(wdmRule ? run.presentWdmRule : run.presentOlderRule);
        else if (run.changed)
            run.need(row);
        const std::optional<Generation> bound = BoundGeneration(all, &device);
        if (bound == Generation::Wdm)
            ++(present ? run.wdmServicePresent : run.wdmServiceAbsent);
        else if (bound == Generation::Older)
            ++(present ? run.olderServicePresent : run.olderServiceAbsent);
        const bool ours = bound.has_value();
        if (run.changed && ours && !present) {
            // The model is selected so that its INF is copied into the store below. The unit's old
            // registration goes now, and it is set up afresh from that INF when it is plugged in
            // again.
            run.select(row);
            std::u16string inf;
            // The INF name is read before RemoveDevice, because it comes from the device's driver
            // key, which is removed with the device.
            if (DeviceOemInf(all, &device, &inf))
                RemoveOemInf(uninstallInf, inf);
            RemoveDevice(all, &device);
        }
    }
    SetupDiDestroyDeviceInfoList(all);

    // The older generation takes one of the classic "midi" driver entries. The check is limited to
    // runs that have changed nothing, so its failure leaves the installed files and INFs alone.
    if (!run.changed && (run.olderNeeded || run.presentOlderRule > 0)) {
        HKEY drivers = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", 0,
                          KEY_READ, &drivers) == ERROR_SUCCESS) {
            int free = 0;
            for (int slot = 0; slot < 10; ++slot) {
                // Ten entries: "midi" for slot 0, then "midi1" to "midi9".
                const std::u16string name = slot ? u"midi" + std::u16string(1, char16_t(u'0' + slot)) : u"midi";
                WCHAR value[MAX_PATH] = {};
                // One unit is held back from the call, so the zeroed buffer stays terminated.
                DWORD size = sizeof value - sizeof(WCHAR), type = 0;
                const LSTATUS st =
                    RegQueryValueExW(drivers, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
                if (st == ERROR_MORE_DATA)
                    continue; // a long driver name: the slot is taken
                if (st != ERROR_SUCCESS || value[0] == 0)
                    ++free;
            }
            RegCloseKey(drivers);
            // Example: the older generation is needed, two present units belong to it and one of
            // them already has the service. Then 1 + 2 - 1 = 2 entries must be free.
            const int required = (run.olderNeeded ? 1 : 0) + run.presentOlderRule - run.olderServicePresent;
            if (free < required)
                return Fail(install, kNoMidiSlot);
        }
    }

    // A new set instead of the survey's: that one also lists absent units, and some of those have
    // been removed meanwhile.
    HDEVINFO present = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (present == INVALID_HANDLE_VALUE)
        return Fail(install, kNoSource);
    // All devices of the first pass are finished before one of the second is touched.
    // UpdateChoiceFor assigns each device to one pass only.
    for (int pass = 1; pass <= 2; ++pass) {
        for (DWORD i = 0; SetupDiEnumDeviceInfo(present, i, &device); ++i) {
            auto ids = DeviceHardwareIds(present, &device);
            const int row = MatchHardwareIds(ids);
            if (row < 0)
                continue;
            const UpdateChoice choice = UpdateChoiceFor(run.version, DeviceModelTable[row].legacyOnXp);
            if (choice.pass != pass)
                continue;
            const std::u16string inf = run.directory + u"\\" +
                                       (choice.wdmInf ? DeviceModelTable[row].wdmInf : DeviceModelTable[row].legacyInf);
            BOOL restart = FALSE;
            // A matched row means that ids is not empty, so front is valid. INSTALLFLAG_FORCE
            // replaces the driver even if Windows ranks the present one higher. When the update
            // fails, the unit keeps its driver and the loop goes on with the next.
            if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, ids.front().c_str(), inf.c_str(), INSTALLFLAG_FORCE,
                                                    &restart))
                continue;
            ++run.updated;
            // The unit runs on that INF's generation, and applications reach
            // it only through its applet: both are needed, whatever the
            // selection says.
            (choice.wdmInf ? run.wdmNeeded : run.olderNeeded) = true;
            if (restart)
                ++run.updatesNeedingRestart;
            std::u16string stored;
            // Read after the update, when the driver key names the store's copy of the new INF.
            // Recording it lets a later changed run uninstall it.
            if (DeviceOemInf(present, &device, &stored))
                RecordOemInf(stored);
        }
    }
    // The services read again: a failed update leaves a unit on its old
    // driver, and a unit outside the table may use either. Only our services
    // themselves count: another maker's service whose name contains ours
    // would keep a generation for good.
    if (run.changed) {
        // The result feeds only the cleanup below, which runs under the same condition.
        for (DWORD i = 0; SetupDiEnumDeviceInfo(present, i, &device); ++i) {
            const std::optional<Generation> bound = BoundGeneration(present, &device, /*wholeName*/ true);
            if (bound)
                (*bound == Generation::Wdm ? run.wdmBound : run.olderBound) = true;
        }
    }
    SetupDiDestroyDeviceInfoList(present);

    // A run that installs nothing removes nothing either: decided before the
    // cleanup, which would otherwise take the installed generation away.
    if (run.selectedCount == 0 && run.updated == 0)
        return Fail(install, kNoSource);

    if (run.changed) {
        const bool olderAppletUnused = run.olderServicePresent + run.olderServiceAbsent > 0 &&
                                       run.presentOlderRule == 0 && !run.olderNeeded && !run.olderBound;
        const bool wdmAppletUnused = run.wdmServicePresent + run.wdmServiceAbsent > 0 && run.presentWdmRule == 0 &&
                                     !run.wdmNeeded && !run.wdmBound;
        const WCHAR* files[] = {olderAppletUnused ? kOlderApplet : nullptr, wdmAppletUnused ? kWdmApplet : nullptr};
        // With a service count of 0 the null service list is not read.
        RemoveServicesAndFiles(files, nullptr, nullptr, 0, 2);

        // A generation this run leaves no device on goes as a whole: with its
        // driver file left, every later run would count as changed.
        const bool olderUnused = !run.olderNeeded && run.presentOlderRule == 0 && !run.olderBound;
        // Three reasons keep a generation: something in this run needs it, a present unit falls to
        // it by rule, or a present unit is still bound to it.
        const bool wdmUnused = !run.wdmNeeded && run.presentWdmRule == 0 && !run.wdmBound;
        const WCHAR* const services[] = {olderUnused ? u"WIREKRN" : nullptr, wdmUnused ? u"WIREKRNW" : nullptr};
        const WCHAR* const generationFiles[] = {olderUnused ? kOlderDriver : nullptr, olderUnused ? kOlderApplet : nullptr,
                                                wdmUnused ? kWdmDriver : nullptr, wdmUnused ? kWdmApplet : nullptr};
        // Matches generationFiles position by position: the driver files lie in "drivers", the
        // applets in the system folder itself.
        const WCHAR* const folders[] = {u"drivers", nullptr, u"drivers", nullptr};
        RemoveServicesAndFiles(generationFiles, folders, services, 2, 4);
    }

    if (run.updated > 0 && run.updatesNeedingRestart > 0)
        SetRebootRequest();

    // With no model selected the updated units still need their files; there
    // is no INF to copy.
    for (int r = 0; r < kDeviceModelCount; ++r) {
        if (!run.selected[r])
            continue;
        const bool wdm = GenerationFor(run.version, DeviceModelTable[r].legacyOnXp) == Generation::Wdm;
        const std::u16string inf =
            run.directory + u"\\" + (wdm ? DeviceModelTable[r].wdmInf : DeviceModelTable[r].legacyInf);
        WCHAR destination[MAX_PATH] = {};
        PWSTR name = nullptr;
        // Puts the INF into the system's store, so that a selected model not connected now finds
        // its driver when it is plugged in. SPOST_PATH says that the second argument is a folder
        // to look for the driver files in. name points into destination, at the file name the
        // store gave the copy.
        if (!SetupCopyOEMInfW(inf.c_str(), run.directory.c_str(), SPOST_PATH, 0, destination, MAX_PATH, nullptr,
                              &name))
            return Fail(install, kNoSource);
        RecordOemInf(name ? name : destination);
    }

    struct Copy {
        bool wanted;
        const WCHAR* file;
        const WCHAR* folder; // below the system folder, or none
    };
    // Built after the updates, so it sees the generations that they added.
    const Copy copies[] = {
        {run.wdmNeeded, kWdmDriver, u"\\drivers"},
        {run.wdmNeeded, kWdmApplet, u""},
        {run.olderNeeded, kOlderDriver, u"\\drivers"},
        {run.olderNeeded, kOlderApplet, u""},
    };
    // The first file that fails ends the run with an error; those copied before it stay in place.
    for (const Copy& c : copies) {
        if (!c.wanted)
            continue;
        const std::u16string from = run.directory + u"\\" + c.file;
        const std::u16string to = run.system + c.folder + u"\\" + c.file;
        BOOL inUse = FALSE;
        if (SetupInstallFileExW(nullptr, nullptr, from.c_str(), nullptr, to.c_str(),
                                SP_COPY_FORCE_NEWER | SP_COPY_SOURCE_ABSOLUTE, nullptr, nullptr, &inUse)) {
            // The old file was in use and is replaced only at the restart.
            if (inUse)
                SetRebootRequest();
        } else if (GetLastError() != ERROR_SUCCESS) { // not a copy skipped for an equal or newer file
            return Fail(install, kNoSource);
        }
    }
    return kSuccess;
}
