/*
 * Builds a Windows machine out of the simulated platform's registry, device tree, services and
 * file state, with its files in a temporary sandbox folder. That platform state lives outside the
 * Machine object, and both the constructor and the destructor reset it, so two machines must not
 * be in use at the same time. Between the two, the methods add devices, driver packages and
 * installed drivers, and restart() carries out what was left for the next start. report() reads
 * everything back from the same state as lines of text.
 */
#include "machine.h"

#include "devicetable.h"

#include "cfgmgr32.h"
#include "devtree/devtree.h"
#include "registry/store.h"
#include "setupapi.h"

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using plat::registry::u16;
using plat::registry::u8;

namespace sim::installer {

namespace {

const char16_t kController[] = u"PCI\\VEN_8086&DEV_3A3A\\3&11583659&0&E8";
const char16_t kRootHub[] = u"USB\\ROOT_HUB20\\4&2A9F1C1&0";
const char16_t kMediaClass[] = u"{4d36e96c-e325-11ce-bfc1-08002be10318}";
const char16_t kStateKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Norvane\\USB-MIDI Driver Installer";
const char16_t kRunOnceKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Pads to four upper-case digits, the form used in USB hardware ids: 0x9A gives "009A".
std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string versionText(uint64_t v)
{
    return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
           std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

std::string text(const plat::registry::ValueData& v)
{
    // A DWORD is shown as a decimal number. It is copied out with memcpy because the byte buffer
    // need not be aligned for a 32-bit read.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d;
        std::memcpy(&d, v.data.data(), 4);
        return std::to_string(d);
    }
    // Other types are read as UTF-16 and shown in quotes. The stored size usually includes the
    // terminating null, which would otherwise end up in the text.
    std::u16string s(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2);
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return "\"" + u8(s) + "\"";
}

// Makes a small INF text: each hardware id gets its own line in the models section, and all of
// them lead to the one install section that names the service.
std::string inf(const std::vector<std::u16string>& hardwareIds, const char* service)
{
    std::string t = "; USB-MIDI driver package\n[Version]\nSignature=\"$Windows NT$\"\nClass=MEDIA\n"
                     "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\nProvider=%Mfg%\n"
                     "[Manufacturer]\n%Mfg%=Models\n[Models]\n";
    for (const auto& id : hardwareIds)
        t += "%Unit%=Install, " + u8(id) + "\n";
    t += "[Install.Services]\nAddService=" + std::string(service) + ", 0x00000002, Service\n";
    t += "[Strings]\nMfg=\"Norvane\"\nUnit=\"USB-MIDI unit\"\n";
    return t;
}

} // namespace

void writeFile(const std::u16string& windowsPath, const std::string& content)
{
    const std::string path = plat::win32::hostPath(windowsPath);
    // The stream does not create folders, so missing parents are made first. An existing file is
    // replaced.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

bool fileExists(const std::u16string& windowsPath)
{
    const std::string path = plat::win32::hostPath(windowsPath);
    // A path without a place in the sandbox comes back empty and counts as not existing.
    return !path.empty() && fs::exists(path);
}

Machine::Machine()
{
    // An unset or empty TMPDIR falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vrx-machine-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, which then
    // holds the folder's real name.
    m_root = mkdtemp(tmpl.data()) ? tmpl : std::string();
    fs::create_directories(m_root + "/C/WINDOWS/inf");
    fs::create_directories(m_root + "/C/WINDOWS/system32/drivers");
    // The root is set before anything else is done with the platform, as Windows paths are mapped
    // to host paths below it.
    plat::win32::setSandboxRoot(m_root);
    plat::win32::clearFileState();
    plat::win32::clearServices();
    plat::win32::setWindowsVersion(10, 0, 19045);
    setUser(true);
    plat::registry::machine().reset();
    plat::setupapi::reset();
    auto& tree = plat::devtree::machine();
    tree.reset();
    // The controller is added first because the hub names it as its parent. Units are later placed
    // below the hub unless another parent is given.
    plat::devtree::Device controller;
    controller.instanceId = kController;
    controller.hardwareIds = {u"PCI\\VEN_8086&DEV_3A3A"};
    controller.service = u"usbehci";
    tree.addDevice(controller);
    plat::devtree::Device hub;
    hub.instanceId = kRootHub;
    hub.parentId = kController;
    hub.hardwareIds = {u"USB\\ROOT_HUB20&VID8086&PID3A3A", u"USB\\ROOT_HUB20"};
    hub.service = u"usbhub";
    tree.addDevice(hub);
    // One MIDI driver slot taken by the system's own.
    auto& reg = plat::registry::machine();
    const std::u16string drivers32 = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
    reg.createKey(drivers32, true);
    const std::u16string wdmaud = u"wdmaud.drv";
    // The size is in bytes and includes the terminating null: 10 characters give 22 bytes.
    reg.setValue(drivers32, u"midi", REG_SZ, wdmaud.c_str(), (wdmaud.size() + 1) * 2);
}

Machine::~Machine()
{
    plat::win32::clearFileState();
    plat::win32::clearServices();
    plat::win32::setSandboxRoot("");
    plat::setupapi::reset();
    plat::devtree::machine().reset();
    plat::registry::machine().reset();
    // An empty root means that no folder was made, so there is nothing to remove.
    if (!m_keep && !m_root.empty())
        fs::remove_all(m_root);
}

void Machine::setWindows(unsigned major, unsigned minor)
{
    // The build number follows from the major version alone: 5.1 becomes 5.1.2600 and 6.1 becomes
    // 6.1.7601.
    plat::win32::setWindowsVersion(major, minor, major > 5 ? 7601 : 2600);
}

void Machine::setUser(bool administrator, bool denyOnly)
{
    std::vector<plat::win32::TokenGroup> groups = {{"S-1-1-0"}, {"S-1-5-32-545"}};
    // With denyOnly the Administrators group is still in the token but does not grant access. This
    // lets a check that heeds the group's attributes be told apart from one that only looks for
    // its presence.
    if (administrator)
        groups.push_back({"S-1-5-32-544", denyOnly ? DWORD(SE_GROUP_USE_FOR_DENY_ONLY)
                                                   : DWORD(SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT |
                                                           SE_GROUP_MANDATORY)});
    plat::win32::setProcessTokenGroups(groups);
}

std::u16string Machine::addUnit(unsigned productId, int interfaceNumber, bool present, const std::u16string& service)
{
    const std::string pid = "USB\\VID_0499&PID_" + hex4(productId);
    // The running number goes into the instance ids, so two units with the same product id stay
    // separate devices.
    const int n = m_nextDevice++;
    std::u16string parent = kRootHub;
    // For product 0x1000 and interface 0, the first unit gives the parent
    // USB\VID_0499&PID_1000\5&1 and the child USB\VID_0499&PID_1000&MI_00\6&1. With a negative
    // interface number there is no composite parent, and the device sits directly below the root
    // hub.
    if (interfaceNumber >= 0) {
        // A composite device: the parent the bus reports, one child per interface.
        plat::devtree::Device composite;
        composite.instanceId = u16(pid + "\\5&" + std::to_string(n));
        composite.parentId = kRootHub;
        composite.hardwareIds = {u16(pid + "&REV_0100"), u16(pid)};
        composite.service = u"usbccgp";
        composite.present = present;
        plat::devtree::machine().addDevice(composite);
        parent = composite.instanceId;
    }
    // Stays empty for a device that is not composite, so the ids below then have no interface
    // part.
    char mi[16] = {};
    if (interfaceNumber >= 0)
        std::snprintf(mi, sizeof mi, "&MI_%02d", interfaceNumber);
    UsbDevice d;
    d.instanceId = u16(pid + mi + "\\6&" + std::to_string(n));
    // The id with the revision comes first, as the list runs from the most specific to the most
    // general.
    d.hardwareIds = {u16(pid + "&REV_0100" + mi), u16(pid + mi)};
    d.present = present;
    d.service = service;
    addDevice(d, parent);
    // For a composite device this is the interface's id, not the parent's. The given service is
    // bound to the interface too, while the parent has its own.
    return d.instanceId;
}

void Machine::addDevice(const UsbDevice& device, const std::u16string& parent)
{
    plat::devtree::Device dev;
    dev.instanceId = device.instanceId;
    dev.parentId = parent.empty() ? std::u16string(kRootHub) : parent;
    dev.hardwareIds = device.hardwareIds;
    dev.service = device.service;
    dev.present = device.present;
    plat::devtree::machine().addDevice(dev);
}

void Machine::writePackage(const std::u16string& folder, uint64_t driverVersion)
{
    // Hardware ids grouped by INF name, so that table rows naming the same INF end up together in
    // one file.
    std::map<std::u16string, std::vector<std::u16string>> wdm, older;
    for (const auto& row : drvsetup::DeviceModelTable) {
        wdm[row.wdmInf].push_back(u"USB\\" + std::u16string(row.hardwareId));
        older[row.legacyInf].push_back(u"USB\\" + std::u16string(row.hardwareId));
    }
    for (const auto& [name, ids] : wdm)
        writeFile(folder + u"\\" + name, inf(ids, "WIREKRNW"));
    for (const auto& [name, ids] : older)
        writeFile(folder + u"\\" + name, inf(ids, "WIREKRN"));
    for (const char16_t* driver : {u"wirekrnw.sys", u"wirekrn.sys"}) {
        writeFile(folder + u"\\" + driver, "driver " + u8(driver) + " " + versionText(driverVersion));
        // The file holds plain text without a version resource, so its version is set separately.
        plat::win32::setFileVersion(folder + u"\\" + driver, driverVersion);
    }
    for (const char16_t* applet : {u"wiremmw.cpl", u"wiremm.cpl"}) {
        writeFile(folder + u"\\" + applet, "applet " + u8(applet) + " " + versionText(driverVersion));
        plat::win32::setFileVersion(folder + u"\\" + applet, driverVersion);
    }
}

void Machine::installDriver(bool wdm, uint64_t version, bool stoppable)
{
    const std::u16string system = u"C:\\WINDOWS\\system32";
    // The two generations differ in file and service names, so a call installs only one of them.
    // The driver goes into the drivers subfolder, the applet into system32 itself.
    const std::u16string driver = system + (wdm ? u"\\drivers\\wirekrnw.sys" : u"\\drivers\\wirekrn.sys");
    writeFile(driver, "driver " + versionText(version));
    plat::win32::setFileVersion(driver, version);
    const std::u16string applet = system + (wdm ? u"\\wiremmw.cpl" : u"\\wiremm.cpl");
    writeFile(applet, "applet " + versionText(version));
    plat::win32::setFileVersion(applet, version);
    plat::win32::installService(wdm ? u"WIREKRNW" : u"WIREKRN", true, stoppable);
}

std::u16string Machine::restart()
{
    // Pending service and file work is done before the run-once command is read, so a caller who
    // runs the returned command finds the machine as it is after the start.
    plat::win32::restartServices();
    plat::win32::restartFiles();
    auto& reg = plat::registry::machine();
    reg.dropVolatileKeys();
    plat::registry::ValueData v;
    std::u16string command;
    if (reg.queryValue(kRunOnceKey, u"NorvaneUsbMidiDriver", &v) == plat::registry::Status::Success) {
        // The value's bytes are taken as UTF-16, and the trailing nulls are dropped so that the
        // command compares equal to a plain string.
        command.assign(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2);
        while (!command.empty() && command.back() == 0)
            command.pop_back();
        // Removed once read, so a second restart returns an empty command unless the value was
        // written again.
        reg.deleteValue(kRunOnceKey, u"NorvaneUsbMidiDriver");
    }
    return command;
}

std::vector<std::string> Machine::report() const
{
    std::vector<std::string> lines;
    // Adds a line for each regular file in a folder whose name passes the given test, with its
    // version if it has one.
    auto files = [&](const std::u16string& folder, const std::string& kind, auto wanted) {
        const std::string host = plat::win32::hostPath(folder);
        std::error_code ec;
        std::vector<std::string> names;
        // With the error code, a folder that cannot be opened gives an empty range instead of an
        // exception, and so no lines.
        for (const auto& e : fs::directory_iterator(host, ec))
            if (e.is_regular_file() && wanted(e.path().filename().string()))
                names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting keeps the report the same from run to run.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            std::string line = kind + " " + u8(folder) + "\\" + n;
            uint64_t v;
            if (plat::win32::hostFileVersion(host + "/" + n, &v))
                line += " " + versionText(v);
            lines.push_back(line);
        }
    };
    // rfind from position 0 can match only at the start, so this is a prefix test, and a
    // case-sensitive one.
    auto ours = [](const std::string& n) { return n.rfind("wire", 0) == 0; };
    files(u"C:\\WINDOWS\\system32\\drivers", "file", ours);
    files(u"C:\\WINDOWS\\system32", "file", ours);
    files(u"C:\\WINDOWS\\inf", "inf", [](const std::string& n) { return n.rfind("oem", 0) == 0; });
    for (const char16_t* s : {u"WIREKRNW", u"WIREKRN"})
        if (plat::win32::serviceExists(s))
            lines.push_back("service " + u8(s) +
                            (plat::win32::serviceMarkedForDelete(s) ? " marked for deletion" : ""));
    for (const auto& d : plat::devtree::machine().devices()) {
        // Leaves out the controller, the hub and other makers' devices.
        if (d.instanceId.find(u"VID_0499") == std::u16string::npos)
            continue;
        std::string line = "device " + u8(d.instanceId) + (d.present ? "" : " (absent)");
        if (!d.service.empty())
            line += " service " + u8(d.service);
        plat::registry::ValueData v;
        // The INF name is in the registry key of the device's driver, so a device without a driver
        // key is listed without one.
        if (!d.driverKey.empty() &&
            plat::registry::machine().queryValue(plat::setupapi::driverKeyPath(d.driverKey), u"InfPath", &v) ==
                plat::registry::Status::Success)
            line += " inf " + text(v);
        lines.push_back(line);
    }
    auto& reg = plat::registry::machine();
    for (const auto& name : reg.valueNames(kStateKey)) {
        plat::registry::ValueData v;
        reg.queryValue(kStateKey, name, &v);
        lines.push_back("state " + u8(name) + " = " + text(v));
    }
    plat::registry::ValueData v;
    if (reg.queryValue(kRunOnceKey, u"NorvaneUsbMidiDriver", &v) == plat::registry::Status::Success)
        lines.push_back("run-once " + text(v));
    // These operations are still waiting: the files concerned change at the next restart().
    for (const auto& p : plat::win32::pendingDeletions())
        lines.push_back("deleted at restart " + u8(p));
    for (const auto& p : plat::win32::pendingReplacements())
        lines.push_back("replaced at restart " + u8(p));
    return lines;
}

} // namespace sim::installer
