// Opens the control panel of the user-mode driver as the Control Panel does,
// with two simulated units on the older driver; the first one's input cable
// plays a note now and then, so its activity blinks. What the panel sends
// to the units is printed when the dialog ends. An applet other than the
// build's wiremm may be named as the argument.
#include "wirekrn/wirekrn.h"

#include <cpl.h>
#include <dialogview.h>
#include <win32/winsection.h>

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    sim::wirekrn::install();
    sim::wirekrn::reset();
    sim::wirekrn::plug(0, {0x00a1, 0, u"Norvane VRX-PD", 2, 2});
    sim::wirekrn::plug(1, {0x00a2, 0, u"Norvane VRX-QC", 1, 1});

    plat::win32::DialogViews views;
    plat::win32::ControlPanelHost host;
    const char* path = argc > 1 ? argv[1] : WIREMM_PATH;
    if (!host.load(path)) {
        std::fprintf(stderr, "%s is no control panel applet\n", path);
        return 1;
    }
    plat::win32::runAppletDialog(app, host, [](const std::atomic<bool>& done) {
        while (!done) {
            sim::wirekrn::inject(0, 0, {0x09403C90u});
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
    });
    host.unload();
    const auto sent = sim::wirekrn::sent();
    for (const auto& s : sent) {
        std::printf("slot %u mask %04x %s", s.slot, s.mask, s.sysex ? "sysex" : "short");
        for (uint8_t b : s.bytes)
            std::printf(" %02X", b);
        std::printf("\n");
    }
    if (sent.empty())
        std::printf("nothing sent\n");
    // Nothing of the session's shared memory is left behind.
    plat::win32::removeSharedSection("wiremm.shdata");
    plat::win32::removeSharedSection("wirekrn-sim");
    return 0;
}
