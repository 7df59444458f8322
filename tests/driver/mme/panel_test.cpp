// The control panel applet, run as the Control Panel runs it and driven
// through its dialog's controls.
#include "wiremm_fixture.h"

#include <cpl.h>

namespace {

using namespace wiremmtest;
using sim::wirekrn::Sent;

// Runs the applet on a second thread while the test works the controls from its own. A test stores
// the window from open() in dialog, and close() relies on that and on a running thread.
class Panel : public Driver {
protected:
    void SetUp() override
    {
        Driver::SetUp();
        plat::win32::dialogs::clearMessageBoxes();
    }
    void TearDown() override
    {
        // close() has usually joined already, and joining twice would throw. The thread must have
        // ended before the library is unloaded, because it runs the library's code.
        if (runner.joinable())
            runner.join();
        host.unload();
        Driver::TearDown();
    }
    // Opens the applet's dialog on a thread of its own, as the Control
    // Panel's thread runs it.
    HWND open()
    {
        EXPECT_TRUE(host.load(WIREMM_PATH));
        // The call returns only when the dialog ends, so on the test's own thread nobody could
        // press its buttons.
        runner = std::thread([this] { host.open(0); });
        HWND d = plat::win32::dialogs::waitForDialog();
        EXPECT_NE(d, nullptr);
        return d;
    }
    // Once the join returns the dialog has done its closing work, so callers may check the ini
    // file and the shared state without waiting.
    void close(int button = IDOK)
    {
        plat::win32::dialogs::click(dialog, button);
        runner.join();
    }
    plat::win32::ControlPanelHost host;
    std::thread runner;
    HWND dialog = nullptr;
};

TEST_F(Panel, InquiryAnswersTheAppletsNames)
{
    ASSERT_TRUE(host.load(WIREMM_PATH));
    EXPECT_EQ(host.count(), 1);
    CPLINFO info{};
    std::u16string name, description;
    ASSERT_TRUE(host.inquire(0, &info, &name, &description));
    EXPECT_EQ(info.idIcon, 102);
    EXPECT_EQ(name, u"Norvane USB-MIDI Driver");
    EXPECT_EQ(description, u"Configure Norvane USB-MIDI Driver");
}

TEST_F(Panel, WithoutADeviceOnlyAMessageBoxIsShown)
{
    ASSERT_TRUE(host.load(WIREMM_PATH));
    // Called on the test's own thread, since no dialog opens that would need someone to close it.
    EXPECT_EQ(host.open(0), 0);
    const auto boxes = plat::win32::dialogs::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Norvane USB-MIDI device is not connected.");
    EXPECT_EQ(boxes[0].caption, u"Norvane USB-MIDI Driver");
}

// Expects one message on each of the 16 channels of a cable of slot 0. The low half of the status
// is replaced by the channel: cable 1 with {0x90, 0x3E, 0} gives 90 3E 00 to 9F 3E 00, each with
// mask 2.
std::vector<Sent> allChannels(uint32_t cable, std::array<uint8_t, 3> t)
{
    std::vector<Sent> v;
    for (uint8_t ch = 0; ch < 16; ++ch)
        v.push_back(Sent{0, 1u << cable, false, 3, {uint8_t((t[0] & 0xF0) | ch), t[1], t[2]}});
    return v;
}

std::vector<Sent> concat(std::initializer_list<std::vector<Sent>> parts)
{
    std::vector<Sent> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(Panel, SendAllNoteOffSendsNinetySixMessagesForTwoCables)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"Norvane ABC", 2, 2});
    dialog = open();
    // The list shows the device name without its leading "Norvane ".
    EXPECT_EQ(plat::win32::dialogs::comboItems(dialog, 1001), (std::vector<std::u16string>{u"ABC"}));
    sim::wirekrn::clearSent();
    plat::win32::dialogs::click(dialog, 3);
    const auto sent = sim::wirekrn::sent();
    ASSERT_EQ(sent.size(), 96u);
    // Three messages times two cables times 16 channels make 96. The order is by message, then by
    // cable, then by channel.
    EXPECT_EQ(sent, concat({allChannels(0, {0x90, 0x3E, 0}), allChannels(1, {0x90, 0x3E, 0}),
                            allChannels(0, {0xB0, 0x40, 0}), allChannels(1, {0xB0, 0x40, 0}),
                            allChannels(0, {0xB0, 0x7B, 0}), allChannels(1, {0xB0, 0x7B, 0})}));
    sim::wirekrn::clearSent();
    plat::win32::dialogs::click(dialog, 4);
    // The program change goes out as kind 3 with a zero third byte, unlike a short message through
    // the driver, where it has kind 2. The total is 64.
    EXPECT_EQ(sim::wirekrn::sent(), concat({allChannels(0, {0xC0, 0, 0}), allChannels(1, {0xC0, 0, 0}),
                                            allChannels(0, {0x90, 0x3E, 0x7F}), allChannels(1, {0x90, 0x3E, 0x7F})}));
    close();
}

TEST_F(Panel, RoutingIsEditedLiveAndSavedUnderProductAndInstanceKeys)
{
    sim::wirekrn::plug(0, {0x00a1, 1, u"ABC", 2, 2});
    dialog = open();
    EXPECT_EQ(plat::win32::dialogs::comboItems(dialog, 1001), (std::vector<std::u16string>{u"2- ABC"}));
    // In the output table the last two digits of a control's id are port and cable, counted from
    // 1. 3111 is port 0 to cable 0, which is routed by default.
    EXPECT_TRUE(plat::win32::dialogs::checked(dialog, 3111));
    EXPECT_FALSE(plat::win32::dialogs::visible(dialog, 3113)); // two cables: two columns
    sim::wirekrn::clearSent();
    // Port 1 no longer reaches cable 2: its notes are silenced there.
    plat::win32::dialogs::click(dialog, 3122);
    EXPECT_EQ(shared().devices[0].OutDir[1], 0u);
    // Only the cable that was cut off is silenced, with 32 messages, and port 0's cable hears
    // nothing.
    EXPECT_EQ(sim::wirekrn::sent(), concat({allChannels(1, {0xB0, 0x40, 0}), allChannels(1, {0xB0, 0x7B, 0})}));
    EXPECT_EQ(plat::win32::dialogs::focus(dialog), IDOK);
    plat::win32::dialogs::click(dialog, 2112); // input port 0 also receives cable 1
    EXPECT_EQ(shared().devices[0].InDir[0], 3u);
    // Thru has to be on before its table can be used, so this switch comes before the click on
    // 4121.
    plat::win32::dialogs::click(dialog, 1174);
    EXPECT_TRUE(plat::win32::dialogs::enabled(dialog, 4111));
    plat::win32::dialogs::click(dialog, 4121); // input cable 0 back to output cable 1
    EXPECT_EQ(shared().devices[0].InThru[0], 2u);
    EXPECT_EQ(shared().devices[0].ThruEnb, 1u);
    close(IDOK);
    struct Key {
        const char* key;
        int value;
    };
    // The keys are made of the product 00a1, the instance 1, the field and the index. An emptied
    // route is written as 0, not left out, because an absent key would bring back the default.
    // InDir0001 was not touched and is saved with its default of 2.
    const Key keys[] = {
        {"Dev00a11OutDir0000", 1}, {"Dev00a11OutDir0001", 0}, {"Dev00a11InDir0000", 3}, {"Dev00a11InDir0001", 2},
        {"Dev00a11InThru0000", 2}, {"Dev00a11InThru0001", 0}, {"Dev00a11ThruEnb", 1},   {"CurrentDevCnt", 0},
        {"UseDeviceNameAsPortName", 1},
    };
    // The fallback of -99 tells a missing key from one that holds 0.
    for (const auto& k : keys)
        EXPECT_EQ(readIni(k.key, -99), k.value) << k.key;
    EXPECT_EQ(readIni("Dev00a11OutDir0002", -99), -99); // beyond the cables: not written
}

TEST_F(Panel, RoutingSavedWithOkReturnsWhenThePanelOpensNotWhenTheDeviceArrives)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 2, 2});
    dialog = open();
    plat::win32::dialogs::click(dialog, 3112); // port 0 also to cable 1
    close(IDOK);
    host.unload();
    // Bits 0 and 1 together, for the default cable and the one just added.
    EXPECT_EQ(readIni("Dev00a10OutDir0000", -99), 3);
    ASSERT_TRUE(plat::mme::unloadDrivers());

    // The device comes back: the slot-keyed routing (none) is what it gets.
    std::memset(&shared(), 0, sizeof(wiremm::SharedState));
    // Zero is a real setting of this key, so the cleared field gets -1 to stand apart from it.
    shared().useDeviceNameAsPortName = -1;
    load();
    EXPECT_EQ(shared().devices[0].OutDir[0], 1u);
    dialog = open();
    EXPECT_EQ(shared().devices[0].OutDir[0], 3u);
    EXPECT_TRUE(plat::win32::dialogs::checked(dialog, 3112));
    close(IDCANCEL);
}

// The saved value 2 sends port 0 to cable 1 alone, and the click adds cable 0, which makes 3.
// Cancel restores 2 in the shared state and writes the file, including OutDir0001, which had no
// key before and gets its default.
TEST_F(Panel, CancelPutsBackAndWritesAgainTheSavedRouting)
{
    writeIni("Dev00a10OutDir0000", "2");
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 2, 2});
    dialog = open();
    EXPECT_EQ(shared().devices[0].OutDir[0], 2u);
    plat::win32::dialogs::click(dialog, 3111);
    EXPECT_EQ(shared().devices[0].OutDir[0], 3u);
    close(IDCANCEL);
    EXPECT_EQ(shared().devices[0].OutDir[0], 2u);
    EXPECT_EQ(readIni("Dev00a10OutDir0000", -99), 2);
    EXPECT_EQ(readIni("Dev00a10OutDir0001", -99), 2);
}

TEST_F(Panel, ScrollingMovesTheWindowAndItsIndexStaysInTheTable)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 6, 16});
    // A pattern in a slot without a unit, set before the panel opens, shows whether opening it
    // writes to records that are not its own.
    std::memset(shared().devices[4].OutDir, 0x5A, sizeof shared().devices[4].OutDir);
    dialog = open();
    // An absent slot's record is left alone.
    EXPECT_EQ(shared().devices[4].OutDir[0], 0x5A5A);
    using plat::win32::dialogs::scrollState;
    EXPECT_TRUE(plat::win32::dialogs::visible(dialog, 3002));
    // The table shows four rows at a time, so six output ports leave positions 0 to 2.
    EXPECT_EQ(scrollState(dialog, 3002).max, 2);
    plat::win32::dialogs::scroll(dialog, 3002, SB_LINEDOWN);
    plat::win32::dialogs::scroll(dialog, 3002, SB_LINEDOWN);
    plat::win32::dialogs::scroll(dialog, 3002, SB_LINEDOWN); // not beyond the end
    EXPECT_EQ(scrollState(dialog, 3002).pos, 2);
    EXPECT_EQ(plat::win32::dialogs::text(dialog, 3011), u" 3");
    EXPECT_EQ(plat::win32::dialogs::text(dialog, 3014), u" 6");
    // The last row of a scrolled 16-cable table is cable index 15.
    plat::win32::dialogs::scroll(dialog, 2002, SB_BOTTOM);
    // With 16 cables the last position is 16 minus 4, which is 12. The fourth row and the fourth
    // column then both stand for index 12 + 3 = 15.
    plat::win32::dialogs::scroll(dialog, 2001, SB_THUMBTRACK, 12);
    EXPECT_EQ(plat::win32::dialogs::text(dialog, 2014), u"16");
    plat::win32::dialogs::click(dialog, 2144);
    EXPECT_EQ(shared().devices[0].InDir[15], 0u); // bit 15 cleared
    plat::win32::dialogs::click(dialog, 2144);
    EXPECT_EQ(shared().devices[0].InDir[15], 0x8000u);
    EXPECT_FALSE(plat::win32::dialogs::enabled(dialog, 4001)); // thru off
    close();
}

TEST_F(Panel, RoutingValuesFromTheIniFileAreKeptToTheUnitsCables)
{
    // A unit of one output and two input cables: OutDir and InThru hold
    // bit 0 at most, InDir bits 0 and 1.
    struct Case {
        const char* value;
        uint16_t outDir, inDir, inThru;
        uint32_t thruEnb;
    };
    // The value is masked to the cables there are. 99999 has its low bits set and so gives 1 for
    // one cable and 3 for two. 2 has only bit 1, which leaves nothing for the single output cable.
    // Any nonzero ThruEnb becomes 1.
    const Case cases[] = {
        {"-1", 1, 3, 1, 1},
        {"99999", 1, 3, 1, 1}, // 0x1869F
        {"2", 0, 2, 0, 1},
        {"abc", 1, 1, 0, 0}, // not a number: as if absent
    };
    // Read by the driver when the unit arrives (slot keys), and by the panel
    // when it opens (product and instance keys).
    for (const char* prefix : {"Dev0000", "Dev00a10"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(prefix) + " " + c.value);
            // Run again for each case, so that keys from the one before cannot decide the result.
            SetUp();
            for (const char* key : {"OutDir0000", "InDir0000", "InThru0000", "ThruEnb"})
                writeIni(std::string(prefix) + key, c.value);
            sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 1, 2});
            const bool panel = std::string(prefix) == "Dev00a10";
            if (panel)
                dialog = open();
            else
                load();
            const wiremm::DeviceRecord& d = shared().devices[0];
            EXPECT_EQ(d.OutDir[0], c.outDir);
            EXPECT_EQ(d.InDir[0], c.inDir);
            EXPECT_EQ(d.InThru[0], c.inThru);
            EXPECT_EQ(d.ThruEnb, c.thruEnb);
            if (panel) {
                close();
                host.unload();
            }
            ASSERT_TRUE(plat::mme::unloadDrivers());
        }
    }
}

TEST_F(Panel, ActiveCablesBlinkWhite)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 2, 2});
    dialog = open();
    bool white = false;
    for (int i = 0; i < 100 && !white; ++i) {
        // Set again in each round, because the panel looks at it at its own pace and the colour
        // lasts only for a moment.
        poke(shared().devices[0].outActivity[1], uint16_t(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        white = plat::win32::dialogs::background(dialog, 3022) == RGB(255, 255, 255);
    }
    EXPECT_TRUE(white);
    // Cable 0 was not marked, so its field must not light up with its neighbour.
    EXPECT_NE(plat::win32::dialogs::background(dialog, 3021), RGB(255, 255, 255));
    close();
}

TEST_F(Panel, ThruCutOffInTheMiddleOfSystemExclusiveStartsAfreshWhenRestarted)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 1, 1});
    dialog = open();
    plat::win32::dialogs::click(dialog, 1174); // thru on
    plat::win32::dialogs::click(dialog, 4111); // input cable 0 back to output cable 0
    ASSERT_EQ(shared().devices[0].InThru[0], 1u);
    // Each pair is clicked in turn, the first click cutting the thru and the second restoring it,
    // so that the route is the same before and after.
    const int cuts[][2] = {
        {4111, 4111}, // the route cleared and set again
        {1174, 1174}, // thru switched off and on again
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut[0]);
        // The bytes of each word are read from the lowest up, and the top byte goes with how many
        // of them count: 04 with three, 05 with one. The first half has to be in before the
        // clicks, or nothing would be cut in the middle.
        sim::wirekrn::inject(0, 1, {0x040F08F0u, 0x04241D16u}); // F0 08 0F 16 1D 24, no end yet
        readerDone(0);
        for (int id : cut)
            plat::win32::dialogs::click(dialog, id);
        // An owner left behind would mean that the six bytes are still waiting, and the next
        // message would be joined to them.
        for (auto& b : shared().thruBuffers)
            EXPECT_EQ(peek(b.owner), 0u);
        sim::wirekrn::clearSent();
        sim::wirekrn::inject(0, 2, {0x042211F0u, 0x050000F7u}); // F0 11 22 F7
        // The thru is sent from another thread, so the test has to wait for it.
        ASSERT_TRUE(waitUntil([] { return !sim::wirekrn::sent().empty(); }));
        EXPECT_EQ(sim::wirekrn::sent(), (std::vector<Sent>{{0, 1, true, 0, {0xF0, 0x11, 0x22, 0xF7}}}));
    }
    close();
}

TEST_F(Panel, RemovingTheLastDeviceEndsTheDialog)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"ABC", 1, 1});
    dialog = open();
    sim::wirekrn::unplug(0);
    // No button is pressed here. The join returns only if the dialog ends by itself when the last
    // unit goes.
    runner.join();
    const auto boxes = plat::win32::dialogs::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"All device removed");
}

} // namespace

#include <elfsymbols.h>

namespace {

TEST(WiremmExports, TheLibraryExportsExactlyItsFiveEntryPoints)
{
    // The whole list is compared in order, so an additional exported symbol fails the test just as
    // a missing one does.
    EXPECT_EQ(testsupport::definedDynamicSymbols(WIREMM_PATH),
              (std::vector<std::string>{"CPlApplet", "DllMain", "DriverProc", "midMessage", "modMessage"}));
}

} // namespace
