// The transport remote against the simulated host and transport unit.
#include "core/detect.h"
#include "remotes/transport_hwremote.h"

#include "remotefixture.h"
#include "sim/host/simhost.h"
#include "sim/hostunits/transportunit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::Parameter;
using sim::host::Ref;
using sim::host::SimHost;
using sim::host::TimeParameter;
using sim::hostunits::TransportUnit;
using Key = TransportUnit::Key;
// LED bar messages in the order received, as pairs of mode and LED. LEDs count from 1 to 13 and 0
// is dark: {{0, 0}, {3, 7}} clears mode 0, then lights LED 7 in mode 3.
typedef std::vector<std::pair<int, int>> Leds;

namespace {

// A fader value inside each function's range.
const int kFunctionValue[6] = {0, 3000, 6000, 9000, 12000, 16000};

// Fixture for the transport remote with a project 240 seconds long. host.pump(0) delivers waiting
// messages without idle calls, while pump(n) also runs n idle calls of 20 ms, which drive
// blinking, key repeat and the fling. Tests choose a fader function, touch the fader, move it at
// set times and let go.
class Transport : public RemoteFixture<KX_TRANSPORT_HWRemote> {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        // The LED positions expected below follow from this length: 60 s is a quarter of it and
        // shows as LED 4.
        host.project()->length = 240.0;
    }
    KX_TRANSPORT_HWRemote* create() { return createRemote("Corvale VRX-TP", unit.input(1), unit.output(1)); }
    void start()
    {
        ASSERT_NE(create(), nullptr);
        // restoreState() has to succeed before the project is activated; it is what takes hold of
        // the host's metronome and transport.
        ASSERT_EQ(remote->restoreState(), 1);
        host.activateProject();
        host.pump();
    }
    void send(Key key, bool down)
    {
        down ? unit.press(key) : unit.release(key);
        // Delivers the key without letting time pass, so a key press alone never moves a repeat or
        // blink forward.
        host.pump(0);
    }
    // A fader message at host time ms.
    void fader(int value, uint32_t ms)
    {
        // Set before the message is handled, because the remote works out speed from it: 8000 at
        // 1000 and 9000 at 1010 is 1000 steps in 10 ms.
        host.clock().fixed = ms;
        unit.fader(value);
        host.pump(0);
    }
    void selectFunction(int f)
    {
        // The fader chooses a function only while this key is held, so the order is press, move,
        // release.
        send(Key::kFaderFunction, true);
        unit.fader(kFunctionValue[f]);
        host.pump(0);
        send(Key::kFaderFunction, false);
        ASSERT_EQ(remote->faderFunction(), f);
    }
    // What the bar shows when the function key is let go.
    Leds shown()
    {
        send(Key::kFaderFunction, true);
        // Cleared between press and release, so the result holds just what the release draws:
        // first the function's own LED going dark in mode 0, then the display of the function's
        // value.
        unit.clearReceived();
        send(Key::kFaderFunction, false);
        return unit.ledBar();
    }
    // The control values handed on to the host since the last clearCalls(), as control index and
    // value.
    std::vector<std::pair<int, int>> passed() const
    {
        std::vector<std::pair<int, int>> r;
        for (const auto& c : device->calls("onControlValue"))
            r.emplace_back(int(c.args[0]), int(c.args[1]));
        return r;
    }
    Parameter* jog() { return host.transport().parameter("jog"); }
    Parameter* shuttle() { return host.transport().parameter("shuttleSpeed"); }
    TimeParameter* left() { return host.project()->view().left(); }
    TimeParameter* right() { return host.project()->view().right(); }

    // Starts at 10000 ms, given in nanoseconds. Tap tempo is timed by this clock and fader moves
    // by host.clock(), so a test moves the two separately.
    plat::ScopedManualClock clock{int64_t(10000) * 1000000};
    TransportUnit unit{host};
};

} // namespace

TEST_F(Transport, AttachDeclaresTheControlsMappingWheelAndUserFunctions)
{
    ASSERT_NE(create(), nullptr);
    const auto controls = device->controls();
    ASSERT_EQ(controls.size(), 21u);
    EXPECT_EQ(controls[12].name, "Fader");
    EXPECT_EQ(controls[12].channel, 9);
    EXPECT_EQ(controls[12].maximum, 16383);
    EXPECT_EQ(controls[20].name, "Zoom");
    // Control 20 is the one that zoom steps are sent on; the tests below find it by this index in
    // passed().
    EXPECT_EQ(controls[20].channel, 0xCC);
    const auto options = device->calls("setOption");
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].args, (std::vector<int64_t>{fourCC("wrng"), 256}));
    EXPECT_EQ(options[1].args[0], fourCC("miex"));

    const auto params = device->calls("page.bindParameter");
    ASSERT_EQ(params.size(), 6u);
    EXPECT_EQ(params[0].text, "Default|Rewind|Transport|rewind");
    EXPECT_EQ(params[0].args, (std::vector<int64_t>{-1, 512}));
    EXPECT_EQ(params[4].text, "Default|Play|Transport|start");
    EXPECT_EQ(params[4].args, (std::vector<int64_t>{-1, 513}));
    const auto commands = device->calls("page.bindCommand");
    ASSERT_EQ(commands.size(), 2u + 8u + 9u);
    EXPECT_EQ(commands[2].text, "Default|InsertMarker|Transport|Insert Marker");
    EXPECT_EQ(commands[2].args[0], 1);
    // Searched for by its text, since the test does not fix where among the commands the nudge
    // stands.
    bool nudge = false;
    for (const auto& c : commands)
        nudge |= c.text == "Shift|Rewind|Transport|Nudge -1 Frame";
    EXPECT_TRUE(nudge);
    const auto wheel = device->calls("group.bindControl");
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(wheel[1].text, "Wheel|Shift|Zoom|wheel");
    EXPECT_EQ(device->calls("group.invoke").at(0).text, "Wheel|Default:hZoomMode");
    const auto functions = device->calls("group.bindFunction");
    ASSERT_EQ(functions.size(), 4u);
    EXPECT_EQ(functions[3].text, "User Function|Shift|LocatersToSelection|F4");
}

TEST_F(Transport, StartsOnlyWithTheMetronomeAndTheTransport)
{
    ASSERT_NE(create(), nullptr);
    host.withhold(IRemoteDeviceManager::iid);
    EXPECT_EQ(remote->restoreState(), 0);
    host.offer(IRemoteDeviceManager::iid);
    host.withhold(ITransportControl::iid);
    EXPECT_EQ(remote->restoreState(), 0);
    // A start that fails half way must leave nothing running.
    EXPECT_FALSE(remote->isThreadHeld());
    host.offer(ITransportControl::iid);
    EXPECT_EQ(remote->restoreState(), 1);
    EXPECT_TRUE(remote->isThreadHeld());
    EXPECT_EQ(host.dependencies().count(host.clickVolume()->unknown()), 1);
    EXPECT_EQ(host.dependencies().count(jog()->unknown()), 1);
    EXPECT_EQ(host.dependencies().count(shuttle()->unknown()), 1);
    // With the click volume, jog and shuttle above, these are the holdings that last as long as
    // the remote, whatever the project does.
    EXPECT_EQ(host.transport().displays.size(), 1u);

    EXPECT_EQ(remote->saveState(), 1);
    EXPECT_EQ(host.dependencies().total(), 0);
    EXPECT_TRUE(host.transport().displays.empty());
    // Down to the host's own reference: the remote has given back the one it took.
    EXPECT_EQ(host.clickVolume()->refCount(), 1u);
}

TEST_F(Transport, OnlyUsableStoredSettingsAreTaken)
{
    struct Case {
        int32 function;
        double volume;
        int32 expectedFunction;
        bool volumeTaken;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Functions 0 to 5 and volumes from 0.0 to 1.0 are accepted, ends included. NaN is in the list
    // because it fails every comparison, so a check for "too small or too large" alone would let
    // it through.
    const Case cases[] = {{3, 0.25, 3, true}, {5, 1.0, 5, true},   {6, 1.5, 0, false},
                          {-1, -0.1, 0, false}, {100, nan, 0, false}, {0, inf, 0, false}};
    for (const auto& c : cases) {
        host.settings().ints[{"Corvale VRX-TP", "Last Fader Function"}] = c.function;
        host.settings().doubles[{"Corvale VRX-TP", "Last Click Volume"}] = c.volume;
        // Cleared each round, so a write found below was made by this start.
        host.clickVolume()->writes.clear();
        if (device)
            device->dropRemote();
        ASSERT_NE(create(), nullptr);
        ASSERT_EQ(remote->restoreState(), 1);
        EXPECT_EQ(remote->faderFunction(), c.expectedFunction) << c.function;
        if (c.volumeTaken) {
            ASSERT_EQ(host.clickVolume()->writes.size(), 1u);
            EXPECT_EQ(host.clickVolume()->writes[0], std::make_pair(c.volume, 1));
        } else {
            EXPECT_TRUE(host.clickVolume()->writes.empty()) << c.volume;
        }
        remote->saveState();
        // An unusable stored number is replaced when the remote stops: 6 is read as 0 and saved as
        // 0.
        EXPECT_EQ((host.settings().ints[{"Corvale VRX-TP", "Last Fader Function"}]), c.expectedFunction);
    }
}

TEST_F(Transport, TheFunctionKeyChoosesTheFaderFunctionByFaderPosition)
{
    start();
    struct Case {
        int value, function, led;
    };
    // 2729 and 2730 lie on either side of the first boundary. The bands are not equally wide:
    // 15017 still selects function 4. The six functions spread over the 13 LEDs as 1 + 12 * f / 5,
    // rounded, so function 2 lights LED 6.
    const Case cases[] = {{0, 0, 1},       {2729, 0, 1},     {2730, 1, 3},     {5460, 2, 6},
                          {8191, 3, 8},    {11195, 4, 11},   {15017, 4, 11},   {16383, 5, 13}};
    send(Key::kFaderFunction, true);
    for (const auto& c : cases) {
        unit.clearReceived();
        unit.fader(c.value);
        host.pump(0);
        EXPECT_EQ(remote->faderFunction(), c.function) << c.value;
        EXPECT_EQ(unit.ledBar(), (Leds{{0, c.led}})) << c.value;
    }
    // Held, the function's LED blinks: dark at 500 ms, lit again at 1000.
    unit.clearReceived();
    // 50 idle calls are 1000 ms, which takes in both halves of one blink.
    host.pump(50);
    EXPECT_EQ(unit.ledBar(), (Leds{{0, 0}, {0, 13}}));
}

TEST_F(Transport, TheLedBarShowsTheFunctionsValueForEachProject)
{
    struct Case {
        int function;
        double length, left, right, position;
        Leds expected; // after the function key's release
    };
    // A time lights LED 1 + int(12 * time / length): 120 of 240 gives 7, and 230 gives 12.
    // Function 3 shows the right edge in mode 3 and the left in mode 5, function 4 the visible
    // share in mode 1, capped at 13, and function 5 a fixed LED 7. A position beyond the end, a
    // reversed range or a length of zero or less shows nothing.
    const Case cases[] = {
        {2, 240, 0, 60, 0, {{0, 0}, {3, 1}}},
        {2, 240, 0, 60, 120, {{0, 0}, {3, 7}}},
        {2, 240, 0, 60, 240, {{0, 0}, {3, 13}}},
        {2, 240, 0, 60, 300, {{0, 0}, {3, 0}}},
        {2, 0, 0, 60, 0, {{0, 0}, {3, 0}}},
        {2, -5, 0, 60, 0, {{0, 0}, {3, 0}}},
        {3, 240, 0, 60, 0, {{0, 0}, {3, 4}, {5, 0}}},
        {3, 240, 120, 180, 0, {{0, 0}, {5, 7}, {3, 10}, {5, 0}}},
        {3, 240, 230, 240, 0, {{0, 0}, {5, 12}, {3, 13}, {5, 0}}},
        {3, 240, 200, 100, 0, {{0, 0}, {3, 0}, {5, 0}}},
        {3, 0, 0, 60, 0, {{0, 0}, {3, 0}, {5, 0}}},
        {4, 240, 0, 60, 0, {{0, 0}, {1, 4}}},
        {4, 240, 0, 300, 0, {{0, 0}, {1, 13}}},
        {4, 0, 0, 60, 0, {{0, 0}, {1, 0}}},
        {4, -5, 0, 60, 0, {{0, 0}, {1, 0}}},
        {5, 240, 0, 60, 0, {{0, 0}, {4, 7}}},
    };
    start();
    for (const auto& c : cases) {
        selectFunction(c.function);
        host.project()->length = c.length;
        host.project()->view().setRange(c.left, c.right);
        host.position().seconds = c.position;
        host.pump(0);
        const Leds leds = shown();
        EXPECT_EQ(leds, c.expected) << c.function << " " << c.length << " " << c.left << " " << c.right << " "
                                    << c.position;
        // A MIDI data byte has seven bits, so a larger number would be read as a status byte and
        // break the message.
        for (const auto& [mode, led] : leds)
            EXPECT_LT(led, 0x80);
    }
}

TEST_F(Transport, JogShuttleAndClickVolumeShowTheirValues)
{
    start();
    struct Case {
        int function;
        bool shift;
        double value;
        Leds expected;
    };
    // Jog uses mode 0, the same as the function LED, so its first pair is the clearing and its
    // second the value. With Shift, function 5 shows the click volume in mode 3 instead of its
    // fixed LED.
    const Case cases[] = {
        {0, false, 0.0, {{0, 0}, {0, 1}}},   {0, false, 0.5, {{0, 0}, {0, 7}}},
        {0, false, 1.0, {{0, 0}, {0, 13}}},  {1, false, 0.5, {{0, 0}, {2, 7}}},
        {1, false, 1.0, {{0, 0}, {2, 13}}},  {5, true, 0.25, {{0, 0}, {3, 4}}},
    };
    for (const auto& c : cases) {
        selectFunction(c.function);
        (c.function == 0 ? jog() : c.function == 1 ? shuttle() : host.clickVolume())->set(c.value);
        if (c.shift)
            send(Key::kShift, true);
        host.pump(0);
        EXPECT_EQ(shown(), c.expected) << c.function << " " << c.value;
        // Let go before the next round, whose selectFunction() expects to start without Shift.
        if (c.shift)
            send(Key::kShift, false);
    }
    // A change of the shown parameter is shown at once.
    selectFunction(1);
    unit.clearReceived();
    shuttle()->set(0.0);
    host.pump(0);
    // No function key is involved here, so the bar gets the new value alone, without a clearing
    // message first.
    EXPECT_EQ(unit.ledBar(), (Leds{{2, 1}}));
}

TEST_F(Transport, TheSongPositionIsShownInThePositionFunction)
{
    start();
    selectFunction(2);
    unit.clearReceived();
    host.transport().display(60.0);
    EXPECT_EQ(unit.ledBar(), (Leds{{3, 4}}));
    // In tap mode the host gets the musical time, the unit nothing.
    selectFunction(5);
    unit.clearReceived();
    host.project()->tempo().bpm = 120.0;
    host.transport().display(3.0);
    EXPECT_TRUE(unit.ledBar().empty());
    ASSERT_EQ(host.project()->timeFormat().requests.size(), 1u);
    // 3 seconds at 120 BPM are 6 quarters.
    EXPECT_EQ(host.project()->timeFormat().requests[0], std::make_pair(6.0, true));
}

TEST_F(Transport, ASecondProjectActivationLeavesExactlyTwoDependentsOnTheVisibleRange)
{
    start();
    EXPECT_EQ(host.dependencies().count(left()->unknown()), 1);
    EXPECT_EQ(host.dependencies().count(right()->unknown()), 1);
    EXPECT_EQ(left()->refCount(), 2u); // the view's and the remote's
    host.activateProject();
    host.pump();
    host.activateProject();
    host.pump();
    // Each activation has to give up the old range before taking the new one. Otherwise the counts
    // would grow with every activation, and the range would notify the remote several times for
    // one change.
    EXPECT_EQ(host.dependencies().count(left()->unknown()) + host.dependencies().count(right()->unknown()), 2);
    // Click volume, jog and shuttle make three, the two ends of the visible range make five.
    EXPECT_EQ(host.dependencies().total(), 5);
    EXPECT_EQ(left()->refCount(), 2u);
    EXPECT_EQ(right()->refCount(), 2u);

    host.deactivateProject();
    EXPECT_EQ(host.dependencies().total(), 3);
    EXPECT_EQ(left()->refCount(), 1u);
    // The pointer is cleared together with the reference, so nothing can use the old project's
    // range afterwards.
    EXPECT_EQ(remote->leftTime(), nullptr);
    // The project comes back through a resync.
    host.projects().project = host.project()->asObject();
    remote->requestResync();
    host.pump(2);
    EXPECT_EQ(host.dependencies().total(), 5);
    host.closeProject();
    EXPECT_EQ(host.dependencies().total(), 3);
}

TEST_F(Transport, LeavingAProjectDarkensThePositionFunctions)
{
    start();
    for (int f : {1, 2, 3, 4}) {
        selectFunction(f);
        // The previous round left the project, so it is activated again before leaving it can be
        // tested.
        host.activateProject();
        host.pump();
        unit.clearReceived();
        host.deactivateProject();
        // The shuttle, function 1, belongs to the transport and not to the project, so its display
        // is left as it is.
        EXPECT_EQ(unit.ledBar(), f == 1 ? Leds{} : (Leds{{0, 0}})) << f;
    }
}

TEST_F(Transport, AFastJogWrapsIntoOneTurnEitherWay)
{
    start();
    struct Case {
        double from;
        int a, b;
        double expected;
    };
    // 16383 steps in 1 ms: 1000 turns a second, 13.25 turns of the jog.
    const Case cases[] = {{0.1, 16383, 0, 0.85}, {0.9, 0, 16383, 0.15}, {0.5, 8000, 8001, 0.5 + 0.01325 / 16.383}};
    for (const auto& c : cases) {
        jog()->set(c.from);
        host.pump(0);
        send(Key::kTouch, true);
        // The first value after the touch only sets the starting point; the second one moves the
        // jog.
        fader(c.a, 1000);
        fader(c.b, 1001);
        send(Key::kTouch, false);
        const double j = jog()->getNormalized();
        EXPECT_GE(j, 0.0);
        // 1.0 is excluded because it is the same angle as 0.0.
        EXPECT_LT(j, 1.0);
        EXPECT_NEAR(j, c.expected, 1e-9) << c.from;
    }
}

TEST_F(Transport, AReversedFaderRestartsTheGestureWithoutMovingAnything)
{
    start();
    selectFunction(1);
    send(Key::kTouch, true);
    fader(8000, 1000);
    fader(9000, 1010);
    const size_t writes = shuttle()->writes.size();
    EXPECT_EQ(writes, 1u);
    fader(8500, 1020); // back down: a new gesture starts here
    EXPECT_EQ(shuttle()->writes.size(), writes);
    fader(8000, 1030);
    EXPECT_EQ(shuttle()->writes.size(), writes + 1);
    fader(8000, 1040); // same value: ignored
    EXPECT_EQ(shuttle()->writes.size(), writes + 1);
    // Letting go stops the shuttle.
    send(Key::kTouch, false);
    // 0.5 is the shuttle standing still; the lower half of its range runs backwards.
    EXPECT_EQ(shuttle()->getNormalized(), 0.5);
}

TEST_F(Transport, ScrollAndZoomFollowTheFader)
{
    start();
    selectFunction(3);
    host.project()->view().setRange(60, 120);
    send(Key::kTouch, true);
    fader(8000, 1000);
    fader(9000, 1010);
    const double delta = 1000 / 16383.0;
    // The range is 60 s wide and delta is about 0.061, so both ends move by the same 3.88 s
    // towards the start, to 56.12 and 116.12, and the width is kept.
    EXPECT_NEAR(left()->getTime(), 60 - 60 * delta * 1.06, 1e-9);
    EXPECT_NEAR(right()->getTime(), 120 - 60 * delta * 1.06, 1e-9);
    EXPECT_EQ(left()->writes.back().second, 1);
    send(Key::kTouch, false);
    host.project()->view().setRange(0, 60);
    send(Key::kTouch, true);
    fader(8000, 2000);
    fader(9000, 2010);
    EXPECT_EQ(left()->getTime(), 0.0); // kept inside the project
    send(Key::kTouch, false);
    host.pump(100);

    selectFunction(4);
    device->clearCalls();
    send(Key::kTouch, true);
    fader(8000, 3000);
    fader(9000, 3010);
    // Zoom passes whole steps of 0.01 of the fader's travel: 0.061 / 0.01 is cut to 6.
    EXPECT_EQ(passed(), (std::vector<std::pair<int, int>>{{20, int(delta / 0.01)}}));
}

TEST_F(Transport, AFastReleaseInThePositionFunctionFlingsOnUntilItSlows)
{
    start();
    selectFunction(2);
    host.position().seconds = 100.0;
    send(Key::kTouch, true);
    fader(8000, 1000);
    fader(9000, 1010);
    send(Key::kTouch, false);
    EXPECT_TRUE(remote->positionFling());
    // Removes what the drag itself wrote, so that w[0] is the fling's first step.
    host.position().writes.clear();
    host.pump(100);
    EXPECT_FALSE(remote->positionFling());
    const auto& w = host.position().writes;
    ASSERT_GT(w.size(), 10u);
    // The drag moved the position by 60 * 0.061 * 0.32 = 1.17 s. Taking that off as well leaves
    // the fling's first step, which is already reduced by 0.97 to 1.14 s.
    double step = w[0] - 100.0 - 60 * 1000 / 16383.0 * 0.32;
    EXPECT_NEAR(step, 60 * 1000 / 16383.0 * 0.97 * 0.32, 1e-9);
    for (size_t i = 1; i < w.size(); ++i) {
        const double next = w[i] - w[i - 1];
        EXPECT_NEAR(next, step * 0.97, 1e-9);
        step = next;
    }
    // It stops once a step is below 1 % of the visible range.
    EXPECT_GE(step / 60.0, 0.01);
    EXPECT_LT(step * 0.97 / 60.0, 0.01);

    // It never passes the project's end.
    host.project()->length = 104.0;
    host.position().seconds = 100.0;
    send(Key::kTouch, true);
    fader(8000, 2000);
    fader(9000, 2010);
    send(Key::kTouch, false);
    host.pump(100);
    EXPECT_FALSE(remote->positionFling());
    // Without the limit the drag and the fling together would carry the position from 100 to about
    // 119 s.
    EXPECT_LT(host.position().seconds, 104.0);

    // An empty visible range stops it at once.
    host.project()->view().setRange(50, 50);
    host.pump(0);
    send(Key::kTouch, true);
    fader(8000, 3000);
    fader(9000, 3010);
    send(Key::kTouch, false);
    host.position().writes.clear();
    host.pump(1);
    EXPECT_FALSE(remote->positionFling());
    EXPECT_TRUE(host.position().writes.empty());
}

TEST_F(Transport, HeldLocateKeysRepeatEvery100MsAfter500Ms)
{
    start();
    device->clearCalls();
    send(Key::kNextMajor, true);
    // 560 ms: so far only the press itself has been passed on. The next idle call brings the first
    // repeat, and five more, 100 ms, bring the second.
    host.pump(28);
    EXPECT_EQ(passed(), (std::vector<std::pair<int, int>>{{2, 127}}));
    host.pump(1);
    // A repeat adds two values, so the count goes from 1 to 3 and then to 5.
    EXPECT_EQ(passed().size(), 3u);
    host.pump(5);
    EXPECT_EQ(passed().size(), 5u);
    EXPECT_TRUE(remote->repeating());
    send(Key::kStop, true); // any control stops it
    EXPECT_FALSE(remote->repeating());
    device->clearCalls();
    host.pump(50);
    EXPECT_TRUE(passed().empty());

    // Rewind repeats only with Shift (as its nudge command).
    send(Key::kRewind, true);
    host.pump(50);
    EXPECT_FALSE(remote->repeating());
    send(Key::kShift, true);
    // Pressed again with Shift already down, because whether the key repeats is decided at the
    // press.
    send(Key::kRewind, true);
    host.pump(50);
    EXPECT_TRUE(remote->repeating());
}

TEST_F(Transport, TapTempoSetsTheProjectTempoAndKeepsTheMusicalPosition)
{
    start();
    selectFunction(5);
    host.project()->tempo().bpm = 100.0;
    host.position().seconds = 6.0; // 10 quarters at 100 BPM
    for (int i = 0; i < 3; ++i) {
        // The first tap has nothing to wait for; the next two follow at 500 ms each.
        if (i)
            clock->advanceMs(500);
        unit.clearReceived();
        send(Key::kTouch, true);
        send(Key::kTouch, false);
        EXPECT_EQ(unit.ledBar(), (Leds{{4, 7}}));
    }
    auto& tempo = host.project()->tempo();
    ASSERT_EQ(tempo.tempoWrites.size(), 1u);
    // The average includes one interval at the old tempo: (600 + 500 + 500 + 500) / 4 = 525 ms,
    // which is 114.2857 BPM. The comparison is loose because the tempo is written as a float.
    EXPECT_NEAR(tempo.tempoWrites[0], 114.2857f, 1e-3);
    EXPECT_EQ(tempo.modeWrites, (std::vector<int32>{IProjectTempo::kFixedTempo}));
    // The position has to move with the tempo. Left at 6 s it would lie at 11.4 quarters, so it
    // goes to 5.25 s, where the tenth quarter now falls.
    EXPECT_NEAR(host.position().seconds, 10 * 60.0 / tempo.tempoWrites[0], 1e-6);

    // With Shift the fader sets the click volume instead.
    send(Key::kShift, true);
    clock->advanceMs(500);
    send(Key::kTouch, true);
    fader(8000, 1000);
    fader(12000, 1010);
    // This touch comes 500 ms after the last tap and would have been a fourth one; with Shift held
    // it leaves the tempo alone.
    EXPECT_EQ(tempo.tempoWrites.size(), 1u);
    // The volume is the fader's own position, not the distance moved since the touch.
    EXPECT_NEAR(host.clickVolume()->getNormalized(), 12000 / 16383.0, 1e-9);
}

TEST_F(Transport, AProjectWithoutATempoIsNeverTapped)
{
    start();
    selectFunction(5);
    host.project()->tempo().bpm = 0.0;
    for (int i = 0; i < 5; ++i) {
        clock->advanceMs(400);
        send(Key::kTouch, true);
        send(Key::kTouch, false);
    }
    EXPECT_TRUE(host.project()->tempo().tempoWrites.empty());
    // The position is checked too, because converting it to quarters would also need a usable
    // tempo.
    EXPECT_TRUE(host.position().writes.empty());
}

TEST_F(Transport, PinchZoomsInStepsOfTwoOrOneWithShift)
{
    start();
    device->clearCalls();
    unit.pinch(5000);
    unit.pinch(6000);
    unit.pinch(5000);
    unit.pinch(0); // ignored
    host.pump(0);
    send(Key::kShift, true);
    // Cleared after Shift is pressed, so that only the pinch that follows is counted.
    device->clearCalls();
    unit.pinch(6000);
    host.pump(0);
    EXPECT_EQ(passed(), (std::vector<std::pair<int, int>>{{20, 1}}));
    send(Key::kShift, false);
    selectFunction(5);
    device->clearCalls();
    // In the tap function a pinch does not zoom, and neither does it below in the jog function
    // once the project is gone.
    unit.pinch(7000);
    host.pump(0);
    EXPECT_TRUE(passed().empty());
    host.deactivateProject();
    selectFunction(0);
    device->clearCalls();
    unit.pinch(8000);
    host.pump(0);
    EXPECT_TRUE(passed().empty());
}

TEST_F(Transport, PinchDirectionsReachTheZoomControl)
{
    start();
    device->clearCalls();
    unit.pinch(5000);
    unit.pinch(6000);
    unit.pinch(5000);
    unit.pinch(5000);
    host.pump(0);
    // Four pinches give three steps: the first only sets the reference, and the repeated 5000
    // counts as another step down.
    EXPECT_EQ(passed(), (std::vector<std::pair<int, int>>{{20, 2}, {20, -2}, {20, -2}}));
}

TEST_F(Transport, NewTrackDuplicatesTracksOnlyWhenThereAreSome)
{
    start();
    send(Key::kNewTrack, true);
    host.addChannel("Synth");
    send(Key::kNewTrack, true);
    send(Key::kNewTrack, false);
    // With no track yet the key adds a mono audio track; once there is one it duplicates. The
    // release adds no command of its own.
    EXPECT_EQ(host.commands().commands, (std::vector<std::string>{"AddTrack/Audio Mono", "Project/Duplicate Tracks"}));
    // The remote handles this key itself, so its control, 11, must not reach the host as well, or
    // the press would be acted on twice.
    for (const auto& c : passed())
        EXPECT_NE(c.first, 11);
}
