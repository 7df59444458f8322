/*
 * Exercises the in-memory device tree: device records, their interfaces, the double-terminated
 * string lists and use from several threads. Most tests start from a hub with one unit below it,
 * then change the tree and read the result back through its queries. Ids are looked up without
 * regard to case, and what happens to a parent reaches the devices below it.
 */
#include "devtree/devtree.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plat::devtree;

namespace {

const std::u16string kHub = u"USB\\ROOT_HUB20\\4&1a2b&0";
const std::u16string kUnit = u"USB\\VID_0499&PID_1000\\5&1234&0&1";
const std::u16string kMidiGuid = u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}";
const std::u16string kRenderGuid = u"{65E8773E-8F56-11D0-A3B9-00A0C9223196}";

// The hub goes in first because addDevice refuses a device whose parent is not in the tree.
class DevTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device hub;
        hub.instanceId = kHub;
        ASSERT_EQ(tree.addDevice(hub), Status::Success);
        Device unit;
        unit.instanceId = kUnit;
        unit.parentId = kHub;
        unit.hardwareIds = {u"USB\\VID_0499&PID_1000&REV_0100", u"USB\\VID_0499&PID_1000"};
        unit.service = u"WIREKRNW";
        unit.driverKey = u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0003";
        ASSERT_EQ(tree.addDevice(unit), Status::Success);
    }
    Tree tree;
};

TEST_F(DevTreeTest, DeviceRecordReadsBackWithEnumeratorAndCaseFreeIds)
{
    auto d = tree.device(u"usb\\vid_0499&pid_1000\\5&1234&0&1");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->instanceId, kUnit);
    // SetUp never fills in the enumerator; it comes from the instance id, as the part before the
    // first backslash.
    EXPECT_EQ(d->enumerator, u"USB");
    EXPECT_EQ(d->hardwareIds.size(), 2u);
    EXPECT_EQ(d->service, u"WIREKRNW");
    EXPECT_TRUE(d->present);
    EXPECT_EQ(tree.children(kHub), std::vector<std::u16string>{kUnit});
}

TEST_F(DevTreeTest, AddRefusesDuplicatesMissingParentsAndBadNames)
{
    Device again;
    // Differs from kUnit only in the case of "usb", so it counts as the same device.
    again.instanceId = u"usb\\VID_0499&PID_1000\\5&1234&0&1";
    EXPECT_EQ(tree.addDevice(again), Status::Exists);
    Device orphan;
    orphan.instanceId = u"USB\\X\\1";
    orphan.parentId = u"USB\\NOPE\\1";
    EXPECT_EQ(tree.addDevice(orphan), Status::NotFound);
    // A default record has an empty instance id, which is not a valid name.
    Device empty;
    EXPECT_EQ(tree.addDevice(empty), Status::InvalidName);
    Device badClass;
    badClass.instanceId = u"ROOT\\X\\0000";
    badClass.classGuid = u"{not-a-guid}";
    EXPECT_EQ(tree.addDevice(badClass), Status::InvalidName);
    // Refused records leave nothing behind: only the hub and the unit remain.
    EXPECT_EQ(tree.devices().size(), 2u);
}

TEST_F(DevTreeTest, InterfacesGetStableLinksAndFollowPresence)
{
    std::u16string link, again, render;
    ASSERT_EQ(tree.registerInterface(kUnit, kMidiGuid, u"Midi", &link), Status::Success);
    EXPECT_EQ(link, u"\\??\\USB#VID_0499&PID_1000#5&1234&0&1#" + kMidiGuid + u"\\Midi");
    EXPECT_EQ(Tree::userPath(link), u"\\\\?\\USB#VID_0499&PID_1000#5&1234&0&1#" + kMidiGuid + u"\\Midi");
    ASSERT_EQ(tree.registerInterface(kUnit, kMidiGuid, u"midi", &again), Status::Success);
    // Reference strings compare without case, so "midi" finds the interface registered as "Midi"
    // and returns the link in its first spelling.
    EXPECT_EQ(again, link);
    ASSERT_EQ(tree.registerInterface(kUnit, kRenderGuid, u"Midi", &render), Status::Success);

    EXPECT_TRUE(tree.interfaces(kMidiGuid, true).empty());  // registered disabled
    ASSERT_EQ(tree.setInterfaceState(link, true), Status::Success);
    auto on = tree.interfaces(kMidiGuid, true);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].deviceId, kUnit);
    // An empty class GUID matches every class and false lets disabled interfaces in, so the
    // enabled MIDI one and the disabled render one make 2.
    EXPECT_EQ(tree.interfaces({}, false).size(), 2u);

    // Unplugging the hub takes the unit and its interfaces out of view.
    ASSERT_EQ(tree.setPresent(kHub, false), Status::Success);
    EXPECT_FALSE(tree.device(kUnit)->present);
    EXPECT_TRUE(tree.interfaces(kMidiGuid, true).empty());
    // Nobody disabled this interface; an interface reads as disabled while its device is absent.
    EXPECT_FALSE(tree.interface(link)->enabled);
    EXPECT_EQ(tree.devices(true).size(), 0u);
    ASSERT_EQ(tree.setPresent(kUnit, true), Status::Success);
    EXPECT_TRUE(tree.interface(link)->enabled);  // state kept across the absence

    EXPECT_EQ(tree.setInterfaceState(u"\\??\\nothing", true), Status::NotFound);
    // The class must be a whole GUID in braces; the first group alone is refused.
    EXPECT_EQ(tree.registerInterface(kUnit, u"6994AD04", u"", nullptr), Status::InvalidName);
    EXPECT_EQ(tree.registerInterface(u"USB\\NONE\\1", kMidiGuid, u"", nullptr), Status::NotFound);
}

TEST_F(DevTreeTest, UpdateKeepsIdentityAndRemoveTakesChildren)
{
    const uint64_t before = tree.generation();
    ASSERT_EQ(tree.update(kUnit,
                          [](Device& d) {
                              // The callback may write any field, but the id is the device's key:
                              // the record is still found under kUnit afterwards, while the other
                              // two changes stay.
                              d.instanceId = u"SOMETHING\\ELSE";
                              d.friendlyName = u"VRX-PD";
                              d.problem = 28;
                          }),
              Status::Success);
    EXPECT_GT(tree.generation(), before);
    auto d = tree.device(kUnit);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->friendlyName, u"VRX-PD");
    EXPECT_EQ(d->problem, 28u);
    ASSERT_EQ(tree.removeDevice(kHub), Status::Success);
    EXPECT_FALSE(tree.exists(kUnit));
    EXPECT_EQ(tree.removeDevice(kHub), Status::NotFound);
    tree.reset();
    EXPECT_TRUE(tree.devices().empty());
}

TEST(MultiSz, RoundTripsAndStopsAtTheEnd)
{
    const std::vector<std::u16string> ids = {u"USB\\VID_0499&PID_1000&REV_0100", u"USB\\VID_0499&PID_1000"};
    const std::u16string text = toMultiSz(ids);
    // Each string brings its own terminator and the list adds a closing one: 2 + 1 = 3 extra
    // characters.
    EXPECT_EQ(text.size(), ids[0].size() + ids[1].size() + 3);
    EXPECT_EQ(fromMultiSz(text), ids);
    EXPECT_EQ(toMultiSz({}), std::u16string(2, u'\0'));
    EXPECT_TRUE(fromMultiSz(toMultiSz({})).empty());
    // The explicit length 3 keeps the embedded null. The text has no closing terminators, so the
    // parser must stop at the end of the string and still return "B".
    EXPECT_EQ(fromMultiSz(std::u16string(u"A\0B", 3)), (std::vector<std::u16string>{u"A", u"B"}));
}

TEST(DevTreeThreads, ConcurrentWritersAndReadersAgree)
{
    Tree tree;
    Device root;
    root.instanceId = u"ROOT\\HUB\\0";
    ASSERT_EQ(tree.addDevice(root), Status::Success);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Device d;
                // Ids are unique across threads and rounds: t = 2, i = 30 gives USB\T2\Eb, since
                // 30 % 26 = 4 is 'E' and 30 / 26 = 1 is 'b'.
                d.instanceId = u"USB\\T" + std::u16string(1, char16_t(u'0' + t)) + u"\\" +
                               std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26));
                d.parentId = root.instanceId;
                // A failed ASSERT returns from the lambda only, so this thread stops while the
                // others go on, and the totals below come up short.
                ASSERT_EQ(tree.addDevice(d), Status::Success);
                ASSERT_EQ(tree.registerInterface(d.instanceId, kMidiGuid, u"", nullptr), Status::Success);
                // The result is dropped; the call is there to read while other threads write.
                tree.interfaces(kMidiGuid);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(tree.children(root.instanceId).size(), 200u);
    // 4 threads times 50 rounds. The interfaces were never enabled, so the default query counts
    // disabled ones too.
    EXPECT_EQ(tree.interfaces(kMidiGuid).size(), 200u);
}

} // namespace
