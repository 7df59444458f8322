// Bulk transfers between the rings and the device, their completions, and
// the recovery of a pipe after errors.
#include <portcls.h>

#include "midiconv.h"
#include "usbio.h"

namespace {

TransferContext& ContextOf(UsbMidiDevice* Device, BOOLEAN In) { return In ? Device->InContext : Device->OutContext; }

// The synchronous request's time-out: cancels the IRP while it is still the
// one being waited for. The waiter clears it under the same lock before it
// frees the IRP.
VOID SyncTimeoutDpc(PKDPC, PVOID Context, PVOID, PVOID)
{
    auto* device = static_cast<UsbMidiDevice*>(Context);
    // The lock is held across the cancel. IoCancelIrp may complete the request and wake the waiter
    // at once, but the waiter has to take this lock before it can free the IRP. SyncDone does not
    // take the lock, so it can run inside the cancel without a deadlock.
    KeAcquireSpinLockAtDpcLevel(&device->SyncLock);
    if (device->SyncIrp && !g_Unloading)
        IoCancelIrp(device->SyncIrp);
    KeReleaseSpinLockFromDpcLevel(&device->SyncLock);
}

// Wakes CallUsbSync, whose event is the context. Returning STATUS_MORE_PROCESSING_REQUIRED stops
// the I/O manager from completing the IRP any further, so the waiter can still read its status and
// must free it itself.
NTSTATUS SyncDone(PDEVICE_OBJECT, PIRP, PVOID Context)
{
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// An internal device control to the device, waited for; the IRP is ours
// until we free it, so the time-out never cancels a freed one.
NTSTATUS CallUsbSync(UsbMidiDevice* Device, ULONG Code, PVOID Argument, LONG TimeoutMs)
{
    if (!Device->Pdo)
        return STATUS_NO_SUCH_DEVICE;
    // SyncIrp, SyncTimer and SyncDpc exist once per device, so synchronous requests take turns.
    // The waits here can block, so this must not be called from a DPC. From here on every exit has
    // to release the mutex.
    KeWaitForSingleObject(&Device->SyncMutex, Executive, KernelMode, FALSE, NULL);
    PIRP irp = IoAllocateIrp(CCHAR(Device->Pdo->StackSize + 1), FALSE);
    if (!irp) {
        KeReleaseMutex(&Device->SyncMutex, FALSE);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Stands as the result if the drivers below complete the IRP without setting a status of their
    // own.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.IoControlCode = Code;
    sp->Parameters.Others.Argument1 = Argument;
    // Called on success, error and cancel alike: the wait below has no limit of its own and would
    // never end if one of these outcomes skipped SyncDone.
    IoSetCompletionRoutine(irp, SyncDone, &done, TRUE, TRUE, TRUE);

    KIRQL irql;
    KeAcquireSpinLock(&Device->SyncLock, &irql);
    // Recorded before the timer starts, so a time-out finds the request however early it fires.
    Device->SyncIrp = irp;
    KeReleaseSpinLock(&Device->SyncLock, irql);
    KeInitializeDpc(&Device->SyncDpc, SyncTimeoutDpc, Device);
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: TimeoutMs of -1 becomes 2000 ms, which
    // is -20,000,000. Only negative values select the default; 0 expires at once.
    due.QuadPart = -(LONGLONG)(TimeoutMs < 0 ? SYNC_TIMEOUT_DEFAULT_MS : TimeoutMs) * 10000;
    KeSetTimer(&Device->SyncTimer, due, &Device->SyncDpc);

    NTSTATUS status = IoCallDriver(Device->Pdo, irp);
    // Waits whatever IoCallDriver returned, since SyncDone also sets the event for a request that
    // completed inside the call. The final result is in the IRP; the returned value may be no more
    // than STATUS_PENDING.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    status = irp->IoStatus.Status;

    // FALSE means the timer had already expired. Once SyncIrp is cleared under the lock, a DPC
    // that still runs finds nothing to cancel.
    const BOOLEAN timerWasSet = KeCancelTimer(&Device->SyncTimer);
    KeAcquireSpinLock(&Device->SyncLock, &irql);
    Device->SyncIrp = NULL;
    KeReleaseSpinLock(&Device->SyncLock, irql);
    if (!timerWasSet) {
        // The time-out fired: its DPC may still be on its way.
        KeRemoveQueueDpc(&Device->SyncDpc);
        // Waits for a DPC already running on another processor. The next caller initializes the
        // same SyncDpc again, so it has to be out of use before the mutex is released.
        KeFlushQueuedDpcs();
    }
    IoFreeIrp(irp);
    KeReleaseMutex(&Device->SyncMutex, FALSE);
    return status;
}

// Records a completion routine entering and leaving, so removal can wait for
// the last one to be done with the device.
struct CompletionScope {
    UsbMidiDevice* device;
    // Declared in a completion routine as soon as the device is known, it is destroyed on return,
    // after the routine's last use of the device.
    explicit CompletionScope(UsbMidiDevice* d) : device(d) { InterlockedIncrement(&device->ActiveCompletions); }
    ~CompletionScope() { InterlockedDecrement(&device->ActiveCompletions); }
};

// Clears the ring's record of the request and frees it, unless a cancel of
// it is under way (the canceller frees it then).
VOID ReleaseRequest(UsbMidiDevice* Device, TransferContext& Context, ULONG Index, PIRP Irp)
{
    KIRQL irql;
    KeAcquireSpinLock(&Device->IrpLock, &irql);
    if (Context.Irps[Index] == Irp)
        Context.Irps[Index] = NULL;
    // Decided under the same lock with which CancelPendingTransfers sets and clears CancelingIrp,
    // so exactly one side frees the IRP: the canceller if it is still inside its cancel, this
    // routine otherwise.
    const BOOLEAN deferred = Device->CancelingIrp == Irp;
    if (deferred)
        Device->CancelFreeIrp = Irp;
    KeReleaseSpinLock(&Device->IrpLock, irql);
    if (!deferred)
        IoFreeIrp(Irp);
}

// Takes a block from the pool and fills in the URB; NULL when none is to be had. The caller owns
// the block and still has to set Slots, and the submit adds the device object and index that the
// completion reads.
UrbBlock* BuildBulkBlock(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length, BOOLEAN In)
{
    auto* block = static_cast<UrbBlock*>(BlockPoolGet(&Device->UrbPool));
    if (!block)
        return NULL;
    auto& t = block->Urb.UrbBulkOrInterruptTransfer;
    t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    t.Hdr.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    t.PipeHandle = Pipe;
    // A device may answer a read with fewer bytes than the buffer holds; the flag keeps that from
    // being an error. The count received comes back in TransferBufferLength, where BulkInComplete
    // picks it up.
    t.TransferFlags = In ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
    t.TransferBuffer = Buffer;
    t.TransferBufferLength = Length;
    return block;
}

// These two results stop both pumps. Others, such as a reset under way or a lack of memory, leave
// StopFlag alone, so a later pass can try again.
VOID NoteSubmitResult(UsbMidiDevice* Device, NTSTATUS Status)
{
    if (Status == STATUS_DEVICE_REMOVED || Status == STATUS_INVALID_DEVICE_STATE)
        InterlockedExchange(&Device->StopFlag, 1);
}

// *Sent tells whether the request went down (then its completion has run
// or will run).
NTSTATUS SubmitBulkTransfer(UsbMidiDevice* Device, UrbBlock* Block, BOOLEAN In, ULONG Index, BOOLEAN* Sent)
{
    // Takes over Block on every path: a refusal puts it back into the pool here, and once the
    // request is sent its completion does so.
    TransferContext& ctx = ContextOf(Device, In);
    *Sent = FALSE;
    if (!Device->Pdo) {
        BlockPoolPut(&Device->UrbPool, Block);
        return STATUS_NO_SUCH_DEVICE;
    }
    if (ReadAcquire(&Device->ResetState) != 0) {
        BlockPoolPut(&Device->UrbPool, Block);
        return STATUS_DEVICE_BUSY;
    }
    PIRP irp = IoAllocateIrp(CCHAR(Device->Pdo->StackSize + 1), FALSE);
    if (!irp) {
        BlockPoolPut(&Device->UrbPool, Block);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The completion routine gets only the block as its context and finds the device through this
    // object.
    Block->DeviceObject = Device->Fdo;
    Block->Index = Index;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    sp->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    sp->Parameters.Others.Argument1 = &Block->Urb;
    IoSetCompletionRoutine(irp, In ? BulkInComplete : BulkOutComplete, Block, TRUE, TRUE, TRUE);
    // Everything the completion undoes is in place before the request goes
    // down: it may complete (and run the routine) inside the call.
    ctx.Irps[Index] = irp;
    InterlockedIncrement(&ctx.Outstanding);
    if (!In)
        InterlockedExchangeAdd(&ctx.SlotsInFlight, (LONG)Block->Slots);
    *Sent = TRUE;
    // By the time this returns, the completion may have freed the IRP and put the block back, so
    // neither may be touched afterwards.
    return IoCallDriver(Device->Pdo, irp);
}

// The block is used up whether the transfer goes down or not, so callers have nothing to free.
// They need Sent because an error status alone does not tell a refused request from one that was
// sent and then failed.
NTSTATUS SubmitBulk(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length, BOOLEAN In,
                    ULONG Slots, ULONG Index, BOOLEAN* Sent)
{
    *Sent = FALSE;
    UrbBlock* block = BuildBulkBlock(Device, Pipe, Buffer, Length, In);
    if (!block)
        return STATUS_INSUFFICIENT_RESOURCES;
    block->Slots = Slots;
    const NTSTATUS status = SubmitBulkTransfer(Device, block, In, Index, Sent);
    NoteSubmitResult(Device, status);
    return status;
}

inline BOOLEAN IsFatal(USBD_STATUS Status)
{
    return Status == USBD_STATUS_DEVICE_GONE || Status == USBD_STATUS_ENDPOINT_HALTED;
}

VOID Deliver(UsbMidiDevice* Device, ULONG Index, ULONG Length)
{
    // The time is read at delivery, so a packet that CompleteInOrder held back gets the time it
    // was handed on, not the time it arrived.
    ProcessInputBuffer(Device, Device->InContext.Slots[Index % RING_SLOTS], Length, MillisecondTime());
}

} // namespace

UsbMidiDevice* DeviceFromObject(PDEVICE_OBJECT DeviceObject)
{
    // PortCls keeps the first PORT_CLASS_DEVICE_EXTENSION_SIZE bytes of the device extension for
    // itself; the driver's own data starts right behind them.
    return reinterpret_cast<UsbMidiDevice*>(static_cast<PUCHAR>(DeviceObject->DeviceExtension) +
                                            PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

NTSTATUS SubmitUrbSync(UsbMidiDevice* Device, PURB Urb, LONG TimeoutMs)
{
    if (!Device->Pdo)
        return STATUS_NO_SUCH_DEVICE;
    // Ordinary requests are refused while a reset is under way. ResetPipeWorkItem sets ResetState
    // itself and therefore calls CallUsbSync directly.
    if (ReadAcquire(&Device->ResetState) != 0)
        return STATUS_DEVICE_BUSY;
    return CallUsbSync(Device, IOCTL_INTERNAL_USB_SUBMIT_URB, Urb, TimeoutMs);
}

NTSTATUS AbortPipe(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe)
{
    // The URB is in use by the drivers below until CallUsbSync returns, so the block goes back to
    // the pool only after that, on success and failure alike.
    auto* block = static_cast<UrbBlock*>(BlockPoolGet(&Device->UrbPool));
    if (!block)
        return STATUS_INSUFFICIENT_RESOURCES;
    block->Urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_ABORT_PIPE;
    block->Urb.UrbPipeRequest.Hdr.Length = sizeof(struct _URB_PIPE_REQUEST);
    block->Urb.UrbPipeRequest.PipeHandle = Pipe;
    // Not refused while a reset is under way: removal must get through.
    const NTSTATUS status = CallUsbSync(Device, IOCTL_INTERNAL_USB_SUBMIT_URB, &block->Urb, ABORT_TIMEOUT_MS);
    BlockPoolPut(&Device->UrbPool, block);
    return status;
}

VOID CancelPendingTransfers(UsbMidiDevice* Device)
{
    // Sleep, stop, removal and a port reset may come at once. Each request is
    // cancelled once: one that was is on its way back, and its completion or
    // the canceller that sent it on its way frees it.
    KeWaitForSingleObject(&Device->CancelMutex, Executive, KernelMode, FALSE, NULL);
    // Output requests first, then input. This sends the requests on their way back but does not
    // wait for their completions; a caller that needs them finished has to watch Outstanding
    // itself.
    for (int in = 0; in < 2; ++in) {
        TransferContext& ctx = ContextOf(Device, in != 0);
        // Every slot is visited, so no start index is needed: the head moves
        // under the completions' and the pump's own locks, not ours.
        ULONG index = 0;
        for (ULONG n = 0; n < RING_SLOTS && ReadAcquire(&ctx.Outstanding) != 0; ++n) {
            KIRQL irql;
            KeAcquireSpinLock(&Device->IrpLock, &irql);
            PIRP irp = ctx.Irps[index];
            // A recorded request is not freed before its record is cleared.
            if (irp && irp->Cancel)
                irp = NULL;
            if (irp)
                Device->CancelingIrp = irp;
            KeReleaseSpinLock(&Device->IrpLock, irql);
            if (irp) {
                // Called without IrpLock, because the completion may run inside the cancel and
                // takes that lock in ReleaseRequest. CancelingIrp keeps the IRP from being freed
                // in the meantime.
                IoCancelIrp(irp);
                KeAcquireSpinLock(&Device->IrpLock, &irql);
                Device->CancelingIrp = NULL;
                // If the completion ran during the cancel, ReleaseRequest left the IRP in
                // CancelFreeIrp and it is freed here. If it comes later, it finds CancelingIrp
                // cleared and frees the IRP itself, and this reads NULL.
                PIRP toFree = Device->CancelFreeIrp;
                Device->CancelFreeIrp = NULL;
                KeReleaseSpinLock(&Device->IrpLock, irql);
                if (toFree)
                    IoFreeIrp(toFree);
            }
            index = (index + 1) % RING_SLOTS;
        }
    }
    KeReleaseMutex(&Device->CancelMutex, FALSE);
}


VOID TransferDpc(PKDPC, PVOID DeferredContext, PVOID, PVOID)
{
    if (g_Unloading)
        return;
    UsbMidiDevice* device = DeviceFromObject(static_cast<PDEVICE_OBJECT>(DeferredContext));
    // This pass serves every request made so far; those made from here on
    // bring it back once more.
    InterlockedExchange(&device->Rerun, 0);
    if (!ReadAcquire(&device->StopFlag)) {
        // The DPC can be queued again while a pass is running, and then two passes may overlap on
        // different processors. Whoever finds the guard at 1 skips the pump instead of waiting, as
        // a DPC must not block.
        if (InterlockedExchange(&device->ReadPumpGuard[0], 1) == 0) {
            if (InterlockedExchange(&device->ReadPumpGuard[1], 1) == 0) {
                ReadPump(device);
                InterlockedExchange(&device->ReadPumpGuard[1], 0);
            }
            InterlockedExchange(&device->ReadPumpGuard[0], 0);
        }
        if (InterlockedExchange(&device->WritePumpGuard[0], 1) == 0) {
            if (InterlockedExchange(&device->OutRingFlag, 1) == 0) {
                WritePump(device);
                InterlockedExchange(&device->OutRingFlag, 0);
            } else {
                // A packet is being written: come back for it.
                InterlockedExchange(&device->Rerun, 1);
            }
            InterlockedExchange(&device->WritePumpGuard[0], 0);
        }
    }
    InterlockedExchange(&device->DpcQueued, 0);
    // The exchange clears the request as it reads it, so one request brings back one further pass.
    if (InterlockedExchange(&device->Rerun, 0))
        QueueTransferDpc(device);
}

// Keeps at most one read in flight: a new one is sent only when Outstanding is 0, and its
// completion queues the DPC that sends the next. Nothing is sent without an input pipe or while
// ResetState is not 0.
VOID ReadPump(UsbMidiDevice* Device)
{
    TransferContext& ctx = Device->InContext;
    if (ReadAcquire(&Device->ResetState) != 0 || !Device->InPipe)
        return;
    // A single failed read is enough: BulkInComplete counts it, and the pump asks for a reset of
    // the input pipe instead of sending another read. The next good read or a finished reset sets
    // the count back to 0.
    if (ReadAcquire(&Device->InErrorCount) != 0) {
        QueueResetWorkItem(Device, 1);
        return;
    }
    if (ReadAcquire(&ctx.Outstanding) == 0) {
        const ULONG index = ctx.TailIndex;
        // The tail moves before the request goes down, so a completion that
        // runs first finds the ring as it will be; a request that never went
        // down gives the slot back.
        ctx.TailIndex = (ctx.TailIndex + Device->InSlotsPerPacket) % RING_SLOTS;
        BOOLEAN sent;
        SubmitBulk(Device, Device->InPipe, ctx.Slots[index], Device->InMaxPacket, TRUE, Device->InSlotsPerPacket,
                   index, &sent);
        if (!sent)
            ctx.TailIndex = index;
    }
    // Nothing is in flight when the request was refused or has already completed; either way
    // another pass is wanted.
    if (ReadAcquire(&ctx.Outstanding) == 0)
        InterlockedExchange(&Device->Rerun, 1);
}

// Buffer must point into the input ring, as the slot index is worked out from its distance to the
// first slot: a buffer at slot 3 lies 3 * RING_SLOT_SIZE bytes in and gives 3.
NTSTATUS SubmitBulkIn(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length)
{
    BOOLEAN sent;
    const ULONG index = ULONG(Buffer - Device->InContext.Slots[0]) / RING_SLOT_SIZE;
    return SubmitBulk(Device, Pipe, Buffer, Length, TRUE, Device->InSlotsPerPacket, index, &sent);
}

// The request is recorded under the current HeadIndex, so Buffer has to be the head's slot and the
// head may move only after this call.
NTSTATUS SubmitBulkOut(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length, ULONG Slots)
{
    BOOLEAN sent;
    return SubmitBulk(Device, Pipe, Buffer, Length, FALSE, Slots, Device->OutContext.HeadIndex, &sent);
}

// Sends the next part of the output ring, one request at a time. TransferDpc calls it with
// OutRingFlag held, which keeps it apart from a packet being written into the ring.
VOID WritePump(UsbMidiDevice* Device)
{
    TransferContext& ctx = Device->OutContext;
    if (ReadAcquire(&ctx.PendingSlots) <= 0 || !Device->OutPipe)
        return;
    if (ReadAcquire(&ctx.Outstanding) == 0) {
        if (ReadAcquire(&Device->ResetState) != 0)
            return;
        if (ReadAcquire(&Device->OutErrorCount) != 0) {
            QueueResetWorkItem(Device, 0);
            return;
        }
        const ULONG slots = Device->OutSlotsPerPacket ? Device->OutSlotsPerPacket : 1;
        ULONG n = (ULONG)ReadAcquire(&ctx.PendingSlots);
        // A transfer is one contiguous buffer, so it must not run past the ring's end: with the
        // head 2 slots before the end and 5 pending, at most 2 go now, and the packet limit below
        // may lower that further.
        if (n > RING_SLOTS - ctx.HeadIndex)
            n = RING_SLOTS - ctx.HeadIndex;
        if (n > slots)
            n = slots;
        const ULONG packet = Device->OutMaxPacket ? Device->OutMaxPacket : RING_SLOT_SIZE;
        const ULONG fill = ctx.FillCount[ctx.HeadIndex];
        // Rounds the fill up to whole packets: 70 bytes with 64-byte packets give (70 + 63) / 64 =
        // 2 packets, so 128 bytes. An exact 64 stays 64.
        const ULONG length = (fill + packet - 1) / packet * packet;
        // Up to three tries, ended early by an accepted request or by StopFlag, which a failed try
        // may itself have set through NoteSubmitResult.
        for (int tries = 0; tries < 3; ++tries) {
            const NTSTATUS status = SubmitBulkOut(Device, Device->OutPipe, ctx.Slots[ctx.HeadIndex], length, n);
            if (status == STATUS_SUCCESS || status == STATUS_PENDING)
                break;
            if (ReadAcquire(&Device->StopFlag))
                break;
        }
        // The exchange returns the count before the subtraction, so n is taken off again to get
        // what is left: 3 pending with 1 sent leaves 2 and the tail stays; 1 with 1 sent leaves 0
        // and the branch is taken.
        if (InterlockedExchangeAdd(&ctx.PendingSlots, -(LONG)n) - (LONG)n <= 0) {
            InterlockedExchange(&ctx.PendingSlots, 0);
            // With the ring drained, the tail moves off the buffer just sent, which the controller
            // may still be reading, to a zeroed slot with a fill of 0. The zeros also serve as
            // padding when a later length is rounded up.
            ctx.TailIndex = (ctx.TailIndex + slots) % RING_SLOTS;
            ctx.FillCount[ctx.TailIndex] = 0;
            RtlZeroMemory(ctx.Slots[ctx.TailIndex], (SIZE_T)slots * RING_SLOT_SIZE);
        }
        ctx.HeadIndex = (ctx.HeadIndex + n) % RING_SLOTS;
    }
    // Slots remain and no completion is due to bring the pump back, so it asks for another pass
    // itself.
    if (ReadAcquire(&ctx.PendingSlots) > 0 && ReadAcquire(&ctx.Outstanding) == 0)
        InterlockedExchange(&Device->Rerun, 1);
}

// Forgets the packets held back and expects the one at the ring's head next. BulkInComplete calls
// this under InCompletionLock, which guards the order state.
VOID ResetInOrder(UsbMidiDevice* Device)
{
    Device->ExpectedInIndex = Device->InContext.HeadIndex;
    for (auto& e : Device->Early)
        e.EndIndex = 0;
}

// Hands packets on in ring order even if they complete out of order. Say slots is 1 and 4 is
// expected: 5 completes first and is held with EndIndex 6; then 4 is delivered, 5 becomes
// expected, and the loop finds 6 - 1 = 5 and delivers it too. The caller holds InCompletionLock.
VOID CompleteInOrder(UsbMidiDevice* Device, UrbBlock* Block, ULONG Length)
{
    const ULONG slots = Device->InSlotsPerPacket;
    if (Block->Index % RING_SLOTS == Device->ExpectedInIndex % RING_SLOTS) {
        Deliver(Device, Block->Index, Length);
        Device->ExpectedInIndex = Block->Index + slots;
    } else {
        BOOLEAN stored = FALSE;
        for (auto& e : Device->Early)
            if (e.EndIndex == 0) {
                // EndIndex 0 marks a free entry, so the sum is not reduced to the ring: a packet
                // in the last slots gets RING_SLOTS, not 0. That is why the comparisons take both
                // sides modulo RING_SLOTS.
                e.EndIndex = Block->Index + slots;
                e.Length = Length;
                stored = TRUE;
                break;
            }
        // With no free entry the order is given up: the held packets are dropped, this one is
        // delivered at once, and counting goes on behind it.
        if (!stored) {
            ResetInOrder(Device);
            Deliver(Device, Block->Index, Length);
            Device->ExpectedInIndex = Block->Index + slots;
        }
    }
    // Each delivery may make another held packet the next in line, so the search starts over until
    // none fits.
    for (;;) {
        EarlyCompletion* next = NULL;
        for (auto& e : Device->Early)
            if (e.EndIndex != 0 && (e.EndIndex - slots) % RING_SLOTS == Device->ExpectedInIndex % RING_SLOTS) {
                next = &e;
                break;
            }
        if (!next)
            return;
        Deliver(Device, next->EndIndex - slots, next->Length);
        Device->ExpectedInIndex = next->EndIndex;
        next->EndIndex = 0;
    }
}

NTSTATUS BulkInComplete(PDEVICE_OBJECT, PIRP Irp, PVOID Context)
{
    auto* block = static_cast<UrbBlock*>(Context);
    UsbMidiDevice* device = DeviceFromObject(block->DeviceObject);
    CompletionScope scope(device);
    TransferContext& ctx = device->InContext;
    // Everything needed from the block is read before it goes back to the pool, where another
    // transfer may take it.
    const USBD_STATUS urbStatus = block->Urb.UrbHeader.Status;
    const ULONG index = block->Index;
    const ULONG slots = device->InSlotsPerPacket;
    BOOLEAN data = FALSE;
    if (USBD_SUCCESS(urbStatus) && NT_SUCCESS(Irp->IoStatus.Status)) {
        InterlockedExchange(&device->InErrorCount, 0);
        data = urbStatus == USBD_STATUS_SUCCESS;
    } else {
        if (IsFatal(urbStatus))
            InterlockedExchange(&device->StopFlag, 1);
        InterlockedIncrement(&device->InErrorCount);
    }
    const ULONG length = block->Urb.UrbBulkOrInterruptTransfer.TransferBufferLength;

    KIRQL irql;
    KeAcquireSpinLock(&device->InCompletionLock, &irql);
    if (ReadAcquire(&device->StopFlag)) {
        // The head moves for a failed or stopped read as well, because its slots are used up
        // either way and the tail moved past them when it was sent.
        ctx.HeadIndex = (ctx.HeadIndex + slots) % RING_SLOTS;
        ResetInOrder(device);
    } else {
        if (data) {
            BOOLEAN early = FALSE;
            for (auto& e : device->Early)
                early = early || e.EndIndex != 0;
            // The usual case: the packet is at the head and none is held back, so it is delivered
            // directly and the expected index is set from it. This also picks up the order again
            // after a failed read, which moves the head but not ExpectedInIndex.
            if (index == ctx.HeadIndex && !early) {
                Deliver(device, index, length);
                device->ExpectedInIndex = index + slots;
            } else {
                CompleteInOrder(device, block, length);
            }
        }
        ctx.HeadIndex = (ctx.HeadIndex + slots) % RING_SLOTS;
    }
    KeReleaseSpinLock(&device->InCompletionLock, irql);

    const BOOLEAN stopped = ReadAcquire(&device->StopFlag) != 0;
    BlockPoolPut(&device->UrbPool, block);
    ReleaseRequest(device, ctx, index, Irp);
    // Counted down only after the block and the IRP are dealt with, so whoever sees Outstanding at
    // 0 knows they are no longer in use here. The DPC is queued after that, or its pass would
    // still find a read in flight.
    InterlockedDecrement(&ctx.Outstanding);
    if (!stopped)
        QueueTransferDpc(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS BulkOutComplete(PDEVICE_OBJECT, PIRP Irp, PVOID Context)
{
    auto* block = static_cast<UrbBlock*>(Context);
    UsbMidiDevice* device = DeviceFromObject(block->DeviceObject);
    CompletionScope scope(device);
    TransferContext& ctx = device->OutContext;
    const USBD_STATUS urbStatus = block->Urb.UrbHeader.Status;
    if (!USBD_SUCCESS(urbStatus) || !NT_SUCCESS(Irp->IoStatus.Status)) {
        InterlockedIncrement(&device->OutErrorCount);
        if (IsFatal(urbStatus))
            InterlockedExchange(&device->StopFlag, 1);
    } else {
        InterlockedExchange(&device->OutErrorCount, 0);
    }
    // Undoes what SubmitBulkTransfer added, so it has to read Slots before the block goes back to
    // the pool.
    InterlockedExchangeAdd(&ctx.SlotsInFlight, -(LONG)block->Slots);
    const ULONG index = block->Index;
    BlockPoolPut(&device->UrbPool, block);
    ReleaseRequest(device, ctx, index, Irp);
    InterlockedDecrement(&ctx.Outstanding);
    if (!ReadAcquire(&device->StopFlag))
        QueueTransferDpc(device);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS StopPumps(UsbMidiDevice* Device)
{
    // Set first, so that completions from here on no longer queue the DPC and a new pass skips
    // both pumps.
    InterlockedExchange(&Device->StopFlag, 1);
    // A DPC taken off the queue never runs and so cannot clear DpcQueued itself.
    if (KeRemoveQueueDpc(&Device->TransferDpc))
        InterlockedExchange(&Device->DpcQueued, 0);
    // A pass already running may still send a request: it goes first.
    KeFlushQueuedDpcs();
    // The cancelled requests may still be on their way back when this returns. The flush above
    // waits, so this must not be called from a DPC.
    CancelPendingTransfers(Device);
    return STATUS_SUCCESS;
}

NTSTATUS ResumePumps(UsbMidiDevice* Device)
{
    // StopFlag and the error counts are cleared before the DPC is queued: with an old count the
    // first pass would ask for a reset instead of sending.
    InterlockedExchange(&Device->StopFlag, 0);
    InterlockedExchange(&Device->OutErrorCount, 0);
    InterlockedExchange(&Device->InErrorCount, 0);
    QueueTransferDpc(Device);
    return STATUS_SUCCESS;
}

namespace {

// Allocated by QueueResetWorkItem and freed by ResetPipeWorkItem. Pipe is 1 for input and 0 for
// output.
typedef struct _ResetContext {
    PIO_WORKITEM WorkItem;
    ULONG Pipe;
} ResetContext;

} // namespace

NTSTATUS QueueResetWorkItem(UsbMidiDevice* Device, ULONG Pipe)
{
    if (ReadAcquire(&Device->StopFlag))
        return STATUS_DEVICE_NOT_CONNECTED;
    // One reset at a time: the pumps ask on every pass until it is done.
    if (InterlockedExchange(&Device->ResetQueued, 1))
        return STATUS_SUCCESS;
    auto* context = static_cast<ResetContext*>(AllocTagged(1, sizeof(ResetContext)));
    PIO_WORKITEM item = context ? IoAllocateWorkItem(Device->Fdo) : NULL;
    if (!item) {
        FreeTagged(&context);
        // Without this a shortage of memory would block every later reset, as ResetQueued would
        // stay set with no work item to clear it.
        InterlockedExchange(&Device->ResetQueued, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->WorkItem = item;
    context->Pipe = Pipe;
    IoQueueWorkItem(item, ResetPipeWorkItem, DelayedWorkQueue, context);
    return STATUS_SUCCESS;
}

VOID ResetPipeWorkItem(PDEVICE_OBJECT DeviceObject, PVOID Context)
{
    auto* context = static_cast<ResetContext*>(Context);
    UsbMidiDevice* device = DeviceFromObject(DeviceObject);
    // Runs in a system thread, so it may wait, which the pumps in their DPC cannot. StopFlag is
    // looked at after the wait, since a stop may have come in the meantime.
    KeWaitForSingleObject(&device->DeviceMutex, Executive, KernelMode, FALSE, NULL);
    if (!ReadAcquire(&device->StopFlag)) {
        // Any value but 0 holds both pumps off: 1 while the port is queried, 2 during the pipe
        // reset, 3 during the port reset, 4 after a failure.
        InterlockedExchange(&device->ResetState, 1);
        ULONG portStatus = 0;
        NTSTATUS status = CallUsbSync(device, IOCTL_INTERNAL_USB_GET_PORT_STATUS, &portStatus, -1);
        if (NT_SUCCESS(status)) {
            BOOLEAN done = FALSE;
            const BOOLEAN connected = (portStatus & USBD_PORT_CONNECTED) != 0;
            if (connected && (portStatus & USBD_PORT_ENABLED)) {
                InterlockedExchange(&device->ResetState, 2);
                URB urb;
                RtlZeroMemory(&urb, sizeof(urb));
                urb.UrbPipeRequest.Hdr.Function = URB_FUNCTION_RESET_PIPE;
                urb.UrbPipeRequest.Hdr.Length = sizeof(struct _URB_PIPE_REQUEST);
                urb.UrbPipeRequest.PipeHandle = context->Pipe ? device->InPipe : device->OutPipe;
                status = CallUsbSync(device, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb, -1);
                done = NT_SUCCESS(status) && USBD_SUCCESS(urb.UrbHeader.Status);
            }
            // Reached when the port is connected but not enabled, or when the pipe reset failed. A
            // port reset affects both directions, so the transfers of both are cancelled first.
            if (!done && connected) {
                InterlockedExchange(&device->ResetState, 3);
                SleepMs(500);
                CancelPendingTransfers(device);
                status = CallUsbSync(device, IOCTL_INTERNAL_USB_RESET_PORT, NULL, -1);
                done = NT_SUCCESS(status);
                if (!done)
                    InterlockedExchange(&device->ResetState, 4);
            } else if (!done) {
                InterlockedExchange(&device->ResetState, 4);
            }
            if (done) {
                // The count goes first: once ResetState is 0 a pump may run at once, and an old
                // error count would make it ask for the same reset again.
                InterlockedExchange(context->Pipe ? &device->InErrorCount : &device->OutErrorCount, 0);
                InterlockedExchange(&device->ResetState, 0);
                InterlockedExchange(&device->ResetQueued, 0);
                QueueTransferDpc(device);
            }
        }
    }
    // A reset that failed stays: the pumps are blocked until the next start.
    if (ReadAcquire(&device->ResetState) == 0 || ReadAcquire(&device->StopFlag))
        InterlockedExchange(&device->ResetQueued, 0);
    KeReleaseMutex(&device->DeviceMutex, FALSE);
    // The work item's pointer is kept in the context, so it is copied out before the context is
    // freed.
    PIO_WORKITEM item = context->WorkItem;
    FreeTagged(&context);
    IoFreeWorkItem(item);
}
