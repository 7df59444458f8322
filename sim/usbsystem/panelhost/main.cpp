// Opens the kernel driver's control panel as the Control Panel does, with
// two simulated units on the USB bus served by the driver module; the first
// unit's input cable plays a note now and then, so its activity blinks.
// What went out to the units is printed when the dialog ends. An applet
// other than the build's wiremmw may be named as the argument.
#include "usbsystem/usbsystem.h"

#include <cpl.h>
#include <dialogview.h>

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!sim::usbsystem::loadDriver(WIREKRNW_MODULE)) {
        std::fprintf(stderr, "%s does not load\n", WIREKRNW_MODULE);
        return 1;
    }
    sim::usbsystem::setFreeRunning(true);
    const int pd = sim::usbsystem::plug(0x1000, u"Norvane VRX-PD", 6, 2);
    const int qc = sim::usbsystem::plug(0x1001, u"Norvane VRX-QC", 1, 1);
    if (pd < 0 || qc < 0) {
        std::fprintf(stderr, "the units did not start\n");
        return 1;
    }

    plat::win32::DialogViews views;
    plat::win32::ControlPanelHost host;
    const char* path = argc > 1 ? argv[1] : WIREMMW_PATH;
    if (!host.load(path)) {
        std::fprintf(stderr, "%s is no control panel applet\n", path);
        return 1;
    }
    plat::win32::runAppletDialog(app, host, [pd](const std::atomic<bool>& done) {
        while (!done) {
            sim::usbsystem::feedIn(pd, {0x09, 0x90, 0x3C, 0x40});
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
    });
    host.unload();
    bool anything = false;
    for (const int unit : {pd, qc})
        for (const auto& packet : sim::usbsystem::takePackets(unit)) {
            std::printf("unit %d: %02X %02X %02X %02X\n", unit, packet[0], packet[1], packet[2], packet[3]);
            anything = true;
        }
    if (!anything)
        std::printf("nothing sent\n");
    sim::usbsystem::unloadDriver();
    return 0;
}
