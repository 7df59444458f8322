/*
 * Feeds messages to the simulated channel unit as if the host had sent them, and reads back what
 * the unit made of them: slider type, fader position, pan ring and LEDs. Each test builds its own
 * host, since units add their ports to it.
 */
#include "sim/hostunits/chunit.h"
#include "sim/hostunits/hvunit.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::SimHost;
using sim::hostunits::ChannelUnit;
using sim::hostunits::HVUnit;

TEST(ChannelUnit, OneCableNamedAsTheDriverNamesIt)
{
    SimHost host;
    ChannelUnit channel(host, 2);
    HVUnit hv(host);
    // Two units with one input and one output each. Only the unit given the number 2 has the
    // prefix in its port names.
    ASSERT_EQ(host.ports().countPorts(), 4);
    EXPECT_EQ(channel.input(1)->name8(), "2- Corvale VRX-CH-1");
    EXPECT_EQ(channel.output(1)->getDirection(), IMidiPort::kOutput);
    EXPECT_EQ(hv.input(1)->name8(), "Corvale VRX-HV-1");
}

TEST(ChannelUnit, TakesTheSliderTypeAndReportsIt)
{
    SimHost host;
    ChannelUnit unit(host);
    const Bytes type1 = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x01, 0xF7};
    unit.fromHost(type1);
    EXPECT_EQ(unit.sliderType(), 1);
    // Anything else changes nothing.
    unit.fromHost({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x02, 0xF7});
    // The same header with no slider type behind it is the ready message, counted separately.
    unit.fromHost({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7});
    EXPECT_EQ(unit.sliderType(), 1);
    EXPECT_EQ(unit.readyMessages(), 1);
    unit.silent = true;
    unit.fromHost({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x00, 0xF7});
    // Setting silent does not keep the unit from taking a new type.
    EXPECT_EQ(unit.sliderType(), 0);
    EXPECT_EQ(unit.sysExReceived().size(), 3u); // the ready message aside
}

TEST(ChannelUnit, FaderPanRingAndLeds)
{
    SimHost host;
    ChannelUnit unit(host);
    // Until a first message arrives, these values read -1.
    EXPECT_EQ(unit.faderPosition(), -1);
    EXPECT_EQ(unit.panRing(), -1);
    unit.fromHost({0xE0, 0x00, 0x64});
    unit.fromHost({0xB0, 0x30, 0x16});
    unit.fromHost({0x90, 76, 127});
    // Pitch bend carries the low seven bits first, so 0x00, 0x64 gives 100 * 128 = 12800.
    EXPECT_EQ(unit.faderPosition(), 0x64 << 7);
    EXPECT_EQ(unit.panRing(), 0x16);
    EXPECT_EQ(unit.led(ChannelUnit::kFreeze), 127);
    EXPECT_EQ(unit.led(ChannelUnit::kMute), -1);
}
