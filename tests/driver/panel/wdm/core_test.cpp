// The panel's device list, property requests and registry values, against
// devices whose driver the test plays.
#include "fake_devices.h"

#include <setupapi.h>

namespace {

using namespace wdmtest;
using namespace wiremmw;

using Devices = Machine;

// The value starts with the cable mask and the message length, each a 32-bit little-endian word,
// so mask 1 and length 3 take eight bytes. The three MIDI bytes follow unpadded, which makes 11
// bytes in all.
TEST(Layouts, SendMidiValueIsMaskLengthAndTheThreeBytes)
{
    const uint8_t noteOff[3] = {0x94, 0x3E, 0x00};
    const auto v = sendMidiValue(0x0001, noteOff);
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.end()),
              (std::vector<uint8_t>{0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x94, 0x3E, 0x00}));
}

// The record is written byte by byte so that a moved field or changed padding shows up here.
// Cables starts at offset 4, the two activity masks at 76 and 78, and Route at 80. Route takes 100
// bytes, three tables of 32 and a 4-byte flag, so Name starts at 180. Its 64 bytes end at 244,
// where Instance begins.
TEST(Layouts, DeviceInfoBytesLandInTheirFields)
{
    std::vector<uint8_t> bytes(248, 0);
    bytes[0] = 0x00, bytes[1] = 0x10;  // product 0x1000
    bytes[2] = 2;                      // slot
    bytes[4 + 4] = 3;                  // output cables
    bytes[4 + 38] = 2;                 // input cables
    bytes[76] = 0x01, bytes[78] = 0x04;
    bytes[80] = 0x05;                  // OutRoute[0]
    bytes[80 + 64 + 2] = 0x02;         // ThruRoute[1]
    bytes[80 + 96] = 1;                // thru on
    bytes[180] = 'A';
    bytes[244] = 1;
    DeviceInfo info;
    // This copies as many bytes as the struct has, so the struct must not outgrow the 248 bytes
    // prepared above.
    std::memcpy(&info, bytes.data(), sizeof info);
    EXPECT_EQ(info.ProductId, 0x1000);
    EXPECT_EQ(info.DeviceSlot, 2);
    EXPECT_EQ(outCables(info), 3);
    EXPECT_EQ(inCables(info), 2);
    EXPECT_EQ(info.InActivity, 1);
    EXPECT_EQ(info.OutActivity, 4);
    EXPECT_EQ(info.Route.OutRoute[0], 5);
    EXPECT_EQ(info.Route.ThruRoute[1], 2);
    EXPECT_EQ(info.Route.ThruEnable, 1u);
    EXPECT_EQ(info.Name[0], u'A');
    EXPECT_EQ(info.Instance, 1u);
    info.Cables.OutCount = 40;  // a driver's nonsense never indexes past a table
    EXPECT_EQ(outCables(info), 16);
}

// A leading maker's word is dropped in either letter case, but a name consisting of that word
// alone is kept. An empty name becomes "Device" with the slot counted from 1, so slot 2 gives
// "Device 3". A nonzero instance goes in front, also counted from 1: instance 15 gives "16- ".
TEST(Names, ComboTextsFollowNameSlotAndInstance)
{
    struct Case {
        std::u16string name;
        uint16_t slot;
        uint32_t instance;
        std::u16string text;
    };
    const Case cases[] = {
        {u"Norvane ABC", 0, 0, u"ABC"},
        {u"Norvane ABC", 1, 1, u"2- ABC"},
        {u"NORVANE XYZ", 0, 0, u"XYZ"},
        {u"norvane", 0, 0, u"norvane"},
        {u"VRX-PD", 3, 15, u"16- VRX-PD"},
        {u"", 2, 0, u"Device 3"},
        {u"", 0, 1, u"2- Device 1"},
        {std::u16string(32, u'N'), 0, 0, std::u16string(32, u'N')},  // fills the field: no NUL
    };
    for (const auto& c : cases) {
        // unitInfo copies up to 32 characters, so the name of 32 N's leaves no terminator in the
        // field and deviceText has to stop at the field's end by itself.
        DeviceInfo info = unitInfo(0x1000, c.slot, c.name, c.instance, 1, 1);
        EXPECT_EQ(deviceText(info), c.text) << std::string(c.name.begin(), c.name.end());
    }
}

// The two matching devices spell their service in different letter case, and both must be found.
// The foreign one sits between them, so the list has to close up over it while keeping the tree's
// order.
TEST_F(Devices, TheDriversDevicesAreFoundInOrderWithPathAndInformation)
{
    auto a = std::make_shared<FakeDevice>();
    a->info = unitInfo(0x1000, 0, u"Norvane ABC", 0, 2, 1);
    auto foreign = std::make_shared<FakeDevice>();
    auto b = std::make_shared<FakeDevice>();
    b->info = unitInfo(0x1000, 1, u"Norvane ABC", 1, 2, 1);
    const std::u16string pathA = addDevice(u"USB\\VID_0499&PID_1000\\5&1", u"WIREKRNW", a);
    addDevice(u"USB\\VID_1234&PID_0001\\5&2", u"usbaudio", foreign);
    const std::u16string pathB = addDevice(u"USB\\VID_0499&PID_1000\\5&3", u"wirekrnw", b);

    DeviceList list;
    EnumerateKsDevices(list, true);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries[0].instanceId, u"USB\\VID_0499&PID_1000\\5&1");
    EXPECT_EQ(list.entries[0].path, pathA);
    EXPECT_EQ(list.entries[1].path, pathB);
    EXPECT_EQ(deviceText(list.entries[0].info), u"ABC");
    EXPECT_EQ(deviceText(list.entries[1].info), u"2- ABC");
    // The fake logs the information request it answers, so an empty log shows that the foreign
    // device was passed over without being asked for its record.
    EXPECT_TRUE(foreign->taken().empty());
    // taken() also empties the log, which lets the scratch scan below be checked for new requests
    // on the same device.
    const auto req = a->taken();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(std::memcmp(&req[0].set, &KSPROPSETID_UsbMidiDevice, 16), 0);
    EXPECT_EQ(req[0].id, 0u);
    EXPECT_EQ(req[0].flags, KSPROPERTY_TYPE_GET);

    // The scratch list reads nothing.
    DeviceList scratch;
    // With false the devices are still found and counted, but no property request goes out to
    // them.
    EnumerateKsDevices(scratch, false);
    EXPECT_EQ(scratch.count, 2u);
    EXPECT_TRUE(a->taken().empty());
    FreeDeviceList(scratch);
    FreeDeviceList(list);
    EXPECT_EQ(list.count, 0u);
}

// Four devices carry the driver's service, and two of them cannot deliver their record: one
// refuses the request, the other does not open. Both are left out, and the readable ones around
// them move together to entries 0 and 1.
TEST_F(Devices, OneUnreadableDeviceDoesNotEmptyTheList)
{
    auto a = std::make_shared<FakeDevice>();
    a->info = unitInfo(0x1000, 0, u"Norvane ABC", 0, 1, 1);
    auto foreign = std::make_shared<FakeDevice>();
    auto broken = std::make_shared<FakeDevice>();
    broken->info = unitInfo(0x1001, 1, u"Norvane DEF", 0, 1, 1);
    // The fake refuses while this counter is not zero and lowers it each time, so -1 keeps
    // refusing where 1 would refuse a single request.
    broken->failing[KSPROPERTY_USBMIDI_DEVICEINFO] = -1;
    auto closed = std::make_shared<FakeDevice>();
    closed->opens = false;
    auto b = std::make_shared<FakeDevice>();
    b->info = unitInfo(0x1002, 3, u"Norvane GHI", 0, 1, 1);
    // A foreign audio device with no service: its service cannot be read.
    addDevice(u"SW\\{FOREIGN}\\0000", u"", foreign);
    addDevice(u"USB\\VID_0499&PID_1000\\5&1", u"WIREKRNW", a);
    addDevice(u"USB\\VID_0499&PID_1001\\5&2", u"WIREKRNW", broken);
    addDevice(u"USB\\VID_0499&PID_1003\\5&4", u"WIREKRNW", closed);
    addDevice(u"USB\\VID_0499&PID_1002\\5&3", u"WIREKRNW", b);

    DeviceList list;
    EnumerateKsDevices(list, true);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(deviceText(list.entries[0].info), u"ABC");
    EXPECT_EQ(deviceText(list.entries[1].info), u"GHI");
    // This counts the devices of the service, readable or not: a, broken, closed and b make 4
    // while count is 2. The foreign device is not included.
    EXPECT_EQ(list.enumerated, 4u);  // what a later scan compares with

    // A service read that fails once skips that member only.
    plat::setupapi::failCall("SetupDiGetDeviceRegistryPropertyW", 1, ERROR_GEN_FAILURE, 1);
    // The list is filled a second time without being freed in between, and its count starts over
    // instead of growing. The failed read costs device a its place; b, further along, is still
    // reached.
    EnumerateKsDevices(list, true);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(deviceText(list.entries[0].info), u"GHI");
    FreeDeviceList(list);
}

// Seventeen units are offered, one more than the list takes. The letters A to Q keep their
// instance ids apart, and the instance number wraps to 0 for the last one.
TEST_F(Devices, AtMostSixteenDevicesAreListed)
{
    std::vector<std::shared_ptr<FakeDevice>> units;
    for (int i = 0; i < 17; ++i) {
        units.push_back(std::make_shared<FakeDevice>());
        units.back()->info = unitInfo(0x1000, uint16_t(i), u"Norvane ABC", uint32_t(i % 16), 1, 1);
        addDevice(u"USB\\VID_0499&PID_1000\\5&" + std::u16string(1, char16_t(u'A' + i)), u"WIREKRNW", units.back());
    }
    DeviceList list;
    EnumerateKsDevices(list, true);
    EXPECT_EQ(list.count, 16u);
    // The last unit was not even asked for its record, so the limit holds before a device is read
    // and not only when it is stored.
    EXPECT_TRUE(units[16]->taken().empty());
    FreeDeviceList(list);
}

// The entry is built by hand with nothing but a path, which is all these calls need. The cases go
// from an answered request over a refused one to a device that does not open and an empty path.
TEST_F(Devices, PropertyCallsReportWhatTheDriverAnswered)
{
    auto a = std::make_shared<FakeDevice>();
    a->info = unitInfo(0x1000, 0, u"ABC", 0, 1, 1);
    DeviceEntry e;
    e.path = addDevice(u"USB\\VID_0499&PID_1000\\5&1", u"WIREKRNW", a);
    Activity act{};
    DWORD got = 0;
    a->info.OutActivity = 3;
    EXPECT_TRUE(KsPropertyCall(e, KSPROPERTY_TYPE_GET, KSPROPERTY_USBMIDI_ACTIVITY, &act, sizeof act, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(act.Out, 3);
    // One refusal is left, so the first save below fails and the same call repeated succeeds.
    a->failing[KSPROPERTY_USBMIDI_SAVEROUTE] = 1;
    EXPECT_FALSE(KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SAVEROUTE, &a->info.Route, 100));
    EXPECT_TRUE(KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SAVEROUTE, &a->info.Route, 100));
    a->opens = false;
    EXPECT_FALSE(KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SAVEROUTE, &a->info.Route, 100));
    e.path.clear();
    EXPECT_FALSE(KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SAVEROUTE, &a->info.Route, 100));
}

// The list is filled by hand because only the ids matter here. Entry 0 is also the fallback, so
// the cases that must match use entries 1 and 2, where a hit cannot be mistaken for a miss.
TEST_F(Devices, TheRememberedDeviceIsMatchedWithinTheBytesRead)
{
    DeviceList list;
    list.count = 3;
    list.entries[0].instanceId = u"USB\\A\\1";
    list.entries[1].instanceId = u"USB\\B\\2";
    list.entries[2].instanceId = u"USB\\" + std::u16string(124, u'C');  // 128 characters
    EXPECT_EQ(rememberedEntry(list), 0);  // nothing remembered

    ASSERT_EQ(rememberEntry(list.entries[1]), ERROR_SUCCESS);
    EXPECT_EQ(rememberedEntry(list), 1);
    auto& reg = plat::registry::machine();
    const std::u16string key = u"HKEY_CURRENT_USER\\Software\\NORVANE\\WIREMMW";
    const std::u16string lower = u"usb\\b\\2";
    // The length is given in bytes and includes the terminator. The lower-case spelling must still
    // match entry 1.
    reg.setValue(key, u"CurrentDev", plat::registry::kSz, lower.c_str(), (lower.size() + 1) * 2);
    EXPECT_EQ(rememberedEntry(list), 1);
    // Not a string: not taken.
    reg.setValue(key, u"CurrentDev", plat::registry::kBinary, lower.c_str(), (lower.size() + 1) * 2);
    EXPECT_EQ(rememberedEntry(list), 0);
    // 256 bytes without a NUL: compared as the 128 characters read.
    const std::u16string& full = list.entries[2].instanceId;
    // 128 characters of two bytes fill the 256 bytes exactly, so the comparison must go by the
    // number of bytes read and not look for a terminator.
    reg.setValue(key, u"CurrentDev", plat::registry::kSz, full.data(), 256);
    EXPECT_EQ(rememberedEntry(list), 2);
    // Longer than the buffer: not read, so entry 0.
    const std::u16string longer = full + u"DD";
    // 130 characters and a terminator make 262 bytes. A cut-off read would match entry 2, so the
    // answer 0 shows that the value is dropped as a whole.
    reg.setValue(key, u"CurrentDev", plat::registry::kSz, longer.c_str(), (longer.size() + 1) * 2);
    EXPECT_EQ(rememberedEntry(list), 0);
    // An id naming no listed device: entry 0.
    const std::u16string other = u"USB\\Z\\9";
    reg.setValue(key, u"CurrentDev", plat::registry::kSz, other.c_str(), (other.size() + 1) * 2);
    EXPECT_EQ(rememberedEntry(list), 0);
}

// The failure is set on the parent key and has to reach the write below it. TearDown lifts it
// again.
TEST_F(Devices, AFailingWriteOfTheRememberedDeviceIsReported)
{
    DeviceEntry e;
    e.instanceId = u"USB\\A\\1";
    plat::registry::machine().injectFailure(u"HKEY_CURRENT_USER\\Software\\NORVANE", plat::registry::kAllOps,
                                            plat::registry::Status::AccessDenied);
    EXPECT_NE(rememberEntry(e), ERROR_SUCCESS);
}

// Versions 6 and up use the key named by its property with category 2, versions 5.1 and 5.2 the
// key named by a GUID with category 4, and 5.0 gets no value. The applet's path is the name of the
// value, not its data.
TEST_F(Devices, TheCategoryValueFollowsTheWindowsVersion)
{
    const std::u16string base = u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\"
                                u"Extended Properties\\";
    const std::u16string vista = base + u"System.ControlPanel.Category";
    const std::u16string xp = base + u"{305CA226-D286-468e-B848-2B2E8E697B74} 2";
    const std::u16string value = u"%SystemRoot%\\System32\\wiremmw.cpl";
    struct Case {
        DWORD major, minor;
        const std::u16string* key;
        uint32_t category;
    };
    const Case cases[] = {{10, 0, &vista, 2}, {6, 0, &vista, 2}, {5, 2, &xp, 4}, {5, 1, &xp, 4}, {5, 0, nullptr, 0}};
    auto& reg = plat::registry::machine();
    for (const auto& c : cases) {
        // The reset removes what the previous case wrote. Both keys are then made again, because
        // RegisterCategory writes only into a key that exists.
        reg.reset();
        reg.createKey(vista, true);
        reg.createKey(xp, true);
        plat::win32::setWindowsVersion(c.major, c.minor);
        RegisterCategory();
        // Both keys are read in each case, so a value in the wrong place is noticed too. For 5.0
        // the expected key is null, which means neither may hold one.
        for (const std::u16string* k : {&vista, &xp}) {
            plat::registry::ValueData v;
            const bool written = reg.queryValue(*k, value, &v) == plat::registry::Status::Success;
            EXPECT_EQ(written, k == c.key) << c.major << "." << c.minor;
            if (written && k == c.key) {
                EXPECT_EQ(v.type, uint32_t(REG_DWORD));
                uint32_t n = 0;
                ASSERT_EQ(v.data.size(), 4u);
                std::memcpy(&n, v.data.data(), 4);
                EXPECT_EQ(n, c.category);
            }
        }
    }
    // A value already there stays, whatever its size; a missing key is not made.
    plat::win32::setWindowsVersion(10, 0);
    const uint32_t mine = 7;
    reg.setValue(vista, value, plat::registry::kDword, &mine, 4);
    RegisterCategory();
    // Eight bytes do not fit a DWORD read, yet the value must count as present. Had it been
    // replaced, its type would read as DWORD below.
    const uint64_t wide = 9;
    reg.setValue(vista, value, plat::registry::kQword, &wide, 8);
    RegisterCategory();
    plat::registry::ValueData v;
    reg.queryValue(vista, value, &v);
    EXPECT_EQ(v.type, uint32_t(plat::registry::kQword));
    reg.deleteKey(vista, true);
    RegisterCategory();
    EXPECT_FALSE(reg.keyExists(vista));
}

} // namespace
