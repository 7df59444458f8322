// The private property set: device information, activity, routing, test
// messages and the render-stream watch; and the component id through which
// the system learns a port's name.
#include "miniport.h"

#include "midiconv.h"
#include "routing.h"
#include "usbio.h"

namespace {

// {D5A47FCC-6D98-11D1-A21A-00A0C9223196}: registered manufacturer 37.
const GUID ManufacturerGuid = {0xD5A47FCC, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// {E36DC2B1-6D9A-11D1-A21A-00A0C9223196}: registered product 5.
const GUID ProductGuid = {0xE36DC2B1, 0x6D9A, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The flags of an entry name the verbs the property supports. The private ids share one handler,
// which tells them apart by id and checks the verb again, so a new private property needs both an
// entry here and a case in HandleProperty.
const PCPROPERTY_ITEM Properties[] = {
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_DEVICEINFO, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_CABLEINFO, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_ACTIVITY, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_PATCHROUTE, PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET,
     PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_SAVEROUTE, PCPROPERTY_ITEM_FLAG_SET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_REVERTROUTE, PCPROPERTY_ITEM_FLAG_SET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_SENDMIDI, PCPROPERTY_ITEM_FLAG_SET, PropertyHandler},
    {&KSPROPSETID_UsbMidiDevice, KSPROPERTY_USBMIDI_VALUE, PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET,
     PropertyHandler},
    {&KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID,
     PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT, ComponentIdHandler},
};

// The inner cast names the interface through which the pointer was handed over, so the outer one
// can find the start of the whole object. MajorTarget must not be null; both handlers test it
// before they call this.
CMiniportMidiUsb* MiniportOf(PPCPROPERTY_REQUEST Request)
{
    return static_cast<CMiniportMidiUsb*>(static_cast<IMiniportMidi*>(Request->MajorTarget));
}

// Reads and clears both activity masks.
VOID TakeActivity(UsbMidiDevice* Device, PUSHORT Input, PUSHORT Output)
{
    *Input = (USHORT)InterlockedExchange(&Device->InputActivity, 0);
    *Output = (USHORT)InterlockedExchange(&Device->OutputActivity, 0);
}

// Writes a packed layout: product id at byte 0, slot at byte 2, the CableInfo from byte 4. Value
// needs 4 + sizeof(CableInfo) bytes. DEVICEINFO uses it for the start of its structure and
// CABLEINFO for the caller's buffer, so a change of layout here shows in both replies.
VOID FillCableInfo(UsbMidiDevice* Device, PUCHAR Value)
{
    // A device without a descriptor reports product id 0 instead of failing.
    const USHORT product = Device->DeviceDescriptor ? Device->DeviceDescriptor->idProduct : 0;
    const USHORT slot = (USHORT)Device->DeviceSlot;
    RtlCopyMemory(Value, &product, 2);
    RtlCopyMemory(Value + 2, &slot, 2);
    RtlCopyMemory(Value + 4, &Device->Cables, sizeof(CableInfo));
}

// ValueSize is the buffer's capacity on the way in and the number of bytes written on the way out.
// Call this last, since the capacity is lost afterwards.
NTSTATUS Reply(PPCPROPERTY_REQUEST Request, ULONG Size)
{
    Request->ValueSize = Size;
    return STATUS_SUCCESS;
}

// A value buffer that does not hold the layout is refused before anything
// is read or written.
inline BOOLEAN Holds(PPCPROPERTY_REQUEST Request, ULONG Size) { return Request->Value && Request->ValueSize >= Size; }

// A private property of a started device (GET when not SET).
NTSTATUS HandleProperty(PPCPROPERTY_REQUEST Request, UsbMidiDevice* device, ULONG id, BOOLEAN set);

} // namespace

// Only the property part is filled in; the zero counts and null pointers mean no methods and no
// events.
const PCAUTOMATION_TABLE UsbMidiAutomationTable = {
    sizeof(PCPROPERTY_ITEM), RTL_NUMBER_OF(Properties), Properties, 0, 0, NULL, 0, 0, NULL, 0};

// Sorts out the verb and id without the lock, then runs the actual work in HandleProperty under
// the start-state lock. HandleProperty can return from anywhere, because the lock is taken and
// released here alone.
NTSTATUS PropertyHandler(PPCPROPERTY_REQUEST Request)
{
    if (!Request->MajorTarget)
        return STATUS_INVALID_DEVICE_REQUEST;
    CMiniportMidiUsb* miniport = MiniportOf(Request);
    UsbMidiDevice* device = DeviceFromObject(miniport->DeviceObject);
    // SET wins when both bits are present, so exactly one direction is handed on.
    const BOOLEAN set = (Request->Verb & KSPROPERTY_TYPE_SET) != 0;
    const BOOLEAN get = !set && (Request->Verb & KSPROPERTY_TYPE_GET) != 0;
    const ULONG id = Request->PropertyItem->Id;
    // This lets through the ids up to the last private one; HandleProperty's default case refuses
    // those in the range that it does not know.
    if (id > KSPROPERTY_USBMIDI_VALUE)
        return STATUS_INVALID_DEVICE_REQUEST;
    // A request that is neither GET nor SET, such as a basic support query, succeeds with no data
    // and never touches the device state.
    if (!set && !get)
        return Reply(Request, 0);
    // A filter handle outlives a stop and the removal, and a start replaces
    // what the handlers read: they answer only for a started device, and
    // neither of those can free the state meanwhile.
    LockStartState(device);
    // The flag has to be read under the lock: ReleaseStartState clears it and frees the
    // descriptors and names while holding the same lock, so a true value stays true until the
    // unlock below.
    const NTSTATUS status =
        device->StartStatePublished ? HandleProperty(Request, device, id, set) : STATUS_INVALID_DEVICE_STATE;
    UnlockStartState(device);
    return status;
}

namespace {

// Runs with the start-state lock held and the state published, so the descriptor and name it reads
// cannot be freed during the call. Each case checks the verb first, then the buffer size, and only
// then changes or consumes anything.
NTSTATUS HandleProperty(PPCPROPERTY_REQUEST Request, UsbMidiDevice* device, ULONG id, BOOLEAN set)
{
    auto* value = static_cast<PUCHAR>(Request->Value);
    switch (id) {
    case KSPROPERTY_USBMIDI_DEVICEINFO: {
        if (set)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (!Holds(Request, sizeof(UsbMidiDeviceInfo)))
            return STATUS_BUFFER_TOO_SMALL;
        UsbMidiDeviceInfo info;
        // The structure is built locally and zeroed first, so padding and the unused end of the
        // name go out as zeros and not as leftover kernel stack.
        RtlZeroMemory(&info, sizeof(info));
        FillCableInfo(device, reinterpret_cast<PUCHAR>(&info));
        // This consumes the masks just as the ACTIVITY property does: activity reported here is
        // not reported again there. It comes after the size check, so a refused request loses
        // none.
        TakeActivity(device, &info.InputActivity, &info.OutputActivity);
        info.Route = device->Route;
        // At most 31 characters: the name always ends in a NUL.
        if (device->RawProductName)
            for (ULONG i = 0; i + 1 < RTL_NUMBER_OF(info.ProductName) && device->RawProductName[i]; ++i)
                info.ProductName[i] = device->RawProductName[i];
        info.InstanceNumber = device->InstanceNumber;
        RtlCopyMemory(value, &info, sizeof(info));
        return Reply(Request, sizeof(info));
    }
    case KSPROPERTY_USBMIDI_CABLEINFO:
        if (set)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (!Holds(Request, CABLEINFO_PROPERTY_SIZE))
            return STATUS_BUFFER_TOO_SMALL;
        FillCableInfo(device, value);
        return Reply(Request, CABLEINFO_PROPERTY_SIZE);
    case KSPROPERTY_USBMIDI_ACTIVITY: {
        if (set)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (!Holds(Request, 4))
            return STATUS_BUFFER_TOO_SMALL;
        USHORT masks[2];
        TakeActivity(device, &masks[0], &masks[1]);
        // The input mask goes into the first two bytes and the output mask into the next two.
        RtlCopyMemory(value, masks, 4);
        return Reply(Request, 4);
    }
    case KSPROPERTY_USBMIDI_PATCHROUTE:
        // The size rule is the same for both directions. A longer buffer is accepted, and the
        // bytes after the record are ignored.
        if (!Holds(Request, sizeof(PatchRoute)))
            return STATUS_BUFFER_TOO_SMALL;
        if (set) {
            PatchRoute route;
            RtlCopyMemory(&route, value, sizeof(route));
            // This changes only the route in use. A later SAVEROUTE makes it permanent, and a
            // REVERTROUTE goes back to the last loaded or saved record.
            ReplacePatchRoute(device, &route);
            return STATUS_SUCCESS;
        }
        RtlCopyMemory(value, &device->Route, sizeof(PatchRoute));
        return Reply(Request, sizeof(PatchRoute));
    case KSPROPERTY_USBMIDI_REVERTROUTE:
        if (!set)
            return STATUS_INVALID_DEVICE_REQUEST;
        RevertPatchRoute(device);
        return STATUS_SUCCESS;
    case KSPROPERTY_USBMIDI_SAVEROUTE:
        if (!set)
            return STATUS_INVALID_DEVICE_REQUEST;
        // The registry write happens with the start-state lock held, and its status goes to the
        // caller unchanged, so a failed save is visible.
        return SavePatchRoute(device);
    case KSPROPERTY_USBMIDI_SENDMIDI: {
        if (!set)
            return STATUS_INVALID_DEVICE_REQUEST;
        if (!Holds(Request, sizeof(SendMidiHeader)))
            return STATUS_BUFFER_TOO_SMALL;
        SendMidiHeader header;
        RtlCopyMemory(&header, value, sizeof(header));
        // Holds has already shown that ValueSize covers the header, so the subtraction cannot
        // wrap; adding Length to the header size instead could. With three bytes after the header,
        // a Length of 3 passes and 4 is refused.
        if (header.Length > Request->ValueSize - sizeof(SendMidiHeader))
            return STATUS_BUFFER_TOO_SMALL;
        // Cables the unit lacks get nothing; a message for none of its
        // cables is refused.
        const USHORT cables = header.CableMask & OutputCableMask(device);
        // A requested mask of 0x0005 on a unit whose output mask is 0x0003 leaves 0x0001 and goes
        // on; a request of 0x0004 leaves 0 and is refused.
        if (!cables)
            return STATUS_INVALID_PARAMETER;
        ULONG accepted = 0;
        const SHORT result = WriteToCables(device, cables, header.Length, value + sizeof(header), &accepted);
        // A message the output ring could not take was not sent.
        return result == WRITE_NO_ROOM ? STATUS_DEVICE_BUSY : STATUS_SUCCESS;
    }
    case KSPROPERTY_USBMIDI_VALUE:
        if (!Holds(Request, sizeof(ULONG)))
            return STATUS_BUFFER_TOO_SMALL;
        if (set) {
            ULONG armed;
            RtlCopyMemory(&armed, value, sizeof(armed));
            // The old reply is cleared before the watch is armed. In the other order a reply that
            // arrived right after arming would be wiped.
            InterlockedExchange(reinterpret_cast<LONG volatile*>(&device->ValueReply), 0);
            InterlockedExchange(reinterpret_cast<LONG volatile*>(&device->ValueArmed), (LONG)armed);
            return STATUS_SUCCESS;
        } else {
            // Reading disarms the watch and takes the reply.
            InterlockedExchange(reinterpret_cast<LONG volatile*>(&device->ValueArmed), 0);
            // Fetching and clearing in one step means a reply is handed out once; the result is 0
            // when none has arrived.
            const ULONG reply = (ULONG)InterlockedExchange(reinterpret_cast<LONG volatile*>(&device->ValueReply), 0);
            RtlCopyMemory(value, &reply, sizeof(reply));
            return Reply(Request, sizeof(reply));
        }
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace

// Takes no start-state lock, because it uses only the slot, the cable index and constants. A port
// can therefore be identified whether or not the device is started.
NTSTATUS ComponentIdHandler(PPCPROPERTY_REQUEST Request)
{
    if (!Request->MajorTarget || Request->PropertyItem->Id != KSPROPERTY_GENERAL_COMPONENTID)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (Request->Verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        const ULONG flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT;
        // The size query: the needed size goes back with STATUS_BUFFER_OVERFLOW, which is a
        // warning and not an error, so that the size reaches the caller.
        if (!Request->Value || Request->ValueSize == 0) {
            Request->ValueSize = sizeof(KSPROPERTY_DESCRIPTION);
            return STATUS_BUFFER_OVERFLOW;
        }
        if (Request->ValueSize >= sizeof(KSPROPERTY_DESCRIPTION)) {
            KSPROPERTY_DESCRIPTION d;
            RtlZeroMemory(&d, sizeof(d));
            d.AccessFlags = flags;
            d.DescriptionSize = sizeof(d);
            d.PropTypeSet.Set = KSPROPTYPESETID_General;
            RtlCopyMemory(Request->Value, &d, sizeof(d));
            return Reply(Request, sizeof(d));
        }
        // A buffer too short for the description but with room for a ULONG gets just the access
        // flags, the customary short form of a basic support answer.
        if (Request->ValueSize >= sizeof(ULONG)) {
            RtlCopyMemory(Request->Value, &flags, sizeof(flags));
            return Reply(Request, sizeof(flags));
        }
        Request->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    // A caller asking for the size learns it, as for any property.
    if (!Request->Value || Request->ValueSize == 0) {
        Request->ValueSize = sizeof(KSCOMPONENTID);
        return STATUS_BUFFER_OVERFLOW;
    }
    // The size must match exactly here, unlike the private properties, which accept a larger
    // buffer.
    if (Request->ValueSize != sizeof(KSCOMPONENTID))
        return STATUS_INVALID_PARAMETER;
    CMiniportMidiUsb* miniport = MiniportOf(Request);
    UsbMidiDevice* device = DeviceFromObject(miniport->DeviceObject);
    KSCOMPONENTID id;
    RtlZeroMemory(&id, sizeof(id));
    id.Manufacturer = ManufacturerGuid;
    id.Product = ProductGuid;
    id.Component = GUID_NULL;
    // The name must be the same GUID that RegisterPortNames used for its media category key, as
    // the system looks up the display name by it. Both get it from PortNameGuid with the same slot
    // and cable index.
    id.Name = PortNameGuid(device->DeviceSlot, miniport->CableIndex);
    id.Version = 3;
    id.Revision = 0;
    RtlCopyMemory(Request->Value, &id, sizeof(id));
    return Reply(Request, sizeof(id));
}
