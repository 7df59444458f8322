// drvsetup-sim [--windows MAJOR.MINOR] [--keep] [install] [uninstall] [update]
//
// Lays down a simulated machine (Windows 10.0 unless told otherwise, an
// administrator, a VRX unit 0499_1000 and the second interface 0499_1053_00
// of a composite unit on the USB bus, the driver package 1.3.0.0 in C:\Pkg),
// runs the named steps through the simulated Windows Installer and prints
// after each what the machine holds: driver files, applets, OEM INF files,
// services, devices and the installer's registry state.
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

void print(const ActionRun& r)
{
    std::printf("%s -> %u", r.action.c_str(), r.result);
    for (const auto& e : r.errors())
        std::printf(" [error %s]", e.c_str());
    std::printf("\n");
}

void show(const Machine& m, const char* title)
{
    std::printf("-- machine after %s:\n", title);
    const auto lines = m.report();
    if (lines.empty())
        std::printf("   (nothing of the package)\n");
    for (const auto& l : lines)
        std::printf("   %s\n", l.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    unsigned major = 10, minor = 0;
    bool keep = false;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--windows") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%u.%u", &major, &minor) != 2) {
                std::fprintf(stderr, "--windows takes MAJOR.MINOR, e.g. 5.1\n");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--keep")) {
            keep = true;
        } else if (!std::strcmp(argv[i], "install") || !std::strcmp(argv[i], "uninstall") ||
                   !std::strcmp(argv[i], "update")) {
            steps.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "usage: %s [--windows MAJOR.MINOR] [--keep] [install] [uninstall] [update]\n", argv[0]);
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
    machine.writePackage(u"C:\\Pkg", plat::win32::fileVersion(1, 3, 0, 0));
    std::printf("machine: Windows %u.%u, sandbox %s\n", major, minor, machine.root().c_str());

    Installer installer(DRVSETUP_PATH);
    if (!installer.loaded()) {
        std::fprintf(stderr, "cannot load %s\n", DRVSETUP_PATH);
        return 1;
    }
    installer.setProperty(u"ProductCode", u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}");
    installer.setProperty(u"CustomActionData", u"0499_1000,0499_1053_00,0,C:\\Pkg");
    int failures = 0;
    for (const auto& step : steps) {
        std::vector<const char*> actions;
        if (step == "install")
            actions = {"IsAdmin", "IsDevicePresent", "InstallKernelDriver"};
        else if (step == "uninstall")
            actions = {"Uninstall"};
        else
            actions = {"_UpdateKernelDriver@4"};
        for (const char* a : actions) {
            const ActionRun r = installer.run(a);
            print(r);
            failures += r.result != 0;
        }
        show(machine, step.c_str());
    }
    return failures ? 1 : 0;
}
