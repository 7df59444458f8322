// drvsetup-sim [--windows MAJOR.MINOR] [--busy-driver] [--keep] [install] [uninstall] [update] [restart]
//
// Lays down a simulated machine (Windows 10.0 unless told otherwise, an
// administrator, a VRX unit 0499_1000 and the second interface 0499_1053_00
// of a composite unit on the USB bus, the driver package 1.3.0.0 in C:\Pkg),
// runs the named steps through the simulated Windows Installer and prints
// after each what the machine holds: driver files and applets with their
// versions, OEM INF files, services, devices and the installer's registry
// state. Without a step it installs and then uninstalls.
//
// --busy-driver: the driver 1.2.0.0 of the machine's generation is installed
// already and its service cannot be stopped, so its removal waits for a
// restart and an install after it is rerun after the restart.
#include "installer.h"
#include "machine.h"

#include "registry/store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace sim::installer;

namespace {

const char kUsage[] =
    "usage: %s [--windows MAJOR.MINOR] [--busy-driver] [--keep] [install] [uninstall] [update] [restart]\n";

void show(const Machine& m, const std::string& title)
{
    std::printf("-- machine after %s:\n", title.c_str());
    const auto lines = m.report();
    if (lines.empty())
        std::printf("   (nothing of the package)\n");
    for (const auto& l : lines)
        std::printf("   %s\n", l.c_str());
}

// Runs the actions as one installation and prints each run. False when one
// failed and ended it.
bool runActions(Installer& installer, const std::vector<const char*>& actions)
{
    const auto runs = installer.runInstallation(actions);
    for (const ActionRun& r : runs) {
        const auto lines = describe(r);
        for (size_t i = 0; i < lines.size(); ++i)
            std::printf("%s%s\n", i ? "   " : "", lines[i].c_str());
    }
    if (runs.back().result == ERROR_SUCCESS)
        return true;
    std::printf("   (the installation ends here: nothing after %s runs)\n", runs.back().action.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned major = 10, minor = 0;
    bool keep = false, busyDriver = false;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--windows") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%u.%u", &major, &minor) != 2) {
                std::fprintf(stderr, "--windows takes MAJOR.MINOR, e.g. 5.1\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--keep")) {
            keep = true;
        } else if (!std::strcmp(argv[i], "--busy-driver")) {
            busyDriver = true;
        } else if (!std::strcmp(argv[i], "install") || !std::strcmp(argv[i], "uninstall") ||
                   !std::strcmp(argv[i], "update") || !std::strcmp(argv[i], "restart")) {
            steps.push_back(argv[i]);
        } else {
            std::fprintf(stderr, kUsage, argv[0]);
            return 2;
        }
    }
    if (steps.empty())
        steps = {"install", "uninstall"};

    Machine machine;
    if (keep)
        machine.keep();
    machine.setWindows(major, minor);
    machine.addUnit(0x1000);
    machine.addUnit(0x1053, 0);
    const uint64_t packageVersion = plat::win32::fileVersion(1, 3, 0, 0);
    machine.writePackage(u"C:\\Pkg", packageVersion);
    std::printf("machine: Windows %u.%u, sandbox %s\n", major, minor, machine.root().c_str());
    std::printf("package C:\\Pkg 1.3.0.0: wirekrnw.sys, wiremmw.cpl, wirekrn.sys, wiremm.cpl, INF files\n");
    if (busyDriver) {
        // 0499_1000's generation on this Windows version.
        const bool wdm = major > 5 || (major == 5 && minor >= 1);
        machine.installDriver(wdm, plat::win32::fileVersion(1, 2, 0, 0), /*stoppable*/ false);
        show(machine, "laying down the busy driver");
    }

    Installer installer(DRVSETUP_PATH);
    if (!installer.loaded()) {
        std::fprintf(stderr, "cannot load %s\n", DRVSETUP_PATH);
        return 1;
    }
    installer.setProperty(u"ProductCode", u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}");
    installer.setProperty(u"CustomActionData", u"0499_1000,0499_1053_00,0,C:\\Pkg");
    for (const auto& step : steps) {
        std::printf("== %s\n", step.c_str());
        bool ok = true;
        std::string title = step;
        if (step == "install") {
            ok = runActions(installer, {"IsAdmin", "IsDevicePresent", "InstallKernelDriver"});
        } else if (step == "uninstall") {
            ok = runActions(installer, {"Uninstall"});
        } else if (step == "update") {
            ok = runActions(installer, {"_UpdateKernelDriver@4"});
        } else {
            const std::u16string command = machine.restart();
            if (command.empty()) {
                std::printf("restart: no rerun waits\n");
            } else {
                // Windows runs the command once: the package again, in repair
                // mode, which runs its update action.
                std::printf("restart: Windows runs %s (repair)\n", plat::registry::u8(command).c_str());
                ok = runActions(installer, {"_UpdateKernelDriver@4"});
                title = "the restart and the rerun";
            }
        }
        show(machine, title);
        if (!ok) {
            std::printf("stopped: %s failed\n", step.c_str());
            return 1;
        }
    }
    return 0;
}
