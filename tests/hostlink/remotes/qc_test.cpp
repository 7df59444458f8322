// The quick-control remote's rules, one at a time, against the simulated
// host and unit.
#include "core/detect.h"
#include "remotes/qc_hwremote.h"

#include "remotefixture.h"
#include "sim/host/simhost.h"
#include "sim/hostunits/qcunit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::Node;
using sim::host::Parameter;
using sim::host::QuickControlNode;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::QuickControlUnit;
using Key = QuickControlUnit::Key;

namespace {

// Fixture for one quick-control remote wired to a simulated unit and host. A test changes the host
// first if it needs to, then calls start(), moves the unit through turn() or its keys, and lets
// host.pump() carry the messages across before it looks at parameters, rings or LEDs. The
// inherited host, device and remote are shared by the helpers, so settings or withheld interfaces
// have to be in place before start().
class QuickControl : public RemoteFixture<KX_QC_HWRemote> {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the channel added after it becomes index 0 and is selected,
        // so start() finds a channel to bind.
        RemoteFixture::SetUp();
        channel = host.addChannel("AudioChannel");
        host.selectChannel(0);
    }
    KX_QC_HWRemote* create() { return createRemote("Corvale VRX-QC", unit.input(2), unit.output(2)); }
    void start()
    {
        // A failed ASSERT returns from start() alone, and it needs a function that returns void,
        // which is why create() stays separate and returns the pointer.
        ASSERT_NE(create(), nullptr);
        remote->restoreState();
        host.activateProject();
        host.pump();
    }
    void turn(int dial, int value)
    {
        // Dial 1 is controller 16 and dial 8 is controller 23. Values from 1 count upwards and
        // values from 65 count downwards: 65 is one step down, 74 is ten.
        unit.send({0xB0, uint8_t(15 + dial), uint8_t(value)});
        host.pump();
        // The clock moves on only after the pump, so the next turn comes a full second later and
        // is not accelerated. Tests of fast turns send their messages directly instead.
        host.clock().fixed = *host.clock().fixed + 1000; // slow turns
    }
    // Numbers start at 1 like the dials, while the slots of the quick-control set start at 0: dial
    // 6 is slot 5.
    Parameter* qc(int n) { return channel->parameter("QuickControl" + std::to_string(n)); }
    // The channel keeps its parameters; the lookup's reference goes back.
    Parameter* eq(int tag)
    {
        IHostParameter* found = findParameterByTag(channel, tag);
        if (found)
            found->release();
        return static_cast<Parameter*>(found);
    }

    QuickControlUnit unit{host};
    Node* channel = nullptr;
};

} // namespace

// Three refusals in order, each with its own cause. The tree is offered again before the last
// check, so that refusal can only come from the node that already carries the unit's name.
TEST_F(QuickControl, CreatedOnlyForAFoundUnitWithATreeAndNoneHeldYet)
{
    EXPECT_EQ(KX_QC_HWRemote::createInstance(nullptr), nullptr); // nothing scanned
    scanMidiPorts(&host.ports());
    host.withhold(IHostObjectTree::iid);
    EXPECT_EQ(KX_QC_HWRemote::createInstance(nullptr), nullptr);
    host.offer(IHostObjectTree::iid);
    host.tree().root()->addNode("Corvale VRX-QC");
    EXPECT_EQ(KX_QC_HWRemote::createInstance(nullptr), nullptr);
}

TEST_F(QuickControl, AttachDeclaresTheControlsCommandsAndBindings)
{
    ASSERT_NE(create(), nullptr);
    const auto controls = device->controls();
    ASSERT_EQ(controls.size(), 22u);
    EXPECT_EQ(controls[1].name, "Dial1");
    // 16 is the controller number that turn() computes for dial 1 (15 + 1), so declaration and
    // messages have to change together.
    EXPECT_EQ(controls[1].data1, 16);
    EXPECT_EQ(controls[1].flags, 0x27u);
    EXPECT_EQ(controls[12].name, "MIDI-MODE");
    EXPECT_EQ(controls[12].data1, 116);
    EXPECT_EQ(controls[21].name, "Write");
    const auto commands = device->calls("setDefaultCommands");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].args[0], 8);
    EXPECT_NE(commands[0].text.find("F8|Transport|Record"), std::string::npos);
    EXPECT_EQ(device->page()->subPages, (std::vector<std::string>{"Default", "Shift"}));
    const auto params = device->calls("page.bindParameter");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].text, "Default|SelectChannel|Mixer|selected");
    EXPECT_EQ(params[0].args, (std::vector<int64_t>{-2, 769}));
    const auto functions = device->calls("group.bindFunction");
    ASSERT_EQ(functions.size(), 8u);
    // Index 4 is a Shift binding: with Shift, F1 acts as F5, so the physical keys serve a second
    // set of user functions.
    EXPECT_EQ(functions[4].text, "User Function|Shift|F1|F5");
}

TEST_F(QuickControl, SettingsAreReadOnStartAndWrittenOnStop)
{
    host.settings().ints[{"Corvale VRX-QC", "Last Mode"}] = 2;
    // Any value but zero counts as true. The 5 stored here comes back as 1 when saveState() writes
    // the setting.
    host.settings().ints[{"Corvale VRX-QC", "Last EQ Operate Type"}] = 5;
    start();
    EXPECT_EQ(remote->mode(), 2);
    EXPECT_TRUE(remote->eqOperateType());
    EXPECT_EQ(host.projects().listeners.size(), 1u);
    EXPECT_TRUE(remote->isThreadHeld());
    // Changes the mode from 2 to 0 after the start, so the value checked below must have been
    // written by saveState() and cannot be the stored one left over.
    unit.tap(Key::kQCMode);
    host.pump();
    EXPECT_EQ(remote->saveState(), 1);
    EXPECT_FALSE(remote->isThreadHeld());
    EXPECT_TRUE(host.projects().listeners.empty());
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-QC", "Last Mode"}]), 0);
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-QC", "Last EQ Operate Type"}]), 1);
}

TEST_F(QuickControl, AStoredModeOutsideTheThreeIsIgnored)
{
    // The valid modes are 0 to 2; -1 and 3 are the nearest values outside on either side.
    for (int32 stored : {-1, 3, 1000}) {
        host.settings().ints[{"Corvale VRX-QC", "Last Mode"}] = stored;
        remote = nullptr;
        start();
        EXPECT_EQ(remote->mode(), 0) << stored;
        remote->saveState();
        // Each round takes remote and device apart completely, so that the next start() builds a
        // new remote that reads the next stored value.
        device->dropRemote();
        host.devices().devices.clear();
        device = Ref<HostDevice>();
    }
}

TEST_F(QuickControl, TheCentreHoldsOnceOnTheWayUpAndDown)
{
    start();
    qc(1)->set(0.45);
    turn(1, 10); // would pass 0.5
    EXPECT_EQ(qc(1)->getNormalized(), 0.5);
    turn(1, 1);
    EXPECT_NEAR(qc(1)->getNormalized(), 0.5 + 1.0 / 127, 1e-9);
    qc(2)->set(0.55);
    turn(2, 64 + 10);
    EXPECT_EQ(qc(2)->getNormalized(), 0.5);
    turn(2, 65);
    EXPECT_NEAR(qc(2)->getNormalized(), 0.5 - 1.0 / 127, 1e-9);
}

TEST_F(QuickControl, ValuesStayBetweenZeroAndOneAndNoMovementMovesNothing)
{
    start();
    qc(1)->set(0.98);
    turn(1, 10); // a big step: 63
    ASSERT_FALSE(qc(1)->writes.empty());
    EXPECT_EQ(qc(1)->writes.back().first, 1.0);
    qc(1)->set(0.02);
    turn(1, 74);
    EXPECT_EQ(qc(1)->writes.back().first, 0.0);

    qc(3)->set(0.3);
    const size_t writes = qc(3)->writes.size();
    // 64 is a downward turn of no steps and 0 an upward one. The number of writes is compared as
    // well as the value, because writing the old value again would still reach the host.
    turn(3, 64);
    turn(3, 0);
    EXPECT_EQ(qc(3)->writes.size(), writes);
    EXPECT_EQ(qc(3)->getNormalized(), 0.3);
}

TEST_F(QuickControl, SteppedParametersGoToTheirEnds)
{
    Node* stepped = host.mixer()->addNode("MidiChannel");
    // A parameter with a few whole steps: from 2, one dial step up goes straight to 1.0 and one
    // down to 0.0, without visiting the steps between.
    Parameter* program = stepped->addParameter("QuickControl1", 0, 4);
    host.selectChannel(1);
    start();
    program->setInteger(2);
    turn(1, 1);
    EXPECT_EQ(program->getNormalized(), 1.0);
    turn(1, 65);
    EXPECT_EQ(program->getNormalized(), 0.0);
}

TEST_F(QuickControl, ShiftTurnsByTheSmallestStepTheHostShows)
{
    start();
    // Shown as 0..100 with one decimal over 0..16383: 8192 shows "50.0",
    // +1, +2 and +4 still do, +8 shows "50.1".
    qc(1)->setInteger(8192);
    unit.press(Key::kShift);
    host.pump();
    // Taken after Shift has been handled, so that the entries from here on belong to the one turn
    // below.
    const size_t before = qc(1)->writes.size();
    turn(1, 1);
    const auto& w = qc(1)->writes;
    ASSERT_GT(w.size(), before);
    EXPECT_EQ(w.back().second, 1);
    // 8196 of 16383 is 50.03 % and still reads "50.0"; 8200 is 50.05 % and reads "50.1". The
    // search doubles its step until the shown text changes, so it ends at +8.
    EXPECT_NEAR(w.back().first * 16383, 8192 + 8, 1e-6);
    // The last entry is left out because it is the real change, marked 1; those before it only ask
    // how a value would be shown.
    for (size_t i = before; i + 1 < w.size(); ++i)
        EXPECT_EQ(w[i].second, 0); // trials
    unit.release(Key::kShift);
    host.pump();
}

TEST_F(QuickControl, RingsShowTheValueInElevenSteps)
{
    start();
    // The ring is 1 + int(10 * x) with two exceptions: ring 1 is kept for practically zero, so
    // 0.001 and 0.05 are raised to 2, and 11 is reached at 1.0 alone, so 0.999 stays at 10.
    const std::pair<double, int> cases[] = {{0.0, 1}, {0.0005, 1}, {0.001, 2}, {0.05, 2},  {0.1, 2},
                                            {0.15, 2}, {0.5, 6},  {0.95, 10}, {0.999, 10}, {1.0, 11}};
    for (const auto& [x, ring] : cases) {
        qc(4)->set(x);
        host.pump();
        EXPECT_EQ(unit.ring(4), ring) << x;
    }
    // A control value of 0 darkens the ring altogether, which differs from ring 1, the display of
    // a parameter at zero.
    remote->writeControlValue(nullptr, 4, 0);
    EXPECT_EQ(unit.ring(4), 0);
}

TEST_F(QuickControl, LearnNeedsTheHostInFrontAndSkipsTheSameParameter)
{
    Parameter* cutoff = channel->addParameter("Cutoff", 12, 0);
    host.focus().focused = cutoff;
    start();
    // The cast relies on the quick-control set being the channel's first child.
    auto* set = static_cast<QuickControlNode*>(channel->child(0));

    host.appState().foreground = 0;
    unit.tap(Key::kLearn);
    host.pump();
    // Learn stays switched on while the host is in the background; only the assignment is held
    // back.
    ASSERT_TRUE(remote->learnActive());
    turn(2, 1);
    EXPECT_EQ(set->assignCalls, 0);

    host.appState().foreground = 1;
    set->setSlot(1, cutoff); // already there: same owner and tag
    turn(2, 1);
    EXPECT_EQ(set->assignCalls, 0);
    turn(6, 1);
    EXPECT_EQ(set->assignCalls, 1);
    EXPECT_EQ(set->slot(5), cutoff);
    set->refuseAssign = true;
    turn(7, 1);
    // The refused attempt is counted too: the remote did ask, and the host said no.
    EXPECT_EQ(set->assignCalls, 2);

    // Learn rings show which dials have an assignment.
    remote->writeControlValue(nullptr, 8, 127);
    EXPECT_EQ(unit.ring(8), 11);

    // Leaving quick-control mode ends learn.
    unit.tap(Key::kEQMode);
    host.pump();
    EXPECT_FALSE(remote->learnActive());
}

TEST_F(QuickControl, EqModeEditsTheBandsAndShiftSwitchesThemOnAndOff)
{
    start();
    unit.tap(Key::kEQMode);
    host.pump();
    ASSERT_EQ(remote->mode(), 1);
    // Tags 4119 and 4120 switch bands 1 and 2. Dial 1 edits 4127 and dial 2 shows 4128, while dial
    // 5 edits 4131 or, after the learn key, 4135.
    eq(4119)->set(1.0); // band 1 on
    turn(1, 1);
    EXPECT_NEAR(eq(4127)->getNormalized(), 1.0 / 127, 1e-9);
    turn(5, 1);
    EXPECT_NEAR(eq(4131)->getNormalized(), 1.0 / 127, 1e-9);
    unit.tap(Key::kLearn); // in EQ mode: the other parameter set
    host.pump();
    EXPECT_TRUE(remote->eqOperateType());
    EXPECT_EQ(unit.led(Key::kLearn), 127);
    turn(5, 1);
    EXPECT_NEAR(eq(4135)->getNormalized(), 1.0 / 127, 1e-9);

    // Band 2 is off: its rings show nothing.
    eq(4128)->set(0.7);
    host.pump();
    EXPECT_EQ(unit.ring(2), 1);

    unit.press(Key::kShift);
    host.pump();
    unit.tap(Key::kLearn); // Shift + learn: band 2
    unit.tap(Key::kQCMode);  // Shift + QC-MODE: band 1
    host.pump();
    EXPECT_EQ(eq(4120)->getNormalized(), 1.0);
    EXPECT_EQ(eq(4119)->getNormalized(), 0.0);
    EXPECT_EQ(remote->mode(), 1); // Shift keeps the mode
    unit.release(Key::kShift);
    host.pump();
    // Band 2 is on now, so the 0.7 set earlier appears at last: 1 + 7 = ring 8.
    EXPECT_EQ(unit.ring(2), 1 + int(10 * 0.7));
}

TEST_F(QuickControl, MidiModeLeavesTheDialsAlone)
{
    start();
    unit.tap(Key::kMidiMode);
    host.pump();
    EXPECT_EQ(unit.led(Key::kMidiMode), 127);
    EXPECT_EQ(unit.led(Key::kQCMode), 0);
    // Drops the LED messages of the mode change, so that what is counted below came from the turn.
    unit.clearReceived();
    turn(1, 3);
    EXPECT_EQ(qc(1)->getNormalized(), 0.0);
    // Nothing but the worker's ready message, which may come at any time.
    EXPECT_EQ(unit.received().size(), size_t(unit.readyMessages()));
}

TEST_F(QuickControl, ReadAndWriteToggleTheModesParameters)
{
    start();
    unit.tap(Key::kRead);
    host.pump();
    EXPECT_EQ(channel->parameter("QCReadAll")->getNormalized(), 1.0);
    EXPECT_EQ(unit.led(Key::kRead), 127);
    unit.tap(Key::kEQMode);
    unit.tap(Key::kWrite);
    host.pump();
    EXPECT_EQ(channel->parameter("writeEnable")->getNormalized(), 1.0);
    EXPECT_EQ(unit.led(Key::kWrite), 127);
    // The Read LED follows the parameter of the current mode: QCReadAll is still on, but EQ mode
    // looks at readEnable.
    EXPECT_EQ(unit.led(Key::kRead), 0); // readEnable is off
}

TEST_F(QuickControl, OtherKeysAndMessagesGoToTheHost)
{
    start();
    unit.tap(Key::kF1);
    unit.press(Key::kShift);
    unit.send({0xC0, 5});
    host.pump();
    const auto values = device->calls("onControlValue");
    // Pressing and releasing F1 gives two values and pressing Shift the third.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].args, (std::vector<int64_t>{13, 127}));
    EXPECT_EQ(values[2].args, (std::vector<int64_t>{17, 127}));
    EXPECT_EQ(device->activeSubPage(), "Shift");
    const auto messages = device->calls("onMidiMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, (sim::host::Bytes{0xC0, 5}));
    // System Exclusive that is not the editor's is dropped.
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0xF7});
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0x00, 0xF7});
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0xF7});
    host.pump();
    EXPECT_EQ(device->calls("onMidiMessage").size(), 1u);
    EXPECT_FALSE(remote->editorConnected());
}

TEST_F(QuickControl, ARemovedChannelIsLetGoAndTheLedsRedrawLater)
{
    start();
    ASSERT_EQ(remote->boundChannel(), static_cast<IHostObject*>(channel));
    // The channel and its 28 parameters (the EQ's 16 by tag).
    EXPECT_EQ(host.dependencies().total(), 29);
    EXPECT_EQ(qc(1)->refCount(), 3u); // the channel's, the quick-control set's and the remote's
    turn(1, 1);
    EXPECT_TRUE(qc(1)->isTouched());

    Ref<Node> keep(channel);
    // Ref takes over a reference without adding one, so the test adds its own here; without it the
    // channel could be gone before the checks after its removal.
    channel->addRef();
    host.mixer()->removeChild(channel);
    host.pump();
    EXPECT_EQ(remote->boundChannel(), nullptr);
    EXPECT_EQ(host.dependencies().total(), 0);
    EXPECT_EQ(qc(1)->refCount(), 2u);
    // The turn had left the parameter touched. Letting the channel go has to end that touch as
    // well, or the host would go on treating the control as held.
    EXPECT_FALSE(qc(1)->isTouched());
    unit.clearReceived();
    host.pump(8);
    EXPECT_EQ(unit.ring(1), -1);
    host.pump(1); // 200 ms after the pump that told it
    // Ring 1 is the empty display. The parameter itself still stands at 1/127, which would show as
    // ring 2.
    EXPECT_EQ(unit.ring(1), 1);
}

TEST_F(QuickControl, TheEditorsMessagesHandTheUnitOverForThreeSeconds)
{
    start();
    unit.editorMessage(1);
    host.pump();
    EXPECT_TRUE(remote->editorConnected());
    EXPECT_EQ(remote->mode(), 2); // the connection pressed MIDI mode
    unit.editorMessage(2);
    host.pump();
    EXPECT_FALSE(remote->editorConnected());
    unit.tap(Key::kQCMode);
    host.pump();
    ASSERT_EQ(remote->mode(), 0);
    // With Shift held the connection's press of MIDI mode changes no mode,
    // so the mode after the time-out shows the time-out's own press.
    unit.press(Key::kShift);
    unit.editorMessage(1);
    host.pump();
    unit.release(Key::kShift);
    host.pump();
    EXPECT_TRUE(remote->editorConnected());
    EXPECT_EQ(remote->mode(), 0);
    // The two pumps above count too: 2 + 147 = 149 idle calls of 20 ms, one short of the time-out.
    host.pump(147); // 149 idle calls since the message
    EXPECT_TRUE(remote->editorConnected());
    EXPECT_EQ(remote->mode(), 0);
    host.pump(1); // 150: 3000 ms
    EXPECT_FALSE(remote->editorConnected());
    EXPECT_EQ(remote->mode(), 2);
    // Read and Write still work while an editor holds the unit.
    unit.editorMessage(0);
    unit.tap(Key::kRead);
    host.pump();
    EXPECT_EQ(channel->parameter("readEnable")->getNormalized(), 1.0);
}

TEST_F(QuickControl, AResyncRebindsAndStartsTurnsUnaccelerated)
{
    start();
    // Both messages arrive at the same clock time, so the second is accelerated: 1 + 4 = 5 steps.
    // After the resync the clock still has not moved, yet the turn counts one step, giving 6.
    unit.send({0xB0, 16, 1});
    unit.send({0xB0, 16, 1});
    host.pump();
    EXPECT_NEAR(qc(1)->getNormalized(), 5.0 / 127, 1e-9);
    remote->requestResync();
    EXPECT_EQ(device->calls("requestResync").size(), 1u);
    host.pump();
    EXPECT_EQ(device->activeSubPage(), "Default");
    unit.send({0xB0, 16, 1});
    host.pump();
    EXPECT_NEAR(qc(1)->getNormalized(), 6.0 / 127, 1e-9);
}

TEST_F(QuickControl, WithoutTheHostClockTurnsAreUnacceleratedInBothDirections)
{
    // Withheld before the start. With no time to measure, two messages in a row count one step
    // each, where the same pair with a clock would make five.
    host.withhold(IHostClock::iid);
    start();
    qc(1)->set(0.5);
    unit.send({0xB0, 16, 65}); // one step down
    unit.send({0xB0, 16, 65});
    host.pump();
    EXPECT_NEAR(qc(1)->getNormalized(), 0.5 - 2.0 / 127, 1e-9);
}

TEST_F(QuickControl, WithoutAnAttachedDeviceNothingReachesForOne)
{
    // Made by the class's create function and started, but never attached:
    // a project that comes up, the timers and the LED writes find no device.
    scanMidiPorts(&host.ports());
    FUnknown* obj = KX_QC_HWRemote::createInstance(nullptr);
    ASSERT_NE(obj, nullptr);
    auto* lone = static_cast<KX_QC_HWRemote*>(static_cast<IHWRemote*>(obj));
    lone->restoreState();
    host.activateProject();
    host.pump();
    // Twenty idle calls are 400 ms, enough to run past the 200 ms LED redraw.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lone->onIdle(), kResultOk);
    for (int32 index : {1, 8, 12})   // a ring, the last ring, MIDI mode
        for (int32 value : {127, 0})
            EXPECT_EQ(lone->writeControlValue(nullptr, index, value), kResultOk);
    EXPECT_EQ(lone->onControlValue(12, 127), kResultOk);
    lone->saveState();
    // createInstance() handed the test a reference, and no device took it over, so the test gives
    // it back after saveState().
    static_cast<IHWRemote*>(obj)->release();
}
