// A host with a VRX-PD and a VRX-TP loads the library: detection creates
// both remotes on their units' ports, and they drive the host through the
// unit's messages; time is the stepped clock, 20 ms per idle call.
#include "sim/host/simhost.h"
#include "sim/hostunits/padunit.h"
#include "sim/hostunits/transportunit.h"

#include "waitfor.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::SimHost;
using sim::hostunits::PadUnit;
using sim::hostunits::TransportUnit;
using Key = TransportUnit::Key;

namespace {

struct Session {
    explicit Session(plat::ManualClock& clock)
    {
        host = std::make_unique<SimHost>();
        host->settings().ints[{"Corvale VRX-TP", "Last Fader Function"}] = 5;
        EXPECT_TRUE(host->load(HOSTLINK_PATH));
        host->stepClockOnIdle(&clock);
        pad = std::make_unique<PadUnit>(*host);
        transport = std::make_unique<TransportUnit>(*host);
        PadUnit::State s;
        s.bank = 15;
        pad->setState(s);
        EXPECT_EQ(host->startService(), kResultOk);
        host->detect();
        padDevice = host->device("Corvale VRX-PD");
        transportDevice = host->device("Corvale VRX-TP");
        host->project()->tempo().bpm = 100.0;
        host->startDevices();
        host->activateProject();
        host->pump(); // asks the pad unit for its state
        host->pump(); // its answer
    }
    ~Session()
    {
        host->stopDevices();
        host.reset(); // unloads the library
        pad.reset();
        transport.reset();
    }

    std::unique_ptr<SimHost> host;
    std::unique_ptr<PadUnit> pad;
    std::unique_ptr<TransportUnit> transport;
    HostDevice* padDevice = nullptr;
    HostDevice* transportDevice = nullptr;
};

class PadTransportE2E : public ::testing::Test {
protected:
    void SetUp() override { plat::win32::clearKeyStrokes(); }
    plat::ScopedManualClock clk{0};
};

} // namespace

TEST_F(PadTransportE2E, DetectionBindsBothRemotesToTheirUnitsPorts)
{
    Session s(*clk);
    ASSERT_NE(s.padDevice, nullptr);
    ASSERT_NE(s.transportDevice, nullptr);
    EXPECT_EQ(s.padDevice->attachedPorts(),
              (std::vector<sim::host::MidiPort*>{s.pad->input(2), s.pad->output(2)}));
    EXPECT_EQ(s.transportDevice->attachedPorts(),
              (std::vector<sim::host::MidiPort*>{s.transport->input(1), s.transport->output(1)}));
    EXPECT_EQ(s.pad->stateRequests(), 1);
    // Both tell their unit every second that the host extension is there.
    ASSERT_TRUE(waitFor([&] { return s.pad->readyMessages() == 1 && s.transport->readyMessages() == 1; }));
}

TEST_F(PadTransportE2E, PadHitsRunUserFunctionsAndAShiftTapPressesEscape)
{
    Session s(*clk);
    s.pad->hit(4, 100);
    s.host->pump(0);
    ASSERT_EQ(s.padDevice->calls("group.invoke").size(), 1u);
    EXPECT_EQ(s.padDevice->calls("group.invoke")[0].text, "User Function|F5");

    s.host->stateQuery().set("?hpb", true);
    s.host->stateQuery().set("?bwa", true);
    s.host->pump();
    EXPECT_EQ(s.pad->browseLed(), 127);
    s.pad->press(PadUnit::kShift);
    s.host->pump(5);
    s.pad->release(PadUnit::kShift);
    s.host->pump(0);
    const auto strokes = plat::win32::keyStrokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].virtualKey, VK_ESCAPE);
    EXPECT_EQ(strokes[1].flags, DWORD(KEYEVENTF_KEYUP));
}

TEST_F(PadTransportE2E, TapsOnTheFaderSetTheProjectTempo)
{
    Session s(*clk);
    for (int tap = 0; tap < 3; ++tap) {
        if (tap)
            s.host->pump(25); // 500 ms
        s.transport->press(Key::kTouch);
        s.transport->release(Key::kTouch);
        s.host->pump(0);
    }
    const auto& tempo = s.host->project()->tempo();
    ASSERT_EQ(tempo.tempoWrites.size(), 1u);
    EXPECT_NEAR(tempo.tempoWrites[0], 114.2857f, 1e-3);
    EXPECT_EQ(s.transport->ledBar().back(), std::make_pair(4, 7));

    // The function and the click volume are kept for the next session.
    s.host->stopDevices();
    EXPECT_EQ((s.host->settings().ints[{"Corvale VRX-TP", "Last Fader Function"}]), 5);
    EXPECT_EQ((s.host->settings().doubles.count({"Corvale VRX-TP", "Last Click Volume"})), 1u);
}
