// The driver module as the system runs it: loaded by the Plug and Play
// manager, devices plugged into the simulated bus, pins and properties
// reached through kernel streaming.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <clock/clock.h>

#include <devtree/devtree.h>
#include <kernel/ksclient.h>
#include <kernel/pnp.h>
#include <kernel/standin.h>
#include <kernel/usbbus.h>
#include <registry/store.h>
#include <usbmidi/fixture.h>

namespace pnp = plat::kernel::pnp;
namespace ks = plat::kernel::ks;
using plat::kernel::usb::Bus;
using sim::usbmidi::Options;

namespace {

// {171E0070-CBB6-4F86-95B8-A69F2B9DEA84}
const GUID kPropSet = {0x171E0070, 0xCBB6, 0x4F86, {0x95, 0xB8, 0xA6, 0x9F, 0x2B, 0x9D, 0xEA, 0x84}};
// Interface class text that filters() passes to the device tree. Each subdevice registers under it
// once, so listing this class gives one entry per filter, although a subdevice has three
// interfaces.
const char16_t kAudio[] = u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}";

// Takes ints so that test data can mix literals with expressions such as i & 0x7F inside braces
// without a narrowing error. Values are cut to their low eight bits.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

// Loads the driver once per suite and checks after each test that nothing is left over. The
// parameterised classes derived from it form suites of their own, so the module is loaded and
// unloaded again for each of them. A test that unloads the driver must load it again before it
// ends.
class Module : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        NTSTATUS st = 0;
        ASSERT_NE(pnp::loadDriverModule(WIREKRNW_MODULE, u"WIREKRNW", &st), nullptr) << std::hex << st;
    }
    static void TearDownTestSuite() { pnp::unloadDriver(u"WIREKRNW"); }

    void SetUp() override
    {
        // Routing saved by one test, such as PatchRoute10000, must not be found by the next.
        plat::registry::machine().deleteKey(
            u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW\\Parameters", true);
        // The baselines are taken before any unit is plugged in, so whatever a test's units
        // allocate counts against them.
        before = plat::kernel::poolBlocksByTag();
        irps = plat::kernel::liveIrps();
    }
    void TearDown() override
    {
        // Tests may leave units plugged in. They go first, since a present unit holds pool blocks
        // and IRPs that the checks below would count.
        for (auto& d : Bus::devices())
            Bus::unplug(d);
        Bus::setFreeRunning(false);
        plat::kernel::setProcessorCount(1);
        // Work items and DPCs queued by the removal can still hold IRPs and pool blocks, so both
        // are waited for before anything is counted.
        plat::kernel::waitForWorkItems();
        plat::kernel::waitForDpcs();
        EXPECT_EQ(plat::kernel::liveIrps(), irps);
        auto after = plat::kernel::poolBlocksByTag();
        // A tag that was absent at the start is expected at zero. With {A: 3} before and {A: 3, B:
        // 1} after, A passes and B fails with 1 against 0. A tag that is no longer listed
        // afterwards is not looked at.
        for (auto& [tag, n] : after)
            EXPECT_EQ(n, before.count(tag) ? before[tag] : 0) << "pool tag " << std::hex << tag;
    }

    // Binds the unit's hardware ID to the driver, then plugs the unit in. Every ID is bound, even
    // a foreign vendor's, so a refusal comes from the driver and not from a missing match. The
    // handle is returned also when the start fails; the outcome is in status.
    std::shared_ptr<plat::kernel::usb::Device> plug(const Options& o, NTSTATUS* status = nullptr)
    {
        char id[64];
        // Four upper-case hex digits per number: vendor 0x1234 with product 0x1000 gives
        // USB\VID_1234&PID_1000.
        snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", o.vendor, o.product);
        pnp::bindHardwareId(plat::registry::u16(id), u"WIREKRNW");
        return Bus::plug(sim::usbmidi::build(o), status);
    }

    // The device's filters in cable order.
    static std::vector<std::unique_ptr<ks::Filter>> filters(const std::shared_ptr<plat::kernel::usb::Device>& d)
    {
        // The list covers every unit on the bus, and a stopped unit has no entry in it. Tests with
        // several units therefore need the match on the instance ID below.
        auto list = plat::devtree::machine().interfaces(kAudio, true);
        std::vector<plat::devtree::Interface> mine;
        for (auto& i : list)
            if (i.deviceId == d->instanceId())
                mine.push_back(i);
        // The reference string ends in the cable index, as in ZVM_WDM10001 for index 1, so sorting
        // by it makes f[n] the filter of cable n whatever order the device tree lists them in.
        std::sort(mine.begin(), mine.end(), [](auto& a, auto& b) { return a.referenceString < b.referenceString; });
        std::vector<std::unique_ptr<ks::Filter>> out;
        for (auto& i : mine)
            out.push_back(ks::openFilter(plat::devtree::Tree::userPath(i.symbolicLink)));
        return out;
    }

    // Steps the bus and the DPCs until nothing moves.
    static void settle() { Bus::settle(); }

    // Pool blocks per tag and live IRPs as SetUp found them; TearDown compares against both.
    std::map<ULONG, long> before;
    long irps = 0;
};

TEST_F(Module, SubdevicesAndPinIdsFollowTheCables)
{
    // One output and two input cables give two filters: the larger of the two counts. The second
    // filter has no output side, which shows that pin IDs close up when a direction is missing.
    Options o;
    o.outCables = 1;
    o.inCables = 2;
    NTSTATUS st;
    auto d = plug(o, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    auto f = filters(d);
    ASSERT_EQ(f.size(), 2u);
    ASSERT_TRUE(f[0] && f[1]);
    // Cable index 0: render 0, capture 1, output bridge 2, input bridge 3.
    ASSERT_EQ(f[0]->pinCount(), 4u);
    EXPECT_FALSE(f[0]->pinIsCapture(0));
    EXPECT_FALSE(f[0]->pinIsBridge(0));
    EXPECT_TRUE(f[0]->pinIsCapture(1));
    EXPECT_TRUE(f[0]->pinIsBridge(2));
    // The bridge of the output side counts as a capture pin because data leaves the filter there,
    // towards the unit.
    EXPECT_TRUE(f[0]->pinIsCapture(2));
    EXPECT_TRUE(f[0]->pinIsBridge(3));
    // Cable index 1: capture 0, input bridge 1.
    ASSERT_EQ(f[1]->pinCount(), 2u);
    EXPECT_TRUE(f[1]->pinIsCapture(0));
    EXPECT_FALSE(f[1]->pinIsBridge(0));
    EXPECT_TRUE(f[1]->pinIsBridge(1));
    // Audio, render and capture interfaces of both, under the subdevice names.
    auto all = plat::devtree::machine().interfaces({}, true);
    const auto n = std::count_if(all.begin(), all.end(), [&](auto& i) { return i.deviceId == d->instanceId(); });
    // Two subdevices with three interfaces each.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(plat::devtree::machine().interfaces(kAudio, true).back().referenceString, u"ZVM_WDM10001");
}

TEST_F(Module, PortWriteGoesOutAndDeviceInputReachesTheCapturePin)
{
    auto d = plug({});
    auto f = filters(d);
    ASSERT_EQ(f.size(), 1u);
    auto render = f[0]->openPin(0, false);
    auto capture = f[0]->openPin(1, true);
    ASSERT_TRUE(render && capture);
    render->setState(KSSTATE_RUN);
    capture->setState(KSSTATE_RUN);
    // The second note has no status byte of its own (running status). USB-MIDI packets stand
    // alone, so the driver has to repeat 0x90 in the second one.
    render->write(bytes({0x90, 0x3C, 0x40, 0x3E, 0x40}));
    settle();
    auto out = d->takeOut();
    ASSERT_EQ(out.size(), 1u);
    // Each packet is four bytes: cable number in the high nibble of the first byte and message
    // kind in the low one, then the MIDI bytes. 0x09 is a note on for cable 0.
    auto expected = bytes({0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3E, 0x40});
    // The transfer goes out at its full 64 bytes, with zeros after the two packets.
    expected.resize(64, 0);
    EXPECT_EQ(out[0].data, expected);
    // The opposite way: the header byte is stripped and three MIDI bytes remain for the reader.
    d->feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    settle();
    EXPECT_EQ(capture->read(1000), bytes({0x90, 0x3C, 0x40}));
}

TEST_F(Module, PausedCaptureStoresNothingAndRenderIsOfferedAgainWhenTheRingIsFull)
{
    Options o;
    o.maxPacket = 512;
    auto d = plug(o);
    auto f = filters(d);
    auto capture = f[0]->openPin(1, true);
    capture->setState(KSSTATE_PAUSE);
    d->feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    // The packet must have passed through the driver while the pin is still paused; without this
    // step it could arrive after the change to run.
    settle();
    capture->setState(KSSTATE_RUN);
    EXPECT_TRUE(capture->read(0).empty());  // not delivered later either
    // A note off this time, so a late delivery of the earlier note on would show up in the
    // comparison.
    d->feedIn(bytes({0x09, 0x80, 0x3C, 0x00}));
    settle();
    EXPECT_EQ(capture->read(1000), bytes({0x80, 0x3C, 0x00}));

    auto render = f[0]->openPin(0, false);
    render->setState(KSSTATE_RUN);
    // 10000 three-byte messages become 10000 four-byte packets, and the ring takes the whole write
    // at once.
    std::vector<uint8_t> many;
    for (int i = 0; i < 10000; ++i)
        many.insert(many.end(), {0x90, uint8_t(i & 0x7F), 0x40});
    render->write(many);
    EXPECT_EQ(render->unsent(), 0u);
    // 8000 more messages, 24000 bytes, do not fit beside the first write. Their status byte 0x80
    // differs from the 0x90 used before.
    std::vector<uint8_t> more;
    for (int i = 0; i < 8000; ++i)
        more.insert(more.end(), {0x80, uint8_t(i & 0x7F), 0x00});
    render->write(more);  // the ring has no room: the stream takes nothing
    // The write is taken as a whole or not at all, so the unsent count is the full 24000 bytes and
    // not a remainder.
    EXPECT_EQ(render->unsent(), more.size());
    size_t packets = 0;
    // Each pass drains the bus and then gives the retry timer real time to offer the stream again.
    // The loop ends once both writes have come out, or after 100 passes so that a stuck stream
    // fails the test and does not hang it.
    for (int i = 0; i < 100 && (render->unsent() || packets < 18000); ++i) {
        settle();
        // Counts used packets only: the header byte is 0x09 or 0x08 for these messages and zero in
        // the padding of a transfer.
        for (auto& t : d->takeOut())
            for (size_t k = 0; k + 4 <= t.data.size(); k += 4)
                packets += t.data[k] != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the retry timer
    }
    EXPECT_EQ(render->unsent(), 0u);
    // 10000 + 8000: nothing was lost while the ring was full, and nothing was sent twice by the
    // retries.
    EXPECT_EQ(packets, 18000u);
}

TEST_F(Module, FifthRenderStreamIsRefused)
{
    auto d = plug({});
    auto f = filters(d);
    // The pins are kept in the vector because a stream counts only while it is open.
    std::vector<std::unique_ptr<ks::Pin>> pins;
    for (int i = 0; i < 4; ++i) {
        pins.push_back(f[0]->openPin(0, false));
        ASSERT_TRUE(pins.back());
    }
    NTSTATUS st = 0;
    // Four render streams can be open on the pin at a time; the fifth gets an error status and no
    // pin.
    EXPECT_EQ(f[0]->openPin(0, false, &st), nullptr);
    EXPECT_EQ(st, STATUS_INVALID_DEVICE_REQUEST);
    // Destroying the pin closes its stream, which frees one of the four places.
    pins.pop_back();
    EXPECT_NE(f[0]->openPin(0, false), nullptr);  // a closed one makes room
}

// One test message: the cables asked for, and what the unit should receive and show. Bit n of a
// mask stands for cable n, so 0x0005 means cables 0 and 2.
struct TestMessageCase {
    const char* name;
    uint16_t mask;
    NTSTATUS status;
    std::vector<uint8_t> sent;  // the packets of the first transfer
    uint16_t activity;          // output activity read afterwards
};

// Makes gtest show a case by its name where it would otherwise dump the bytes of the struct.
void PrintTo(const TestMessageCase& c, std::ostream* os) { *os << c.name; }

class TestMessages : public Module, public ::testing::WithParamInterface<TestMessageCase> {};

// A unit with three output cables is sent a note on through the second
// filter: it goes to the cables of the mask that the unit has, and only
// those light their output activity.
TEST_P(TestMessages, GoOutOnTheUnitsCablesOfTheMask)
{
    const TestMessageCase& c = GetParam();
    Options o;
    o.outCables = 3;
    auto d = plug(o);
    auto f = filters(d);
    ASSERT_EQ(f.size(), 3u);
    // Layout of a test message, low byte first: the mask in bytes 0 and 1, the MIDI length in
    // bytes 4 to 7, the MIDI data from byte 8. Three data bytes make 11 in all.
    uint8_t msg[11] = {uint8_t(c.mask), uint8_t(c.mask >> 8), 0x00, 0x00, 3, 0, 0, 0, 0x90, 0x3C, 0x40};
    EXPECT_EQ(f[1]->property(kPropSet, 6, KSPROPERTY_TYPE_SET, msg, sizeof msg), c.status);
    settle();
    auto out = d->takeOut();
    // A refused message must not leave as an empty or partial transfer either.
    if (c.sent.empty()) {
        EXPECT_TRUE(out.empty());
    } else {
        ASSERT_EQ(out.size(), 1u);
        std::vector<uint8_t> expected = c.sent;
        // The same zero padding to 64 bytes as for data written through a render pin.
        expected.resize(64, 0);
        EXPECT_EQ(out[0].data, expected);
    }
    // Two 16-bit masks, four bytes together; the second one is the output side.
    uint16_t activity[2] = {};
    ULONG got = 0;
    EXPECT_EQ(f[0]->property(kPropSet, 2, KSPROPERTY_TYPE_GET, activity, 4, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(activity[1], c.activity);
    // Reading clears the activity: what the first read reported, 0x0005 for example, is zero in
    // the second.
    EXPECT_EQ(f[0]->property(kPropSet, 2, KSPROPERTY_TYPE_GET, activity, 4), STATUS_SUCCESS);
    EXPECT_EQ(activity[1], 0);
}

// The unit has cables 0 to 2. Mask 0x0005 gives packets with headers 0x09 and 0x29, the cable
// being the high nibble. Mask 0x8009 has bits 0, 3 and 15, of which only cable 0 exists, so one
// packet goes out and the call still succeeds. Masks 0x0008 and 0x0000 leave no cable at all and
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestMessages,
    ::testing::Values(
        TestMessageCase{"TwoCables", 0x0005, STATUS_SUCCESS,
                        bytes({0x09, 0x90, 0x3C, 0x40, 0x29, 0x90, 0x3C, 0x40}), 0x0005},
        TestMessageCase{"MissingCablesOfTheMaskAreLeftOut", 0x8009, STATUS_SUCCESS,
                        bytes({0x09, 0x90, 0x3C, 0x40}), 0x0001},
        TestMessageCase{"OnlyMissingCables", 0x0008, STATUS_INVALID_PARAMETER, {}, 0},
        TestMessageCase{"NoCable", 0x0000, STATUS_INVALID_PARAMETER, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A property request with a buffer too small for its value.
struct ShortCase {
    ULONG id;
    ULONG flags;
    ULONG size;
};

TEST_F(Module, ShortValueBuffersAreRefusedUntouched)
{
    auto d = plug({});
    auto f = filters(d);
    // The GET sizes are one byte below the full value: 247 of 248, 75 of 76, 3 of 4, 99 of 100.
    // Property 3 is also set with 99 bytes, and properties 6 and 7 with just two.
    const ShortCase cases[] = {{0, KSPROPERTY_TYPE_GET, 247}, {1, KSPROPERTY_TYPE_GET, 75},
                               {2, KSPROPERTY_TYPE_GET, 3},   {3, KSPROPERTY_TYPE_GET, 99},
                               {3, KSPROPERTY_TYPE_SET, 99},  {6, KSPROPERTY_TYPE_SET, 2},
                               {7, KSPROPERTY_TYPE_GET, 3},   {7, KSPROPERTY_TYPE_SET, 2}};
    for (auto& c : cases) {
        // The fill pattern shows any byte written before the size was checked.
        std::vector<uint8_t> buf(c.size, 0xEE);
        EXPECT_EQ(f[0]->property(kPropSet, c.id, c.flags, buf.data(), c.size), STATUS_BUFFER_TOO_SMALL)
            << "property " << c.id;
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; })) << "property " << c.id;
    }
    // A test message whose length runs past its buffer.
    uint8_t msg[11] = {0x01, 0, 0, 0, 200, 0, 0, 0, 0x90, 0x3C, 0x40};
    EXPECT_EQ(f[0]->property(kPropSet, 6, KSPROPERTY_TYPE_SET, msg, sizeof msg), STATUS_BUFFER_TOO_SMALL);
    settle();
    EXPECT_EQ(d->outCount(), 0u);
}

TEST_F(Module, TestMessageTheRingCannotTakeIsNotReportedAsSent)
{
    auto d = plug({});
    auto f = filters(d);
    // More one-byte messages than the whole output ring holds.
    std::vector<uint8_t> msg(8 + 100000, 0xF8);
    const uint32_t length = 100000;
    msg[0] = 0x01;
    memcpy(msg.data() + 4, &length, 4);
    // The caller learns that the ring had no room, and the check below shows that no first part of
    // the message went out.
    EXPECT_EQ(f[0]->property(kPropSet, 6, KSPROPERTY_TYPE_SET, msg.data(), ULONG(msg.size())), STATUS_DEVICE_BUSY);
    settle();
    EXPECT_EQ(d->outCount(), 0u);
}

TEST_F(Module, FailedSubdeviceRegistrationStopsTheStartBeforeThePumps)
{
    // The port name takes the first GUID text; the interface registration
    // of the subdevice fails on the next.
    const std::u16string media =
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\{3B41E780-AB25-46D8-8095-C62AB032F4A1}";
    // Deleted beforehand so that finding the key after the failed start proves that this start
    // wrote it.
    plat::registry::machine().deleteKey(media, true);
    // Lets one allocation with this tag pass and fails the next, which puts the failure between
    // the port name and the end of the subdevice's registration.
    plat::kernel::failPoolAllocations(1, 1, plat::kernel::kRtlStringTag);
    NTSTATUS st = 0;
    auto d = plug({}, &st);
    // Cleared at once, so a failure still armed cannot hit the clean-up or a later test.
    plat::kernel::clearPoolFailures();
    EXPECT_FALSE(NT_SUCCESS(st));
    EXPECT_TRUE(plat::registry::machine().keyExists(media));  // the names were written: the start got that far
    auto log = d->requestLog();
    // No bulk transfer was ever submitted, so the pumps were not started and then stopped again;
    // they never ran.
    EXPECT_EQ(std::count(log.begin(), log.end(), uint32_t(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)), 0);
    EXPECT_EQ(d->pendingTransfers(), 0);
}

TEST_F(Module, AddDeviceWhileUnloadingIsRefused)
{
    PDRIVER_OBJECT drv = pnp::driver(u"WIREKRNW");
    ASSERT_NE(drv, nullptr);
    // Calls the unload routine directly while the module stays in memory, which leaves the driver
    // in its unloading state and still callable.
    drv->DriverUnload(drv);
    // The physical device is made by hand because the call has to go straight to AddDevice,
    // without the start that plugging a unit in brings.
    PDEVICE_OBJECT pdo = plat::kernel::createPhysicalDevice(u"USB\\VID_0499&PID_1000\\7&UNLOAD&0&1");
    EXPECT_EQ(drv->DriverExtension->AddDevice(drv, pdo), STATUS_INSUFFICIENT_RESOURCES);
    // The refused call attached nothing, so the physical device can be deleted without a stack
    // above it.
    EXPECT_EQ(pnp::topOf(pdo), nullptr);
    plat::kernel::deletePhysicalDevice(pdo);
    // The driver has already been told to unload, so it is unloaded properly and loaded afresh for
    // the tests that follow and for the suite's tear-down.
    pnp::unloadDriver(u"WIREKRNW");
    NTSTATUS st = 0;
    ASSERT_NE(pnp::loadDriverModule(WIREKRNW_MODULE, u"WIREKRNW", &st), nullptr);
}

TEST_F(Module, DeviceInformationLayout)
{
    Options o;
    o.outCables = 2;
    o.inCables = 3;
    o.productName = u"VRX-QC with a name longer than thirty-one characters";
    // Two equal units are plugged in and the second is read: its slot and instance number are 1,
    // which a field left at zero could not pass for.
    auto first = plug(o);
    auto second = plug(o);
    auto f = filters(second);
    uint8_t info[248];
    // A field the driver skips would read as 0xEEEE here and not as a plausible zero.
    memset(info, 0xEE, sizeof info);
    ULONG got = 0;
    ASSERT_EQ(f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 248u);
    // Reads a 16-bit field, low byte first, at a byte offset of the structure.
    auto u16at = [&](int off) { return uint16_t(info[off] | info[off + 1] << 8); };
    EXPECT_EQ(u16at(0), 0x1000);
    EXPECT_EQ(u16at(2), 1);      // slot
    EXPECT_EQ(u16at(4), 1);      // CableInfo: slot
    EXPECT_EQ(u16at(8), 2);      // output cable count
    EXPECT_EQ(u16at(42), 3);     // input cable count
    // One routing mask per output cable. At first each cable goes to itself: bit 0 for cable 0,
    // bit 1 for cable 1.
    EXPECT_EQ(u16at(80), 0x0001);  // OutRoute[0]
    EXPECT_EQ(u16at(82), 0x0002);
    EXPECT_EQ(u16at(180), 'V');
    // The name field holds 32 characters from byte 180. Character 30 at byte 240 is the last one
    // kept, the terminator is at byte 242, and the instance number follows at 180 + 64 = 244.
    EXPECT_EQ(u16at(180 + 2 * 30), o.productName[30]);
    EXPECT_EQ(u16at(180 + 2 * 31), 0);  // always terminated
    EXPECT_EQ(info[244], 1);       // instance number
}

TEST_F(Module, FilterHandleTakesOnlyWholePropertyRequests)
{
    auto d = plug({});
    auto f = filters(d);
    KSPROPERTY prop{kPropSet, 2, KSPROPERTY_TYPE_GET};
    uint32_t value = 0;
    ULONG got = 1;
    // Eight bytes are less than a KSPROPERTY, so the request is refused before its set and ID are
    // used. The same request at full size succeeds below.
    EXPECT_EQ(f[0]->ioControl(IOCTL_KS_PROPERTY, &prop, 8, &value, 4, &got), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(f[0]->ioControl(IOCTL_KS_PROPERTY, &prop, sizeof prop, &value, 4, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 4u);
    // Another function code of the same device type: the filter handle answers property requests
    // and refuses this one.
    EXPECT_EQ(f[0]->ioControl(CTL_CODE(FILE_DEVICE_KS, 0x001, METHOD_NEITHER, FILE_ANY_ACCESS), &prop, sizeof prop,
                              &value, 4),
              STATUS_INVALID_DEVICE_REQUEST);
    // An ID the set does not have.
    KSPROPERTY unknown{kPropSet, 9, KSPROPERTY_TYPE_GET};
    EXPECT_FALSE(NT_SUCCESS(f[0]->ioControl(IOCTL_KS_PROPERTY, &unknown, sizeof unknown, &value, 4)));
    KSPROPERTY setOnly{kPropSet, 5, KSPROPERTY_TYPE_GET};  // save has no GET
    EXPECT_FALSE(NT_SUCCESS(f[0]->ioControl(IOCTL_KS_PROPERTY, &setOnly, sizeof setOnly, &value, 4)));
}

TEST_F(Module, ValueWatchReportsARenderOpenOnce)
{
    auto d = plug({});
    auto f = filters(d);
    uint32_t v = 0;
    // Before it is armed the watch reads zero.
    EXPECT_EQ(f[0]->property(kPropSet, 7, KSPROPERTY_TYPE_GET, &v, 4), STATUS_SUCCESS);
    EXPECT_EQ(v, 0u);
    v = 1;
    // Writing 1 arms the watch. The next render open is recorded and can be read once.
    EXPECT_EQ(f[0]->property(kPropSet, 7, KSPROPERTY_TYPE_SET, &v, 4), STATUS_SUCCESS);
    auto pin = f[0]->openPin(0, false);
    EXPECT_EQ(f[0]->property(kPropSet, 7, KSPROPERTY_TYPE_GET, &v, 4), STATUS_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(f[0]->property(kPropSet, 7, KSPROPERTY_TYPE_GET, &v, 4), STATUS_SUCCESS);
    EXPECT_EQ(v, 0u);  // disarmed by the first read
    // An open after the watch was disarmed is not recorded; the watch would have to be armed again
    // first.
    auto another = f[0]->openPin(0, false);
    EXPECT_EQ(f[0]->property(kPropSet, 7, KSPROPERTY_TYPE_GET, &v, 4), STATUS_SUCCESS);
    EXPECT_EQ(v, 0u);
}

TEST_F(Module, ComponentIdNamesThePortAndReportsItsSize)
{
    // Two units fill slots 0 and 1, so the unit under test gets slot 2. The bus keeps them plugged
    // in although the returned handles are dropped.
    plug({});
    plug({});
    Options o;
    o.outCables = 2;
    auto third = plug(o);
    auto f = filters(third);
    ASSERT_EQ(f.size(), 2u);
    ULONG got = 0;
    // An empty buffer is a question about the size: the call reports an overflow and returns the
    // 72 bytes needed.
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_GET, nullptr, 0, &got), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(got, 72u);
    uint8_t small[40];
    // A buffer that is neither empty nor large enough is an error and not a size query.
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_GET, small, 40), STATUS_INVALID_PARAMETER);
    KSCOMPONENTID id{};
    ASSERT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_GET, &id, 72, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 72u);
    // The port's GUID carries slot and cable in the low byte of its first field: 0x80 + 2 * 16 + 1
    // = 0xA1. The first cable of slot 0 has 0x80, as in the MediaCategories key of the failed
    // registration test.
    const GUID name = {0x3B41E7A1, 0xAB25, 0x46D8, {0x80, 0x95, 0xC6, 0x2A, 0xB0, 0x32, 0xF4, 0xA1}};
    EXPECT_TRUE(IsEqualGUID(id.Name, name));  // slot 2, cable 1
    EXPECT_EQ(id.Version, 3u);
    EXPECT_EQ(id.Manufacturer.Data1, 0xD5A47FCCu);
    // Basic support by buffer size.
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_BASICSUPPORT, nullptr, 0, &got),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(got, 40u);
    // Room for a whole description gets the description; four bytes get only the access flags;
    // anything smaller is refused with a count of zero.
    KSPROPERTY_DESCRIPTION desc{};
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_BASICSUPPORT, &desc, 40, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 40u);
    // KSPROPERTY_TYPE_GET (0x001) plus KSPROPERTY_TYPE_BASICSUPPORT (0x200): the property can be
    // read but not set.
    EXPECT_EQ(desc.AccessFlags, 0x201u);
    uint32_t flags = 0;
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_BASICSUPPORT, &flags, 4, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(flags, 0x201u);
    EXPECT_EQ(f[1]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_BASICSUPPORT, &flags, 2, &got),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(got, 0u);
}

TEST_F(Module, RoutingIsReplacedRevertedAndSavedWithItsStatus)
{
    auto d = plug({});
    auto f = filters(d);
    uint8_t route[100];
    ASSERT_EQ(f[0]->property(kPropSet, 3, KSPROPERTY_TYPE_GET, route, 100), STATUS_SUCCESS);
    EXPECT_EQ(route[0], 1);
    uint8_t changed[100];
    memcpy(changed, route, 100);
    // Cable 0 now goes to cables 0 and 1 (binary 11) where it went to itself alone.
    changed[0] = 3;
    EXPECT_EQ(f[0]->property(kPropSet, 3, KSPROPERTY_TYPE_SET, changed, 100), STATUS_SUCCESS);
    uint32_t none = 0;
    // The new routing was in use but not saved, so the revert brings back the value 1.
    EXPECT_EQ(f[0]->property(kPropSet, 4, KSPROPERTY_TYPE_SET, &none, 4), STATUS_SUCCESS);
    uint8_t back[100];
    f[0]->property(kPropSet, 3, KSPROPERTY_TYPE_GET, back, 100);
    EXPECT_EQ(back[0], 1);
    // The save reports what the registry said.
    f[0]->property(kPropSet, 3, KSPROPERTY_TYPE_SET, changed, 100);
    // Every registry operation on the driver's service key fails until the rule is removed, and
    // the save has to pass that on to its caller.
    const int rule = plat::registry::machine().injectFailure(
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW", plat::registry::kAllOps,
        plat::registry::Status::IoFailed);
    EXPECT_FALSE(NT_SUCCESS(f[0]->property(kPropSet, 5, KSPROPERTY_TYPE_SET, &none, 4)));
    plat::registry::machine().removeFailure(rule);
    // The routing is not set again in between, so this save succeeding with a 3 in the registry
    // shows that the failed one left the routing in use unchanged.
    EXPECT_EQ(f[0]->property(kPropSet, 5, KSPROPERTY_TYPE_SET, &none, 4), STATUS_SUCCESS);
    plat::registry::ValueData v;
    ASSERT_EQ(plat::registry::machine().queryValue(
                  u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW\\Parameters",
                  u"PatchRoute10000", &v),
              plat::registry::Status::Success);
    EXPECT_EQ(v.data[0], 3);
}

TEST_F(Module, DevicesTheDriverRefuses)
{
    Options foreign;
    foreign.vendor = 0x1234;
    NTSTATUS st;
    auto f = plug(foreign, &st);
    EXPECT_EQ(st, STATUS_DEVICE_NOT_CONNECTED);
    // Code 10 marks a device that could not start.
    EXPECT_EQ(plat::devtree::machine().device(f->instanceId())->problem, 10u);
    // Unplugged so that the count below begins with no unit on the bus.
    Bus::unplug(f);
    std::vector<std::shared_ptr<plat::kernel::usb::Device>> units;
    // Products 0x1000 to 0x100F: sixteen units at once are accepted, and the next one finds no
    // place.
    for (int i = 0; i < 16; ++i) {
        Options o;
        o.product = uint16_t(0x1000 + i);
        units.push_back(plug(o, &st));
        ASSERT_EQ(st, STATUS_SUCCESS) << i;
    }
    Options seventeenth;
    seventeenth.product = 0x1010;
    auto extra = plug(seventeenth, &st);
    EXPECT_EQ(st, STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(Module, PlugUnplugReplugStopStartAndSurpriseRemovalLeaveNothingBehind)
{
    auto d = plug({});
    {
        // The scope closes the pin and the filter before the stop. Handles held open across a stop
        // have a test of their own.
        auto f = filters(d);
        auto pin = f[0]->openPin(0, false);
        pin->setState(KSSTATE_RUN);
        pin->write(bytes({0x90, 0x3C, 0x40}));
        // Waits for DPCs only. settle() would also step the bus and complete the transfers that
        // have to be pending here.
        plat::kernel::waitForDpcs();  // OUT and IN in flight, not completed
        EXPECT_EQ(d->pendingTransfers(), 2);
    }
    ASSERT_EQ(pnp::stopDevice(d->pdo()), STATUS_SUCCESS);
    // A stop has to cancel both transfers before it returns, and it takes the interfaces away.
    EXPECT_EQ(d->pendingTransfers(), 0);
    EXPECT_TRUE(plat::devtree::machine().interfaces(kAudio, true).empty());
    ASSERT_EQ(pnp::startDevice(d->pdo()), STATUS_SUCCESS);
    auto f = filters(d);
    ASSERT_EQ(f.size(), 1u);
    uint8_t info[248];
    f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info);
    // Low byte of the instance number: stopping does not give the unit's slot to others.
    EXPECT_EQ(info[244], 0);  // the same instance after the restart
    f.clear();
    // Unplug with transfers in flight.
    {
        auto g = filters(d);
        auto pin = g[0]->openPin(0, false);
        pin->setState(KSSTATE_RUN);
        pin->write(bytes({0x90, 0x3C, 0x40}));
        plat::kernel::waitForDpcs();
        // Pin and filter are still open during the removal and are closed only when the scope
        // ends.
        Bus::unplug(d);
    }
    auto again = plug({});
    auto h = filters(again);
    ASSERT_EQ(h.size(), 1u);
    h[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info);
    // Instance 0 again: the removal freed the first unit's place even though its handles were
    // closed late.
    EXPECT_EQ(info[244], 0);
}

TEST_F(Module, CapturePinHeldOpenAcrossStopAndStartKeepsReceiving)
{
    auto d = plug({});
    // A running capture pin of the device's first filter.
    const auto openCapture = [&] {
        // The filter handles are temporaries that close at the end of this statement, so from here
        // on the pin alone keeps the device open.
        auto pin = filters(d)[0]->openPin(1, true);
        if (pin)
            pin->setState(KSSTATE_RUN);
        return pin;
    };
    // The unit sends a packet: each pin reads its MIDI bytes.
    const auto received = [&](std::initializer_list<ks::Pin*> pins) {
        d->feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
        settle();
        // Every pin gets its own copy of the packet; several readers do not share the bytes out
        // between them.
        for (auto* pin : pins)
            EXPECT_EQ(pin->read(1000), bytes({0x90, 0x3C, 0x40}));
    };
    auto capture = openCapture();
    ASSERT_TRUE(capture);
    received({capture.get()});
    // Resources rebalanced: the application keeps its input open.
    ASSERT_EQ(pnp::stopDevice(d->pdo()), STATUS_SUCCESS);
    ASSERT_EQ(pnp::startDevice(d->pdo()), STATUS_SUCCESS);
    // The restart has to connect the old pin to the new input pump, since the application does not
    // reopen it.
    received({capture.get()});
    // A pin opened after the start reads beside it.
    auto another = openCapture();
    ASSERT_TRUE(another);
    received({capture.get(), another.get()});
}

TEST_F(Module, SleepStopsThePumpsAndWakeResumesThem)
{
    auto d = plug({});
    auto f = filters(d);
    ASSERT_EQ(pnp::setSystemPower(d->pdo(), PowerSystemSleeping3), STATUS_SUCCESS);
    // Both pumps are idle while the system sleeps.
    EXPECT_EQ(d->pendingTransfers(), 0);
    uint8_t msg[9] = {0x01, 0, 0, 0, 1, 0, 0, 0, 0xF8};
    // The result is not checked. What counts is that nothing goes out during sleep and that the
    // message is still in the ring after the wake, when it leaves as one transfer.
    f[0]->property(kPropSet, 6, KSPROPERTY_TYPE_SET, msg, sizeof msg);
    settle();
    EXPECT_EQ(d->outCount(), 0u);
    ASSERT_EQ(pnp::setSystemPower(d->pdo(), PowerSystemWorking), STATUS_SUCCESS);
    settle();
    EXPECT_EQ(d->outCount(), 1u);
}

// Sleep, surprise removal, stop and a port reset (after a failed pipe reset)
// all cancel the transfers in flight, from their own threads, while an OUT
// transfer hangs on the bus and completions run on several processors. Each
// transfer is cancelled by one of them only: no bug check, and nothing is
// left behind once the unit is gone.
TEST_F(Module, SleepSurpriseRemovalStopAndResetAgainstEachOtherWithAHungTransfer)
{
    // Several processors and a bus that completes transfers on its own are needed for the cancels
    // and completions to overlap.
    plat::kernel::setProcessorCount(4);
    Bus::setFreeRunning(true);
    {
        // The port reset waits half a second first: the clock runs fast here.
        struct FastClock {
            // The members are built in this order, so the clock and the flag exist before the
            // thread uses them. The destructor joins the thread before either goes away.
            plat::ScopedManualClock clock;
            std::atomic<bool> ticking{true};
            std::thread ticker{[this] {
                while (ticking) {
                    // Five milliseconds of driver time per 200 microseconds of real time, up to 25
                    // times as fast: the half second passes in 20 ms or a little more.
                    clock->advanceMs(5);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }};
            ~FastClock()
            {
                ticking = false;
                ticker.join();
            }
        } fast;
        // Taken from the real steady clock, which the manual clock does not move.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        // A fixed seed gives the same sequence of delays in each run; how the threads interleave
        // still varies.
        std::mt19937 rng(3);
        int round = 0, portResets = 0;
        for (; round < 30 && std::chrono::steady_clock::now() < until; ++round) {
            auto d = plug({});
            {
                auto f = filters(d);
                ASSERT_EQ(f.size(), 1u);
                // Waits for the IN transfer to be pending first, so that the hang armed below
                // falls on the OUT transfer and not on the IN.
                for (int i = 0; i < 2000 && d->pendingTransfers() < 1; ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                d->neverComplete(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 1);
                // A single one-byte message on cable 0, enough to start one OUT transfer.
                uint8_t msg[9] = {0x01, 0, 0, 0, 1, 0, 0, 0, 0xF8};
                ASSERT_EQ(f[0]->property(kPropSet, 6, KSPROPERTY_TYPE_SET, msg, sizeof msg), STATUS_SUCCESS);
            }
            for (int i = 0; i < 2000 && d->pendingTransfers() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_EQ(d->pendingTransfers(), 2) << "round " << round << ": IN and the hung OUT";
            // A failed IN transfer, then a failed pipe reset: the reset work
            // item goes on to cancel and reset the port.
            d->failAtOnce(URB_FUNCTION_RESET_PIPE, STATUS_UNSUCCESSFUL, 1);
            // Endpoint address 0x81 is the IN endpoint; its top bit gives the direction.
            d->failTransfers(0x81, USBD_STATUS_CRC, 1);
            const auto resetting = [&] {
                auto log = d->requestLog();
                return std::count(log.begin(), log.end(), uint32_t(URB_FUNCTION_RESET_PIPE)) != 0;
            };
            // The other cancels are released only once the pipe reset has been requested, so the
            // reset path is known to be under way.
            for (int i = 0; i < 2000 && !resetting(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_TRUE(resetting()) << "round " << round;
            // The others come at any point of the reset's half second.
            const auto at = [&](auto action) {
                // Up to 25 ms, about as long as the shortened reset wait of 20 ms, so an action
                // can come before, during or after the port reset. The delay is drawn here and not
                // in the new thread, so the generator is used by one thread only.
                const auto delay = std::chrono::microseconds(rng() % 25000);
                return std::thread([delay, action] {
                    std::this_thread::sleep_for(delay);
                    action();
                });
            };
            PDEVICE_OBJECT pdo = d->pdo();
            std::vector<std::thread> threads;
            threads.push_back(at([pdo] { pnp::setSystemPower(pdo, PowerSystemSleeping3); }));
            threads.push_back(at([pdo] { pnp::surpriseRemoval(pdo); }));
            threads.push_back(at([pdo] { pnp::stopDevice(pdo); }));
            for (auto& t : threads)
                t.join();
            // The reset work item may outlast the three threads, and it has to finish before the
            // port resets are counted.
            plat::kernel::waitForWorkItems();
            portResets += d->portResets();
            Bus::unplug(d);
            plat::kernel::waitForWorkItems();
            // Checked in every round as well as in the tear-down, so that a leaked IRP is reported
            // with its round.
            ASSERT_EQ(plat::kernel::liveIrps(), irps) << "round " << round;
        }
        // Fewer rounds within the time limit would mean the waits are too slow for the overlap to
        // be exercised.
        EXPECT_GE(round, 8);
        RecordProperty("rounds", round);
        RecordProperty("portResets", portResets);
    }
}

TEST_F(Module, FreeRunningStackOnSeveralProcessorsUnpluggedWhileTrafficFlows)
{
    plat::kernel::setProcessorCount(4);
    Bus::setFreeRunning(true);
    Options o;
    o.outCables = 2;
    o.inCables = 2;
    auto a = plug(o);
    auto b = plug(o);
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (auto dev : {a, b}) {
        // The device is captured by value because the loop variable is gone before the thread
        // ends; the run flag is shared by reference.
        threads.emplace_back([&, dev] {
            auto f = filters(dev);
            auto render = f[0]->openPin(0, false);
            auto capture = f[1]->openPin(0, true);
            render->setState(KSSTATE_RUN);
            capture->setState(KSSTATE_RUN);
            for (int i = 0; run && i < 300; ++i) {
                render->write(bytes({0x90, i & 0x7F, 0x40}));
                // The high nibble of 0x19 addresses cable 1.
                dev->feedIn(bytes({0x19, 0x80, i & 0x7F, 0x00}));
                capture->read(0);
            }
        });
    }
    // Waits until the first unit has sent ten transfers, so that the unplug falls into running
    // traffic.
    while (a->outCount() < 10)
        std::this_thread::yield();
    Bus::unplug(a);  // while its pins still write and read
    // Cleared after the unplug; otherwise the writers could be finished before the unit goes.
    run = false;
    for (auto& t : threads)
        t.join();
    Bus::unplug(b);
}

// The control panel keeps a filter and a capture pin open and polls the
// device information, the cable information and the routing, and saves the
// routing, while the unit is stopped and started again and then unplugged.
// Each request is answered from a started unit's state or refused while the
// unit is not started; none reads what the stop, the start or the removal
// frees or replaces.
TEST_F(Module, PropertiesPolledWhileTheUnitIsStoppedStartedAndUnplugged)
{
    plat::kernel::setProcessorCount(4);
    Bus::setFreeRunning(true);
    Options o;
    o.outCables = 2;
    o.inCables = 2;
    o.productName = u"VRX-QC";
    const auto u16at = [](const uint8_t* p, int off) { return uint16_t(p[off] | p[off + 1] << 8); };
    // Not started, or gone: the port class answers for a removed device.
    const auto refused = [](NTSTATUS st) {
        return st == STATUS_INVALID_DEVICE_STATE || st == STATUS_DEVICE_REMOVED || st == STATUS_DEVICE_NOT_CONNECTED;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int round = 0;
    std::atomic<long> answered{0}, refusals{0}, wrong{0};
    // At least two rounds and at most 100, stopping after three seconds in between.
    for (; round < 100 && (round < 2 || std::chrono::steady_clock::now() < until); ++round) {
        auto d = plug(o);
        auto f = filters(d);
        ASSERT_EQ(f.size(), 2u);
        // Both filters keep a capture pin open, so both stay usable across
        // a stop and start.
        auto capture0 = f[0]->openPin(1, true);
        auto capture1 = f[1]->openPin(0, true);
        ASSERT_TRUE(capture0 && capture1);
        std::atomic<bool> polling{true};
        const auto poll = [&](ks::Filter* filter) {
            // A successful answer must carry the expected values and a failed one must be one of
            // the refusals above; anything else counts as wrong. The counters are atomic because
            // both pollers use them.
            const auto check = [&](NTSTATUS st, bool sound) {
                if (st == STATUS_SUCCESS)
                    ++answered, wrong += !sound;
                else
                    ++refusals, wrong += !refused(st);
            };
            while (polling) {
                // Cleared on each pass, so a success that filled nothing in fails the check and
                // cannot pass on the last answer's bytes.
                uint8_t info[248] = {};
                NTSTATUS st = filter->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info);
                // The name "VRX-QC" starts at byte 180: V there, C as the sixth character at 190,
                // the terminator at 192.
                check(st, u16at(info, 0) == 0x1000 && u16at(info, 8) == 2 && u16at(info, 42) == 2 &&
                              u16at(info, 80) == 1 && u16at(info, 180) == 'V' && u16at(info, 190) == 'C' &&
                              u16at(info, 192) == 0);
                uint8_t cables[76] = {};
                st = filter->property(kPropSet, 1, KSPROPERTY_TYPE_GET, cables, sizeof cables);
                // The slot appears twice in this structure. The copies differ if the answer mixes
                // two states.
                check(st, u16at(cables, 0) == 0x1000 && u16at(cables, 4) == u16at(cables, 2) && u16at(cables, 6) == 1);
                uint8_t route[100] = {};
                st = filter->property(kPropSet, 3, KSPROPERTY_TYPE_GET, route, sizeof route);
                check(st, u16at(route, 0) == 1 && u16at(route, 2) == 2);
                uint32_t none = 0;
                // A save returns no data to compare, so a success is accepted as it is.
                check(filter->property(kPropSet, 5, KSPROPERTY_TYPE_SET, &none, 4), true);
            }
        };
        std::thread first(poll, f[0].get()), second(poll, f[1].get());
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(pnp::stopDevice(d->pdo()), STATUS_SUCCESS);
            // Between the stop and the start the state is certain, so here the refusal is checked
            // for its exact status. The pollers can only tell that it is one of several.
            if (i == 0) {
                // Refused while stopped.
                uint8_t info[248];
                EXPECT_EQ(f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info),
                          STATUS_INVALID_DEVICE_STATE);
                uint32_t none = 0;
                EXPECT_EQ(f[1]->property(kPropSet, 5, KSPROPERTY_TYPE_SET, &none, 4), STATUS_INVALID_DEVICE_STATE);
            }
            EXPECT_EQ(pnp::startDevice(d->pdo()), STATUS_SUCCESS);
        }
        // The pollers are still running and both capture pins are open when the unit goes.
        Bus::unplug(d);
        polling = false;
        first.join();
        second.join();
        // The filter handle outlives the unit, and a request through it has to be refused.
        uint8_t info[248];
        EXPECT_TRUE(refused(f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info)));
        capture0.reset();
        capture1.reset();
        f.clear();
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
    // Both outcomes must have occurred: without refusals the polls never met a stopped unit, and
    // without answers they never met a started one.
    EXPECT_GT(answered, 0);
    EXPECT_GT(refusals, 0);
    RecordProperty("rounds", round);
}

// A unit whose AddDevice fails (no transfer buffer) stays on the stack
// until it is unplugged; its removal must not give away the slot of the unit
// added after it. Each unit present has a slot, a name and a routing value
// of its own.
TEST_F(Module, FailedAddDeviceLeavesTheSlotsOfLaterUnitsAlone)
{
    const ULONG driverTag = 0x67656E6D;
    NTSTATUS st = 0;
    // Fails the first allocation with the driver's tag, so AddDevice ends before the unit has a
    // slot.
    plat::kernel::failPoolAllocations(1, 0, driverTag);
    auto failed = plug({}, &st);
    plat::kernel::clearPoolFailures();
    EXPECT_EQ(st, STATUS_INSUFFICIENT_RESOURCES);
    auto second = plug({}, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    // The second unit already has slot 0. If this removal freed that slot, the third unit would
    // get it too and share the second's name and routing value.
    Bus::unplug(failed);
    auto third = plug({}, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    // What identifies a unit to applications; no two units present may share any of it.
    struct Seen {
        uint16_t slot;
        uint32_t instance;
        GUID name;
    };
    const auto seen = [&](const std::shared_ptr<plat::kernel::usb::Device>& d) {
        auto f = filters(d);
        // The starting values match no real slot, so a unit without filters fails the comparisons.
        Seen s{0xFFFF, 0xFFFF, {}};
        if (f.empty())
            return s;
        uint8_t info[248] = {};
        EXPECT_EQ(f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info), STATUS_SUCCESS);
        s.slot = uint16_t(info[2] | info[3] << 8);
        memcpy(&s.instance, info + 244, 4);
        KSCOMPONENTID id{};
        EXPECT_EQ(f[0]->property(KSPROPSETID_General, 0, KSPROPERTY_TYPE_GET, &id, sizeof id), STATUS_SUCCESS);
        s.name = id.Name;
        return s;
    };
    const Seen a = seen(second), b = seen(third);
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(b.slot, 1);
    EXPECT_EQ(a.instance, 0u);
    EXPECT_EQ(b.instance, 1u);
    EXPECT_FALSE(IsEqualGUID(a.name, b.name));
    // The port names the system lists: "VRX-PD-1" and "2- VRX-PD-1".
    const auto portName = [](const GUID& g) {
        char16_t text[40];
        char buf[40];
        snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1), g.Data2,
                 g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                 g.Data4[7]);
        // The GUID text has 38 characters; the 39th copied is its terminator.
        for (int i = 0; i < 39; ++i)
            text[i] = char16_t(buf[i]);
        text[39] = 0;
        plat::registry::ValueData v;
        plat::registry::machine().queryValue(
            u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\" + std::u16string(text),
            u"Name", &v);
        std::u16string name;
        // The value holds UTF-16 with the low byte first. Zero units are left out, so a stored
        // terminator does not become part of the name.
        for (size_t i = 0; i + 1 < v.data.size(); i += 2)
            if (char16_t c = char16_t(v.data[i] | v.data[i + 1] << 8))
                name += c;
        return name;
    };
    EXPECT_TRUE(portName(a.name) == u"VRX-PD-1");
    EXPECT_TRUE(portName(b.name) == u"2- VRX-PD-1");
    // A fourth unit after the third is removed takes the third's slot again.
    Bus::unplug(third);
    // The lowest free slot is used: 0 still belongs to the second unit, so this one gets 1.
    auto fourth = plug({}, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    EXPECT_EQ(seen(fourth).slot, 1);
    EXPECT_EQ(seen(second).slot, 0);
}

// A layout of the MIDI interface and the point at which its last endpoint descriptor is cut off.
struct CutCase {
    const char* name;
    sim::usbmidi::Layout layout;
    int keep;  // bytes of the last endpoint descriptor the unit sends
};

// Shows a case by its name in gtest's output.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutConfigurations : public Module, public ::testing::WithParamInterface<CutCase> {};

// The configuration's total length ends inside the last endpoint descriptor
// of the MIDI interface: the selection is refused and the start fails with
// nothing left behind (the fixture's tear-down counts the pool and the IRPs).
TEST_P(CutConfigurations, FailTheStartCleanly)
{
    Options o;
    o.layout = GetParam().layout;
    o.extraEndpoints = 1;
    auto fixture = sim::usbmidi::build(o);
    auto& cfg = fixture.configuration;
    // An audio endpoint descriptor is two bytes longer than a plain one. The check below makes
    // sure that the configuration really ends with an endpoint, so that the cut falls inside it.
    const int last = o.layout == sim::usbmidi::Layout::VendorSpecific ? 7 : 9;  // a plain or an audio endpoint
    ASSERT_EQ(cfg[cfg.size() - last + 1], USB_ENDPOINT_DESCRIPTOR_TYPE);
    cfg.resize(cfg.size() - last + GetParam().keep);
    // The total length is set to the shortened size, so the configuration agrees with its own
    // header and only the last descriptor claims more bytes than are there.
    cfg[2] = uint8_t(cfg.size());
    cfg[3] = uint8_t(cfg.size() >> 8);
    // Bound by hand because plug() would build an uncut configuration from the options.
    pnp::bindHardwareId(u"USB\\VID_0499&PID_1000", u"WIREKRNW");
    NTSTATUS st = STATUS_SUCCESS;
    auto d = Bus::plug(fixture, &st);
    EXPECT_FALSE(NT_SUCCESS(st));
    EXPECT_EQ(d->pendingTransfers(), 0);
    EXPECT_TRUE(filters(d).empty());
    auto log = d->requestLog();
    // The selection was requested once and not tried again, and no pump was started after it.
    EXPECT_EQ(std::count(log.begin(), log.end(), uint32_t(URB_FUNCTION_SELECT_CONFIGURATION)), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), uint32_t(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)), 0);
    // A whole unit plugged in after it starts in the first slot.
    auto whole = plug({}, &st);
    EXPECT_EQ(st, STATUS_SUCCESS);
    auto f = filters(whole);
    ASSERT_EQ(f.size(), 1u);
    uint8_t info[248] = {};
    EXPECT_EQ(f[0]->property(kPropSet, 0, KSPROPERTY_TYPE_GET, info, sizeof info), STATUS_SUCCESS);
    // Slot 0 while the failed unit is still on the bus: its failed start gave the slot back.
    EXPECT_EQ(info[2], 0);
}

// A plain descriptor cut to four bytes still has address and attributes but no packet size; cut to
// two it has only length and type. An audio one cut to five bytes ends in the middle of the packet
// size, and cut to three it ends after the address.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutConfigurations,
    ::testing::Values(CutCase{"VendorEndpointOfFourBytes", sim::usbmidi::Layout::VendorSpecific, 4},
                      CutCase{"VendorEndpointOfTwoBytes", sim::usbmidi::Layout::VendorSpecific, 2},
                      CutCase{"AudioEndpointOfFiveBytes", sim::usbmidi::Layout::ClassCompliant, 5},
                      CutCase{"AudioEndpointOfThreeBytes", sim::usbmidi::Layout::ClassCompliant, 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
