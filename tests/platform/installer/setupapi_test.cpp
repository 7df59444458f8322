/*
 * Tests the device setup and driver installation calls on the sandboxed machine. Device sets are
 * opened with a filter, walked by index until the calls report no more items, and destroyed;
 * driver updates, INF copies and file installs are then checked by their effects on the device
 * tree, registry and sandbox files. Much of it concerns how failures are told apart, since callers
 * rely on the last error and on the size written back when a buffer is too small.
 */
#include "machine_fixture.h"
#include "newdev.h"

#include <vector>

namespace {

using plat::registry::u16;

// Collects the instance ids of a set in enumeration order.
std::vector<std::u16string> ids(HDEVINFO set)
{
    std::vector<std::u16string> out;
    SP_DEVINFO_DATA d = devInfoData();
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
        WCHAR id[200];
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, id, 200, nullptr));
        out.push_back(id);
    }
    // The loop ends on any failure, so this makes sure it ended because the list ran out.
    EXPECT_EQ(DWORD(ERROR_NO_MORE_ITEMS), GetLastError());
    return out;
}

using SetupApi = MachineFixture;

TEST_F(SetupApi, ListsByEnumeratorWithOrWithoutAbsentDevices)
{
    // No class GUID is passed, so DIGCF_ALLCLASSES is required; the call with DIGCF_PRESENT alone
    // fails further down.
    HDEVINFO present = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(INVALID_HANDLE_VALUE, present);
    EXPECT_EQ((std::vector<std::u16string>{u"USB\\ROOT_HUB20\\4&1", u"USB\\VID_0499&PID_1000\\5&1"}), ids(present));
    HDEVINFO all = SetupDiGetClassDevsW(nullptr, u"usb", nullptr, DIGCF_ALLCLASSES);
    // The absent device is the third. The enumerator matches without case, and ROOT\SYSTEM\0000
    // stays out because its enumerator is ROOT.
    EXPECT_EQ(3u, ids(all).size());
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(present));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
    // The handle is dead after the first call, so destroying it again fails.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(all));
    EXPECT_EQ(INVALID_HANDLE_VALUE, SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_PRESENT));
    plat::setupapi::failCall("SetupDiGetClassDevsW", 1, ERROR_NOT_ENOUGH_MEMORY);
    // These arguments worked above apart from the case of "USB", so the failure and its code come
    // from the injection.
    EXPECT_EQ(INVALID_HANDLE_VALUE, SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
}

TEST_F(SetupApi, PropertiesFollowTheSizeRules)
{
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d = devInfoData();
    // Index 1 is the unit; index 0 is the hub.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &d));
    DWORD type = 0, need = 0;
    // A null buffer of size 0 asks for the size. The call fails as too small but fills in need.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &need));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    using namespace std::literals;
    // The s suffix keeps the embedded nulls, which a plain literal would lose at the first one.
    // The list is 30 + 1 + 21 + 1 + 1 = 54 characters, so need is 108 bytes.
    const std::u16string expected = u"USB\\VID_0499&PID_1000&REV_0100\0USB\\VID_0499&PID_1000\0\0"s;
    EXPECT_EQ(DWORD(expected.size() * 2), need);
    // need counts bytes and the vector counts two-byte characters.
    std::vector<WCHAR> buf(need / 2);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(buf.data()),
                                                  need, &need));
    EXPECT_EQ(DWORD(REG_MULTI_SZ), type);
    EXPECT_EQ(std::u16string(buf.data(), buf.size()), expected);
    // No service yet: the property cannot be read.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_SERVICE, &type, reinterpret_cast<BYTE*>(buf.data()),
                                                   need, &need));
    EXPECT_EQ(DWORD(ERROR_INVALID_DATA), GetLastError());
    // Without a driver there is no driver key either. Failure is INVALID_HANDLE_VALUE and not
    // null, so a null check would miss it.
    EXPECT_EQ(reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE),
              SetupDiOpenDevRegKey(set, &d, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ));
    SetupDiDestroyDeviceInfoList(set);
}

// Follows one driver update from the refusals to the stored INF, the service, the device record
// and the driver key in the registry.
TEST_F(SetupApi, UpdateInstallsTheDriverAndRecordsTheStoredInf)
{
    write("D/Pkg/zvm1000.inf", inf("USB\\VID_0499&PID_1000", "WIREKRNW"));
    // Starts as TRUE so that the later check shows that the successful update cleared it.
    BOOL reboot = TRUE;
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_2000", u"D:\\Pkg\\zvm1000.inf",
                                                    INSTALLFLAG_FORCE, &reboot));
    // No device carries this hardware id, which is a different error from an INF that does not fit
    // an existing device.
    EXPECT_EQ(DWORD(ERROR_NO_SUCH_DEVINST), GetLastError());
    // An absent device is not updated.
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1053&MI_00", u"D:\\Pkg\\zvm1000.inf",
                                                    INSTALLFLAG_FORCE, &reboot));
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1000", u"D:\\Pkg\\zvm1000.inf",
                                                   INSTALLFLAG_FORCE, &reboot));
    EXPECT_FALSE(reboot);
    // The INF is stored under a system name, oem plus the first number, and not under its own.
    EXPECT_TRUE(exists("C/WINDOWS/inf/oem0.inf"));
    EXPECT_TRUE(plat::win32::serviceExists(u"WIREKRNW"));
    auto dev = plat::devtree::machine().device(u"USB\\VID_0499&PID_1000\\5&1");
    // The requested id is the second, less specific one in the unit's list, so a match on any
    // listed hardware id is enough.
    EXPECT_EQ(u"WIREKRNW", dev->service);

    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d = devInfoData();
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &d));
    // The driver key could not be opened before an installation; the update has created it.
    HKEY key = SetupDiOpenDevRegKey(set, &d, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    ASSERT_NE(reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE), key);
    WCHAR name[32];
    DWORD size = sizeof name;
    // InfPath holds the stored name without a directory. This is the value that leads from a
    // device back to its INF. The size passed in is in bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"InfPath", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size));
    EXPECT_EQ(std::u16string(u"oem0.inf"), name);
    RegCloseKey(key);
    SetupDiDestroyDeviceInfoList(set);

    // The same INF again is the same stored copy; a restart may be asked.
    plat::setupapi::setUpdateNeedsRestart(true);
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"usb\\vid_0499&pid_1000", u"D:\\Pkg\\zvm1000.inf",
                                                   INSTALLFLAG_FORCE, &reboot));
    EXPECT_TRUE(reboot);
    // The second update named the device in lower case and reused oem0.inf, so repeated installs
    // do not pile up copies.
    EXPECT_FALSE(exists("C/WINDOWS/inf/oem1.inf"));
}

TEST_F(SetupApi, UpdateRefusesAnInfThatDoesNotNameTheDevice)
{
    // The unit exists, but the INF names only PID_2000, so no driver in it can be chosen for
    // PID_1000.
    write("D/Pkg/other.inf", inf("USB\\VID_0499&PID_2000", "WIREKRNW"));
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1000", u"D:\\Pkg\\other.inf",
                                                    INSTALLFLAG_FORCE, nullptr));
    EXPECT_EQ(DWORD(ERROR_NO_DRIVER_SELECTED), GetLastError());
    EXPECT_FALSE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1000", u"D:\\Pkg\\none.inf",
                                                    INSTALLFLAG_FORCE, nullptr));
    // A missing INF is reported as such, apart from one that does not match.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(SetupApi, RemovalTakesTheDeviceAndItsDriverKeyAndMayAskForARestart)
{
    write("D/Pkg/zvm1000.inf", inf("USB\\VID_0499&PID_1000", "WIREKRNW"));
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1000", u"D:\\Pkg\\zvm1000.inf",
                                                   INSTALLFLAG_FORCE, nullptr));
    // Copied now because the device record that holds it disappears with the removal.
    const std::u16string driverKey = plat::devtree::machine().device(u"USB\\VID_0499&PID_1000\\5&1")->driverKey;
    plat::setupapi::setRemovalNeedsRestart(true);
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA d = devInfoData();
    // The set was opened without DIGCF_PRESENT, but the unit is still index 1, after the hub.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &d));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &d));
    EXPECT_FALSE(plat::devtree::machine().exists(u"USB\\VID_0499&PID_1000\\5&1"));
    // Removal must take the registry key along, or a later installation could meet stale driver
    // values.
    EXPECT_FALSE(plat::registry::machine().keyExists(plat::setupapi::driverKeyPath(driverKey)));
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    // The set still answers for the element after the device has left the tree, and this is the
    // only place where the removal reports that it needs a restart.
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &d, &params));
    EXPECT_TRUE(params.Flags & DI_NEEDREBOOT);
    // The device is gone, so removing the same element again fails.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &d));
    SetupDiDestroyDeviceInfoList(set);
}

// Stores two INFs, then removes them with and without a device using them.
TEST_F(SetupApi, OemInfCopyAndUninstall)
{
    write("D/Pkg/a.inf", inf("USB\\VID_0499&PID_1000", "WIREKRNW"));
    write("D/Pkg/b.inf", inf("USB\\VID_0499&PID_1001", "WIREKRNW"));
    WCHAR dest[MAX_PATH];
    PWSTR part = nullptr;
    ASSERT_TRUE(SetupCopyOEMInfW(u"D:\\Pkg\\a.inf", u"D:\\Pkg", SPOST_PATH, 0, dest, MAX_PATH, nullptr, &part));
    EXPECT_EQ(std::u16string(u"C:\\WINDOWS\\inf\\oem0.inf"), dest);
    // part points at the file name within dest, so it is good only as long as dest is and changes
    // with the next copy.
    EXPECT_EQ(std::u16string(u"oem0.inf"), part);
    ASSERT_TRUE(SetupCopyOEMInfW(u"D:\\Pkg\\b.inf", u"D:\\Pkg", SPOST_PATH, 0, dest, MAX_PATH, nullptr, &part));
    // A different INF takes the next number.
    EXPECT_EQ(std::u16string(u"oem1.inf"), part);
    DWORD need = 0;
    // Five characters are too few. The needed size counts the terminator: C:\WINDOWS\inf\oem0.inf
    // has 23 characters, so need is 24.
    EXPECT_FALSE(SetupCopyOEMInfW(u"D:\\Pkg\\a.inf", u"D:\\Pkg", SPOST_PATH, 0, dest, 5, &need, &part));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(24u, need);
    EXPECT_FALSE(SetupCopyOEMInfW(u"D:\\Pkg\\none.inf", u"D:\\Pkg", SPOST_PATH, 0, dest, MAX_PATH, nullptr, &part));

    // In use by a device: only a forced uninstall removes it.
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_0499&PID_1000", u"D:\\Pkg\\a.inf",
                                                   INSTALLFLAG_FORCE, nullptr));
    EXPECT_FALSE(SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
    EXPECT_EQ(DWORD(ERROR_INF_IN_USE_BY_DEVICES), GetLastError());
    // The force flag overrides the use by a device, and the name is matched without case.
    EXPECT_TRUE(SetupUninstallOEMInfW(u"OEM0.INF", SUOI_FORCEDELETE, nullptr));
    EXPECT_FALSE(exists("C/WINDOWS/inf/oem0.inf"));
    // This INF names PID_1001, which no device has, so it goes without force. The second attempt
    // finds nothing.
    EXPECT_TRUE(SetupUninstallOEMInfW(u"oem1.inf", 0, nullptr));
    EXPECT_FALSE(SetupUninstallOEMInfW(u"oem1.inf", 0, nullptr));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // Only a bare file name is accepted; a path is refused even with the force flag, so the call
    // cannot reach outside the INF directory.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"..\\system32\\x.inf", SUOI_FORCEDELETE, nullptr));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

// Installs a file over an older, newer, equal and in-use target, checking both the result and what
// is on disk.
TEST_F(SetupApi, FileInstallNewerOnlyAndInUse)
{
    write("D/Pkg/w.sys", "new");
    write("C/WINDOWS/system32/drivers/w.sys", "old");
    // SP_COPY_FORCE_NEWER copies only when the source has the higher version;
    // SP_COPY_SOURCE_ABSOLUTE takes the source as a full path.
    const DWORD style = SP_COPY_FORCE_NEWER | SP_COPY_SOURCE_ABSOLUTE;
    const char16_t* src = u"D:\\Pkg\\w.sys";
    const char16_t* dst = u"C:\\WINDOWS\\system32\\drivers\\w.sys";
    // The two versions and whether the copy must happen. 1.3 over 1.2 is copied; 1.2 over 1.3 and
    // 1.2 over 1.2 are not, so an equal version keeps the installed file.
    struct Case {
        uint64_t offered, installed;
        bool copied;
    };
    const Case cases[] = {
        {plat::win32::fileVersion(1, 3, 0, 0), plat::win32::fileVersion(1, 2, 0, 0), true},
        {plat::win32::fileVersion(1, 2, 0, 0), plat::win32::fileVersion(1, 3, 0, 0), false},
        {plat::win32::fileVersion(1, 2, 0, 0), plat::win32::fileVersion(1, 2, 0, 0), false},
    };
    for (const Case& c : cases) {
        // Restores the target, which the row before may have overwritten.
        write("C/WINDOWS/system32/drivers/w.sys", "old");
        // The text files carry no version of their own, so both are assigned here.
        plat::win32::setFileVersion(src, c.offered);
        plat::win32::setFileVersion(dst, c.installed);
        BOOL inUse = TRUE;
        // A value other than ERROR_SUCCESS, so that the check below proves the call itself set the
        // last error.
        SetLastError(1);
        const BOOL ok = SetupInstallFileExW(nullptr, nullptr, src, nullptr, dst, style, nullptr, nullptr, &inUse);
        EXPECT_EQ(c.copied, bool(ok));
        if (!ok) {
            // A skipped copy returns FALSE with ERROR_SUCCESS. Callers must read the last error to
            // tell it from a real failure.
            EXPECT_EQ(DWORD(ERROR_SUCCESS), GetLastError());
        }
        EXPECT_FALSE(inUse);
        std::ifstream in(root + "/C/WINDOWS/system32/drivers/w.sys");
        std::string text;
        in >> text;
        EXPECT_EQ(c.copied ? "new" : "old", text);
    }
    // A target in use is replaced at the restart.
    plat::win32::setFileVersion(src, plat::win32::fileVersion(2, 0, 0, 0));
    plat::win32::setFileInUse(dst, true);
    BOOL inUse = FALSE;
    ASSERT_TRUE(SetupInstallFileExW(nullptr, nullptr, src, nullptr, dst, style, nullptr, nullptr, &inUse));
    EXPECT_TRUE(inUse);
    // The call succeeds although nothing has been replaced yet; the new file waits in the pending
    // list until the restart.
    ASSERT_EQ(1u, plat::win32::pendingReplacements().size());
    plat::win32::restartFiles();
    uint64_t v = 0;
    // The target was last given version 1.2, so reading 2.0 shows that the restart put the source
    // in place.
    ASSERT_TRUE(plat::win32::hostFileVersion(plat::win32::hostPath(dst), &v));
    EXPECT_EQ(plat::win32::fileVersion(2, 0, 0, 0), v);
    EXPECT_FALSE(SetupInstallFileExW(nullptr, nullptr, u"D:\\Pkg\\none.sys", nullptr, dst, style, nullptr, nullptr, &inUse));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(SetupApi, InterfacesOfAClass)
{
    // The same class as the GUID text registered below. The last eight bytes stand in the order in
    // which the text shows them.
    const GUID midi = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    std::u16string link;
    auto& tree = plat::devtree::machine();
    ASSERT_EQ(plat::devtree::Status::Success,
              tree.registerInterface(u"USB\\VID_0499&PID_1000\\5&1", u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", u"midi",
                                     &link));
    // Interfaces are registered disabled, and the set opened with DIGCF_PRESENT would not list
    // this one without this step.
    tree.setInterfaceState(link, true);
    HDEVINFO set = SetupDiGetClassDevsW(&midi, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &midi, 0, &itf));
    EXPECT_TRUE(itf.Flags & SPINT_ACTIVE);
    DWORD need = 0;
    // Asks for the size first: the path has no fixed length, so the detail structure is allocated
    // from need.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &need, nullptr));
    std::vector<BYTE> buf(need);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
    // cbSize is the size of the fixed structure, not of the whole buffer; the length of the buffer
    // is passed separately.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA d = devInfoData();
    // Besides the path this fills d with the device that owns the interface, which leads back to
    // its instance id.
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, need, nullptr, &d));
    EXPECT_EQ(plat::devtree::Tree::userPath(link), std::u16string(detail->DevicePath));
    WCHAR id[100];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, id, 100, nullptr));
    EXPECT_EQ(std::u16string(u"USB\\VID_0499&PID_1000\\5&1"), id);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &midi, 1, &itf));
    EXPECT_EQ(DWORD(ERROR_NO_MORE_ITEMS), GetLastError());
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, InterfacesOfOneDeviceByItsInstanceId)
{
    const GUID audio = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    auto& tree = plat::devtree::machine();
    std::u16string first, second;
    // The hub and the unit both get an enabled interface of the same class, so a single result
    // proves that the set was limited to one device.
    tree.registerInterface(u"USB\\ROOT_HUB20\\4&1", u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", u"a", &first);
    tree.registerInterface(u"USB\\VID_0499&PID_1000\\5&1", u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", u"b", &second);
    tree.setInterfaceState(first, true);
    tree.setInterfaceState(second, true);
    // With DIGCF_DEVICEINTERFACE the second argument may be a whole instance id, here in lower
    // case.
    HDEVINFO set = SetupDiGetClassDevsW(&audio, u"usb\\vid_0499&pid_1000\\5&1", nullptr,
                                        DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &audio, 0, &itf));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &audio, 1, &itf));
    SetupDiDestroyDeviceInfoList(set);
    // Without interfaces an instance id is no enumerator.
    set = SetupDiGetClassDevsW(nullptr, u"USB\\VID_0499&PID_1000\\5&1", nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA d = devInfoData();
    // The set comes back empty, so the first index already fails.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    SetupDiDestroyDeviceInfoList(set);
}

// Callers look this function up at run time and must cope with its absence, so both outcomes are
// tested.
TEST_F(SetupApi, LoadedByNameForTheFunctionsOlderSystemsLack)
{
    HMODULE lib = LoadLibraryA("setupapi.dll");
    ASSERT_NE(nullptr, lib);
    EXPECT_EQ(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SetupUninstallOEMInfW)),
              GetProcAddress(lib, "SetupUninstallOEMInfW"));
    // A null address makes the export look missing, as on a system without the function.
    plat::win32::addSystemLibraryExport("setupapi.dll", "SetupUninstallOEMInfW", nullptr);
    EXPECT_EQ(nullptr, GetProcAddress(lib, "SetupUninstallOEMInfW"));
    // Put back because the export table belongs to the simulated library and not to this test.
    plat::win32::addSystemLibraryExport("setupapi.dll", "SetupUninstallOEMInfW",
                                        reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SetupUninstallOEMInfW)));
    FreeLibrary(lib);
}

} // namespace
