// The HV remote's rules against the simulated host and unit.
#include "core/detect.h"
#include "remotes/hv_hwremote.h"

#include "remotefixture.h"
#include "sim/host/simhost.h"
#include "sim/hostunits/hvunit.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::HVUnit;
using Key = HVUnit::Key;
using HV = KX_HV_HWRemote;

namespace {

// Puts the HV remote on the simulated unit. The base supplies the host, the device and the remote.
// The helpers here play the unit's messages, and the tests then look at its LEDs, at the commands
// and at what passed() lists as gone to the host.
class HVRemote : public RemoteFixture<HV> {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        // The recorded key strokes are not part of the fixture, so strokes from an earlier test
        // would still be there and spoil the counts.
        plat::win32::clearKeyStrokes();
    }
    HV* create() { return createRemote("Corvale VRX-HV", unit.input(1), unit.output(1)); }
    // Brings the remote up by hand: marks the device started, restores the state and pumps after
    // asking for a resync. A test that wants a stored mode must put it into the settings before
    // this, because restoreState reads it here. A failed ASSERT leaves just this helper, not the
    // test that called it.
    void start()
    {
        ASSERT_NE(create(), nullptr);
        device->started = true;
        ASSERT_EQ(remote->restoreState(), 1);
        remote->requestResync();
        host.pump();
    }
    // Delivered without an idle call.
    void send(const Bytes& bytes)
    {
        unit.send(bytes);
        host.pump(0);
    }
    void key(int note, int value) { send({0x90, uint8_t(note), uint8_t(value)}); }
    void tapKey(int note)
    {
        key(note, 127);
        key(note, 0);
    }
    // The value carries direction and size: 1 to 63 are steps forward, 65 to 127 are 1 to 63 steps
    // back. The clock then moves on by 1000 ms, so the next turn does not count as quick.
    void knob(int value)
    {
        send({0xB0, 60, uint8_t(value)});
        *host.clock().fixed += 1000; // slow turns
    }
    void browser(bool open)
    {
        host.stateQuery().flags[fourCC("?bwa")] = open ? 1 : 0;
        host.pump();
    }
    std::vector<std::string>& commands() { return host.commands().commands; }

    HVUnit unit{host};
};

using Passed = std::vector<std::pair<int64_t, int64_t>>;

} // namespace

TEST_F(HVRemote, AttachDeclaresControlsSubPagesModeSwitchingAndGroups)
{
    ASSERT_NE(create(), nullptr);
    const auto controls = device->controls();
    ASSERT_EQ(controls.size(), 12u);
    // The place in this list is the control number that passed() reports in the later tests: 3 is
    // F4, 9 is Jog and 10 is the knob.
    EXPECT_EQ(controls[3].name, "F4");
    EXPECT_EQ(controls[3].data1, 57);
    EXPECT_EQ(controls[10].name, "HVKnob");
    EXPECT_EQ(controls[10].status, 0xB0);
    EXPECT_EQ(controls[10].flags, 0x05u);
    EXPECT_EQ(controls[9].name, "Jog");
    EXPECT_EQ(controls[9].data1, 118);
    EXPECT_EQ(device->page()->subPages, (std::vector<std::string>{"HVKnob", "Volume", "Jog"}));
    std::vector<std::string> switching;
    for (const auto& c : device->calls("page.bindCommand")) {
        EXPECT_EQ(c.args[0], 1);
        switching.push_back(c.text);
    }
    // Three sub-pages with a way to each of the other two make six bindings. The first field is
    // the sub-page being left, the last one the sub-page to go to. The HV key leads to the one
    // called HVKnob.
    EXPECT_EQ(switching, (std::vector<std::string>{
                             "HVKnob|Volume|Remote|Volume", "HVKnob|Jog|Remote|Jog", "Jog|Volume|Remote|Volume",
                             "Jog|HV|Remote|HVKnob", "Volume|HV|Remote|HVKnob", "Volume|Jog|Remote|Jog"}));
    std::vector<std::string> controlsBound;
    for (const auto& c : device->calls("group.bindControl"))
        controlsBound.push_back(c.text);
    EXPECT_EQ(controlsBound, (std::vector<std::string>{"Encoder|HVKnob|HVKnob|1:dial", "Encoder|HVKnob|Lock|1:switch",
                                                       "Master Fader|Volume|HVKnob|1:fader"}));
    EXPECT_EQ(device->calls("group.invoke").at(0).text, "Encoder|Default:Assignable");
    const auto groups = device->calls("page.createBindingGroup");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].args, (std::vector<int64_t>{1, -1, 1})); // with the master as target
    const auto functions = device->calls("group.bindFunction");
    ASSERT_EQ(functions.size(), 4u);
    EXPECT_EQ(functions[2].text, "User Function|HVKnob|F3|F3");
    EXPECT_EQ(device->calls("setDefaultCommands").at(0).text,
              "F1|File|Save;F2|Edit|Undo;F3|Devices|Mixer;F4|Edit|Redo");
}

TEST_F(HVRemote, TheModeIsKeptAndAStoredModeOutsideTheThreeIsIgnored)
{
    host.settings().ints[{"Corvale VRX-HV", "Last Mode"}] = 2;
    start();
    EXPECT_EQ(remote->mode(), HV::kModeJog);
    EXPECT_EQ(device->activeSubPage(), "Jog");
    EXPECT_EQ(unit.led(Key::kJog), 127);
    EXPECT_EQ(unit.led(Key::kHV), 0);
    tapKey(Key::kVolume);
    EXPECT_EQ(remote->mode(), HV::kModeVolume);
    for (int32 stored : {-1, 3, 77}) {
        host.settings().ints[{"Corvale VRX-HV", "Last Mode"}] = stored;
        remote->restoreState();
        EXPECT_EQ(remote->mode(), HV::kModeVolume) << stored;
    }
    // The setting still holds 77 from the loop, so the 1 read below shows that saveState wrote the
    // mode in use.
    remote->saveState();
    device->started = false;
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-HV", "Last Mode"}]), 1);
}

TEST_F(HVRemote, WithoutTheHostStateQueryTheRemoteDoesNotStart)
{
    // Withheld before the remote is made. Attaching still works and it is restoreState that
    // refuses with 0, so start(), which asserts 1, cannot be used here.
    host.withhold(IHostStateQuery::iid);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(remote->restoreState(), 0);
    EXPECT_FALSE(remote->isThreadHeld());
}

TEST_F(HVRemote, ModeKeysLightTheirLedAndGoToTheHost)
{
    start();
    device->clearCalls();
    tapKey(Key::kVolume);
    EXPECT_EQ(unit.led(Key::kVolume), 127);
    EXPECT_EQ(unit.led(Key::kHV), 0);
    EXPECT_EQ(unit.led(Key::kJog), 0);
    EXPECT_EQ(unit.led(Key::kLock), 0);
    tapKey(Key::kJog);
    EXPECT_EQ(remote->mode(), HV::kModeJog);
    EXPECT_EQ(unit.led(Key::kJog), 127);
    EXPECT_EQ(unit.led(Key::kVolume), 0);
    tapKey(Key::kHV);
    EXPECT_EQ(remote->mode(), HV::kModeHV);
    EXPECT_EQ(passed(), (Passed{{7, 127}, {7, 0}, {9, 127}, {9, 0}, {4, 127}, {4, 0}}));
}

TEST_F(HVRemote, VolumeModeWithLockStepsUnaccelerated)
{
    start();
    tapKey(Key::kVolume);
    device->clearCalls();
    key(Key::kLock, 127);
    host.clock().fixed = 5000;
    // A step back goes to the host as 128 minus its size: 65 is one back and becomes 127, 127 is
    // 63 back and becomes 65. Forward steps keep their value.
    for (int v : {65, 1, 65, 1, 127, 10})
        send({0xB0, 60, uint8_t(v)}); // quick turns: no acceleration with Lock
    EXPECT_EQ(passed(), (Passed{{10, 127}, {10, 1}, {10, 127}, {10, 1}, {10, 65}, {10, 10}}));
    key(Key::kLock, 0);
    device->clearCalls();
    // The clock still stands at 5000 when the first turn comes, and that turn gives a plain 1: the
    // quick turns made with Lock held leave no acceleration behind. The next two follow 10 ms
    // apart and grow to 4 and 8.
    for (int v : {1, 1, 1}) {
        send({0xB0, 60, uint8_t(v)});
        *host.clock().fixed += 10;
    }
    EXPECT_EQ(passed(), (Passed{{10, 1}, {10, 4}, {10, 8}})); // accelerated
}

TEST_F(HVRemote, NoMovementValuesMoveNothing)
{
    start();
    device->clearCalls();
    knob(0);
    knob(64);
    tapKey(Key::kVolume);
    device->clearCalls();
    // 64 is the backward direction with no steps. Sent on as 128 minus its size it would be 128,
    // which does not fit a 7-bit value, so it has to be dropped like 0.
    knob(0);
    knob(64);
    EXPECT_TRUE(passed().empty());
    browser(true);
    knob(64);
    EXPECT_TRUE(commands().empty());
}

TEST_F(HVRemote, HVModeTurnsOnlyWithTheKnobSwitchOrTheHostInFront)
{
    start();
    // With the host in the background and the switch off, the turn is dropped. Either one is
    // enough to let it through: the switch does so in the background, the host in front does so
    // with the switch off.
    host.appState().foreground = 0;
    device->clearCalls();
    knob(3);
    EXPECT_TRUE(passed().empty());
    remote->writeControlValue(&HV::kControls[HV::kLock], HV::kLock, 127); // the host's switch
    EXPECT_TRUE(remote->knobSwitchOn());
    EXPECT_EQ(unit.led(Key::kLock), 127);
    knob(3);
    EXPECT_EQ(passed(), (Passed{{10, 3}}));
    remote->writeControlValue(&HV::kControls[HV::kLock], HV::kLock, 0);
    EXPECT_FALSE(remote->knobSwitchOn());
    host.appState().foreground = 1;
    knob(66);
    EXPECT_EQ(passed().back(), std::make_pair(int64_t(10), int64_t(126)));
}

TEST_F(HVRemote, ALockTapReachesTheHostAsOnePressAtRelease)
{
    start();
    device->clearCalls();
    // Nothing goes out at the press, since it may still become a hold. The release decides: after
    // 10 idle calls, 200 ms, it is a tap and sends one press with no release entry to follow.
    key(Key::kLock, 127);
    EXPECT_TRUE(passed().empty());
    host.pump(10);
    key(Key::kLock, 0);
    EXPECT_EQ(passed(), (Passed{{8, 127}}));
    // Held past the hold time it is no tap.
    key(Key::kLock, 127);
    host.pump(50);
    key(Key::kLock, 0);
    EXPECT_EQ(passed().size(), 1u);
    // Outside HV mode a tap is not passed either.
    tapKey(Key::kVolume);
    device->clearCalls();
    tapKey(Key::kLock);
    EXPECT_EQ(passed(), (Passed{}));
}

TEST_F(HVRemote, TheBrowserTakesTheKnobAndKeysAndBlinksTheModeLed)
{
    start();
    browser(true);
    EXPECT_TRUE(remote->browserOpen());
    EXPECT_EQ(unit.led(Key::kHV), 127);
    EXPECT_EQ(unit.led(Key::kLock), 0);
    host.pump(24);
    EXPECT_EQ(unit.led(Key::kHV), 0);
    host.pump(25);
    EXPECT_EQ(unit.led(Key::kHV), 127);
    device->clearCalls();
    knob(1);
    knob(65);
    tapKey(Key::kBrowseLeft);
    tapKey(Key::kBrowseRight);
    EXPECT_EQ(commands(), (std::vector<std::string>{"Navigate/Fore", "Navigate/Back", "Navigate/Left",
                                                    "Navigate/Right"}));
    EXPECT_TRUE(passed().empty());
    browser(false);
    EXPECT_FALSE(remote->browserOpen());
    EXPECT_EQ(unit.led(Key::kHV), 127);
    tapKey(Key::kBrowseLeft);
    EXPECT_EQ(commands().size(), 4u);
}

TEST_F(HVRemote, ALockHoldWithTheBrowserOpenEscapesWithoutAKeyStroke)
{
    start();
    browser(true);
    key(Key::kLock, 127);
    // 49 idle calls of 20 ms are 980 ms, just under the hold time, and the fiftieth sends the
    // command while the key is still down. The later release must then not count as a tap, which
    // would add an Escape key stroke.
    host.pump(49);
    EXPECT_TRUE(commands().empty());
    host.pump(1);
    EXPECT_EQ(commands(), (std::vector<std::string>{"Focus/Escape"}));
    key(Key::kLock, 0);
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
    EXPECT_TRUE(passed().empty());
}

TEST_F(HVRemote, ALockTapWithTheBrowserOpenPressesEscape)
{
    start();
    browser(true);
    // A key stroke goes to the window in front, so with the host in the background it would land
    // in another program.
    host.appState().foreground = 0;
    tapKey(Key::kLock);
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
    host.appState().foreground = 1;
    tapKey(Key::kLock);
    const auto strokes = plat::win32::keyStrokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].virtualKey, VK_ESCAPE);
    EXPECT_EQ(strokes[0].scanCode, 0x01);
    EXPECT_EQ(strokes[0].flags, 0u);
    EXPECT_EQ(strokes[1].flags, DWORD(KEYEVENTF_KEYUP));
}

TEST_F(HVRemote, TheKnobButtonWithoutAProjectMakesANewOne)
{
    start();
    tapKey(Key::kKnobButton);
    EXPECT_EQ(commands(), (std::vector<std::string>{"File/New"}));
    // The two conditions are tried one at a time: a modal dialog with the host in front, then the
    // host in the background without a dialog. The count stays at 1 through both.
    host.appState().modal = 1;
    tapKey(Key::kKnobButton);
    host.appState().modal = 0;
    host.appState().foreground = 0;
    tapKey(Key::kKnobButton);
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(HVRemote, TheKnobButtonInTheBrowserHitsAndReturnsTheFocus)
{
    start();
    key(Key::kKnobButton, 127);
    browser(true); // opened by the press: the release leaves the focus
    key(Key::kKnobButton, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"File/New"}));
    tapKey(Key::kKnobButton);
    EXPECT_EQ(commands(), (std::vector<std::string>{"File/New", "Focus/Hit", "Focus/Fore"}));
}

TEST_F(HVRemote, FunctionKeysGoToTheHost)
{
    start();
    device->clearCalls();
    tapKey(Key::kF1);
    EXPECT_EQ(passed(), (Passed{{0, 127}, {0, 0}}));
}

namespace {

// Jog mode with a project whose view shows 0..60 s.
class HVJog : public HVRemote {
protected:
    void SetUp() override
    {
        HVRemote::SetUp();
        host.settings().ints[{"Corvale VRX-HV", "Last Mode"}] = HV::kModeJog;
        start();
        host.activateProject();
        host.pump(); // binds the view
        host.position().seconds = 10.0;
    }
    sim::host::TimeParameter* left() { return host.project()->view().left(); }
    sim::host::TimeParameter* right() { return host.project()->view().right(); }
    // Holds what was written through the host's interface. A test that assigns seconds itself, to
    // play the host moving the position, adds nothing here.
    std::vector<double>& positions() { return host.position().writes; }
};

} // namespace

TEST_F(HVJog, OneSlowStepMovesByTheJogShareOfTheVisibleRange)
{
    ASSERT_EQ(remote->boundView(), &host.project()->view());
    knob(1);
    ASSERT_EQ(positions().size(), 1u);
    // One step is 0.0096 of the visible 60 s, which is 0.576 s and leads to 10.576.
    EXPECT_DOUBLE_EQ(positions()[0], 10.0 + 60.0 * 0.0096);
    EXPECT_FALSE(remote->jogFling());
    host.pump(10);
    knob(65);
    EXPECT_DOUBLE_EQ(positions().back(), 10.0);
    // Lock halves the step.
    key(Key::kLock, 127);
    host.pump(10);
    knob(1);
    EXPECT_DOUBLE_EQ(positions().back(), 10.0 + 60.0 * 0.0048);
    key(Key::kLock, 0);
    // 0 and 64 are no movement.
    const size_t writes = positions().size();
    knob(0);
    knob(64);
    EXPECT_EQ(positions().size(), writes);
}

TEST_F(HVJog, AQuickRunMovesSixtyThreeStepsAndFlings)
{
    for (int i = 0; i < 16; ++i) {
        send({0xB0, 60, 1});
        *host.clock().fixed += 2; // sixteen steps within the 60 ms window
    }
    ASSERT_EQ(positions().size(), 16u);
    // The first and the sixteenth step are 30 ms apart, and the last one counts for 63: 63 * 0.576
    // s = 36.288 s.
    const double last = positions()[15] - positions()[14];
    EXPECT_NEAR(last, 63 * 60.0 * 0.0096, 1e-9);
    EXPECT_TRUE(remote->jogFling());
    EXPECT_DOUBLE_EQ(remote->flingSpeed(), 63.0);
    const double before = host.position().seconds;
    host.pump(1);
    // The idle call lowers the speed before it moves: 63 * 0.97 = 61.11 steps, about 35.2 s.
    EXPECT_NEAR(host.position().seconds - before, 60.0 * 63 * 0.97 * 0.0096, 1e-9);
    // The fling stops at the project's end.
    host.pump(20);
    EXPECT_FALSE(remote->jogFling());
    EXPECT_LT(host.position().seconds, host.project()->length);
}

TEST_F(HVJog, TheFlingSlowsDownAndStopsOrStopsWhenLockIsHeld)
{
    for (int i = 0; i < 3; ++i) {
        send({0xB0, 60, 1});
        *host.clock().fixed += 2;
    }
    ASSERT_TRUE(remote->jogFling()); // the third quick step is 2 steps
    double before = host.position().seconds;
    host.pump(1);
    EXPECT_NEAR(host.position().seconds - before, 60.0 * 2 * 0.97 * 0.0096, 1e-9);
    // Below 1 % of the range per idle call (speed under 1.04) it stops.
    host.pump(20);
    EXPECT_TRUE(remote->jogFling());
    // The speed after n idle calls is 2 * 0.97^n. After 21 it is about 1.055, or 0.608 s a call,
    // still above the limit of 0.6 s. After 22 it is about 1.023, or 0.589 s, and the fling ends.
    host.pump(1);
    EXPECT_FALSE(remote->jogFling());
    before = host.position().seconds;
    host.pump(5);
    EXPECT_EQ(host.position().seconds, before);

    for (int i = 0; i < 8; ++i) {
        send({0xB0, 60, 1});
        *host.clock().fixed += 2;
    }
    ASSERT_TRUE(remote->jogFling());
    key(Key::kLock, 127);
    before = host.position().seconds;
    host.pump(1);
    EXPECT_FALSE(remote->jogFling());
    EXPECT_EQ(host.position().seconds, before);
}

TEST_F(HVJog, AStepAgainstAPositionTheHostMovedBackIsIgnoredUntilTheKnobRests)
{
    knob(1);
    const double set = positions().back();
    host.position().seconds = 5.0; // the host moved it back
    knob(1);
    EXPECT_EQ(positions().size(), 1u);
    EXPECT_DOUBLE_EQ(positions().back(), set);
    // knob() had already moved the clock on by a second and the step was still ignored, so it
    // takes idle calls to notice the rest. After them the step starts from the host's 5.0 and not
    // from the position set before.
    host.pump(5); // 100 ms without a step
    knob(1);
    EXPECT_EQ(positions().size(), 2u);
    EXPECT_DOUBLE_EQ(positions().back(), 5.0 + 60.0 * 0.0096);
}

TEST_F(HVJog, NoProjectNoJog)
{
    host.deactivateProject();
    EXPECT_EQ(remote->leftTime(), nullptr);
    knob(1);
    EXPECT_TRUE(positions().empty());
}

TEST_F(HVJog, AProjectActivatedAgainLetsGoOfTheRangeItHeld)
{
    // The count includes the remote's own reference and has to read the same after each
    // activation: one kept from the earlier binding would show as held + 1. The dependency goes at
    // once on activation and comes back with the next idle call.
    const uint32 held = left()->refCount();
    ASSERT_EQ(host.dependencies().count(left()->asParameter()), 1);
    host.activateProject();
    EXPECT_EQ(left()->refCount(), held);
    EXPECT_EQ(right()->refCount(), held);
    EXPECT_EQ(host.dependencies().count(left()->asParameter()), 0);
    EXPECT_EQ(remote->boundView(), nullptr);
    host.pump();
    EXPECT_EQ(host.dependencies().count(left()->asParameter()), 1);
    EXPECT_EQ(host.dependencies().count(right()->asParameter()), 1);
    EXPECT_EQ(left()->refCount(), held);
    remote->requestResync(); // activates the current project again
    host.pump(2);
    EXPECT_EQ(left()->refCount(), held);
    EXPECT_EQ(host.dependencies().count(left()->asParameter()), 1);

    host.closeProject();
    EXPECT_EQ(left()->refCount(), held - 1);
    EXPECT_EQ(host.dependencies().total(), 0);
    EXPECT_EQ(remote->leftTime(), nullptr);
}

TEST_F(HVJog, ARangeParameterTheHostDropsIsForgotten)
{
    remote->update(left()->asParameter(), IDependent::kDestroyed);
    EXPECT_EQ(remote->leftTime(), nullptr);
    EXPECT_NE(remote->rightTime(), nullptr);
    EXPECT_EQ(host.dependencies().count(left()->asParameter()), 0);
    // The right end is still held, but the visible range needs both ends, so the turn sets no
    // position.
    knob(1);
    EXPECT_TRUE(positions().empty());
}

TEST_F(HVJog, TheKnobButtonWithAProjectOpensTheBrowserOrAddsATrack)
{
    tapKey(Key::kKnobButton);
    EXPECT_EQ(commands(), (std::vector<std::string>{"AddTrack/From Track Presets"}));
    EXPECT_EQ(host.project()->view().activations, 1);
    host.stateQuery().set("?hpb", true);
    tapKey(Key::kKnobButton);
    EXPECT_EQ(commands().back(), "Preset/Open Browser");
    EXPECT_EQ(host.project()->view().activations, 1);
}
