/*
 * Tests the simulated quick control unit together with the host's mapping of its messages. A
 * remote that records its calls is set on a HostDevice bound to one of the unit's three port
 * pairs. What the unit sends waits until the host is pumped, then arrives as a control value if a
 * row matches, or else as a raw message. In the other direction, what the device writes shows on
 * the unit as LEDs and dial rings.
 */
#include "sim/hostunits/qcunit.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::QuickControlUnit;

TEST(QuickControlUnit, PortsAreNamedAsTheDriverNamesThem)
{
    // The first number is the unit's instance, and 1 adds no prefix; the second is the port.
    EXPECT_EQ(sim::hostunits::driverPortName("Corvale VRX-QC", 1, 2), u"Corvale VRX-QC-2");
    EXPECT_EQ(sim::hostunits::driverPortName("Corvale VRX-QC", 3, 1), u"3- Corvale VRX-QC-1");
    SimHost host;
    QuickControlUnit unit(host, 2);
    ASSERT_EQ(host.ports().countPorts(), 6);
    EXPECT_EQ(unit.input(3)->name8(), "2- Corvale VRX-QC-3");
    EXPECT_EQ(unit.input(3)->getDirection(), IMidiPort::kInput);
    EXPECT_EQ(unit.output(1)->getDirection(), IMidiPort::kOutput);
}

namespace {

// A remote that records what the host hands it.
class RecordingRemote final : public sim::host::HostObject<IHWRemote> {
public:
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    TBool attach(IHostDevice* d) override
    {
        // Kept as a plain pointer. The remote needs it to read messages, so attach must come
        // before the first one.
        device = d;
        return 1;
    }
    TBool isAvailable() override { return 1; }
    TBool restoreState() override { return 1; }
    TBool saveState() override { return 1; }
    tresult requestResync() override { return kResultOk; }
    tresult onControlValue(int32 index, int32 value) override
    {
        values.emplace_back(index, value);
        return kResultOk;
    }
    tresult onMidiMessage(MidiMessage* message) override
    {
        uint8 status = 0, d1 = 0, d2 = 0;
        // The status starts at 0 and stays 0 if the device cannot read the message, so the
        // recorded value shows whether it came through whole.
        device->getMessageStatus(message, &status, &d1, &d2);
        statuses.push_back(status);
        return kResultOk;
    }
    tresult writeControlValue(const ControlRecord*, int32, int32) override { return kResultOk; }
    tresult onDisplayEvent(int32, int32, int32) override { return kResultOk; }
    tresult onPageChanged(const char8*) override { return kResultOk; }
    tresult onSelectionChanged(FUnknown*) override { return kResultOk; }
    tresult onDeviceRemoved(FUnknown*) override { return kResultOk; }
    tresult onIdle() override
    {
        ++idles;
        return kResultOk;
    }

    IHostDevice* device = nullptr;
    std::vector<std::pair<int32, int32>> values;
    std::vector<uint8> statuses;
    int idles = 0;
};

// The order in which the rows are added gives the index the remote sees: 0 for the dial,
// controller 16, and 1 for the button, note 70.
const ControlRecord kRows[] = {
    {"Dial1", 0xB0, 0, 16, 127, 0, 0x27},
    {"Shift", 0x90, 0, 70, 127, 0, 0x23},
};

} // namespace

TEST(QuickControlUnit, TheHostMapsTheUnitsMessagesToControlsAndSendsLedsBack)
{
    SimHost host;
    QuickControlUnit unit(host);
    Ref<HostDevice> device(new HostDevice(host, "Corvale VRX-QC"));
    // The raw pointer is used until the end of the test, so the device lets go of the remote only
    // in the last line.
    auto* remote = new RecordingRemote;
    device->setRemote(Ref<IHWRemote>(remote));
    host.devices().devices.push_back(device);
    remote->attach(device.get());
    device->addControl(&kRows[0]);
    device->addControl(&kRows[1]);
    // Only the second port pair is bound, so messages on the other cables must not reach the
    // remote.
    device->attachPort(unit.input(2));
    device->attachPort(unit.output(2));

    unit.turn(1, 3);
    // A turn to the left is sent as 64 plus the number of steps, so -2 arrives as 66, while 3 to
    // the right arrives as plain 3.
    unit.turn(1, -2);
    unit.press(QuickControlUnit::kShift);
    unit.send({0x80, 70, 64}); // note off: value 0
    unit.editorMessage(0);
    host.fromUnit(unit.input(1), {0xB0, 16, 1}); // another cable: not bound
    EXPECT_TRUE(remote->values.empty()); // nothing before the host's loop runs
    host.pump(3);
    EXPECT_EQ(remote->values, (std::vector<std::pair<int32, int32>>{{0, 3}, {0, 66}, {1, 127}, {1, 0}}));
    // The editor message matches no row, so it goes to onMidiMessage and not to onControlValue.
    EXPECT_EQ(remote->statuses, (std::vector<uint8>{0xF0}));
    EXPECT_EQ(remote->idles, 3);

    // Writing to the second row sends to note 70, which lights the button that reports with the
    // same note.
    device->writeControlValue(&kRows[1], 1, 127);
    device->sendMidiMessage(0xB0, 0x30, 6);
    // The 0x55 lies behind the F7 and must not be sent. The call takes no length, so the F7 is
    // what ends the message.
    const uint8 ready[] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7, 0x55};
    device->sendSysEx(ready);
    EXPECT_EQ(unit.led(QuickControlUnit::kShift), 127);
    EXPECT_EQ(unit.ring(1), 6);
    EXPECT_EQ(unit.readyMessages(), 1);
    EXPECT_EQ(device->sysExSent()[0].size(), 8u); // up to the F7
    device->dropRemote();
}
