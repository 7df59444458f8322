// The applet as the Control Panel runs it, against the kernel driver on the
// kernel stand-in with simulated units: what the dialog shows, what reaches
// the driver and the units, and what stays in the registry.
#include <usbsystem/usbsystem.h>

#include "usbmidiprop.h"

#include <cpl.h>
#include <ksnamespace.h>

#include "devtree/devtree.h"
#include "registry/store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

namespace dlg = plat::win32::dialogs;
using wiremmw::PatchRoute;

const std::u16string kParameters = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW\\Parameters";
// The driver saves its routings under the service key above, one value for each product and
// instance. The panel itself keeps only the selected device here, so a test can make one of the
// two fail without the other.
const std::u16string kSettings = u"HKEY_CURRENT_USER\\Software\\NORVANE\\WIREMMW";
constexpr char16_t kTitle[] = u"Norvane USB-MIDI Driver (WDM)";

struct Recorded {
    ULONG id;
    ULONG flags;
    std::vector<uint8_t> value;
};

// The driver is loaded once for the whole suite, while the applet, its dialog and the units belong
// to one test. A test plugs its units first, then calls open(), works the dialog from the test
// thread and ends with close(). The dialog itself runs on the runner thread.
class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(sim::usbsystem::loadDriver(WIREKRNW_MODULE)); }
    static void TearDownTestSuite() { sim::usbsystem::unloadDriver(); }

    void SetUp() override
    {
        // Saved routings and the remembered device would otherwise carry over from one test to the
        // next, since the registry outlives the fixture.
        plat::registry::machine().deleteKey(kParameters, true);
        plat::registry::machine().deleteKey(kSettings, true);
        dlg::clearMessageBoxes();
        // Requests are noted on their way to the driver, and those of other property sets are left
        // out. The dialog sends them from its own thread while the test reads the list, hence the
        // lock.
        plat::ksnamespace::setRequestObserver([this](const plat::ksnamespace::Request& r) {
            KSPROPERTY p;
            std::memcpy(&p, r.property.data(), sizeof p);
            if (std::memcmp(&p.Set, &wiremmw::KSPROPSETID_UsbMidiDevice, sizeof(GUID)) != 0)
                return;
            std::lock_guard<std::mutex> g(m_mutex);
            m_requests.push_back({p.Id, p.Flags, r.value});
        });
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave its dialog open. Cancelling it lets
        // the join below return, and without the join the destructor of a running std::thread
        // would end the process.
        if (dialog && runner.joinable() && dlg::activeDialog() == dialog)
            dlg::click(dialog, IDCANCEL);
        if (runner.joinable())
            runner.join();
        // The applet's code runs on the runner thread, so it may be unloaded only after that
        // thread has ended.
        host.unload();
        // The observer holds a pointer to this fixture and must be gone before the fixture is.
        plat::ksnamespace::setRequestObserver(nullptr);
        plat::win32::failDeviceIoControl(0, ERROR_SUCCESS);
        plat::registry::machine().clearFailures();
        sim::usbsystem::unplugAll();
    }

    // host.open returns only when the dialog has ended, so it gets a thread of its own. A test may
    // call this again after close(), which has joined the previous thread; assigning over one
    // still joinable would end the process.
    HWND open()
    {
        EXPECT_TRUE(host.load(WIREMMW_PATH));
        runner = std::thread([this] { host.open(0); });
        dialog = dlg::waitForDialog();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // The join means that whatever the button saves or reverts is done when this returns, so the
    // registry can be read straight away. Use it only for a click that ends the dialog, since the
    // join waits for that.
    void close(int button)
    {
        dlg::click(dialog, button);
        runner.join();
        host.unload();
        dialog = nullptr;
    }
    // SET requests of one id (the timers' reads are left aside).
    std::vector<Recorded> sets(ULONG id)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<Recorded> v;
        for (const auto& r : m_requests)
            if (r.id == id && (r.flags & KSPROPERTY_TYPE_SET))
                v.push_back(r);
        return v;
    }
    void forget()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_requests.clear();
    }
    // The condition is tested before the clock, so it gets at least one try even with a time of 0.
    static bool waitFor(const std::function<bool()>& done, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The value's name is the product as four hex digits followed by the instance as one: product
    // 0x1000, instance 0 gives PatchRoute10000. A value that is absent or of another size comes
    // back as all zeros, which no test here expects.
    static PatchRoute savedRoute(uint16_t product, int instance)
    {
        char name[32];
        std::snprintf(name, sizeof name, "PatchRoute%04x%01x", product, instance);
        plat::registry::ValueData v;
        PatchRoute r{};
        if (plat::registry::machine().queryValue(kParameters, plat::registry::u16(name), &v) ==
                plat::registry::Status::Success &&
            v.data.size() == sizeof r)
            std::memcpy(&r, v.data.data(), sizeof r);
        return r;
    }
    // The routing a unit has before any edit: each port and each input cable goes straight
    // through, with bit i standing for cable i + 1. The thru table stays empty and thru is off.
    static PatchRoute identity()
    {
        PatchRoute r{};
        for (int i = 0; i < 16; ++i)
            r.OutRoute[i] = r.InRoute[i] = uint16_t(1u << i);
        return r;
    }

    plat::win32::ControlPanelHost host;
    std::thread runner;
    HWND dialog = nullptr;

private:
    std::mutex m_mutex;
    std::vector<Recorded> m_requests;
};

// The category key is made first because the applet only adds its value to an existing one.
// Version 10.0 selects this key and category 2, stored as the little-endian bytes 2, 0, 0, 0.
TEST_F(Panel, InquiryGivesTheNamesAndFilesTheAppletUnderItsCategory)
{
    const std::u16string category = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                    u"Control Panel\\Extended Properties\\System.ControlPanel.Category";
    plat::registry::machine().createKey(category, true);
    plat::win32::setWindowsVersion(10, 0);
    ASSERT_TRUE(host.load(WIREMMW_PATH));
    EXPECT_EQ(host.count(), 1);
    CPLINFO info{};
    std::u16string name, description;
    ASSERT_TRUE(host.inquire(0, &info, &name, &description));
    EXPECT_EQ(info.idIcon, 102);
    EXPECT_EQ(name, kTitle);
    EXPECT_EQ(description, u"Configure Norvane USB-MIDI Driver");
    plat::registry::ValueData v;
    ASSERT_EQ(plat::registry::machine().queryValue(category, u"%SystemRoot%\\System32\\wiremmw.cpl", &v),
              plat::registry::Status::Success);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

// The applet is opened on the test thread here, because without a device no dialog appears that
// somebody would have to close.
TEST_F(Panel, WithoutADeviceOnlyAMessageBoxIsShown)
{
    ASSERT_TRUE(host.load(WIREMMW_PATH));
    EXPECT_EQ(host.open(0), 0);
    const auto boxes = dlg::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Norvane USB-MIDI device is not connected.");
    EXPECT_EQ(boxes[0].caption, kTitle);
}

TEST_F(Panel, TwoUnitsOfOneProductBesideAForeignDeviceWithoutService)
{
    // A foreign kernel-streaming device whose service cannot be read, listed first.
    auto& tree = plat::devtree::machine();
    plat::devtree::Device foreign;
    foreign.instanceId = u"SW\\{FOREIGN-AUDIO}\\0000";
    tree.addDevice(foreign);
    std::u16string link;
    tree.registerInterface(foreign.instanceId, u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", u"Wave", &link);
    // Only now is the interface enabled, so the scan meets this device along with the units.
    tree.setInterfaceState(link, true);
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1), 0);
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1), 0);
    open();
    // Both units report the same product and name. The second gets instance 1 and so the prefix
    // "2- ", which is what tells them apart in the list.
    EXPECT_EQ(dlg::comboItems(dialog, 1001), (std::vector<std::u16string>{u"ABC", u"2- ABC"}));
    EXPECT_EQ(dlg::comboSelection(dialog, 1001), 0);
    close(IDCANCEL);
    // This entry was put into the tree by hand and not plugged as a unit, so the test takes it out
    // itself.
    tree.removeDevice(foreign.instanceId);
}

TEST_F(Panel, ANoteOffTestReachesTheUnitAsPropertyAndPacket)
{
    const int unit = sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1);
    ASSERT_GE(unit, 0);
    open();
    sim::usbsystem::settle();
    // Packets and requests left from opening the dialog are dropped, so that the counts below
    // cover the button alone.
    sim::usbsystem::takePackets(unit);
    forget();
    dlg::click(dialog, 3);  // "Send All Note OFF"
    const auto sent = sets(wiremmw::KSPROPERTY_USBMIDI_SENDMIDI);
    // One cable with 16 channels gets three messages per channel, 48 in all. They go out kind by
    // kind: note-offs at 0 to 15, controller 0x40 at 16 to 31 and controller 0x7B at 32 to 47.
    ASSERT_EQ(sent.size(), 48u);
    // Channel 5 of cable 1: the fifth note-off.
    EXPECT_EQ(sent[4].value, (std::vector<uint8_t>{0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x94, 0x3E, 0x00}));
    sim::usbsystem::settle();
    const auto packets = sim::usbsystem::takePackets(unit);
    ASSERT_EQ(packets.size(), 48u);
    // The first byte of a USB-MIDI packet has the cable in its high half and the kind of message
    // in its low half: 9 for note-on, B for a controller. The note-off is sent as a note-on with
    // velocity 0, hence 0x09.
    EXPECT_EQ(packets[4], (std::vector<uint8_t>{0x09, 0x94, 0x3E, 0x00}));
    EXPECT_EQ(packets[16 + 4], (std::vector<uint8_t>{0x0B, 0xB4, 0x40, 0x00}));
    EXPECT_EQ(packets[32 + 15], (std::vector<uint8_t>{0x0B, 0xBF, 0x7B, 0x00}));
    close(IDCANCEL);
}

TEST_F(Panel, RoutingEditedInThePanelIsSavedByTheDriverAndUsedAfterReplug)
{
    int unit = sim::usbsystem::plug(0x1000, u"Norvane ABC", 2, 2);
    ASSERT_GE(unit, 0);
    open();
    EXPECT_TRUE(dlg::checked(dialog, 3111));
    EXPECT_FALSE(dlg::checked(dialog, 3112));
    // The unit has two cables, so the box for a third is hidden.
    EXPECT_FALSE(dlg::visible(dialog, 3113));
    dlg::click(dialog, 3112);  // port 1 also to cable 2
    dlg::click(dialog, 2112);  // input cable 2 also to port 1
    dlg::click(dialog, 1174);  // thru on
    EXPECT_TRUE(dlg::enabled(dialog, 4121));
    dlg::click(dialog, 4121);  // input cable 1 back out on cable 2
    const auto routes = sets(wiremmw::KSPROPERTY_USBMIDI_PATCHROUTE);
    // Each of the four clicks sends the complete 100-byte routing at once, so the last request
    // carries all the edits together.
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes.back().value.size(), 100u);
    PatchRoute expected = identity();
    // Bit 0 is the port's own cable and bit 1 the added cable 2, which makes 3. Input cable 2 had
    // bit 1 and gains bit 0, also 3. The thru entry starts empty, so cable 2 alone gives 2.
    expected.OutRoute[0] = 3;
    expected.InRoute[1] = 3;
    expected.ThruRoute[0] = 2;
    expected.ThruEnable = 1;
    EXPECT_EQ(std::memcmp(routes.back().value.data(), &expected, 100), 0);
    // The edits are in effect already, but nothing is saved until OK.
    EXPECT_EQ(sets(wiremmw::KSPROPERTY_USBMIDI_SAVEROUTE).size(), 0u);
    // The id is taken while the unit is still plugged, to compare with the remembered device after
    // OK.
    const std::u16string id = sim::usbsystem::instanceId(unit);
    close(IDOK);
    const PatchRoute saved = savedRoute(0x1000, 0);
    EXPECT_EQ(std::memcmp(&saved, &expected, 100), 0);
    plat::registry::ValueData current;
    ASSERT_EQ(plat::registry::machine().queryValue(kSettings, u"CurrentDev", &current), plat::registry::Status::Success);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(current.data.data())), id);

    sim::usbsystem::unplug(unit);
    // The unit comes back with the same product and instance, so it finds its saved routing again.
    // The boxes checked below show that routing as the reopened panel reads it.
    unit = sim::usbsystem::plug(0x1000, u"Norvane ABC", 2, 2);
    ASSERT_GE(unit, 0);
    open();
    EXPECT_TRUE(dlg::checked(dialog, 3112));
    EXPECT_TRUE(dlg::checked(dialog, 2112));
    EXPECT_TRUE(dlg::checked(dialog, 1174));
    EXPECT_TRUE(dlg::checked(dialog, 4121));
    close(IDCANCEL);
    // Port 1 now plays on both cables.
    sim::usbsystem::takePackets(unit);
    ASSERT_TRUE(sim::usbsystem::playOnPort(unit, 0, {0x90, 0x3C, 0x40}));
    // One message becomes two packets that differ only in the cable half of the first byte: 0x09
    // for cable 1 and 0x19 for cable 2.
    EXPECT_EQ(sim::usbsystem::takePackets(unit),
              (std::vector<std::vector<uint8_t>>{{0x09, 0x90, 0x3C, 0x40}, {0x19, 0x90, 0x3C, 0x40}}));
}

// Both devices are edited in one session, so the buttons must act on each listed device and not
// just on the one selected at the end.
TEST_F(Panel, OkSavesAndCancelRevertsEveryListedDevice)
{
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane ABC", 2, 2), 0);
    ASSERT_GE(sim::usbsystem::plug(0x1001, u"Norvane DEF", 2, 2), 0);
    open();
    dlg::click(dialog, 3112);
    dlg::selectComboItem(dialog, 1001, 1);
    dlg::click(dialog, 3121);
    close(IDOK);
    EXPECT_EQ(savedRoute(0x1000, 0).OutRoute[0], 3);
    // 3121 is the box of port 2 for cable 1. The port had bit 1 and gains bit 0, which gives 3.
    EXPECT_EQ(savedRoute(0x1001, 0).OutRoute[1], 3);
    EXPECT_EQ(sets(wiremmw::KSPROPERTY_USBMIDI_SAVEROUTE).size(), 2u);

    // The second device is remembered and selected again; Cancel undoes both.
    open();
    EXPECT_EQ(dlg::comboSelection(dialog, 1001), 1);
    // Box 3111 was checked, so this click removes the port's own cable. The same is done to the
    // other device below, leaving both with an edit to undo.
    dlg::click(dialog, 3111);
    dlg::selectComboItem(dialog, 1001, 0);
    dlg::click(dialog, 3111);
    forget();
    close(IDCANCEL);
    EXPECT_EQ(sets(wiremmw::KSPROPERTY_USBMIDI_REVERTROUTE).size(), 2u);
    open();
    // Entry 0 was selected when Cancel was pressed, yet entry 1 comes up again: Cancel leaves the
    // remembered device as OK stored it.
    EXPECT_EQ(dlg::comboSelection(dialog, 1001), 1);
    EXPECT_TRUE(dlg::checked(dialog, 3111));
    EXPECT_TRUE(dlg::checked(dialog, 3121));
    dlg::selectComboItem(dialog, 1001, 0);
    EXPECT_TRUE(dlg::checked(dialog, 3111));
    EXPECT_TRUE(dlg::checked(dialog, 3112));
    close(IDCANCEL);
}

TEST_F(Panel, ASaveTheDriverDoesNotTakeIsToldAndTheDialogStays)
{
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1), 0);
    open();
    // The dialog's timers keep sending reads as well, so the count is high enough to leave
    // failures for the save.
    plat::win32::failDeviceIoControl(1000, ERROR_GEN_FAILURE);
    // A plain click is used instead of close(), because the dialog is expected to stay and the
    // join would not return.
    dlg::click(dialog, IDOK);
    auto boxes = dlg::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The routing could not be saved: ABC.");
    EXPECT_EQ(dlg::activeDialog(), dialog);
    plat::win32::failDeviceIoControl(0, ERROR_SUCCESS);
    close(IDOK);
    // There is still just the one message, so the second OK was accepted without another
    // complaint.
    EXPECT_EQ(dlg::messageBoxes().size(), 1u);
}

TEST_F(Panel, AFailingRegistryWriteOnOkIsReported)
{
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1), 0);
    open();
    // Only the panel's own key is affected. The driver saves the routing under the service key, so
    // that part goes through, and the dialog closes in spite of the message.
    plat::registry::machine().injectFailure(u"HKEY_CURRENT_USER\\Software\\NORVANE", plat::registry::kAllOps,
                                            plat::registry::Status::AccessDenied);
    close(IDOK);
    const auto boxes = dlg::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The routing was saved, but the selected device could not be remembered.");
    EXPECT_EQ(boxes[0].caption, kTitle);
    EXPECT_EQ(sets(wiremmw::KSPROPERTY_USBMIDI_SAVEROUTE).size(), 1u);
}

// The big unit's thru matrix is scrolled to its end before the small unit is selected. A scroll
// position kept from the big unit would point at cables that the small one does not have.
TEST_F(Panel, SwitchingToFewerCablesKeepsTheThruMatrixInsideTheTable)
{
    ASSERT_GE(sim::usbsystem::plug(0x1000, u"Norvane BIG", 6, 6), 0);
    ASSERT_GE(sim::usbsystem::plug(0x1001, u"Norvane SMALL", 1, 1), 0);
    open();
    dlg::click(dialog, 1174);
    dlg::scroll(dialog, 4001, SB_BOTTOM);
    dlg::scroll(dialog, 4002, SB_BOTTOM);
    // Four of the six cables fit in the matrix, so the last position shows 3 to 6 and the first
    // label reads 3.
    EXPECT_EQ(dlg::text(dialog, 4011), u" 3");
    EXPECT_EQ(dlg::text(dialog, 4021), u" 3");
    dlg::selectComboItem(dialog, 1001, 1);
    EXPECT_TRUE(dlg::visible(dialog, 4111));
    EXPECT_FALSE(dlg::visible(dialog, 4112));
    EXPECT_FALSE(dlg::visible(dialog, 4121));
    EXPECT_EQ(dlg::text(dialog, 4011), u" 1");
    EXPECT_EQ(dlg::text(dialog, 4021), u" 1");
    // A click lands on cable 1 of the small unit, never past the table.
    dlg::click(dialog, 4111);
    const auto routes = sets(wiremmw::KSPROPERTY_USBMIDI_PATCHROUTE);
    ASSERT_FALSE(routes.empty());
    PatchRoute r;
    std::memcpy(&r, routes.back().value.data(), sizeof r);
    // Bit 0 of entry 0 is input cable 1 going to output cable 1, the only pair this unit has.
    EXPECT_EQ(r.ThruRoute[0], 1);
    close(IDCANCEL);
}

TEST_F(Panel, UnitsComingAndGoingAreNoticedWhileTheDialogIsOpen)
{
    const int first = sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 1);
    ASSERT_GE(first, 0);
    open();
    const int second = sim::usbsystem::plug(0x1001, u"Norvane DEF", 1, 1);
    ASSERT_GE(second, 0);
    // The dialog notices a new unit in its own time, so the list is polled instead of being read
    // once.
    EXPECT_TRUE(waitFor([&] { return dlg::comboItems(dialog, 1001).size() == 2; }));
    sim::usbsystem::unplug(first);
    EXPECT_TRUE(waitFor([&] { return dlg::comboItems(dialog, 1001) == std::vector<std::u16string>{u"DEF"}; }));
    sim::usbsystem::unplug(second);
    // No button is clicked: losing the last unit ends the dialog, and the join waits for that. The
    // handle is cleared afterwards so that TearDown does not take the dialog for an open one.
    runner.join();  // the dialog ends by itself
    dialog = nullptr;
    const auto boxes = dlg::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"All device removed");
    EXPECT_EQ(boxes[0].caption, kTitle);
}

// The white background lasts only a short while, so a single look could miss it. The loop feeds a
// note, waits 20 ms and looks again, up to 100 times, and stops at the first white label.
TEST_F(Panel, InputActivityBlinksOnTheColumnLabel)
{
    const int unit = sim::usbsystem::plug(0x1000, u"Norvane ABC", 1, 2);
    ASSERT_GE(unit, 0);
    open();
    bool white = false;
    for (int i = 0; i < 100 && !white; ++i) {
        sim::usbsystem::feedIn(unit, {0x19, 0x90, 0x3C, 0x40});  // a note on input cable 2
        sim::usbsystem::settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dlg::repaint(dialog);
        white = dlg::background(dialog, 2022) == RGB(0xFF, 0xFF, 0xFF);
        // The first byte 0x19 puts the note on cable 2, so the label of input cable 1 must not
        // turn white in any round.
        EXPECT_NE(dlg::background(dialog, 2021), RGB(0xFF, 0xFF, 0xFF));
    }
    EXPECT_TRUE(white);
    close(IDCANCEL);
}

} // namespace
