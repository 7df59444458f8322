// Driver entry, the Plug and Play life cycle of a device, and power.
#include <ntstrsafe.h>

#include "midiconv.h"
#include "miniport.h"
#include "routing.h"
#include "usbio.h"

// Passed to PcAddAdapterDevice as the limit on registered subdevices. StartDevice registers one
// for each cable index, so this must not be less than MAX_CABLES.
#define MAX_SUBDEVICES 16

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject,
                                                                      PUNICODE_STRING RegistryPath);

namespace {

DRIVER_ADD_DEVICE AddDevice;
DRIVER_UNLOAD DriverUnload;
DRIVER_DISPATCH DispatchPnp;
DRIVER_DISPATCH DispatchPower;
PDRIVER_OBJECT g_DriverObject;

VOID ReleaseMiniports(UsbMidiDevice* Device)
{
    for (ULONG i = 0; i < MAX_CABLES; ++i)
        if (CMiniportMidiUsb* m = Device->Miniports[i]) {
            // The entry is cleared before the reference is dropped, so the table never holds a
            // released pointer and a repeated call finds nothing to do.
            Device->Miniports[i] = NULL;
            m->Release();
        }
}

// Undoes AddDevice. After a failed AddDevice the slot is SLOT_NONE, which ReleaseDeviceSlot
// ignores, and Pdo is NULL, so no reference is dropped that was not taken.
VOID FreeDevice(UsbMidiDevice* Device)
{
    ReleaseMiniports(Device);
    ReleaseDeviceSlot(Device->DeviceSlot);
    ReleaseDeviceContext(Device);
    if (Device->Pdo) {
        ObDereferenceObject(Device->Pdo);
        Device->Pdo = NULL;
    }
}

// The port class driver calls this for a start. It reads the unit's configuration through
// InitializeDevice, builds a port and miniport for each cable index, and only then lets transfers
// run.
NTSTATUS StartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList)
{
    if (g_Unloading || !ResourceList)
        return STATUS_INVALID_PARAMETER;
    UsbMidiDevice* device = DeviceFromObject(DeviceObject);
    if (device->DeviceSlot >= MAX_DEVICES)
        return STATUS_INVALID_DEVICE_STATE;  // its AddDevice failed
    // A start replaces the descriptors and names a property handler reads.
    WithdrawStartState(device);
    NTSTATUS status = InitializeDevice(device);
    if (!NT_SUCCESS(status)) {
        ReleaseMiniports(device);
        return status;
    }
    const ULONG outs = device->Cables.OutCount, ins = device->Cables.InCount;
    // One port serves the input and output of the same index, so the larger count decides. With
    // two outputs and one input, port 0 has both directions and port 1 has output only.
    for (ULONG i = 0; i < MAX_CABLES && (i < outs || i < ins); ++i) {
        PPORT port = NULL;
        status = PcNewPort(&port, CLSID_PortMidi);
        if (!NT_SUCCESS(status))
            break;
        CMiniportMidiUsb* miniport = NULL;
        status = CreateMiniport(&miniport, NULL, NonPagedPool, DeviceObject, i, i < outs, i < ins);
        if (NT_SUCCESS(status)) {
            // A miniport left from an earlier start gives up its reference before its entry is
            // overwritten.
            if (device->Miniports[i])
                device->Miniports[i]->Release();
            // The device's table holds its own reference; the one from creation is dropped at the
            // end of this pass, on success and failure alike.
            miniport->AddRef();
            device->Miniports[i] = miniport;
            status = port->Init(DeviceObject, Irp, static_cast<IMiniportMidi*>(miniport), NULL, ResourceList);
        }
        if (NT_SUCCESS(status)) {
            // The name is the product id in four hex digits followed by the cable index: product
            // 0x0012, index 1 gives ZVM_WDM00121. The index keeps the names of one unit apart.
            RtlStringCchPrintfW(device->SubdeviceNames[i], RTL_NUMBER_OF(device->SubdeviceNames[i]), u"ZVM_WDM%04x%x",
                                device->DeviceDescriptor->idProduct, i);
            // A subdevice that cannot be registered stops the start before
            // the pumps run.
            status = PcRegisterSubdevice(DeviceObject, device->SubdeviceNames[i], port);
        }
        if (miniport)
            miniport->Release();
        // Drops only the local reference; a registered port is kept alive by the port class
        // driver.
        port->Release();
        if (!NT_SUCCESS(status))
            break;
    }
    if (!NT_SUCCESS(status)) {
        ReleaseMiniports(device);
        return status;
    }
    device->DevicePowerState = PowerDeviceD0;
    // Started must be set before the DPC is queued, since QueueTransferDpc returns without queuing
    // while it is clear. The start state is published last, when everything it covers is in place.
    InterlockedExchange(&device->Started, 1);
    QueueTransferDpc(device);
    PublishStartState(device);
    return status;
}

NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject)
{
    if (g_Unloading)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeWaitForSingleObject(&g_DeviceTableSemaphore, Executive, KernelMode, FALSE, NULL);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    const LONG slot = ReserveDeviceSlot();
    if (slot >= 0) {
        // The UsbMidiDevice lives in the device extension behind the port class driver's own part,
        // so the extension is sized for both and the context goes when the device object does.
        status = PcAddAdapterDevice(DriverObject, PhysicalDeviceObject, StartDevice, MAX_SUBDEVICES,
                                    (ULONG)(PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(UsbMidiDevice)));
        PDEVICE_OBJECT fdo = NULL;
        if (NT_SUCCESS(status)) {
            // PcAddAdapterDevice does not hand back the device object it made, so the stack is
            // walked upwards from the physical device until one of this driver's is found.
            for (PDEVICE_OBJECT d = PhysicalDeviceObject->AttachedDevice; d; d = d->AttachedDevice)
                if (d->DriverObject == DriverObject) {
                    fdo = d;
                    break;
                }
            if (!fdo)
                status = STATUS_INSUFFICIENT_RESOURCES;
        }
        if (fdo) {
            UsbMidiDevice* device = DeviceFromObject(fdo);
            // This zeroes the whole context, so it must come before anything is stored there and
            // before the slot table shows the object.
            InitializeDeviceContext(device, fdo, PhysicalDeviceObject, (ULONG)slot, TransferDpc);
            SetDeviceSlotObject((ULONG)slot, fdo);
            status = AllocateTransferBuffer(device);
            // The reference keeps the physical device object valid until FreeDevice drops it. On
            // failure none is taken, and the NULL tells FreeDevice so.
            if (NT_SUCCESS(status))
                ObReferenceObject(PhysicalDeviceObject);
            else
                device->Pdo = NULL;
        }
        if (!NT_SUCCESS(status)) {
            ReleaseDeviceSlot((ULONG)slot);
            // The device object may stay on the stack until its removal:
            // that must not release the slot again, by then another unit's.
            if (fdo) {
                UsbMidiDevice* device = DeviceFromObject(fdo);
                device->DeviceSlot = SLOT_NONE;
                device->Cables.DeviceSlot = SLOT_NONE;
            }
        }
    }
    KeReleaseSemaphore(&g_DeviceTableSemaphore, 0, 1, FALSE);
    return status;
}

// Does this driver's own part of a stop or removal before the port class driver sees the request.
// Other requests, a start among them, go straight on to it.
NTSTATUS DispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    if (g_Unloading)
        return PcDispatchIrp(DeviceObject, Irp);
    UsbMidiDevice* device = DeviceFromObject(DeviceObject);
    const UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
    // Taken by AddDevice as well, so adding a device and handling these requests take turns across
    // all units. Each way out of the switch must give it back exactly once.
    KeWaitForSingleObject(&g_DeviceTableSemaphore, Executive, KernelMode, FALSE, NULL);
    switch (minor) {
    case IRP_MN_REMOVE_DEVICE:
        // The remove's waits do not hold up other devices.
        KeReleaseSemaphore(&g_DeviceTableSemaphore, 0, 1, FALSE);
        WithdrawStartState(device);
        StopTransfers(device);
        // Must come before the request is passed on: the port class driver then deletes the device
        // object, and the context inside it goes too.
        FreeDevice(device);
        Irp->IoStatus.Status = STATUS_SUCCESS;
        return PcDispatchIrp(DeviceObject, Irp);
    case IRP_MN_STOP_DEVICE:
        // A later start builds everything again, so nothing is kept twice.
        WithdrawStartState(device);
        StopTransfers(device);
        // The slot and the transfer buffer are kept, since the device object stays and may be
        // started again.
        ReleaseMiniports(device);
        ReleaseStartState(device);
        break;
    // Only the traffic ends here. The remove request that follows frees the miniports, slot and
    // context.
    case IRP_MN_SURPRISE_REMOVAL:
        WithdrawStartState(device);
        StopTransfers(device);
        break;
    default:
        break;
    }
    const NTSTATUS status = PcDispatchIrp(DeviceObject, Irp);
    KeReleaseSemaphore(&g_DeviceTableSemaphore, 0, 1, FALSE);
    return status;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
    // Parameters is a union, so its Power member is read only once the minor function is known to
    // be a set-power request. The pumps stop when the system leaves the working state, before the
    // port class driver acts on it.
    if (!g_Unloading && sp->MinorFunction == IRP_MN_SET_POWER && sp->Parameters.Power.Type == SystemPowerState &&
        sp->Parameters.Power.State.SystemState != PowerSystemWorking)
        StopPumps(DeviceFromObject(DeviceObject));
    return PcDispatchIrp(DeviceObject, Irp);
}

VOID DriverUnload(PDRIVER_OBJECT)
{
    // Set first, so that the entry points which test the flag turn away before the shared data
    // goes.
    InterlockedExchange(&g_Unloading, 1);
    FreeRegistryPath();
    g_DriverObject = NULL;
}

} // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    // Comes first because AddDevice waits on the semaphore and takes the spin lock prepared here.
    InitializeDeviceTable();
    NTSTATUS status = CopyRegistryPath(RegistryPath);
    if (!NT_SUCCESS(status))
        return status;
    status = PcInitializeAdapterDriver(DriverObject, RegistryPath, AddDevice);
    if (NT_SUCCESS(status)) {
        g_DriverObject = DriverObject;
        // These go in after PcInitializeAdapterDriver, which fills in the dispatch table itself
        // and would overwrite them. Both handlers pass their requests on to PcDispatchIrp.
        DriverObject->DriverUnload = DriverUnload;
        DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
        DriverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    } else {
        // Windows does not call the unload routine when DriverEntry fails, so the copied path is
        // freed here.
        FreeRegistryPath();
    }
    return status;
}
