// The whole USB stack in an editor's process, as a MIDI provider module:
// the kernel stand-in with the `wirekrnw` driver module loaded as the
// system loads it, a simulated unit plugged into the simulated USB bus, and
// the MIDI layer that lists the driver's pins as ports under the names the
// driver registered. Every byte between the program and the unit passes the
// driver. The environment tunes it:
//   VRX_WIREKRNW          the driver module (default: the one of this build)
//   VRX_USB_UNITS         the units to plug in, ':'-separated, in order:
//                         "pd" (VRX-PD, the default), "qc" (VRX-QC), "fd"
//                         (VRX-FD); units of one model are one USB product,
//                         so the driver numbers them ("2- Corvale VRX-QC-2")
//   VRX_PDUNIT_LOG        the file of every message the first VRX-PD takes
//                         and sends (VRX_QCUNIT_LOG, VRX_FDUNIT_LOG: the
//                         first VRX-QC, VRX-FD); a further unit n of a model
//                         logs to VRX_<MODEL>UNIT<n>_LOG, e.g. VRX_QCUNIT2_LOG
//   VRX_PDUNIT_SILENT     "1": the VRX-PD answers nothing (VRX_QCUNIT_SILENT,
//                         VRX_FDUNIT_SILENT; VRX_QCUNIT2_SILENT ...)
//   VRX_USBUNIT_UNPLUG    a file: while it exists the units are unplugged
//                         (its appearing pulls the cable, its going plugs
//                         them in again)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>
#include <registry/store.h>

#include "fdunit/fdunit.h"
#include "midiunit/cablefile.h"
#include "midiunit/loggedunit.h"
#include "pdunit/pdunit.h"
#include "qcunit/qcunit.h"
#include "usbunit/usbunit.h"
#include "wdmaud.h"

#ifndef WIREKRNW_DEFAULT
#define WIREKRNW_DEFAULT "wirekrnw.so"
#endif

namespace {

namespace pnp = plat::kernel::pnp;
using plat::kernel::usb::Bus;

std::string env(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(':', from);
        if (end == std::string::npos)
            end = list.size();
        if (end > from)
            out.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

struct Stack {
    std::vector<std::unique_ptr<sim::UsbUnit>> units;

    bool start()
    {
        NTSTATUS st = 0;
        if (!pnp::driver(u"WIREKRNW") && !pnp::loadDriverModule(env("VRX_WIREKRNW", WIREKRNW_DEFAULT), u"WIREKRNW", &st)) {
            std::fprintf(stderr, "USB stack: driver module not loaded (status %08X)\n", unsigned(st));
            return false;
        }
        Bus::setFreeRunning(true);
        int counts[3] = {};
        for (const std::string& kind : split(env("VRX_USB_UNITS", "pd"))) {
            if (kind == "pd")
                add<sim::PdUnit>("PD", 0x1000, ++counts[0]);
            else if (kind == "qc")
                add<sim::QcUnit>("QC", 0x1010, ++counts[1]);
            else if (kind == "fd")
                add<sim::FdUnit>("FD", 0x1020, ++counts[2]);
            else
                std::fprintf(stderr, "USB stack: no unit \"%s\"\n", kind.c_str());
        }
        plugAll();
        const std::string control = env("VRX_USBUNIT_UNPLUG", "");
        if (!control.empty()) {
            // The stack lives as long as the process.
            sim::watchCableFile(control, [this](bool pulled) {
                for (auto& u : units)
                    pulled ? u->unplug() : void(u->plug());
            });
        }
        return true;
    }

    // The n-th unit of a model: its product string and product id, its
    // log and silence variables.
    template <class Unit>
    void add(const std::string& model, uint16_t product, int n)
    {
        const std::string suffix = n > 1 ? std::to_string(n) : "";
        const std::string log = "VRX_" + model + "UNIT" + suffix + "_LOG";
        const std::string silent = "VRX_" + model + "UNIT" + suffix + "_SILENT";
        sim::usbmidi::Options o;
        o.product = product;
        o.productName = u"Corvale VRX-" + plat::registry::u16(model);
        o.outCables = o.inCables = Unit::kPorts;
        char id[40];
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", o.vendor, o.product);
        pnp::bindHardwareId(plat::registry::u16(id), u"WIREKRNW");
        units.push_back(std::make_unique<sim::UsbUnit>(
            std::make_shared<sim::LoggedUnit<Unit>>(log.c_str(), silent.c_str()), o));
    }

    void plugAll()
    {
        for (auto& u : units)
            if (NTSTATUS st = u->plug(); !NT_SUCCESS(st))
                std::fprintf(stderr, "USB stack: unit not started (status %08X)\n", unsigned(st));
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) plat::mme::Provider* vrxCreateMidiProvider()
{
    static Stack* stack = new Stack;  // as long as the process
    if (!stack->start())
        return nullptr;
    return plat::wdmaud::createMidiPinProvider().release();
}
