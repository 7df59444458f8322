#include "usbmidi.h"

#include "routing.h"
#include "usbio.h"

VOID InitializeDeviceContext(UsbMidiDevice* Device, PDEVICE_OBJECT Fdo, PDEVICE_OBJECT Pdo, ULONG Slot,
                             PKDEFERRED_ROUTINE TransferDpcRoutine)
{
    RtlZeroMemory(Device, sizeof(*Device));
    Device->Fdo = Fdo;
    Device->Pdo = Pdo;
    Device->DeviceSlot = Slot;
    Device->Cables.DeviceSlot = (USHORT)Slot;
    KIRQL irql;
    KeAcquireSpinLock(&g_DeviceTableLock, &irql);
    Device->InstanceNumber = INSTANCE_NONE;
    if (Slot < MAX_DEVICES)
        g_InstanceTable[Slot].InstanceNumber = INSTANCE_NONE;
    KeReleaseSpinLock(&g_DeviceTableLock, irql);
    KeInitializeSpinLock(&Device->WriteLock);
    KeInitializeSpinLock(&Device->CaptureLock);
    KeInitializeSpinLock(&Device->InCompletionLock);
    Device->OutSlotsPerPacket = 1;
    Device->InSlotsPerPacket = 1;
    KeInitializeMutex(&Device->DeviceMutex, 0);
    KeInitializeSpinLock(&Device->IrpLock);
    KeInitializeMutex(&Device->CancelMutex, 0);
    KeInitializeSpinLock(&Device->SyncLock);
    KeInitializeMutex(&Device->SyncMutex, 0);
    KeInitializeMutex(&Device->StartStateMutex, 0);
    KeInitializeTimer(&Device->SyncTimer);
    if (TransferDpcRoutine)
        KeInitializeDpc(&Device->TransferDpc, TransferDpcRoutine, Fdo);
}

NTSTATUS AllocateTransferBuffer(UsbMidiDevice* Device)
{
    Device->TransferBuffer = static_cast<PUCHAR>(AllocTagged(1, TRANSFER_BUFFER_SIZE));
    return Device->TransferBuffer ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

VOID ResetTransferContexts(UsbMidiDevice* Device)
{
    RtlZeroMemory(&Device->OutContext, sizeof(Device->OutContext));
    RtlZeroMemory(&Device->InContext, sizeof(Device->InContext));
    Device->OutRingFlag = 0;
    if (!Device->TransferBuffer)
        return;
    for (ULONG i = 0; i < RING_SLOTS; ++i) {
        Device->OutContext.Slots[i] = Device->TransferBuffer + (SIZE_T)i * RING_SLOT_SIZE;
        Device->InContext.Slots[i] = Device->TransferBuffer + (SIZE_T)(RING_SLOTS + i) * RING_SLOT_SIZE;
    }
}

VOID AllocateCableBuffers(UsbMidiDevice* Device)
{
    FreeCableBuffers(Device);
    const ULONG outs = Device->Cables.OutCount;
    const ULONG ins = Device->Cables.InCount;
    if (outs) {
        Device->ParserBlock = static_cast<PUCHAR>(AllocTagged(1, (SIZE_T)sizeof(ParserState) * outs));
        if (Device->ParserBlock)
            for (ULONG i = 0; i < outs && i < MAX_CABLES; ++i)
                Device->Parsers[i] = reinterpret_cast<ParserState*>(Device->ParserBlock + i * sizeof(ParserState));
    }
    if (ins) {
        Device->ThruBlock = static_cast<PUCHAR>(AllocTagged(1, (SIZE_T)sizeof(ThruBuffer) * ins));
        if (Device->ThruBlock)
            for (ULONG i = 0; i < ins && i < MAX_CABLES; ++i)
                Device->ThruBuffers[i] = reinterpret_cast<ThruBuffer*>(Device->ThruBlock + i * sizeof(ThruBuffer));
    }
}

VOID FreeCableBuffers(UsbMidiDevice* Device)
{
    // Writers (a port's stream, a test message) take the write lock to use
    // the parsers and thru buffers: they see them whole or not at all.
    KIRQL irql;
    KeAcquireSpinLock(&Device->WriteLock, &irql);
    for (ULONG i = 0; i < MAX_CABLES; ++i) {
        Device->Parsers[i] = NULL;
        Device->ThruBuffers[i] = NULL;
    }
    PUCHAR parsers = Device->ParserBlock;
    PUCHAR thru = Device->ThruBlock;
    Device->ParserBlock = NULL;
    Device->ThruBlock = NULL;
    KeReleaseSpinLock(&Device->WriteLock, irql);
    FreeTagged(&parsers);
    FreeTagged(&thru);
}

VOID ReleaseDeviceContext(UsbMidiDevice* Device)
{
    KeCancelTimer(&Device->SyncTimer);
    ReleaseStartState(Device);
    FreeTagged(&Device->TransferBuffer);
    for (ULONG i = 0; i < RING_SLOTS; ++i) {
        Device->OutContext.Slots[i] = NULL;
        Device->InContext.Slots[i] = NULL;
    }
}

VOID LockStartState(UsbMidiDevice* Device)
{
    KeWaitForSingleObject(&Device->StartStateMutex, Executive, KernelMode, FALSE, NULL);
}

VOID UnlockStartState(UsbMidiDevice* Device) { KeReleaseMutex(&Device->StartStateMutex, FALSE); }

VOID PublishStartState(UsbMidiDevice* Device)
{
    LockStartState(Device);
    Device->StartStatePublished = TRUE;
    UnlockStartState(Device);
}

VOID WithdrawStartState(UsbMidiDevice* Device)
{
    LockStartState(Device);
    Device->StartStatePublished = FALSE;
    UnlockStartState(Device);
}

VOID QueueTransferDpc(UsbMidiDevice* Device)
{
    if (!ReadAcquire(&Device->Started) || ReadAcquire(&Device->StopFlag))
        return;
    // The request is recorded before the queued flag is looked at: a pass
    // clears that flag before it looks for requests, so one made while it
    // runs is always seen by it or finds the flag clear and queues the next.
    // Recorded after the look, it could come just after the pass's last look
    // and be lost, with the output ring left holding what it was for.
    InterlockedExchange(&Device->Rerun, 1);
    if (InterlockedExchange(&Device->DpcQueued, 1))
        return;
    KIRQL old = KeGetCurrentIrql();
    const BOOLEAN raise = old < DISPATCH_LEVEL;
    if (raise)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeInsertQueueDpc(&Device->TransferDpc, NULL, NULL);
    if (raise)
        KeLowerIrql(old);
}
