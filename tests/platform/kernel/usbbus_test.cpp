/*
 * Drives a simulated USB MIDI device through its bus by sending URBs in IRPs, as a client driver
 * would. Each request carries a completion record that counts calls, keeps the final status and
 * sets an event. Transfers stay pending until the test steps the bus, unless free running is
 * switched on and the bus threads complete them. Pipe handles exist only after a configuration has
 * been selected, so the transfer tests do that first. The fixture checks at the end that each IRP
 * made by a test was freed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <devtree/devtree.h>
#include <kernel/standin.h>
#include <kernel/usbbus.h>
#include <usbmidi/fixture.h>

using plat::kernel::usb::Bus;

namespace {

// Status starts as 0, which equals STATUS_SUCCESS, so calls is what proves that a completion took
// place. The event is a notification event and stays set once signalled, also when the record is
// reused for a second request.
struct Done {
    KEVENT event;
    int calls = 0;
    NTSTATUS status = 0;
    Done() { KeInitializeEvent(&event, NotificationEvent, FALSE); }
};

// Returning STATUS_MORE_PROCESSING_REQUIRED stops further completion work, so the IRP stays valid
// for the test to read and free. The event is set last: a waiter may continue at once on another
// thread and must find calls and status already written.
NTSTATUS onDone(PDEVICE_OBJECT, PIRP irp, PVOID ctx)
{
    auto* d = static_cast<Done*>(ctx);
    ++d->calls;
    d->status = irp->IoStatus.Status;
    KeSetEvent(&d->event, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a URB to the device as a client driver does; the IRP stays the
// caller's (freed by the test).
PIRP send(PDEVICE_OBJECT pdo, PURB urb, Done* done, NTSTATUS* returned)
{
    // One stack location more than the device object asks for.
    PIRP irp = IoAllocateIrp(CCHAR(pdo->StackSize + 1), FALSE);
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    sp->Parameters.Others.Argument1 = urb;
    // The three TRUE values ask for the routine on success, on error and on cancel, so one record
    // covers each outcome. Both urb and done must stay alive until it has run.
    IoSetCompletionRoutine(irp, onDone, done, TRUE, TRUE, TRUE);
    *returned = IoCallDriver(pdo, irp);
    return irp;
}

// The URB is returned by value but refers to the caller's buffer, and both must outlive the
// transfer. TransferBufferLength holds the requested size going in and the size actually moved
// after completion.
URB bulk(USBD_PIPE_HANDLE pipe, void* buffer, ULONG length, bool in)
{
    URB urb{};
    urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb.UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    urb.UrbBulkOrInterruptTransfer.PipeHandle = pipe;
    urb.UrbBulkOrInterruptTransfer.TransferFlags = in ? 3 : 0;
    urb.UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
    urb.UrbBulkOrInterruptTransfer.TransferBufferLength = length;
    return urb;
}

class UsbBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::usbmidi::Options o;
        o.maxPacket = 512;
        dev = Bus::plug(sim::usbmidi::build(o));
        pdo = dev->pdo();
        // Taken after plugging, so IRPs that already exist at that point do not count as leaks of
        // the test.
        irps = plat::kernel::liveIrps();
    }
    void TearDown() override
    {
        // Free running is a setting of the whole bus, not of one device, so it is switched off
        // before the next test expects to step by hand.
        Bus::setFreeRunning(false);
        Bus::unplug(dev);
        EXPECT_EQ(plat::kernel::liveIrps(), irps);
    }
    // Configures the device and returns its OUT and IN pipes.
    void configure(USBD_PIPE_HANDLE* out, USBD_PIPE_HANDLE* in)
    {
        // Keeps the descriptor bytes alive: cd and the interface descriptors in the list point
        // into this vector.
        auto cfg = sim::usbmidi::build({}).configuration;
        auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(cfg.data());
        // Two interfaces plus a zeroed entry, whose null descriptor ends the list.
        USBD_INTERFACE_LIST_ENTRY list[3] = {};
        // Looks up interface 0, alternate setting 0; each -1 leaves class, subclass or protocol
        // open.
        list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 0, -1, -1, -1);
        list[1].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(cd, cd, 1, 0, -1, -1, -1);
        PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
        Done done;
        NTSTATUS st;
        PIRP irp = send(pdo, urb, &done, &st);
        ASSERT_EQ(st, STATUS_SUCCESS);
        ASSERT_EQ(done.calls, 1);  // completed inside the call
        // Points into the URB, so the pipe handles have to be copied out before the URB is freed
        // below.
        auto* ms = list[1].Interface;
        ASSERT_EQ(ms->NumberOfPipes, 2u);
        EXPECT_EQ(ms->Class, 1);
        EXPECT_EQ(ms->SubClass, 3);
        EXPECT_EQ(ms->Pipes[0].MaximumPacketSize, 512);
        *out = ms->Pipes[0].PipeHandle;
        *in = ms->Pipes[1].PipeHandle;
        IoFreeIrp(irp);
        ExFreePool(urb);
    }
    std::shared_ptr<plat::kernel::usb::Device> dev;
    PDEVICE_OBJECT pdo = nullptr;
    long irps = 0;
};

// A unit whose configuration ends inside the last endpoint descriptor of its
// interface (the total length counts only part of it): the selection of that
// interface is refused, and nothing past what the unit sent is read.
TEST(UsbBusCutConfiguration, SelectionFailsWhereTheLastEndpointDoesNotFit)
{
    // Each value is how many of the descriptor's seven bytes survive, so the cut falls at
    // different fields.
    for (const int keep : {2, 4, 6}) {
        sim::usbmidi::Options o;
        o.layout = sim::usbmidi::Layout::VendorSpecific;
        o.extraEndpoints = 1;
        auto fixture = sim::usbmidi::build(o);
        auto& cfg = fixture.configuration;
        // Makes sure that the fixture really ends in a seven-byte endpoint descriptor, or the cut
        // below would hit something else.
        ASSERT_EQ(cfg[cfg.size() - 7], 7);
        ASSERT_EQ(cfg[cfg.size() - 6], USB_ENDPOINT_DESCRIPTOR_TYPE);
        cfg.resize(cfg.size() - 7 + keep);
        // Stores the new total length low byte first, so the header agrees with the shortened
        // data: 300 bytes would be stored as 0x2C, 0x01.
        cfg[2] = uint8_t(cfg.size());
        cfg[3] = uint8_t(cfg.size() >> 8);
        auto dev = Bus::plug(fixture);
        auto copy = cfg;
        auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(copy.data());
        USBD_INTERFACE_LIST_ENTRY list[2] = {};
        list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(cd, cd, 0, 0, -1, -1, -1);
        ASSERT_NE(list[0].InterfaceDescriptor, nullptr);
        // The interface still announces three endpoints although the third is cut; this mismatch
        // is what the selection has to notice.
        ASSERT_EQ(list[0].InterfaceDescriptor->bNumEndpoints, 3);
        PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
        Done done;
        NTSTATUS st;
        PIRP irp = send(dev->pdo(), urb, &done, &st);
        EXPECT_EQ(st, STATUS_INVALID_PARAMETER) << keep << " bytes";
        EXPECT_EQ(done.calls, 1);
        // A refused selection must leave no configuration handle behind.
        EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationHandle, nullptr);
        IoFreeIrp(irp);
        ExFreePool(urb);
        Bus::unplug(dev);
    }
}

TEST_F(UsbBus, PlugEntersTheDeviceTreeWithHardwareIds)
{
    auto node = plat::devtree::machine().device(dev->instanceId());
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->present);
    // The device hangs directly below the simulated root hub.
    EXPECT_EQ(node->parentId, Bus::rootHubId());
    ASSERT_EQ(node->hardwareIds.size(), 2u);
    // The ID with the revision comes before the more general one.
    EXPECT_EQ(node->hardwareIds[0], u"USB\\VID_0499&PID_1000&REV_0100");
    EXPECT_EQ(node->hardwareIds[1], u"USB\\VID_0499&PID_1000");
}

TEST_F(UsbBus, DescriptorRequestsGiveWhatFitsTheBuffer)
{
    uint8_t buf[600] = {};
    URB urb{};
    // Asks for nine bytes only, the size of the configuration header, which already tells the full
    // length in bytes 2 and 3.
    UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_CONFIGURATION_DESCRIPTOR_TYPE,
                                 0, 0, buf, nullptr, 9, nullptr);
    Done done;
    NTSTATUS st;
    PIRP irp = send(pdo, &urb, &done, &st);
    EXPECT_EQ(st, STATUS_SUCCESS);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 9u);
    const uint16_t total = uint16_t(buf[2] | buf[3] << 8);
    IoFreeIrp(irp);
    // Reuses the same URB, buffer and record for string 2 in language 0x0409; the 255 bytes
    // allowed are more than the string needs.
    UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), USB_STRING_DESCRIPTOR_TYPE, 2,
                                 0x0409, buf, nullptr, 255, nullptr);
    irp = send(pdo, &urb, &done, &st);
    EXPECT_EQ(st, STATUS_SUCCESS);
    // Two header bytes plus six UTF-16 units make 14.
    EXPECT_EQ(buf[0], 2 + 2 * 6);
    EXPECT_EQ(buf[2], 'V');
    IoFreeIrp(irp);
    // The full configuration is longer than the nine bytes requested, so the first request really
    // was cut to its buffer.
    EXPECT_GT(total, 9);
}

TEST_F(UsbBus, BulkTransfersWaitForTheBusAndRecordWhatWentOut)
{
    USBD_PIPE_HANDLE out, in;
    configure(&out, &in);
    uint8_t data[64] = {0x09, 0x90, 0x3C, 0x40};
    URB o = bulk(out, data, 64, false);
    Done od;
    NTSTATUS st;
    PIRP oirp = send(pdo, &o, &od, &st);
    // Sending only queues the transfer; nothing completes before the bus is stepped.
    EXPECT_EQ(st, STATUS_PENDING);
    EXPECT_EQ(od.calls, 0);
    uint8_t rx[512] = {};
    URB i = bulk(in, rx, 512, true);
    Done id;
    PIRP iirp = send(pdo, &i, &id, &st);
    EXPECT_EQ(st, STATUS_PENDING);
    EXPECT_EQ(Bus::step(), 1);  // OUT only: nothing fed yet
    EXPECT_EQ(od.calls, 1);
    auto sent = dev->takeOut();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].endpoint, 0x01);
    EXPECT_EQ(sent[0].data.size(), 64u);
    EXPECT_EQ(sent[0].data[1], 0x90);
    // Gives the waiting IN transfer four bytes. It completes on the next step as a short transfer,
    // with its length reduced from 512 to 4.
    dev->feedIn({0x09, 0x80, 0x3C, 0x00});
    EXPECT_EQ(Bus::step(), 1);
    EXPECT_EQ(id.status, STATUS_SUCCESS);
    EXPECT_EQ(i.UrbBulkOrInterruptTransfer.TransferBufferLength, 4u);
    EXPECT_EQ(rx[1], 0x80);
    IoFreeIrp(oirp);
    IoFreeIrp(iirp);
}

TEST_F(UsbBus, InjectedErrorsEndTransfersAsTheStackDoes)
{
    USBD_PIPE_HANDLE out, in;
    configure(&out, &in);
    uint8_t data[64] = {};
    NTSTATUS st;
    // Halted: stall until a reset pipe.
    dev->haltEndpoint(0x01);
    // The same URB serves the next cases too, which is possible because each one has completed
    // before it is sent again.
    URB o = bulk(out, data, 64, false);
    Done d1;
    PIRP irp = send(pdo, &o, &d1, &st);
    Bus::step();
    EXPECT_EQ(d1.calls, 1);
    EXPECT_EQ(o.UrbHeader.Status, USBD_STATUS_STALL_PID);
    IoFreeIrp(irp);
    // Failure at once: the completion ran inside the call.
    dev->failAtOnce(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, STATUS_UNSUCCESSFUL);
    // A fresh record for each case, so that a count of one belongs to this request alone.
    Done d2;
    irp = send(pdo, &o, &d2, &st);
    EXPECT_EQ(st, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(d2.calls, 1);
    IoFreeIrp(irp);
    // Never completes: only a cancel ends it.
    dev->neverComplete(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    Done d3;
    irp = send(pdo, &o, &d3, &st);
    EXPECT_EQ(st, STATUS_PENDING);
    // A step would complete an ordinary transfer; this one has to stay pending.
    Bus::step();
    EXPECT_EQ(d3.calls, 0);
    // The completion runs inside the cancel call, so the record can be read straight afterwards.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(d3.status, STATUS_CANCELLED);
    EXPECT_EQ(o.UrbHeader.Status, USBD_STATUS_CANCELED);
    IoFreeIrp(irp);
    // Gone: what is pending ends with device gone, new requests fail at once.
    uint8_t rx[64];
    URB i = bulk(in, rx, 64, true);
    Done d4;
    irp = send(pdo, &i, &d4, &st);
    // Ends the pending IN transfer before it returns, without a step.
    dev->gone();
    EXPECT_EQ(d4.calls, 1);
    EXPECT_EQ(i.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    IoFreeIrp(irp);
    Done d5;
    irp = send(pdo, &o, &d5, &st);
    EXPECT_EQ(st, STATUS_DEVICE_NOT_CONNECTED);
    IoFreeIrp(irp);
}

TEST_F(UsbBus, FreeRunningCompletesOnTheBusThreads)
{
    USBD_PIPE_HANDLE out, in;
    configure(&out, &in);
    // Switched on only after the configuration is selected. From here on the completion may run on
    // another thread, even before send returns.
    Bus::setFreeRunning(true);
    uint8_t data[64] = {};
    URB o = bulk(out, data, 64, false);
    Done d;
    NTSTATUS st;
    PIRP irp = send(pdo, &o, &d, &st);
    // Also keeps the URB, the data and the record, all on this stack, alive until the transfer is
    // over.
    KeWaitForSingleObject(&d.event, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(d.status, STATUS_SUCCESS);
    EXPECT_EQ(dev->outCount(), 1u);
    IoFreeIrp(irp);
}

} // namespace
