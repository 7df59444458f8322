// I/O manager: IRPs, completion and cancel, device objects and stacks,
// device I/O control requests, object references, work items.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel/devnode.h"
#include "kernel/standin.h"

namespace {

constexpr ULONG kIrpTag = 0x20707249;     // 'Irp '
constexpr ULONG kDeviceTag = 0x69766544;  // 'Devi'
constexpr ULONG kWorkTag = 0x6B576F49;    // 'IoWk'
constexpr ULONG kBufferTag = 0x66427953;  // 'SyBf'
constexpr ULONG kIrpBuilt = 0x40000000;   // the I/O manager built it and frees it

// IRPs allocated and not yet freed: IoAllocateIrp raises it, IoFreeIrp lowers it, and liveIrps
// lets a caller look for leaks.
std::atomic<long> g_liveIrps{0};
// Guards more than cancellation: the drivers' device lists and the attachment links between
// devices are changed under it too.
KSPIN_LOCK g_cancelLock = 0;

// A queue served by one detached thread, so work routines run one at a time in the order they were
// queued. The mutex covers the items, the running count and the queued mark of each item; cv wakes
// the worker and idle wakes waitForWorkItems.
struct WorkQueue {
    std::mutex m;
    std::condition_variable cv;
    std::condition_variable idle;
    std::deque<PIO_WORKITEM> items;
    int running = 0;
    WorkQueue()
    {
        std::thread([this] { run(); }).detach();
    }
    void run();
};

WorkQueue& workQueue()
{
    static WorkQueue* q = new WorkQueue;  // its thread runs until the process ends
    return *q;
}

// The extension came from new and the device from the pool, so each goes back its own way, the
// extension first because its pointer lies in the device block.
void freeDeviceObject(PDEVICE_OBJECT d)
{
    delete d->DeviceObjectExtension;
    ExFreePoolWithTag(d, kDeviceTag);
}

// A deleted device object goes with whichever comes second, IoDeleteDevice
// or the last dereference. Each takes its decision under this lock, from the
// count and the deleted mark together: without it both could free the object,
// or the last dereference could read the mark after IoDeleteDevice had freed it.
std::mutex& objectLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

struct _IO_WORKITEM {
    PDEVICE_OBJECT DeviceObject;
    PIO_WORKITEM_ROUTINE Routine;
    PVOID Context;
    // True from IoQueueWorkItem until the worker takes the item out. Queueing or freeing the item
    // in that time bug-checks, because the queue still holds its pointer.
    bool queued;
};

// Takes one item at a time and runs its routine without the lock, so that routines can queue
// further work and other threads aren't held up.
void WorkQueue::run()
{
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        cv.wait(lk, [&] { return !items.empty(); });
        PIO_WORKITEM item = items.front();
        items.pop_front();
        ++running;
        // Everything needed later is copied out now, since the item may no longer exist once the
        // routine has started.
        PDEVICE_OBJECT dev = item->DeviceObject;
        PIO_WORKITEM_ROUTINE routine = item->Routine;
        PVOID ctx = item->Context;
        // Cleared before the routine runs, so that the routine may free or requeue its own item
        // without a bug check.
        item->queued = false;
        lk.unlock();
        routine(dev, ctx);  // the routine may free the item
        // Gives back the reference IoQueueWorkItem took. If the device was deleted in the
        // meantime, this may be the call that frees it.
        ObDereferenceObject(dev);
        lk.lock();
        // Lowered after the dereference, so waitForWorkItems doesn't return while the worker still
        // holds a device.
        --running;
        if (items.empty() && running == 0)
            idle.notify_all();
    }
}

// --- IRPs -------------------------------------------------------------------

USHORT IoSizeOfIrp(CCHAR StackSize) { return USHORT(sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION)); }

// Lays out an IRP whose stack locations follow it in the same block. Both cursors start one past
// the last location: with stackSize 2, CurrentLocation is 3 and the pointer is stack + 2, and the
// first IofCallDriver moves them to 2 and stack[1].
static void initIrp(PIRP irp, USHORT size, CCHAR stackSize)
{
    // Clears Flags as well, so an IRP passed through IoReuseIrp is not freed by completion but
    // stays with its owner.
    RtlZeroMemory(irp, size);
    irp->Type = IO_TYPE_IRP;
    irp->Size = size;
    irp->StackCount = stackSize;
    irp->CurrentLocation = CCHAR(stackSize + 1);
    auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    irp->Tail.Overlay.CurrentStackLocation = stack + stackSize;
}

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN)
{
    // At least one location is needed, or the first IofCallDriver would bug-check.
    if (StackSize < 1)
        StackSize = 1;
    const USHORT size = IoSizeOfIrp(StackSize);
    auto irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (!irp)
        return nullptr;
    initIrp(irp, size, StackSize);
    ++g_liveIrps;
    return irp;
}

VOID IoReuseIrp(PIRP Irp, NTSTATUS Status)
{
    // Both values must be read before initIrp zeroes the block they are in.
    const USHORT size = Irp->Size;
    const CCHAR stack = Irp->StackCount;
    initIrp(Irp, size, stack);
    Irp->IoStatus.Status = Status;
}

VOID IoFreeIrp(PIRP Irp)
{
    if (!Irp)
        return;
    if (Irp->Type != IO_TYPE_IRP)
        KeBugCheckEx(0x44 /* MULTIPLE_IRP_COMPLETE_REQUESTS */, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    // Clears the mark that IoFreeIrp, IofCompleteRequest and IoCancelIrp test before they work on
    // an IRP.
    Irp->Type = 0;
    --g_liveIrps;
    ExFreePoolWithTag(Irp, kIrpTag);
}

// Steps down to the location the caller filled in through IoGetNextIrpStackLocation, stamps the
// device into it and calls the dispatch routine for its major function. The caller must not touch
// the IRP afterwards unless it knows that it is still alive, since the callee may complete and
// free it.
NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    // Location 1 is the lowest, so stepping down from it would land in the IRP header before the
    // stack.
    if (Irp->CurrentLocation <= 1)
        KeBugCheckEx(0x35 /* NO_MORE_IRP_STACK_LOCATIONS */, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    Irp->CurrentLocation--;
    PIO_STACK_LOCATION sp = --Irp->Tail.Overlay.CurrentStackLocation;
    sp->DeviceObject = DeviceObject;
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    PDRIVER_DISPATCH dispatch = driver ? driver->MajorFunction[sp->MajorFunction] : nullptr;
    // A device without a driver or a handler still has to complete the IRP: the completion
    // routines above and the waiting event depend on it.
    if (!dispatch) {
        Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return dispatch(DeviceObject, Irp);
}

// Last step for an IRP from IoBuildDeviceIoControlRequest: hands the results to the caller, frees
// the IRP and then signals.
static void finishBuiltIrp(PIRP irp)
{
    const IO_STACK_LOCATION& first = *reinterpret_cast<PIO_STACK_LOCATION>(irp + 1 + 0);
    (void)first;
    // A system buffer exists just for buffered requests. On success, Information tells how many
    // bytes go back to the caller; after an error nothing is copied, but the buffer is freed
    // either way.
    if (irp->AssociatedIrp.SystemBuffer) {
        if (irp->UserBuffer && NT_SUCCESS(irp->IoStatus.Status))
            RtlCopyMemory(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, irp->IoStatus.Information);
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kBufferTag);
    }
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    // Saved because the IRP is gone when the event is set. The event comes last: a thread waiting
    // on it may read the output and status block at once, and may then discard them and the event.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

// Walks the stack from the current location up to the top, calling the completion routines whose
// conditions match. A routine can halt the walk, and a later call resumes it where it stopped. An
// IRP that was not sent down has no location to visit.
VOID IofCompleteRequest(PIRP Irp, CCHAR)
{
    if (Irp->Type != IO_TYPE_IRP || Irp->CurrentLocation > Irp->StackCount + 1)
        KeBugCheckEx(0x44 /* MULTIPLE_IRP_COMPLETE_REQUESTS */, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    // The status must be final here; STATUS_PENDING is what a dispatch routine returns, not a
    // result.
    if (Irp->IoStatus.Status == STATUS_PENDING)
        KeBugCheckEx(0x44, reinterpret_cast<ULONG_PTR>(Irp), STATUS_PENDING, 0, 0);
    // From here on IoCancelIrp finds no routine, so a request being completed isn't cancelled as
    // well.
    IoSetCancelRoutine(Irp, nullptr);
    while (Irp->CurrentLocation <= Irp->StackCount) {
        PIO_STACK_LOCATION sp = Irp->Tail.Overlay.CurrentStackLocation;
        // Tells the routine about to run whether the driver below had marked the IRP pending.
        Irp->PendingReturned = (sp->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = sp->CompletionRoutine;
        PVOID context = sp->Context;
        const UCHAR control = sp->Control;
        // Wiped before the routine runs, so a driver that sends the IRP down again from its
        // completion routine doesn't find old settings in this location.
        sp->CompletionRoutine = nullptr;
        sp->Context = nullptr;
        sp->Control = 0;
        // Moves up before the call. A driver stores its routine in the location below its own, so
        // the routine then sees its own driver's location as the current one.
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        const NTSTATUS st = Irp->IoStatus.Status;
        // The flags choose the outcomes a routine wants. One with just SL_INVOKE_ON_ERROR is
        // skipped on success, unless the IRP was cancelled and SL_INVOKE_ON_CANCEL is set too.
        const bool call = routine && ((NT_SUCCESS(st) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                      (!NT_SUCCESS(st) && (control & SL_INVOKE_ON_ERROR)) ||
                                      (__atomic_load_n(&Irp->Cancel, __ATOMIC_ACQUIRE) && (control & SL_INVOKE_ON_CANCEL)));
        if (call) {
            // A routine set by the creator of the IRP sits in the top location, with none above
            // it, and so gets a null device.
            PDEVICE_OBJECT dev = Irp->CurrentLocation <= Irp->StackCount
                                     ? Irp->Tail.Overlay.CurrentStackLocation->DeviceObject
                                     : nullptr;
            // The routine has taken the IRP over and may already have freed or resent it, so
            // nothing of it may be touched after this.
            if (routine(dev, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) {
            // With no routine called, the pending mark has to be carried up here, or drivers above
            // would miss it. Where a routine ran, passing the mark on is that routine's job.
            IoMarkIrpPending(Irp);
        }
    }
    // IRPs from IoAllocateIrp lack this flag and are left for their owner to free.
    if (Irp->Flags & kIrpBuilt)
        finishBuiltIrp(Irp);
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql) { KeAcquireSpinLock(&g_cancelLock, Irql); }
VOID IoReleaseCancelSpinLock(KIRQL Irql) { KeReleaseSpinLock(&g_cancelLock, Irql); }

// Sets the cancel flag and, if a cancel routine is present, calls it with the cancel lock held.
// TRUE means that a routine was called, not that the request has finished.
BOOLEAN IoCancelIrp(PIRP Irp)
{
    if (Irp->Type != IO_TYPE_IRP)
        KeBugCheckEx(0x44, reinterpret_cast<ULONG_PTR>(Irp), 1, 0, 0);
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Drivers and the bus test the flag without the cancel lock, right after
    // they set a cancel routine; the exchange of that routine orders the two
    // on Windows, an atomic store does so here.
    __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
    // Taking the routine out by exchange gives it to one party, either this call or a driver that
    // withdraws it to complete the IRP.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    // The flag stays set, so a driver that looks at it later can still act on the request.
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine needs this value to release the lock at the level the caller had.
    Irp->CancelIrql = irql;
    // The routine releases the cancel spin lock.
    routine(Irp->Tail.Overlay.CurrentStackLocation->DeviceObject, Irp);
    return TRUE;
}

// Builds an IRP that completion frees by itself, so the caller sends it and waits on Event without
// freeing it. The output buffer, event and status block must stay valid until then. Returns null
// when memory runs out.
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock)
{
    // StackSize counts the devices from this one down, which gives each of them a location.
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (!irp)
        return nullptr;
    irp->Flags |= kIrpBuilt;
    irp->UserEvent = Event;
    irp->UserIosb = IoStatusBlock;
    // The first driver called will find its parameters here, as IofCallDriver steps down onto this
    // location.
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    sp->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    sp->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    // The low two bits of the control code select the transfer method. Internal requests skip the
    // buffering whatever their code says.
    if ((IoControlCode & 3) == METHOD_BUFFERED && !InternalDeviceIoControl) {
        // One buffer carries input down and output back, so it takes the larger size: 16 bytes in
        // and 64 out need 64.
        const ULONG size = InputBufferLength > OutputBufferLength ? InputBufferLength : OutputBufferLength;
        if (size) {
            PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, size, kBufferTag);
            if (!buffer) {
                IoFreeIrp(irp);
                return nullptr;
            }
            // Bytes beyond the input start as zero, so what a driver leaves unwritten doesn't
            // return old pool contents to the caller.
            RtlZeroMemory(buffer, size);
            if (InputBuffer && InputBufferLength)
                RtlCopyMemory(buffer, InputBuffer, InputBufferLength);
            irp->AssociatedIrp.SystemBuffer = buffer;
            irp->UserBuffer = OutputBuffer;
        }
    } else {
        // The driver gets the caller's own pointers. SystemBuffer stays null, so completion has
        // nothing to copy back.
        sp->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
        irp->UserBuffer = OutputBuffer;
    }
    return irp;
}

// --- Device objects ---------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject)
{
    // The driver's extension follows the device in the same block, at the next multiple of 16: a
    // size of 200 would become 215 & ~15 = 208.
    const SIZE_T head = (sizeof(DEVICE_OBJECT) + 15) & ~SIZE_T(15);
    auto* d = static_cast<PDEVICE_OBJECT>(ExAllocatePoolWithTag(NonPagedPool, head + DeviceExtensionSize, kDeviceTag));
    if (!d)
        return STATUS_INSUFFICIENT_RESOURCES;
    // A new device therefore starts with no references, nothing attached and an extension area of
    // zeros.
    RtlZeroMemory(d, head + DeviceExtensionSize);
    d->Type = IO_TYPE_DEVICE;
    d->Size = USHORT(sizeof(DEVICE_OBJECT));
    d->DriverObject = DriverObject;
    d->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<PUCHAR>(d) + head : nullptr;
    d->DeviceType = DeviceType;
    d->Characteristics = DeviceCharacteristics;
    d->Flags = DO_DEVICE_INITIALIZING;
    d->StackSize = 1;
    d->DeviceObjectExtension = new _DEVOBJ_EXTENSION;
    // Lets ObfDereferenceObject free the device once it has been deleted; without this mark the
    // last dereference leaves it alone.
    d->DeviceObjectExtension->ownedByPool = true;
    KIRQL irql;
    KeAcquireSpinLock(&g_cancelLock, &irql);
    // New devices go to the head of the driver's list, so the list runs from newest to oldest.
    if (DriverObject) {
        d->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = d;
    }
    KeReleaseSpinLock(&g_cancelLock, irql);
    *DeviceObject = d;
    return STATUS_SUCCESS;
}

// Takes the device off its driver's list, then marks it deleted. It is freed at once if nothing
// refers to it, otherwise by the last dereference.
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&g_cancelLock, &irql);
    if (PDRIVER_OBJECT drv = DeviceObject->DriverObject) {
        // Walks the links rather than the devices, so removing the head needs no separate case.
        for (PDEVICE_OBJECT* p = &drv->DeviceObject; *p; p = &(*p)->NextDevice)
            if (*p == DeviceObject) {
                *p = DeviceObject->NextDevice;
                break;
            }
    }
    KeReleaseSpinLock(&g_cancelLock, irql);
    bool unreferenced;
    {
        std::lock_guard lock(objectLock());
        DeviceObject->DeviceObjectExtension->deleted = true;
        unreferenced = __atomic_load_n(&DeviceObject->ReferenceCount, __ATOMIC_ACQUIRE) == 0;
    }
    if (unreferenced)
        freeDeviceObject(DeviceObject);
}

LONG_PTR ObfReferenceObject(PVOID Object)
{
    auto* d = static_cast<PDEVICE_OBJECT>(Object);
    return __atomic_add_fetch(&d->ReferenceCount, 1, __ATOMIC_SEQ_CST);
}

LONG_PTR ObfDereferenceObject(PVOID Object)
{
    auto* d = static_cast<PDEVICE_OBJECT>(Object);
    LONG left;
    bool last;
    {
        std::lock_guard lock(objectLock());
        left = __atomic_sub_fetch(&d->ReferenceCount, 1, __ATOMIC_SEQ_CST);
        // A count of zero isn't enough by itself: a live device rests at zero whenever nobody
        // refers to it, and has to survive that.
        last = left == 0 && d->DeviceObjectExtension && d->DeviceObjectExtension->deleted &&
               d->DeviceObjectExtension->ownedByPool;
    }
    // Checked after the lock is released, so a bug check handler doesn't run with it held.
    if (left < 0)
        KeBugCheckEx(0x18 /* REFERENCE_BY_POINTER */, reinterpret_cast<ULONG_PTR>(Object), 0, 0, 0);
    if (last)
        freeDeviceObject(d);
    return left;
}

// Puts the source device on top of the stack that holds the target, even if the target is in the
// middle. Returns the device it now sits on, to which its driver should pass requests, or null
// with nothing changed if that device is being deleted.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    KIRQL irql;
    KeAcquireSpinLock(&g_cancelLock, &irql);
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    if (top->DeviceObjectExtension && top->DeviceObjectExtension->deleted) {
        KeReleaseSpinLock(&g_cancelLock, irql);
        return nullptr;
    }
    top->AttachedDevice = SourceDevice;
    // One more location than the device below: over a device with StackSize 1 the new one has 2,
    // so IRPs sized for the top reach the bottom.
    SourceDevice->StackSize = CCHAR(top->StackSize + 1);
    SourceDevice->DeviceObjectExtension->attachedTo = top;
    PDEVICE_OBJECT bottom = top;
    while (bottom->DeviceObjectExtension && bottom->DeviceObjectExtension->attachedTo)
        bottom = bottom->DeviceObjectExtension->attachedTo;
    SourceDevice->DeviceObjectExtension->physical = bottom;
    KeReleaseSpinLock(&g_cancelLock, irql);
    return top;
}

// Takes the lower device, not the one being removed, and cuts both links between the two. With
// nothing attached it does nothing.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    KIRQL irql;
    KeAcquireSpinLock(&g_cancelLock, &irql);
    if (PDEVICE_OBJECT above = TargetDevice->AttachedDevice) {
        above->DeviceObjectExtension->attachedTo = nullptr;
        TargetDevice->AttachedDevice = nullptr;
    }
    KeReleaseSpinLock(&g_cancelLock, irql);
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&g_cancelLock, &irql);
    PDEVICE_OBJECT top = DeviceObject;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    // Counted while the lock still keeps the chain as it was found. The caller has to dereference
    // the result.
    ObReferenceObject(top);
    KeReleaseSpinLock(&g_cancelLock, irql);
    return top;
}

// --- Work items -------------------------------------------------------------

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject)
{
    auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), kWorkTag));
    if (!item)
        return nullptr;
    RtlZeroMemory(item, sizeof(*item));
    // No reference is taken yet; the device is held from queueing until the routine has returned.
    item->DeviceObject = DeviceObject;
    return item;
}

VOID IoFreeWorkItem(PIO_WORKITEM IoWorkItem)
{
    if (IoWorkItem->queued)
        KeBugCheckEx(0xE4 /* WORKER_INVALID */, reinterpret_cast<ULONG_PTR>(IoWorkItem), 0, 0, 0);
    ExFreePoolWithTag(IoWorkItem, kWorkTag);
}

VOID IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE, PVOID Context)
{
    if (IoWorkItem->queued)
        KeBugCheckEx(0xE4 /* WORKER_INVALID */, reinterpret_cast<ULONG_PTR>(IoWorkItem), 1, 0, 0);
    // Taken before the item becomes visible, as the worker may finish it and dereference the
    // device straight after the push.
    ObReferenceObject(IoWorkItem->DeviceObject);
    WorkQueue& q = workQueue();
    std::lock_guard<std::mutex> g(q.m);
    IoWorkItem->Routine = WorkerRoutine;
    IoWorkItem->Context = Context;
    IoWorkItem->queued = true;
    q.items.push_back(IoWorkItem);
    q.cv.notify_one();
}

// --- Power ------------------------------------------------------------------

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }
VOID PoStartNextPowerIrp(PIRP) {}
// Reports the new state as the previous one; nothing is stored.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE State) { return State; }

namespace plat::kernel {

long liveIrps() { return g_liveIrps.load(); }

// Returns once no item is queued or running, including those that routines queue meanwhile. Called
// from a work routine it would not return, since that routine itself counts as running.
void waitForWorkItems()
{
    WorkQueue& q = workQueue();
    std::unique_lock<std::mutex> lk(q.m);
    q.idle.wait(lk, [&] { return q.items.empty() && q.running == 0; });
}

} // namespace plat::kernel
