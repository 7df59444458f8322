/*
 * Keeps the driver-wide tables: which of the MAX_DEVICES slots are taken, and which product and
 * instance number each slot holds. A slot is reserved first, given its device object next and
 * released at the end; an instance number is chosen among units with the same product id. After
 * set-up these changes are made under g_DeviceTableLock, which InitializeDeviceTable must have
 * prepared. The code also holds a copy of the registry path and counts a unit's cables.
 */
#include "usbmidi.h"

DeviceSlotTable g_DeviceSlotTable;
InstanceEntry g_InstanceTable[MAX_DEVICES];
KSEMAPHORE g_DeviceTableSemaphore;
KSPIN_LOCK g_DeviceTableLock;
UNICODE_STRING g_RegistryPath;
LONG volatile g_Unloading;

VOID InitializeDeviceTable()
{
    RtlZeroMemory(&g_DeviceSlotTable, sizeof(g_DeviceSlotTable));
    RtlZeroMemory(g_InstanceTable, sizeof(g_InstanceTable));
    KeInitializeSemaphore(&g_DeviceTableSemaphore, 1, 0x7FFFFFFF);
    KeInitializeSpinLock(&g_DeviceTableLock);
    // Zero is a valid instance number, so the zeroed entries must be marked as holding none.
    for (ULONG i = 0; i < MAX_DEVICES; ++i)
        g_InstanceTable[i].InstanceNumber = INSTANCE_NONE;
    g_Unloading = 0;
}

NTSTATUS CopyRegistryPath(PCUNICODE_STRING RegistryPath)
{
    const SIZE_T bytes = (SIZE_T)RegistryPath->Length + sizeof(WCHAR);
    PWSTR copy = static_cast<PWSTR>(AllocTagged(1, bytes));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(copy, RegistryPath->Buffer, RegistryPath->Length);
    g_RegistryPath.Buffer = copy;
    g_RegistryPath.Length = RegistryPath->Length;
    g_RegistryPath.MaximumLength = (USHORT)bytes;
    return STATUS_SUCCESS;
}

VOID FreeRegistryPath()
{
    FreeTagged(&g_RegistryPath.Buffer);
    g_RegistryPath.Length = g_RegistryPath.MaximumLength = 0;
}

LONG ReserveDeviceSlot()
{
    // A removal releases its slot after it gave the semaphore back: the
    // spin lock, not the semaphore, is what keeps the count whole.
    LONG slot = -1;
    KIRQL irql;
    KeAcquireSpinLock(&g_DeviceTableLock, &irql);
    if (g_DeviceSlotTable.Count < MAX_DEVICES) {
        for (ULONG i = 0; i < MAX_DEVICES; ++i) {
            if (!g_DeviceSlotTable.Slots[i]) {
                // The marker is not null, so the next caller skips this slot until
                // SetDeviceSlotObject puts the real object in. With slots 0 and 2 taken, slot 1 is
                // given.
                g_DeviceSlotTable.Slots[i] = SLOT_RESERVED;
                ++g_DeviceSlotTable.Count;
                slot = (LONG)i;
                break;
            }
        }
    }
    KeReleaseSpinLock(&g_DeviceTableLock, irql);
    return slot;
}

VOID SetDeviceSlotObject(ULONG Slot, PDEVICE_OBJECT DeviceObject)
{
    if (Slot >= MAX_DEVICES)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&g_DeviceTableLock, &irql);
    g_DeviceSlotTable.Slots[Slot] = DeviceObject;
    KeReleaseSpinLock(&g_DeviceTableLock, irql);
}

VOID ReleaseDeviceSlot(ULONG Slot)
{
    if (Slot >= MAX_DEVICES)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&g_DeviceTableLock, &irql);
    // Count falls only if the slot was taken, so a second release does not lower it twice.
    if (g_DeviceSlotTable.Slots[Slot]) {
        g_DeviceSlotTable.Slots[Slot] = NULL;
        --g_DeviceSlotTable.Count;
    }
    g_InstanceTable[Slot].InstanceNumber = INSTANCE_NONE;
    KeReleaseSpinLock(&g_DeviceTableLock, irql);
}

NTSTATUS AssignInstanceNumber(UsbMidiDevice* Device, USHORT ProductId)
{
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    KIRQL irql;
    KeAcquireSpinLock(&g_DeviceTableLock, &irql);
    ULONG taken = 0;
    // The device's own entry is not another device: a restart keeps its number.
    for (ULONG i = 0; i < MAX_DEVICES; ++i) {
        if (i == Device->DeviceSlot)
            continue;
        // The range test drops entries without a number, which must not reach the shift.
        if (g_InstanceTable[i].ProductId == ProductId && g_InstanceTable[i].InstanceNumber < INSTANCE_NONE)
            taken |= 1u << g_InstanceTable[i].InstanceNumber;
    }
    // The lowest clear bit wins: numbers 0 and 2 in use make taken 5, so n is 1. If none is clear,
    // the failure status stands.
    for (ULONG n = 0; n < INSTANCE_NONE; ++n) {
        if (!(taken & (1u << n))) {
            Device->InstanceNumber = n;
            if (Device->DeviceSlot < MAX_DEVICES) {
                g_InstanceTable[Device->DeviceSlot].ProductId = ProductId;
                g_InstanceTable[Device->DeviceSlot].InstanceNumber = n;
            }
            status = STATUS_SUCCESS;
            break;
        }
    }
    KeReleaseSpinLock(&g_DeviceTableLock, irql);
    return status;
}

BOOLEAN CableInfoAddCable(CableInfo* Info, BOOLEAN Input)
{
    USHORT* count = Input ? &Info->InCount : &Info->OutCount;
    USHORT* present = Input ? Info->InPresent : Info->OutPresent;
    if (*count >= MAX_CABLES)
        return FALSE;
    // The old count is the new cable's index: with two cables, entry 2 is set and the count
    // becomes 3.
    present[*count] = 1;
    ++*count;
    return TRUE;
}
