/*
 * Runs the driver's USB side against a simulated bus. A test builds a device from options or a
 * fixture, starts it, feeds IN packets or writes MIDI bytes, and then checks the driver's counters
 * and the transfers the bus saw. While the bus is not free running, a transfer completes when
 * settle() or Bus::step() moves it, so the state in between can be examined. Faults are armed
 * before the action that meets them. The test class compares IRP and pool counts around the test
 * body, so a leak fails the test that caused it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <registry/store.h>

#include "usb_harness.h"

using plat::kernel::usb::Bus;
using sim::usbmidi::Layout;
using sim::usbmidi::Options;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

// Makes a leak check of the tests built on it. Harnesses are locals of the test body, so their
// destructors have run before TearDown counts again.
class UsbDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareDriverGlobals();
        // Registry contents can outlast a test in the same process, so the service key is removed
        // before the device under test can read or write it.
        plat::registry::machine().deleteKey(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW", true);
        // The counts are taken after PrepareDriverGlobals, so what that allocated is in both
        // readings. TearDown calls FreeRegistryPath after its comparison for the same reason.
        irps = plat::kernel::liveIrps();
        blocks = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    }
    void TearDown() override
    {
        // A work item still running may hold an IRP or a pool block, which would look like a leak
        // if the counts were read now.
        plat::kernel::waitForWorkItems();
        EXPECT_EQ(plat::kernel::liveIrps(), irps);
        EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), blocks);
        FreeRegistryPath();
    }
    long irps = 0;
    long blocks = 0;
};

TEST_F(UsbDevice, StartCountsCablesSelectsPipesAndNamesPorts)
{
    Options o;
    o.outCables = 2;
    o.inCables = 3;
    UsbHarness h(o);
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    EXPECT_EQ(h->Cables.Valid, 1);
    EXPECT_EQ(h->Cables.OutCount, 2);
    EXPECT_EQ(h->Cables.InCount, 3);
    EXPECT_EQ(h->OutMaxPacket, 64u);
    // A slot is 64 bytes, so a 64-byte packet fills one. An endpoint of 512 bytes gives 512 / 64 =
    // 8 slots per packet.
    EXPECT_EQ(h->OutSlotsPerPacket, 1u);
    EXPECT_NE(h->InPipe, nullptr);
    EXPECT_EQ(h->InstanceNumber, 0u);
    ASSERT_NE(h->RawProductName, nullptr);
    EXPECT_EQ(std::u16string(h->RawProductName), u"VRX-PD");
    // One IN transfer waits for the device.
    EXPECT_EQ(h.usb().pendingTransfers(), 1);
    EXPECT_EQ(h->InContext.Outstanding, 1);
}

TEST_F(UsbDevice, RunningStatusGoesOutAsOneZeroPaddedTransfer)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // The second note, 3E 40, has no status byte and relies on the 90 before it. A USB-MIDI event
    // packet is complete in itself, so the driver has to put the status back: 09 90 3C 40, then 09
    // 90 3E 40.
    h.write(0x0001, {0x90, 0x3C, 0x40, 0x3E, 0x40});
    h.settle();
    auto out = h.usb().takeOut();
    ASSERT_EQ(out.size(), 1u);
    std::vector<uint8_t> expected = bytes({0x09, 0x90, 0x3C, 0x40, 0x09, 0x90, 0x3E, 0x40});
    // The two events take 8 bytes; the other 56 of the slot must be zero, so that no bytes of an
    // older transfer go out with them.
    expected.resize(64, 0);
    EXPECT_EQ(out[0].data, expected);
    EXPECT_EQ(h->OutContext.SlotsInFlight, 0);
    EXPECT_EQ(h->OutContext.PendingSlots, 0);
}

TEST_F(UsbDevice, HighSpeedEndpointSendsEightSlotGroupsAndReadsEightAhead)
{
    Options o;
    o.maxPacket = 512;
    UsbHarness h(o);
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    EXPECT_EQ(h->OutSlotsPerPacket, 8u);
    EXPECT_EQ(h->InSlotsPerPacket, 8u);
    // Nothing has arrived yet, but one read for a whole group of eight slots is already posted,
    // which puts the tail 8 ahead of the head.
    EXPECT_EQ(h->InContext.TailIndex, 8u);
    // 100 packets fit one group of 8 slots: one 512-byte transfer.
    std::vector<UCHAR> notes;
    for (int i = 0; i < 100; ++i)
        notes.insert(notes.end(), {0x90, UCHAR(i), 0x40});
    h.write(0x0001, notes);
    h.settle();
    auto out = h.usb().takeOut();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data.size(), 512u);
    // Event 99, the last, starts at 99 * 4 = 396. Byte 400 is the first one behind the 100 events
    // and belongs to the padding.
    EXPECT_EQ(out[0].data[396], 0x09);
    EXPECT_EQ(out[0].data[400], 0);
    h.usb().feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    h.settle();
    // A packet of 4 bytes uses up its whole group: the head goes from 0 to 8, and the next read
    // moves the tail from 8 to 16. The indexes thus stay multiples of the group size.
    EXPECT_EQ(h->InContext.HeadIndex, 8u);
    EXPECT_EQ(h->InContext.TailIndex, 16u);
    EXPECT_EQ(h->InputActivity & 1, 1);
}

// A device that start() must turn down, with the exact status expected. The name also becomes the
// suffix of the generated test's name, so it has to be unique and a valid identifier.
struct RefusedCase {
    const char* name;
    Options options;
    NTSTATUS status;
};

class RefusedDevices : public UsbDevice, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDevices, StartFailsWithItsStatus)
{
    UsbHarness h(GetParam().options);
    EXPECT_EQ(h.start(), GetParam().status);
    // A refused start must not leave a read posted, since its completion would find a device that
    // was not set up.
    EXPECT_EQ(h.usb().pendingTransfers(), 0);
}

// Applies one change to default options and returns them, so that a case can be written as a
// single expression in the table. It takes a plain function pointer, so the lambdas passed to it
// can't capture anything.
Options with(void (*f)(Options&))
{
    Options o;
    f(o);
    return o;
}

// Each case spoils one property of an otherwise default device, which ties the status to that
// property. In the last one, a packet of 192 bytes makes groups of 192 / 64 = 3 slots; in a ring
// whose slot count is not a multiple of three, a group would run over the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDevices,
    ::testing::Values(
        RefusedCase{"ForeignVendor", with([](Options& o) { o.vendor = 0x1234; }), STATUS_DEVICE_NOT_CONNECTED},
        // Only a composite unit's interface is selected again, in one pool
        // block: three pipes at most.
        RefusedCase{"FourPipesComposite",
                    with([](Options& o) {
                        // Two extra endpoints besides the IN and OUT ones make four pipes, one
                        // over the limit.
                        o.extraEndpoints = 2;
                        o.composite = true;
                    }),
                    STATUS_DEVICE_CONFIGURATION_ERROR},
        RefusedCase{"NoMidiInterface", with([](Options& o) { o.layout = Layout::NoMidi; }),
                    STATUS_DEVICE_CONFIGURATION_ERROR},
        RefusedCase{"NoCables",
                    with([](Options& o) {
                        o.outCables = 0;
                        o.inCables = 0;
                    }),
                    STATUS_DEVICE_CONFIGURATION_ERROR},
        RefusedCase{"GroupsNotTilingTheRing", with([](Options& o) { o.maxPacket = 192; }),
                    STATUS_DEVICE_CONFIGURATION_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of FourPipesComposite: the same four pipes are accepted here, because the path
// with the three-pipe limit is not taken.
TEST_F(UsbDevice, NonCompositeUnitWithFourPipesStarts)
{
    Options o;
    o.extraEndpoints = 2;
    UsbHarness h(o);
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    ASSERT_NE(h->InterfaceInfo, nullptr);
    EXPECT_EQ(h->InterfaceInfo->NumberOfPipes, 4u);
    // The start succeeding is not enough. The log has to show that no select-interface request was
    // sent, as that request is what the limit belongs to.
    auto log = h.usb().requestLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), uint32_t(URB_FUNCTION_SELECT_INTERFACE)), log.end());
    EXPECT_NE(h->OutPipe, nullptr);
    EXPECT_NE(h->InPipe, nullptr);
    EXPECT_EQ(h.usb().pendingTransfers(), 1);  // reading
}

// The function edits the fixture in place, before the device is built from it.
struct EmptyAnswerCase {
    const char* name;
    void (*empty)(plat::kernel::usb::Fixture&);
};

// GoogleTest finds this through argument-dependent lookup when it prints a parameter. Without it
// the output would be the raw bytes of the struct, which are pointers and say nothing about the
// case.
void PrintTo(const EmptyAnswerCase& c, std::ostream* os) { *os << c.name; }

class EmptyDescriptorAnswers : public UsbDevice, public ::testing::WithParamInterface<EmptyAnswerCase> {};

TEST_P(EmptyDescriptorAnswers, EndTheStartWithNothingLeftAllocated)
{
    auto f = sim::usbmidi::build({});
    GetParam().empty(f);
    UsbHarness h(f);
    // Taken once the harness exists, so the comparison after start() covers just what the failed
    // start allocated and gave back. The check in TearDown could not tell this from blocks
    // released later by the destructor.
    const long blocks = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    EXPECT_EQ(h.start(), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), blocks);
    // The pointers must be null as well as freed, or the harness's later teardown could free the
    // same blocks again.
    EXPECT_EQ(h->DeviceDescriptor, nullptr);
    EXPECT_EQ(h->ConfigDescriptor, nullptr);
    EXPECT_EQ(h->UrbPool.Storage, nullptr);
    EXPECT_EQ(h.usb().pendingTransfers(), 0);
}

// In USB, string index 0 holds the list of language ids, and the other strings are asked for by
// index and language; {2, 0x0409} is string 2 in US English. The four cases thus break off the
// start at different reads, with different amounts to unwind.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyDescriptorAnswers,
    ::testing::Values(
        EmptyAnswerCase{"Device", [](plat::kernel::usb::Fixture& f) { f.device.clear(); }},
        EmptyAnswerCase{"Configuration", [](plat::kernel::usb::Fixture& f) { f.configuration.clear(); }},
        EmptyAnswerCase{"Languages", [](plat::kernel::usb::Fixture& f) { f.strings[{0, 0}].clear(); }},
        EmptyAnswerCase{"ProductString", [](plat::kernel::usb::Fixture& f) { f.strings[{2, 0x0409}].clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbDevice, ZeroLengthInTransferBetweenPacketsLosesNothing)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // Stands in for an open capture stream. It comes from the driver's tagged pool because
    // FreeTagged releases it below and TearDown counts blocks of that tag.
    auto* ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
    ring->Running = 1;
    h->CaptureRings[0][0] = ring;
    h.usb().feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    // An empty transfer is a valid completion, not an error. It must neither end the reading nor
    // shift the packets behind it.
    h.usb().feedIn({});
    h.usb().feedIn(bytes({0x09, 0x80, 0x3C, 0x00, 0x0F, 0xF8, 0x00, 0x00}));
    h.settle();
    std::vector<uint8_t> read(16);
    BOOLEAN more = FALSE;
    // The return value is the number of bytes read, so the vector shrinks to the real data: 3 for
    // the note on, 3 for the note off and 1 for F8, since code index F carries a single byte. That
    // makes 7 of the 16 asked for.
    read.resize(ReadCaptureStream(ring, ULONG(read.size()), read.data(), &more));
    EXPECT_EQ(read, bytes({0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0xF8}));
    EXPECT_FALSE(more);
    EXPECT_EQ(h->InErrorCount, 0);
    EXPECT_EQ(h.usb().pendingTransfers(), 1);  // still reading
    // The ring leaves the table before it is freed, because the IN transfer still pending could
    // otherwise deliver into freed memory.
    h->CaptureRings[0][0] = nullptr;
    FreeTagged(&ring);
}

TEST_F(UsbDevice, ConfigurationLongerThanOneReadIsReadWhole)
{
    Options o;
    o.leadingBytes = 700;  // the MIDI interface starts past byte 581
    o.outCables = 3;
    UsbHarness h(o);
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // The stored length covers the 700 leading bytes too. The cable count of 3 lies behind them
    // and differs from the default of 1, so it can't come from a first partial read.
    EXPECT_GT(h->ConfigDescriptor->wTotalLength, 700);
    EXPECT_EQ(h->Cables.OutCount, 3);
}

TEST_F(UsbDevice, ShortConfigurationReadFailsTheStart)
{
    auto f = sim::usbmidi::build({});
    // Bytes 2 and 3 of a configuration descriptor hold its total length, low byte first: 300,
    // which is 0x012C, would be stored as 2C 01. Claiming 20 bytes more than the device returns
    // makes the full read come up short.
    const uint16_t claimed = uint16_t(f.configuration.size() + 20);
    f.configuration[2] = uint8_t(claimed);
    f.configuration[3] = uint8_t(claimed >> 8);
    UsbHarness h(f);
    EXPECT_EQ(h.start(), STATUS_DEVICE_DATA_ERROR);
}

TEST_F(UsbDevice, VendorLayoutAndCompositeDevicesStart)
{
    Options v;
    v.layout = Layout::VendorSpecific;
    v.outCables = 3;
    v.inCables = 1;
    UsbHarness hv(v);
    ASSERT_EQ(hv.start(), STATUS_SUCCESS);
    EXPECT_EQ(hv->Cables.OutCount, 3);
    EXPECT_EQ(hv->Cables.InCount, 1);

    Options c;
    c.composite = true;
    UsbHarness hc(c);
    ASSERT_EQ(hc.start(), STATUS_SUCCESS);
    // A composite unit has to select its interface again, which is the request the non-composite
    // test proves absent. The pipes then come with a transfer limit of 4096 bytes.
    auto log = hc.usb().requestLog();
    EXPECT_NE(std::find(log.begin(), log.end(), uint32_t(URB_FUNCTION_SELECT_INTERFACE)), log.end());
    EXPECT_EQ(hc->InterfaceInfo->Pipes[0].MaximumTransferSize, 4096u);
}

// A length override of -1 leaves the descriptor's length as built; another value replaces the
// length byte that the device reports.
struct NameCase {
    const char* name;
    int lengthOverride;
    bool odd;
    std::u16string expected;
};

class ProductStrings : public UsbDevice, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProductStrings, OddOrTinyLengthsStayInsideTheirBuffers)
{
    Options o;
    o.product = 0x7777;  // not in the built-in name table
    o.productName = u"VRX-QC";
    o.productLengthOverride = GetParam().lengthOverride;
    o.oddProductLength = GetParam().odd;
    UsbHarness h(o);
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    ASSERT_NE(h->RawProductName, nullptr);
    EXPECT_EQ(std::u16string(h->RawProductName), GetParam().expected);
}

// A string descriptor has a 2-byte header followed by UTF-16 units. A length of 9 leaves 7 bytes,
// so three whole characters, VRX, and half of one that is dropped. A length of 2 leaves no
// characters and 1 is shorter than the header, so both fall back to the generic name.
INSTANTIATE_TEST_SUITE_P(Cases, ProductStrings,
                         ::testing::Values(NameCase{"Whole", -1, false, u"VRX-QC"},
                                           NameCase{"OddLength", -1, true, u"VRX-QC"},
                                           NameCase{"OddCut", 9, false, u"VRX"},
                                           NameCase{"HeaderOnly", 2, false, u"Norvane USB-MIDI"},
                                           NameCase{"Tiny", 1, false, u"Norvane USB-MIDI"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbDevice, RestartKeepsInstanceNamesAndLeaksNothing)
{
    UsbHarness first, second;
    ASSERT_EQ(first.start(), STATUS_SUCCESS);
    ASSERT_EQ(second.start(), STATUS_SUCCESS);
    EXPECT_EQ(first->InstanceNumber, 0u);
    EXPECT_EQ(second->InstanceNumber, 1u);
    // Measured with both devices running, the same state that is reached at the end of each round.
    // One block leaked per restart would show in the first round.
    const long before = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    for (int i = 0; i < 3; ++i) {
        second.stop();
        ASSERT_EQ(second.start(), STATUS_SUCCESS);
        // The first device still holds 0, so the second must get its 1 back on each restart
        // instead of moving on to 2.
        EXPECT_EQ(second->InstanceNumber, 1u);
        EXPECT_EQ(second->Cables.OutCount, 1);
        EXPECT_EQ(std::u16string(second->RawProductName), u"VRX-PD");
        EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), before);
    }
}

TEST_F(UsbDevice, OneTransferErrorResetsThePipeOnceAndTrafficResumes)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // Address 0x81 is endpoint 1 in the IN direction, as bit 7 marks IN. The one failure hits the
    // read that start() posted.
    h.usb().failTransfers(0x81, USBD_STATUS_CRC, 1);
    h.settle();
    EXPECT_EQ(h.usb().pipeResets(), 1);
    // Both must be back at 0, or the leftover state could be taken for a reset still under way
    // when the next error comes.
    EXPECT_EQ(h->ResetState, 0);
    EXPECT_EQ(h->InErrorCount, 0);
    h.usb().feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    h.settle();
    EXPECT_EQ(h->InputActivity & 1, 1);
    h.write(1, {0xF8});
    h.settle();
    EXPECT_EQ(h.usb().takeOut().size(), 1u);
}

TEST_F(UsbDevice, FailedPipeResetFallsBackToAPortResetAfterHalfASecond)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // Two faults work in a chain here: the failed read asks for a pipe reset, and this one makes
    // that request fail, which leaves the port reset as the next step.
    h.usb().failAtOnce(URB_FUNCTION_RESET_PIPE, STATUS_UNSUCCESSFUL, 1);
    h.usb().failTransfers(0x81, USBD_STATUS_CRC, 1);
    h.settle();
    EXPECT_EQ(h.usb().portResets(), 1);
    EXPECT_EQ(h->ResetState, 0);
    h.usb().feedIn(bytes({0x09, 0x90, 0x3C, 0x40}));
    h.settle();
    EXPECT_EQ(h->InputActivity & 1, 1);  // the pumps run again
}

TEST_F(UsbDevice, ResetIsQueuedOnceWhileOneIsPending)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // Set by hand, since no transfer fails in this test and the reset is requested directly.
    InterlockedExchange(&h->InErrorCount, 1);
    // The work item waits for the device mutex, so the first one stays pending.
    KeWaitForSingleObject(&h->DeviceMutex, Executive, KernelMode, FALSE, nullptr);
    // The repeated calls also report success. A caller can't tell whether its request was queued
    // or merged into the pending one, and doesn't need to.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QueueResetWorkItem(h.get(), 1), STATUS_SUCCESS);
    // Must come before settle(), because the work item can't get past the mutex while this thread
    // holds it.
    KeReleaseMutex(&h->DeviceMutex, FALSE);
    h.settle();
    EXPECT_EQ(h.usb().pipeResets(), 1);
}

TEST_F(UsbDevice, HaltedOrGoneEndpointStopsBothPumpsWithoutReset)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    h.usb().failTransfers(0x81, USBD_STATUS_ENDPOINT_HALTED, 1);
    h.settle();
    EXPECT_EQ(h->StopFlag, 1);
    EXPECT_EQ(h.usb().pipeResets(), 0);
    // The write is still taken into the ring while the pumps are stopped. It is the transfer that
    // goes out after ResumePumps, so stopping must not discard what is queued.
    h.write(1, {0xF8});
    h.settle();
    EXPECT_EQ(h.usb().takeOut().size(), 0u);
    EXPECT_EQ(h.usb().pendingTransfers(), 0);
    // Powering up again resumes them.
    ResumePumps(h.get());
    h.settle();
    EXPECT_EQ(h.usb().takeOut().size(), 1u);
}

TEST_F(UsbDevice, FailureAtOnceIsAccountedOnceAndTheGroupRetried)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // The read is already on the bus after start(), so the next bulk request, and the one that
    // fails, is the OUT transfer of this write.
    h.usb().failAtOnce(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, STATUS_UNSUCCESSFUL, 1);
    h.write(1, {0x90, 0x3C, 0x40});
    h.settle();
    // If both the failed call and the completion took the transfer off the books, these counters
    // would end below zero.
    EXPECT_EQ(h->OutContext.Outstanding, 0);
    EXPECT_EQ(h->OutContext.SlotsInFlight, 0);
    auto out = h.usb().takeOut();
    ASSERT_EQ(out.size(), 1u);  // the second try went out
    EXPECT_EQ(out[0].data[1], 0x90);
}

TEST_F(UsbDevice, StopWithTransfersInFlightCancelsThemAll)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    h.write(1, {0x90, 0x3C, 0x40});
    // Runs the DPC that sends the write but leaves the bus alone. settle() would complete the OUT
    // transfer and leave nothing in flight to cancel.
    plat::kernel::waitForDpcs();  // OUT and IN pending, nothing stepped
    EXPECT_EQ(h.usb().pendingTransfers(), 2);
    h.stop();
    EXPECT_EQ(h.usb().pendingTransfers(), 0);
    EXPECT_EQ(h->OutContext.Outstanding, 0);
    EXPECT_EQ(h->InContext.Outstanding, 0);
    EXPECT_EQ(h->ActiveCompletions, 0);
}

// What sleep (StopPumps), surprise removal or stop (StopTransfers) and a port
// reset (CancelPendingTransfers) each do to a transfer that hangs on the bus,
// all at once on several processors, round after round: the transfer is
// cancelled and freed once.
TEST_F(UsbDevice, CancellersAtOnceCancelAHungTransferOnce)
{
    plat::kernel::setProcessorCount(4);
    // Both settings belong to the whole simulator. The harness lives in an inner block so that it
    // is destroyed before they are put back.
    Bus::setFreeRunning(true);
    {
        UsbHarness h;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int round = 0;
        for (; round < 300 && std::chrono::steady_clock::now() < until; ++round) {
            // Armed before start(), so the transfer that hangs is the read start() posts. It
            // covers one transfer and is therefore armed again in each round.
            h.usb().neverComplete(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 1);
            ASSERT_EQ(h.start(), STATUS_SUCCESS);
            for (int i = 0; i < 20000 && h.usb().pendingTransfers() < 1; ++i)
                std::this_thread::yield();
            ASSERT_EQ(h.usb().pendingTransfers(), 1) << "round " << round;
            std::atomic<int> ready{0};
            // Builds a thread that waits at a gate until three have arrived. Without the gate the
            // first canceller could be finished before the last thread exists, and the calls would
            // not overlap.
            const auto at = [&](void (*cancel)(UsbMidiDevice*)) {
                return std::thread([&ready, &h, cancel] {
                    ++ready;
                    while (ready < 3)
                        std::this_thread::yield();
                    cancel(h.get());
                });
            };
            std::thread sleep = at([](UsbMidiDevice* d) { StopPumps(d); });
            std::thread removal = at([](UsbMidiDevice* d) { StopTransfers(d); });
            std::thread reset = at([](UsbMidiDevice* d) { CancelPendingTransfers(d); });
            sleep.join();
            removal.join();
            reset.join();
            // Runs after the three cancellers are joined and releases the start state, so that the
            // next round can start the same device again.
            h.stop();
            EXPECT_EQ(h.usb().pendingTransfers(), 0) << "round " << round;
            // Compared with the count from SetUp: a transfer that was not freed leaves it higher,
            // one freed twice leaves it lower.
            ASSERT_EQ(plat::kernel::liveIrps(), irps) << "round " << round;
        }
        EXPECT_GE(round, 20);
        RecordProperty("rounds", round);
    }
    Bus::setFreeRunning(false);
    plat::kernel::setProcessorCount(1);
}

TEST_F(UsbDevice, StuckRequestTimesOutAfterTwoSecondsAndIsCancelledSafely)
{
    UsbHarness h;
    // Descriptors are read inside start(), so the fault has to be armed before it. The start then
    // returns the status of the cancelled request, not a timeout code.
    h.usb().neverComplete(URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 1);
    EXPECT_EQ(h.start(), STATUS_CANCELLED);
    EXPECT_EQ(h.usb().pendingTransfers(), 0);
}

// A transfer that completes while the pass that sent it is still on its way
// out asks for the next pass just then: the ring's second group must go out
// after it every time, never wait for a write that may not come.
TEST_F(UsbDevice, EachCompletionBringsTheNextGroupOutEvenAsThePassEnds)
{
    UsbHarness h;
    ASSERT_EQ(h.start(), STATUS_SUCCESS);
    // The reads posted by start() stay on the bus throughout, so a count above this one means that
    // an OUT transfer is there.
    const int inPosted = h.usb().pendingTransfers();
    // Two groups: 16 event packets fill the 64-byte one.
    std::vector<UCHAR> notes;
    // 17 events of 4 bytes are 68 bytes: 64 fill the first group and the last event needs a
    // second.
    for (int i = 0; i < 17; ++i)
        notes.insert(notes.end(), {0x90, UCHAR(i), 0x40});
    // Completes each OUT transfer the moment the bus holds it, so that its
    // completion meets the pass that sent it, until `n` went out.
    const auto sent = [&](size_t n) {
        // The deadline is looked at when no OUT transfer is there to step. A second group that is
        // not sent thus ends the wait with false instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (h.usb().outCount() < n) {
            if (h.usb().pendingTransfers() > inPosted)
                Bus::step();
            else if (std::chrono::steady_clock::now() > until)
                return false;
        }
        return true;
    };
    // The completion has to fall into a very short window at the end of the sending pass, so many
    // rounds are needed to hit it.
    for (int i = 0; i < 40000; ++i) {
        h.write(0x0001, notes);
        ASSERT_TRUE(sent(2)) << "round " << i << ": " << h.usb().outCount() << " of 2 groups went out";
        // Empties the bus's list, so that the next round counts its two groups from zero.
        h.usb().takeOut();
    }
    h.stop();
}

TEST_F(UsbDevice, FreeRunningTrafficOnSeveralProcessorsThenTeardown)
{
    plat::kernel::setProcessorCount(4);
    Bus::setFreeRunning(true);
    {
        Options o;
        o.outCables = 2;
        UsbHarness a(o), b;
        ASSERT_EQ(a.start(), STATUS_SUCCESS);
        ASSERT_EQ(b.start(), STATUS_SUCCESS);
        std::atomic<bool> run{true}, stopA{false};
        std::atomic<int> inA{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < 3; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; run && i < 400; ++i) {
                    const UCHAR note[3] = {UCHAR(0x90 | t), UCHAR(i & 0x7F), 0x40};
                    ULONG accepted;
                    // Writers leave a device before it stops, as its streams close first.
                    ++inA;
                    // The order matters: the writer raises inA before it reads stopA, while the
                    // main thread sets stopA before it waits for inA to reach 0. Either the writer
                    // sees the flag and goes to the other device, or the main thread sees the
                    // writer and waits.
                    UsbMidiDevice* target = ((t & 1) || stopA) ? b.get() : a.get();
                    WriteToCables(target, 0x0003, 3, note, &accepted);
                    --inA;
                }
            });
        std::thread feeder([&] {
            for (int i = 0; run && i < 400; ++i) {
                a.usb().feedIn(bytes({0x09, 0x90, i & 0x7F, 0x40}));
                b.usb().feedIn(bytes({0x19, 0x80, i & 0x7F, 0x00}));
                std::this_thread::yield();
            }
        });
        // Waits for 20 transfers, so that the stop below meets a device under load and not one
        // that has hardly begun.
        while (a.usb().outCount() < 20)
            std::this_thread::yield();
        // Tear one down while its transfers are in flight.
        stopA = true;
        while (inA != 0)
            std::this_thread::yield();
        a.stop();
        // Ends the loops early. The threads use the harnesses and atomics of this block by
        // reference, so they have to be joined before it closes.
        run = false;
        for (auto& w : writers)
            w.join();
        feeder.join();
        EXPECT_EQ(a->OutContext.Outstanding, 0);
        EXPECT_EQ(a->InContext.Outstanding, 0);
        b.stop();
    }
    Bus::setFreeRunning(false);
    plat::kernel::setProcessorCount(1);
}

} // namespace
