// Detection over the drivers: two VRX-QC and a VRX-FD on the simulated USB
// bus behind the kernel driver; the host's port list is what the MIDI layer
// lists for the driver's pins, so the library finds the units by the names
// the driver gives them ("Corvale VRX-QC-3", "2- Corvale VRX-QC-3").
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include "usbdetect_units.h"
#include "wdmaud.h"

#include <memory>
#include <string>

using namespace Corvale;
using sim::host::MidiPort;
using sim::host::SimHost;

namespace {

std::u16string nameOf(MidiPort* p) { return p && p->getName() ? std::u16string(p->getName()) : u""; }

TEST(UsbDetection, TwoQuickControlUnitsAndAFaderUnitAreFoundByTheDriversNames)
{
    ASSERT_TRUE(plugUsbUnits());
    {
        plat::ScopedManualClock clk{0};
        auto host = std::make_unique<SimHost>();
        ASSERT_TRUE(host->load(HOSTLINK_PATH));
        auto layer = plat::wdmaud::createMidiPinProvider();
        std::vector<std::u16string> names;
        for (const auto& p : layer->inputPorts()) {
            host->addPort(p.name, IMidiPort::kInput);
            names.push_back(p.name);
        }
        for (const auto& p : layer->outputPorts())
            host->addPort(p.name, IMidiPort::kOutput);
        ASSERT_EQ(names.size(), 9u);
        EXPECT_EQ(names[1], u"Corvale VRX-QC-2");
        EXPECT_EQ(names[4], u"2- Corvale VRX-QC-2");
        EXPECT_EQ(names[8], u"Corvale VRX-FD-3");

        ASSERT_EQ(host->startService(), kResultOk);
        EXPECT_EQ(host->detect(), kResultOk);
        const auto& requests = host->devices().requests;
        // The fader installer and the first quick-control unit's remote (a
        // further unit is recorded, and gets no remote of its own).
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests)
            EXPECT_TRUE(r.created);
        std::vector<std::u16string> bound;
        for (const auto& d : host->devices().devices)
            if (d->name() == "Corvale VRX-QC")
                for (MidiPort* p : d->attachedPorts())
                    bound.push_back(nameOf(p));
        // Bound to its unit's host cable, input and output.
        EXPECT_EQ(bound, (std::vector<std::u16string>{u"Corvale VRX-QC-2", u"Corvale VRX-QC-2"}));
        host->stopDevices();
        host.reset();
    }
    unplugUsbUnits();
}

} // namespace
