#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <devtree/devtree.h>
#include <kernel/standin.h>
#include <wdm.h>

namespace {

// A lower driver whose answer the test chooses.
struct Lower {
    // These are static because dispatch and cancel are plain function pointers that get no test
    // object; a test sets them before it calls IoCallDriver.
    static inline NTSTATUS answer = STATUS_SUCCESS;
    static inline bool pend = false;
    static inline PIRP held = nullptr;
    static NTSTATUS dispatch(PDEVICE_OBJECT, PIRP irp)
    {
        if (pend) {
            // The pending mark goes with the STATUS_PENDING return, and PendingReturned later
            // shows it to the completion routine's owner.
            IoMarkIrpPending(irp);
            held = irp;
            return STATUS_PENDING;
        }
        irp->IoStatus.Status = answer;
        // An arbitrary byte count that a test can recognise in its IO_STATUS_BLOCK.
        irp->IoStatus.Information = 7;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        // Returns the static and not irp->IoStatus.Status, since completion may already have freed
        // the IRP.
        return answer;
    }
    static VOID cancel(PDEVICE_OBJECT, PIRP irp)
    {
        // A cancel routine is entered with the cancel spin lock held and must release it, at the
        // saved IRQL, before it completes the IRP.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        held = nullptr;
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
};

class IoManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lower::answer = STATUS_SUCCESS;
        Lower::pend = false;
        Lower::held = nullptr;
        driver.Type = IO_TYPE_DRIVER;
        for (auto& f : driver.MajorFunction)
            f = Lower::dispatch;
        ASSERT_EQ(IoCreateDevice(&driver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
        // The baseline that TearDown compares with, so IRPs alive before the test do not count
        // against it.
        irps = plat::kernel::liveIrps();
    }
    void TearDown() override
    {
        IoDeleteDevice(device);
        EXPECT_EQ(plat::kernel::liveIrps(), irps);
    }
    DRIVER_OBJECT driver{};
    PDEVICE_OBJECT device = nullptr;
    long irps = 0;
};

struct Seen {
    int calls = 0;
    NTSTATUS status = 0;
    std::thread::id thread;
    // What record returns: STATUS_SUCCESS lets completion go on, STATUS_MORE_PROCESSING_REQUIRED
    // stops it and leaves the IRP to the test.
    NTSTATUS answer = STATUS_SUCCESS;
};

NTSTATUS record(PDEVICE_OBJECT, PIRP irp, PVOID ctx)
{
    auto* s = static_cast<Seen*>(ctx);
    ++s->calls;
    s->status = irp->IoStatus.Status;
    s->thread = std::this_thread::get_id();
    return s->answer;
}

TEST_F(IoManager, CompletionRunsInsideCallDriverForSuccessAndFailure)
{
    for (NTSTATUS answer : {STATUS_SUCCESS, STATUS_UNSUCCESSFUL}) {
        Lower::answer = answer;
        PIRP irp = IoAllocateIrp(device->StackSize + 1, FALSE);
        Seen seen;
        // Completion stops at record, so the IRP is still the test's to free below.
        seen.answer = STATUS_MORE_PROCESSING_REQUIRED;
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, record, &seen, TRUE, TRUE, TRUE);
        // Lower completes before it returns, so record has already run on this thread when the
        // call comes back.
        EXPECT_EQ(IoCallDriver(device, irp), answer);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.status, answer);
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
        IoFreeIrp(irp);
    }
}

TEST_F(IoManager, RoutineNotAskedForIsSkipped)
{
    Lower::answer = STATUS_UNSUCCESSFUL;
    PIRP irp = IoAllocateIrp(device->StackSize + 1, FALSE);
    Seen seen;
    // The three flags stand for success, error and cancel; only success is asked for, so the
    // failed completion passes record by.
    IoSetCompletionRoutine(irp, record, &seen, TRUE, FALSE, FALSE);
    IoCallDriver(device, irp);
    EXPECT_EQ(seen.calls, 0);
    IoFreeIrp(irp);
}

TEST_F(IoManager, BuiltRequestIsFreedWithStatusAndEventAtTheTop)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    uint8_t in[4] = {1, 2, 3, 4}, out[8] = {};
    // The buffered method copies the 4 input bytes to a system buffer. Lower leaves that buffer
    // alone and reports 7 bytes, so completion copies 7 back to out, and out[0] becomes 1. The IRP
    // is freed on the way and must not be touched after IoCallDriver.
    PIRP irp = IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                             device, in, 4, out, 8, FALSE, &done, &iosb);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(plat::kernel::liveIrps(), irps + 1);
    Lower::answer = STATUS_SUCCESS;
    IoCallDriver(device, irp);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 7u);
    EXPECT_EQ(out[0], 1);  // the system buffer came back
    EXPECT_EQ(plat::kernel::liveIrps(), irps);
}

TEST_F(IoManager, CancelCallsTheRoutineOnceAndNeverAfterCompletion)
{
    Lower::pend = true;
    PIRP irp = IoAllocateIrp(device->StackSize + 1, FALSE);
    Seen seen;
    seen.answer = STATUS_MORE_PROCESSING_REQUIRED;
    IoSetCompletionRoutine(irp, record, &seen, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_PENDING);
    // Set only now, while Lower holds the IRP. IoCancelIrp then runs Lower::cancel, which
    // completes the IRP with STATUS_CANCELLED and so reaches record before the call returns.
    IoSetCancelRoutine(Lower::held, Lower::cancel);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, STATUS_CANCELLED);
    EXPECT_TRUE(irp->PendingReturned);
    EXPECT_FALSE(IoCancelIrp(irp));  // no routine any more
    IoFreeIrp(irp);
}

struct WorkSeen {
    std::atomic<int> runs{0};
    std::atomic<std::thread::id> thread{};
    std::atomic<LONG> refs{0};
};

VOID work(PDEVICE_OBJECT dev, PVOID ctx)
{
    auto* s = static_cast<WorkSeen*>(ctx);
    s->thread = std::this_thread::get_id();
    // Read while the routine runs, as the queued item's reference on the device is gone again once
    // it has finished.
    s->refs = dev->ReferenceCount;
    ++s->runs;
}

TEST_F(IoManager, WorkItemsRunOnTheWorkerWithTheDeviceReferenced)
{
    WorkSeen seen;
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    IoQueueWorkItem(item, work, DelayedWorkQueue, &seen);
    plat::kernel::waitForWorkItems();
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_NE(seen.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(seen.refs.load(), 1);
    EXPECT_EQ(device->ReferenceCount, 0);
    IoFreeWorkItem(item);
}

TEST_F(IoManager, AttachBuildsTheStackAndDeleteWaitsForTheLastReference)
{
    PDEVICE_OBJECT upper = nullptr;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper), STATUS_SUCCESS);
    // Attaching returns the device that was on top until now, here the fixture's own, and makes
    // the new top one stack location deeper.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, device), device);
    EXPECT_EQ(upper->StackSize, device->StackSize + 1);
    // This reference on upper is what keeps it alive past IoDeleteDevice below, until
    // ObDereferenceObject drops it.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    EXPECT_EQ(top, upper);
    const long before = plat::kernel::poolBlocks(0x69766544);
    IoDetachDevice(device);
    IoDeleteDevice(upper);
    EXPECT_EQ(plat::kernel::poolBlocks(0x69766544), before);  // still referenced
    ObDereferenceObject(top);
    EXPECT_EQ(plat::kernel::poolBlocks(0x69766544), before - 1);
}

TEST_F(IoManager, DeleteRacingTheLastDereferenceFreesTheDeviceOnce)
{
    // IoDeleteDevice and the last dereference on other processors, in both
    // orders and at once: the object goes exactly once, and no side reads it
    // after the other freed it (the sanitizer builds see a double free or a
    // late read).
    const long before = plat::kernel::poolBlocks(0x69766544);
    for (int round = 0; round < 200; ++round) {
        PDEVICE_OBJECT d = nullptr;
        ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &d), STATUS_SUCCESS);
        constexpr int holders = 3;
        for (int i = 0; i < holders; ++i)
            ObReferenceObject(d);
        // Holds the three threads back until all have been started, so that their dereferences
        // fall close to the delete.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < holders; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                ObDereferenceObject(d);
            });
        go.store(true);
        // Odd rounds give the holders a head start and even rounds delete straight away, so both
        // orders get a chance.
        if (round % 2)
            std::this_thread::yield();
        IoDeleteDevice(d);
        for (auto& t : threads)
            t.join();
        // Counted after the joins, when no thread can still be about to free the device.
        ASSERT_EQ(plat::kernel::poolBlocks(0x69766544), before) << "round " << round;
    }
}

TEST_F(IoManager, InterfacesGoToTheDeviceTree)
{
    PDEVICE_OBJECT pdo = plat::kernel::createPhysicalDevice(u"USB\\VID_0499&PID_1000\\9&IOTEST&0&1");
    const GUID midi = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
    UNICODE_STRING ref = RTL_CONSTANT_STRING(u"ZVM_WDM10000");
    UNICODE_STRING link{};
    ASSERT_EQ(IoRegisterDeviceInterface(pdo, &midi, &ref, &link), STATUS_SUCCESS);
    ASSERT_EQ(IoSetDeviceInterfaceState(&link, TRUE), STATUS_SUCCESS);
    // Length counts bytes, without a terminator, so half of it is the number of UTF-16 units.
    const std::u16string text(link.Buffer, link.Length / 2);
    auto i = plat::devtree::machine().interface(text);
    ASSERT_TRUE(i);
    EXPECT_TRUE(i->enabled);
    EXPECT_EQ(i->referenceString, u"ZVM_WDM10000");
    RtlFreeUnicodeString(&link);
    // The device tree is shared by the whole process, so the device is taken out of it again.
    plat::devtree::machine().removeDevice(u"USB\\VID_0499&PID_1000\\9&IOTEST&0&1");
    plat::kernel::deletePhysicalDevice(pdo);
}

struct Barrier {
    std::atomic<int> arrived{0};
    std::atomic<int> most{0};
};

// Gives up after 2000 yields, so the DPC ends even when fewer than four arrive.
VOID together(PKDPC, PVOID ctx, PVOID, PVOID)
{
    auto* b = static_cast<Barrier*>(ctx);
    const int now = ++b->arrived;
    int m = b->most;
    // Raises most to now unless another thread has stored a higher value; a failed exchange
    // reloads m, and the test is made again.
    while (now > m && !b->most.compare_exchange_weak(m, now)) {
    }
    // Wait a little for the others, as a DPC on another processor would overlap.
    for (int i = 0; i < 2000 && b->arrived < 4; ++i)
        std::this_thread::yield();
}

TEST(Processors, SeveralDpcsRunAtOnce)
{
    plat::kernel::setProcessorCount(4);
    Barrier b;
    KDPC dpcs[4];
    for (auto& d : dpcs) {
        KeInitializeDpc(&d, together, &b);
        KeInsertQueueDpc(&d, nullptr, nullptr);
    }
    plat::kernel::waitForDpcs();
    plat::kernel::setProcessorCount(1);
    EXPECT_EQ(b.arrived.load(), 4);
    EXPECT_GT(b.most.load(), 1);
}

} // namespace
