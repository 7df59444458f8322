// A simulated Windows machine for the installer's custom actions: its
// Windows version and the user's rights, the registry, the USB devices in
// the device tree, the driver store, services and files in a sandbox folder
// (with file versions), and the driver package's source folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::installer {

struct UsbDevice {
    std::u16string instanceId;               // USB\VID_0499&PID_1000\5&1
    std::vector<std::u16string> hardwareIds; // most specific first
    bool present = true;
    std::u16string service; // the driver it is bound to ("" none)
};

class Machine {
public:
    // Lays down an empty machine in a new sandbox folder (removed again by
    // the destructor unless keep()).
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::string& root() const { return m_root; }
    void keep() { m_keep = true; }

    void setWindows(unsigned major, unsigned minor);
    // An administrator (optionally with the group held for deny only, as in
    // a filtered token) or a plain user.
    void setUser(bool administrator, bool denyOnly = false);

    // A unit on the USB bus (below a root hub); returns its instance id.
    std::u16string addUnit(unsigned productId, int interfaceNumber = -1, bool present = true,
                           const std::u16string& service = u"");
    // Any device below a parent (default: the root hub).
    void addDevice(const UsbDevice& device, const std::u16string& parent = u"");

    // The driver package in the given Windows folder (e.g. C:\Pkg): every INF
    // the device table names, the two drivers and the two applets, all with
    // this version.
    void writePackage(const std::u16string& folder, uint64_t driverVersion);
    // A driver generation already installed: the driver file and the applet
    // with this version, and the running service.
    void installDriver(bool wdm, uint64_t version, bool stoppable = true);

    // The next start: services marked for deletion go, delayed file
    // operations happen, volatile registry keys are gone; the run-once
    // command (if any) is returned and
    // removed, as Windows does when it runs it.
    std::u16string restart();

    // What is on the machine now, one line per item, for people and tests:
    // driver files, applets, OEM INFs, services, devices, state values.
    std::vector<std::string> report() const;

private:
    std::string m_root;
    bool m_keep = false;
    int m_nextDevice = 1;
};

// Writes a file in the sandbox (Windows path).
void writeFile(const std::u16string& windowsPath, const std::string& content);
bool fileExists(const std::u16string& windowsPath);

} // namespace sim::installer
