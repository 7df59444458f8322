// A host with one unit of each of the six models loads the library and
// runs detection: the installer and every model's own remote are created
// through the library's factory and bound to their unit's ports, and each
// remote drives its unit once started.
#include "unitshost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::MidiPort;
using sim::host::SimHost;
using namespace sim::hostunits;

namespace {

class DetectionE2E : public UnitsHostTest {
protected:
    // The device's ports are the unit's input and output on that cable.
    static std::vector<MidiPort*> ports(MidiPort* in, MidiPort* out) { return {in, out}; }
};

} // namespace

TEST_F(DetectionE2E, EveryModelGetsItsOwnRemoteFromTheLibrary)
{
    EXPECT_EQ(host->detect(), kResultOk);
    const auto& requests = host->devices().requests;
    ASSERT_EQ(requests.size(), 6u); // the installer and five models
    for (const auto& r : requests)
        EXPECT_TRUE(r.created);
    // The installer asks the fader unit for its ID and has its remote made.
    for (int n = 0; n < 500 && !host->device("Corvale VRX-FD"); ++n)
        host->pump(1);

    struct Model {
        const char* name;
        size_t controls; // the model's own control table
        std::vector<MidiPort*> ports;
    };
    const Model models[] = {
        {"Corvale VRX-FD", 25, ports(fader->input(), fader->output())},
        {"Corvale VRX-QC", 22, ports(quick->input(2), quick->output(2))},
        {"Corvale VRX-PD", 5, ports(pad->input(2), pad->output(2))},
        {"Corvale VRX-TP", 21, ports(transport->input(1), transport->output(1))},
        {"Corvale VRX-CH", 20, ports(channel->input(1), channel->output(1))},
        {"Corvale VRX-HV", 12, ports(hv->input(1), hv->output(1))},
    };
    for (const Model& m : models) {
        HostDevice* d = host->device(m.name);
        ASSERT_NE(d, nullptr) << m.name;
        ASSERT_NE(d->remote(), nullptr) << m.name;
        EXPECT_EQ(d->controls().size(), m.controls) << m.name;
        EXPECT_EQ(d->attachedPorts(), m.ports) << m.name;
    }
    EXPECT_NE(host->device("Corvale VRX-FD Installer"), nullptr);

    // Started, each remote talks to its own unit.
    host->startDevices();
    for (const auto& d : host->devices().devices)
        d->remote()->requestResync();
    host->activateProject();
    host->pump(60);
    for (int n = 0; n < 200 && (channel->readyMessages() == 0 || hv->readyMessages() == 0); ++n)
        Sleep(5);
    EXPECT_GE(channel->readyMessages(), 1);
    EXPECT_GE(hv->readyMessages(), 1);
    EXPECT_EQ(channel->panRing(), 0x16); // the selected channel's pan, centred
    EXPECT_EQ(hv->led(HVUnit::kHV), 127);
    channel->tap(ChannelUnit::kInsert);
    host->pump(1);
    EXPECT_EQ(host->mixer()->child(0)->parameter("inserts:bypass")->getNormalized(), 1.0);
    EXPECT_EQ(channel->led(ChannelUnit::kInsert), 127);
}
