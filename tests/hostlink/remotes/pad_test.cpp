// The pad remote against the simulated host and pad unit.
#include "core/detect.h"
#include "remotes/pad_hwremote.h"

#include "remotefixture.h"
#include "sim/host/simhost.h"
#include "sim/hostunits/padunit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::PadUnit;

namespace {

// What the remote sends to ask for the unit's state. It shares the model byte 0x06 and the type
// byte 0x02 with the state report, but its third byte is 0x30 where the unit's own messages have
// 0x10.
const Bytes kStateRequest = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7};

// Joins the host and device of the base fixture to a simulated pad unit, so that a test can act on
// the unit and check what the remote did on the host side, or the reverse.
class Pad : public RemoteFixture<KX_PAD_HWRemote> {
protected:
    void SetUp() override
    {
        // The base comes first. The recorded key strokes live outside the fixture, so strokes left
        // from an earlier test would otherwise be counted in this one.
        RemoteFixture::SetUp();
        plat::win32::clearKeyStrokes();
    }
    // The remote gets port 2 in both directions; port 3 belongs to the editor and has to stay
    // unused by the host.
    KX_PAD_HWRemote* create() { return createRemote("Corvale VRX-PD", unit.input(2), unit.output(2)); }
    // Started, with the unit showing normal bank 16 (index 15).
    void start(bool reportState = true)
    {
        ASSERT_NE(create(), nullptr);
        ASSERT_EQ(remote->restoreState(), 1);
        PadUnit::State s;
        s.bank = 15;
        unit.setState(s);
        // Has to be set before the pumps, since the first idle already sends the request.
        unit.silent = !reportState;
        host.pump(); // asked
        host.pump(); // answered
    }
    // Changes both browser flags together, then runs one idle so that the remote notices and
    // updates the Browse LED.
    void openBrowser(bool open)
    {
        flag("?hpb", open);
        flag("?bwa", open);
        host.pump();
    }
    // The array reference takes exactly four characters and the terminator; a code of another
    // length does not compile.
    void flag(const char (&code)[5], bool on) { host.stateQuery().set(code, on); }
    std::vector<std::string> invoked() const
    {
        std::vector<std::string> r;
        for (const auto& c : device->calls("group.invoke"))
            r.push_back(c.text);
        return r;
    }
    // pump(0) delivers the key message without running an idle call. Simulated time stands still,
    // so a press and release in a row make a tap of 0 ms.
    void press(PadUnit::Key key)
    {
        unit.press(key);
        host.pump(0);
    }
    void release(PadUnit::Key key)
    {
        unit.release(key);
        host.pump(0);
    }

    // The host comes from the base class, so it is built before the unit that refers to it and
    // destroyed after it.
    PadUnit unit{host};
};

} // namespace

TEST_F(Pad, AttachDeclaresTheKeysAndTheSixteenUserFunctions)
{
    ASSERT_NE(create(), nullptr);
    const auto controls = device->controls();
    // Fatal on a wrong size, because the lines below index into the list.
    ASSERT_EQ(controls.size(), 5u);
    EXPECT_EQ(controls[0].name, "Shift");
    EXPECT_EQ(controls[2].name, "4Velo");
    EXPECT_EQ(controls[2].data1, 115);
    EXPECT_EQ(controls[4].status, 0xB0);
    EXPECT_EQ(controls[4].data1, 60);
    const auto commands = device->calls("setDefaultCommands");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].args[0], 16);
    const auto functions = device->calls("group.bindFunction");
    ASSERT_EQ(functions.size(), 16u);
    // Function index i is bound to F(i+1), the same step from zero-based to one-based as between a
    // pad index and its function.
    EXPECT_EQ(functions[0].text, "User Function|Default||F1");
    EXPECT_EQ(functions[15].text, "User Function|Default||F16");
}

TEST_F(Pad, StateRequestsGoOutUntilAReportThenAPadHitRunsItsUserFunction)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_EQ(remote->restoreState(), 1);
    // A silent unit still counts the requests but does not answer, so four idle calls give four
    // requests.
    unit.silent = true;
    host.pump(4);
    EXPECT_EQ(unit.stateRequests(), 4);
    // The last message the idle calls sent (the worker's ready message may
    // come between them at any time).
    const auto sent = device->sysExSent();
    EXPECT_NE(std::find(sent.rbegin(), sent.rend(), kStateRequest), sent.rend());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kStateRequest), 4);

    // After the type byte 0x02 and 0x05 come mode 0, pad 3, normal bank 0x0F (15), 4-velocity bank
    // 2 and curve 7, all zero-based.
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x00, 0x03, 0x0F, 0x02, 0x07, 0xF7});
    host.pump(3);
    // Still 4 after three more idle calls: the report has to be taken in before the first of them
    // would ask again.
    EXPECT_EQ(unit.stateRequests(), 4);
    EXPECT_TRUE(remote->unitStateKnown());
    EXPECT_EQ(remote->normalBank(), 15);
    EXPECT_EQ(remote->pad(), 3);

    // A hit on pad index 4 with velocity 0x64 (100). Index 4 runs F5.
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0x04, 0x64, 0xF7});
    host.pump(0);
    EXPECT_EQ(invoked(), (std::vector<std::string>{"User Function|F5"}));
    // The unit's messages also reach the host.
    EXPECT_EQ(device->calls("onMidiMessage").back().bytes.size(), 11u);
}

TEST_F(Pad, APadHitRunsNothingOutsideTheLastNormalBankOrWithAKeyHeld)
{
    struct Case {
        const char* what;
        int mode, bank, velocity;
        PadUnit::Key held; // kBrowse: none
    };
    // Each case departs in one point from a hit that would run its function: mode 0, bank index
    // 15, a velocity above 0 and no key held.
    const Case cases[] = {
        {"velocity 0", 0, 15, 0, PadUnit::kBrowse},       {"bank 15", 0, 14, 100, PadUnit::kBrowse},
        {"4-velocity mode", 1, 15, 100, PadUnit::kBrowse}, {"Shift held", 0, 15, 100, PadUnit::kShift},
        {"CurveSetup held", 0, 15, 100, PadUnit::kCurveSetup}, {"4Velo held", 0, 15, 100, PadUnit::kFourVelo},
    };
    start();
    for (const auto& c : cases) {
        PadUnit::State s;
        s.mode = c.mode;
        s.bank = c.bank;
        unit.setState(s);
        // The remote stopped asking once it knew the state, so the unit has to report the new one
        // by itself, ahead of the key and the hit.
        unit.report();
        if (c.held != PadUnit::kBrowse)
            unit.press(c.held);
        unit.hit(0, c.velocity);
        host.pump(0);
        EXPECT_TRUE(invoked().empty()) << c.what;
        // A key left held would block the later cases and the final hit for the wrong reason.
        if (c.held != PadUnit::kBrowse)
            unit.release(c.held);
        host.pump(0);
    }
    // Released again, the same hit runs the function.
    unit.hit(15, 1);
    host.pump(0);
    EXPECT_EQ(invoked(), (std::vector<std::string>{"User Function|F16"}));
}

TEST_F(Pad, MalformedUnitMessagesAreDroppedWithoutReadingPastTheirEnd)
{
    start();
    ASSERT_TRUE(remote->unitStateKnown());
    // Each is exactly as long as it is; the host hands over no more bytes.
    const Bytes cases[] = {
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0x04, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0x10, 0x64, 0xF7},       // pad 17
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, 0x04, 0x64, 0x00, 0xF7}, // too long
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x00, 0x03, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x02, 0x03, 0x0F, 0x02, 0x07, 0xF7}, // mode 2
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x00, 0x03, 0x0E, 0x08, 0x07, 0xF7}, // 4-velocity bank 9
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x00, 0x03, 0x0E, 0x02, 0x10, 0xF7}, // curve 17
    };
    // Messages from start() reached the host too and would spoil the count at the end.
    device->clearCalls();
    for (const Bytes& b : cases)
        unit.send(b);
    host.pump(0);
    EXPECT_TRUE(invoked().empty());
    // The messages with a bad 4-velocity bank or curve carry normal bank 0x0E, so taking over even
    // part of one would show here as 14.
    EXPECT_EQ(remote->normalBank(), 15);
    EXPECT_FALSE(remote->editorConnected());
    // All had the pad prefix: the host got them all.
    EXPECT_EQ(device->calls("onMidiMessage").size(), std::size(cases));
}

TEST_F(Pad, OnlyThePadModelsMessagesReachTheHost)
{
    start();
    device->clearCalls();
    // Model byte 0x07 instead of 0x06, so it is held back, as is the next one, which ends before
    // the model byte. An unknown type, 0x09, under the pad prefix and a message that is no SysEx
    // both pass.
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x07, 0x02, 0x01, 0xF7});
    unit.send({0xF0, 0x43, 0x10, 0xF7});
    unit.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x09, 0x01, 0xF7});
    unit.send({0xC0, 0x05});
    host.pump(0);
    const auto passed = device->calls("onMidiMessage");
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].bytes[6], 0x09);
    EXPECT_EQ(passed[1].bytes[0], 0xC0);
}

TEST_F(Pad, AShiftTapDismissesTheBrowserWithOneEscapeKeyStroke)
{
    start();
    openBrowser(true);
    EXPECT_TRUE(remote->browserOpen());
    EXPECT_EQ(unit.browseLed(), 127);
    press(PadUnit::kShift);
    host.pump(10); // 200 ms
    release(PadUnit::kShift);
    const auto strokes = plat::win32::keyStrokes();
    // One stroke is two events, key down with flags 0 and then key up.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].virtualKey, VK_ESCAPE);
    EXPECT_EQ(strokes[0].scanCode, 0x01);
    EXPECT_EQ(strokes[0].flags, 0u);
    EXPECT_EQ(strokes[1].virtualKey, VK_ESCAPE);
    EXPECT_EQ(strokes[1].flags, DWORD(KEYEVENTF_KEYUP));
    // The tap must not also run the host's own escape command, or the browser would be dismissed
    // twice.
    EXPECT_TRUE(host.commands().commands.empty());

    // Held for 1000 ms: the host's own command, no key stroke.
    plat::win32::clearKeyStrokes();
    press(PadUnit::kShift);
    // 50 idle calls of 20 ms each. The test fixes only that 200 ms is a tap and 1000 ms is not.
    host.pump(50);
    release(PadUnit::kShift);
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
    EXPECT_EQ(host.commands().commands, (std::vector<std::string>{"Focus/Escape"}));

    // Not in the foreground, or the browser closed: nothing.
    host.appState().foreground = 0;
    press(PadUnit::kShift);
    release(PadUnit::kShift);
    host.appState().foreground = 1;
    openBrowser(false);
    EXPECT_EQ(unit.browseLed(), 0);
    press(PadUnit::kShift);
    release(PadUnit::kShift);
    EXPECT_TRUE(plat::win32::keyStrokes().empty());
}

TEST_F(Pad, KeysAndEncoderNavigateAnOpenBrowser)
{
    start();
    press(PadUnit::kBrowse); // closed, and the host has no presets to show
    release(PadUnit::kBrowse);
    // Now there are presets to show, but a modal state blocks the key.
    host.appState().modal = 1;
    flag("?hpb", true);
    press(PadUnit::kBrowse);
    release(PadUnit::kBrowse);
    host.appState().modal = 0;
    EXPECT_TRUE(host.commands().commands.empty());

    // The press opens the browser; its release does not bring it forward.
    press(PadUnit::kBrowse);
    openBrowser(true);
    release(PadUnit::kBrowse);
    EXPECT_EQ(host.commands().commands, (std::vector<std::string>{"Preset/Open Browser"}));

    host.commands().commands.clear();
    press(PadUnit::kBrowse);
    release(PadUnit::kBrowse);
    press(PadUnit::kCurveSetup);
    release(PadUnit::kCurveSetup);
    press(PadUnit::kFourVelo);
    release(PadUnit::kFourVelo);
    unit.turnEncoder(1);
    unit.turnEncoder(-1);
    host.pump(0);
    // A full press and release of Browse gives two commands, Focus/Hit and Focus/Fore. The other
    // two keys give one each, and the encoder goes Fore for 1 and Back for -1.
    EXPECT_EQ(host.commands().commands, (std::vector<std::string>{"Focus/Hit", "Focus/Fore", "Navigate/Left",
                                                                  "Navigate/Right", "Navigate/Fore",
                                                                  "Navigate/Back"}));
    // Not in the foreground: the keys do nothing.
    host.commands().commands.clear();
    host.appState().foreground = 0;
    press(PadUnit::kBrowse);
    press(PadUnit::kCurveSetup);
    EXPECT_TRUE(host.commands().commands.empty());
}

TEST_F(Pad, AnEditorConnectionHoldsTheRemoteBackFor3000Ms)
{
    start();
    openBrowser(true);
    host.commands().commands.clear();
    unit.editorMessage(1);
    host.pump(0);
    EXPECT_TRUE(remote->editorConnected());
    EXPECT_EQ(unit.browseLed(), 0);
    unit.turnEncoder(1);
    press(PadUnit::kBrowse);
    press(PadUnit::kCurveSetup);
    EXPECT_TRUE(host.commands().commands.empty());
    // 149 idle calls of 20 ms make 2980 ms, still connected; the next one reaches 3000 ms and ends
    // the hold. The pump(0) calls before add no time.
    host.pump(149);
    EXPECT_TRUE(remote->editorConnected());
    host.pump(1);
    EXPECT_FALSE(remote->editorConnected());

    // The closing message: the unit is asked for its state again.
    unit.editorMessage(0);
    host.pump(0);
    const int asked = unit.stateRequests();
    // Without an answer the state stays unknown, so each of the three idle calls asks once more.
    // An answering unit would end the requests early.
    unit.silent = true;
    unit.editorMessage(2);
    host.pump(3);
    EXPECT_FALSE(remote->editorConnected());
    EXPECT_FALSE(remote->unitStateKnown());
    // The browser stayed open throughout, so its LED comes back once the editor is gone.
    EXPECT_EQ(unit.browseLed(), 127);
    EXPECT_EQ(unit.stateRequests(), asked + 3);
}

TEST_F(Pad, WithoutTheHostStateQueryTheRemoteDoesNotStart)
{
    // Withheld before the remote exists, so that it cannot get hold of the service at any point.
    host.withhold(IHostStateQuery::iid);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(remote->restoreState(), 0);
    EXPECT_FALSE(remote->isThreadHeld());
    // A remote that gives up leaves no trace: no worker thread, and no restoreState call on the
    // device.
    EXPECT_TRUE(device->calls("restoreState").empty());
}

TEST_F(Pad, TheEditorPortsAreLeftToTheEditorAndTheWorkerRunsUntilSaveState)
{
    start();
    EXPECT_EQ(unit.input(3)->getHostUse(), 0);
    EXPECT_EQ(unit.output(3)->getHostUse(), 0);
    EXPECT_TRUE(remote->isThreadHeld());
    EXPECT_EQ(remote->saveState(), 1);
    EXPECT_FALSE(remote->isThreadHeld());
    // A resync shows the default sub-page again.
    remote->requestResync();
    host.pump();
    EXPECT_EQ(device->activeSubPage(), "Default");
}
