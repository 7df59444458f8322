// The USB side of a device's start and stop: descriptors, vendor check,
// configuration, cable count, product string, instance number.
#include <portcls.h>

#include "routing.h"
#include "usbio.h"


#define NORVANE_VENDOR_ID 0x0499

namespace {

// Reads one descriptor synchronously. A device may send less than Length and still succeed, so
// callers must compare Returned, which is 0 on failure, with what they need before they use the
// buffer.
NTSTATUS ReadDescriptor(UsbMidiDevice* Device, UCHAR Type, UCHAR Index, USHORT LanguageId, PVOID Buffer,
                        ULONG Length, PULONG Returned)
{
    URB urb;
    RtlZeroMemory(&urb, sizeof(urb));
    UsbBuildGetDescriptorRequest(&urb, (USHORT)sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), Type, Index,
                                 LanguageId, Buffer, NULL, Length, NULL);
    const NTSTATUS status = SubmitUrbSync(Device, &urb, -1);
    *Returned = NT_SUCCESS(status) ? urb.UrbControlDescriptorRequest.TransferBufferLength : 0;
    return status;
}

// Slots per bulk packet of an endpoint size; 0 when its groups of slots
// would not tile the ring (the last group would run past the ring's end).
ULONG SlotsPerPacket(ULONG MaxPacket)
{
    // A packet no larger than a slot takes one whole slot; size 0 is refused.
    if (MaxPacket <= RING_SLOT_SIZE)
        return MaxPacket ? 1 : 0;
    if (MaxPacket % RING_SLOT_SIZE != 0)
        return 0;
    const ULONG slots = MaxPacket / RING_SLOT_SIZE;
    // A packet of two slots passes if RING_SLOTS is even and gives 2. If the division left a
    // remainder, the result is 0, which SelectConfiguration turns into a failed start.
    return RING_SLOTS % slots == 0 ? slots : 0;
}

} // namespace

NTSTATUS GetDeviceDescriptor(UsbMidiDevice* Device)
{
    // The descriptor of an earlier start goes first, and the new one is stored only once it is
    // complete, so a failed read does not leave old or partial data in use.
    FreeTagged(&Device->DeviceDescriptor);
    auto* dd = static_cast<PUSB_DEVICE_DESCRIPTOR>(AllocTagged(1, sizeof(USB_DEVICE_DESCRIPTOR)));
    if (!dd)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG got;
    NTSTATUS status = ReadDescriptor(Device, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, dd, sizeof(*dd), &got);
    if (NT_SUCCESS(status) && got < sizeof(*dd))
        status = STATUS_DEVICE_DATA_ERROR;
    if (!NT_SUCCESS(status)) {
        FreeTagged(&dd);
        return status;
    }
    Device->DeviceDescriptor = dd;
    return STATUS_SUCCESS;
}

NTSTATUS GetConfigurationDescriptor(UsbMidiDevice* Device)
{
    FreeTagged(&Device->ConfigDescriptor);
    // The header first, then the whole length it states.
    USB_CONFIGURATION_DESCRIPTOR header;
    RtlZeroMemory(&header, sizeof(header));
    ULONG got;
    NTSTATUS status = ReadDescriptor(Device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, &header, sizeof(header), &got);
    if (!NT_SUCCESS(status))
        return status;
    // The stated total must at least cover the header, since it becomes the size of the allocation
    // and CountCables later uses it as the end of the data.
    if (got < sizeof(header) || header.bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
        header.wTotalLength < sizeof(header))
        return STATUS_DEVICE_DATA_ERROR;
    const ULONG total = header.wTotalLength;
    auto* cd = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(AllocTagged(1, total));
    if (!cd)
        return STATUS_INSUFFICIENT_RESOURCES;
    status = ReadDescriptor(Device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, cd, total, &got);
    // The length is checked again in the second answer, because the device could state another one
    // this time. The parser trusts wTotalLength, so it must equal the size of the block.
    if (NT_SUCCESS(status) && (got < total || cd->wTotalLength != total))
        status = STATUS_DEVICE_DATA_ERROR;
    if (!NT_SUCCESS(status)) {
        FreeTagged(&cd);
        return status;
    }
    Device->ConfigDescriptor = cd;
    return STATUS_SUCCESS;
}

// Reads the string in two steps, first its length and then the whole. On success the caller owns
// Result and frees it with FreeTagged; on failure Result is null. Index 0 returns the language
// list instead of a text.
NTSTATUS GetStringDescriptor(UsbMidiDevice* Device, UCHAR Index, USHORT LanguageId, PUSB_STRING_DESCRIPTOR* Result)
{
    *Result = NULL;
    UCHAR head[4] = {};
    ULONG got;
    NTSTATUS status = ReadDescriptor(Device, USB_STRING_DESCRIPTOR_TYPE, Index, LanguageId, head, 4, &got);
    if (!NT_SUCCESS(status))
        return status;
    if (got < 2)
        return STATUS_DEVICE_DATA_ERROR;
    // A stated length below 2 would not even cover the descriptor's own two header bytes, so 2 is
    // the least that is read.
    const ULONG length = head[0] < 2 ? 2 : head[0];
    // Rounded up to whole characters plus a NUL: whoever reads the text as
    // a string stays inside the block, whatever bLength says.
    const ULONG size = ((length + 1) & ~1u) + sizeof(WCHAR);
    auto* sd = static_cast<PUSB_STRING_DESCRIPTOR>(AllocTagged(1, size));
    if (!sd)
        return STATUS_INSUFFICIENT_RESOURCES;
    // With a stated length of 7 the block has 8 + 2 = 10 bytes, while the read asks for 7, so the
    // bytes after the text are not part of the transfer.
    status = ReadDescriptor(Device, USB_STRING_DESCRIPTOR_TYPE, Index, LanguageId, sd, length, &got);
    if (!NT_SUCCESS(status)) {
        FreeTagged(&sd);
        return status;
    }
    // What it holds is what arrived, never more than it says.
    ULONG held = got < length ? got : length;
    if (held < 2)
        held = 2;
    // Rounded down to whole characters: 7 bytes received are recorded as 6, the header and two
    // characters. Later code can take bLength as the amount of data present.
    sd->bLength = (UCHAR)(held & ~1u);
    *Result = sd;
    return STATUS_SUCCESS;
}

// A device without a product string is no error: ProductString stays null and RegisterPortNames
// uses the built-in name. A failed read, however, is returned and ends the start.
NTSTATUS GetProductString(UsbMidiDevice* Device)
{
    FreeTagged(&Device->ProductString);
    if (!Device->DeviceDescriptor || Device->DeviceDescriptor->iProduct == 0)
        return STATUS_SUCCESS;
    PUSB_STRING_DESCRIPTOR languages = NULL;
    NTSTATUS status = GetStringDescriptor(Device, 0, 0, &languages);
    if (!NT_SUCCESS(status))
        return status;
    // The language list has a two-byte header and two bytes per language, so a bLength of 4 means
    // one language and 2 means none.
    const LONG count = ((LONG)languages->bLength - 2) / 2;
    if (count >= 1) {
        PUSB_STRING_DESCRIPTOR product = NULL;
        status = GetStringDescriptor(Device, Device->DeviceDescriptor->iProduct, (USHORT)languages->bString[0], &product);
        // On failure this stores null, as GetStringDescriptor clears its result before reading.
        Device->ProductString = product;
    }
    FreeTagged(&languages);
    return status;
}

// Walks the configuration descriptor to the first MIDI interface that yields a cable and returns
// its interface number, or -1 if there is none or the data is malformed. It rebuilds
// Device->Cables on the way, and only a successful walk sets Valid.
LONG CountCables(UsbMidiDevice* Device)
{
    CableInfo& info = Device->Cables;
    // The slot belongs to the device and not to the descriptors, so it is carried over the
    // clearing.
    const USHORT slot = info.DeviceSlot;
    RtlZeroMemory(&info, sizeof(info));
    info.DeviceSlot = slot;
    PUSB_CONFIGURATION_DESCRIPTOR cd = Device->ConfigDescriptor;
    if (!cd || cd->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE)
        return -1;
    const PUCHAR base = reinterpret_cast<PUCHAR>(cd);
    const PUCHAR end = base + cd->wTotalLength;
    ULONG othersLeft = cd->bNumInterfaces;
    PUCHAR p = base;
    while (p + 2 <= end) {
        const UCHAR len = p[0];
        // A zero length would keep the walk on the same spot forever, and one past the end would
        // read outside the block.
        if (len == 0 || p + len > end)
            return -1;
        if (p[1] != USB_INTERFACE_DESCRIPTOR_TYPE || len < sizeof(USB_INTERFACE_DESCRIPTOR)) {
            p += len;
            continue;
        }
        auto* id = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(p);
        const BOOLEAN vendor = id->bInterfaceClass == 0xFF;
        const BOOLEAN streaming = id->bInterfaceClass == 1 && id->bInterfaceSubClass == 3;
        if (!vendor && !streaming) {
            // The budget is the configuration's interface count, and each interface header of
            // another kind uses up one. With a count of 2, the second such header ends the search.
            if (othersLeft == 0 || --othersLeft == 0)
                return -1;
            p += len;
            continue;
        }
        const LONG number = id->bInterfaceNumber;
        p += len;
        BOOLEAN in = FALSE;
        // Stops at the next interface header, so cables are credited only to this interface. The
        // length tests come before the body is read, since each descriptor must lie wholly inside
        // the block.
        while (p + 2 <= end && p[0] >= 2 && p + p[0] <= end && p[1] != USB_INTERFACE_DESCRIPTOR_TYPE) {
            const UCHAR dlen = p[0], type = p[1];
            if (vendor) {
                // On a vendor-specific interface the cable descriptors must follow the header
                // directly; the first one of another type ends the list, and the outer loop skips
                // on from there.
                if (type != 0x24)
                    break;
                if (dlen >= 3 && p[2] == 2)
                    CableInfoAddCable(&info, TRUE);
                else if (dlen >= 3 && p[2] == 3)
                    CableInfoAddCable(&info, FALSE);
            } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && dlen >= 3) {
                in = (p[2] & USB_ENDPOINT_DIRECTION_MASK) != 0;
            } else if (type == 0x25 && dlen >= 4 && p[2] == 1) {
                // The direction comes from the endpoint descriptor read just before, so the order
                // in the data matters. An endpoint address of 0x81 followed by a count of 2 adds
                // two cables with the input flag set.
                for (UCHAR j = 0; j < p[3]; ++j)
                    CableInfoAddCable(&info, in);
            }
            p += dlen;
        }
        // An interface without cables does not end the search, so a later interface or alternate
        // setting can still supply them.
        if (info.OutCount || info.InCount) {
            info.Valid = 1;
            return number;
        }
    }
    return -1;
}

// Selects one setting of an interface and stores a copy of the resulting pipe information in
// Device->InterfaceInfo. The configuration must already be selected, as its handle goes into the
// request. The old information is replaced only when everything has succeeded.
NTSTATUS SelectInterface(UsbMidiDevice* Device, UCHAR InterfaceNumber, UCHAR AlternateSetting, ULONG Pipes)
{
    const SIZE_T size = GET_SELECT_INTERFACE_REQUEST_SIZE(Pipes ? Pipes : 1);
    // The request is built in a pool block of fixed size, so a setting with too many pipes must be
    // refused before anything is written.
    if (size > URB_POOL_BLOCK_SIZE)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    auto* urb = static_cast<PURB>(BlockPoolGet(&Device->UrbPool));
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto& r = urb->UrbSelectInterface;
    r.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    r.Hdr.Length = (USHORT)size;
    r.ConfigurationHandle = Device->ConfigurationHandle;
    r.Interface.Length = (USHORT)GET_USBD_INTERFACE_SIZE(Pipes);
    r.Interface.InterfaceNumber = InterfaceNumber;
    r.Interface.AlternateSetting = AlternateSetting;
    r.Interface.NumberOfPipes = Pipes;
    for (ULONG i = 0; i < Pipes; ++i)
        r.Interface.Pipes[i].MaximumTransferSize = 4096;
    NTSTATUS status = SubmitUrbSync(Device, urb, -1);
    if (NT_SUCCESS(status)) {
        // The copy is never smaller than the information for the requested pipes, even if a
        // shorter length comes back, so reading all of its pipe entries stays inside the block.
        const ULONG length = r.Interface.Length < GET_USBD_INTERFACE_SIZE(Pipes) ? (ULONG)GET_USBD_INTERFACE_SIZE(Pipes)
                                                                                 : r.Interface.Length;
        auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(AllocTagged(1, length));
        if (copy) {
            RtlCopyMemory(copy, &r.Interface, GET_USBD_INTERFACE_SIZE(Pipes));
            FreeTagged(&Device->InterfaceInfo);
            Device->InterfaceInfo = copy;
        } else {
            status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    // The pool block goes back on success and on failure alike; the result no longer depends on
    // it, since it was copied out above.
    BlockPoolPut(&Device->UrbPool, urb);
    return status;
}

// Selects the whole configuration, finds the MIDI interface in the result and records its pipes in
// the device. Both descriptors must have been read before. CountCables comes first, because it
// says which interface to look for.
NTSTATUS SelectConfiguration(UsbMidiDevice* Device)
{
    const LONG midi = CountCables(Device);
    if (midi < 0)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    PUSB_CONFIGURATION_DESCRIPTOR cd = Device->ConfigDescriptor;
    // One entry more than there are interfaces: the list has to end with an entry whose descriptor
    // is null, and the loop below never fills the last one.
    const ULONG entries = cd->bNumInterfaces + 1u;
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(AllocTagged(1, entries * sizeof(USBD_INTERFACE_LIST_ENTRY)));
    if (!list)
        return STATUS_INSUFFICIENT_RESOURCES;
    LONG last = -1;
    for (ULONG k = 0; k + 1 < entries; ++k) {
        // The first pass takes any interface number, later ones the number after the last found,
        // and all want alternate setting 0. Interfaces 0, 1 and 2 are thus listed once each,
        // whatever other settings they have.
        PUSB_INTERFACE_DESCRIPTOR id =
            USBD_ParseConfigurationDescriptorEx(cd, cd, k == 0 ? -1 : last + 1, 0, -1, -1, -1);
        if (!id)
            break;
        list[k].InterfaceDescriptor = id;
        last = id->bInterfaceNumber;
    }
    // This allocates the URB and points the list's Interface fields into it, so the results looked
    // up through the list are valid only while the URB exists.
    PURB urb = USBD_CreateConfigurationRequestEx(cd, list);
    if (!urb) {
        FreeTagged(&list);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = SubmitUrbSync(Device, urb, -1);
    PUSBD_INTERFACE_INFORMATION found = NULL;
    if (NT_SUCCESS(status)) {
        Device->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        // Only the interfaces that were selected are looked at.
        for (ULONG k = 0; k + 1 < entries && list[k].InterfaceDescriptor; ++k)
            if (list[k].Interface && list[k].Interface->InterfaceNumber == midi) {
                found = list[k].Interface;
                break;
            }
        // Any pipe count: only the re-selection of a composite device's
        // interface has to fit one pool block.
        if (!found)
            status = STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    if (NT_SUCCESS(status)) {
        PUSB_DEVICE_DESCRIPTOR dd = Device->DeviceDescriptor;
        // These three values mark a composite device whose interfaces are grouped by association
        // descriptors. Its MIDI interface is selected once more on its own; for other devices the
        // information from the configuration request is copied directly.
        if (dd->bDeviceClass == 0xEF && dd->bDeviceSubClass == 0x02 && dd->bDeviceProtocol == 0x01) {
            status = SelectInterface(Device, found->InterfaceNumber, found->AlternateSetting, found->NumberOfPipes);
        } else {
            auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(AllocTagged(1, found->Length));
            if (copy) {
                RtlCopyMemory(copy, found, found->Length);
                FreeTagged(&Device->InterfaceInfo);
                Device->InterfaceInfo = copy;
            } else {
                status = STATUS_INSUFFICIENT_RESOURCES;
            }
        }
    }
    if (NT_SUCCESS(status)) {
        PUSBD_INTERFACE_INFORMATION info = Device->InterfaceInfo;
        for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
            const USBD_PIPE_INFORMATION& pipe = info->Pipes[i];
            const ULONG slots = SlotsPerPacket(pipe.MaximumPacketSize);
            // One unusable packet size rejects the whole interface, because transfers are laid out
            // in the ring by this slot count.
            if (!slots) {
                status = STATUS_DEVICE_CONFIGURATION_ERROR;
                break;
            }
            // The address bit gives the direction. If an interface has several pipes in one
            // direction, the last one is kept.
            if (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) {
                Device->InPipe = pipe.PipeHandle;
                Device->InMaxPacket = pipe.MaximumPacketSize;
                Device->InSlotsPerPacket = slots;
            } else {
                Device->OutPipe = pipe.PipeHandle;
                Device->OutMaxPacket = pipe.MaximumPacketSize;
                Device->OutSlotsPerPacket = slots;
            }
        }
    }
    FreeTagged(&list);
    // Freed last, since found points into the URB. USBD_CreateConfigurationRequestEx leaves the
    // release of its memory to the caller.
    ExFreePool(urb);
    return status;
}

namespace {

// The order is fixed by what each step needs: the pool before the interface selection, the
// descriptors before the configuration, and the instance number before the route and the port
// names. It returns at the first error and leaves the cleanup to InitializeDevice.
NTSTATUS InitializeUsbState(UsbMidiDevice* Device)
{
    ResetTransferContexts(Device);
    // A reset work item queued before the last stop may still be ending on
    // another processor: these are its flags too.
    InterlockedExchange(&Device->ResetState, 0);
    InterlockedExchange(&Device->ResetQueued, 0);
    InterlockedExchange(&Device->DpcQueued, 0);
    InterlockedExchange(&Device->Rerun, 0);
    InterlockedExchange(&Device->OutErrorCount, 0);
    InterlockedExchange(&Device->InErrorCount, 0);
    Device->ExpectedInIndex = 0;
    RtlZeroMemory(Device->Early, sizeof(Device->Early));
    // Handles of an earlier start are dropped before anything can fail, so a stop after a failed
    // start does not take them for open pipes.
    Device->InPipe = Device->OutPipe = NULL;

    BlockPoolDestroy(&Device->UrbPool);
    if (BlockPoolInit(&Device->UrbPool, URB_POOL_BLOCK_SIZE, URB_POOL_BLOCKS) != 0)
        return STATUS_INSUFFICIENT_RESOURCES;

    NTSTATUS status = GetDeviceDescriptor(Device);
    if (!NT_SUCCESS(status))
        return status;
    // Checked before the configuration is read or selected, so a foreign device is only asked for
    // its device descriptor.
    if (Device->DeviceDescriptor->idVendor != NORVANE_VENDOR_ID)
        return STATUS_DEVICE_NOT_CONNECTED;
    status = GetConfigurationDescriptor(Device);
    if (!NT_SUCCESS(status))
        return status;
    status = SelectConfiguration(Device);
    if (!NT_SUCCESS(status))
        return status;
    status = GetProductString(Device);
    if (!NT_SUCCESS(status))
        return status;
    // Units of the same product are told apart by this number. It goes into the name of the stored
    // route and into the port names, so both steps below depend on it.
    status = AssignInstanceNumber(Device, Device->DeviceDescriptor->idProduct);
    if (!NT_SUCCESS(status))
        return status;
    LoadPatchRoute(Device);
    status = RegisterPortNames(Device);
    // StopTransfers raised this flag if the device ran before. It stays up until the pipes and the
    // route are in place.
    InterlockedExchange(&Device->StopFlag, 0);
    AllocateCableBuffers(Device);
    return status;
}

} // namespace

// On success the caller must still publish the start state, as nothing here sets
// StartStatePublished, and the property handlers refuse requests until then.
NTSTATUS InitializeDevice(UsbMidiDevice* Device)
{
    const NTSTATUS status = InitializeUsbState(Device);
    // A start that fails keeps nothing: a device may answer with nothing
    // at all, and it may never be started again before it goes.
    if (!NT_SUCCESS(status))
        ReleaseStartState(Device);
    return status;
}

// Ends all transfers and returns only when none is left, so that the caller can free the buffers.
// It waits for mutexes and sleeps, so it must run at passive level. The steps go from stopping new
// work, through cancelling what is pending, to waiting for the rest.
VOID StopTransfers(UsbMidiDevice* Device)
{
    KeWaitForSingleObject(&Device->DeviceMutex, Executive, KernelMode, FALSE, NULL);
    // Set while holding the device mutex, so code that tests the flag under that mutex either
    // finishes before the stop or sees it.
    InterlockedExchange(&Device->StopFlag, 1);
    KeReleaseMutex(&Device->DeviceMutex, FALSE);
    // A DPC taken out of the queue will not run, so its queued mark is cleared here. Otherwise the
    // mark would stay set with no DPC behind it.
    if (KeRemoveQueueDpc(&Device->TransferDpc))
        InterlockedExchange(&Device->DpcQueued, 0);
    // A pass already running finishes first; it starts nothing new.
    KeFlushQueuedDpcs();
    if (Device->InPipe && Device->OutPipe) {
        CancelPendingTransfers(Device);
        AbortPipe(Device, Device->InPipe);
        AbortPipe(Device, Device->OutPipe);
    }
    // Until the last completion routine is done with the device.
    while (ReadAcquire(&Device->OutContext.Outstanding) != 0 || ReadAcquire(&Device->InContext.Outstanding) != 0 ||
           ReadAcquire(&Device->ActiveCompletions) != 0) {
        // Cancelling is repeated in each round to catch a transfer that an earlier round missed.
        // The wait has no time limit, so each path that raises one of these counters must also
        // lower it.
        CancelPendingTransfers(Device);
        SleepMs(1);
    }
    // A completion routine may have queued the DPC again during the wait above, so the removal and
    // the flush are done a second time.
    if (KeRemoveQueueDpc(&Device->TransferDpc))
        InterlockedExchange(&Device->DpcQueued, 0);
    KeFlushQueuedDpcs();
    // A sleep or port reset cancelling at the same time is done with the
    // rings before the caller frees what the start allocated.
    KeWaitForSingleObject(&Device->CancelMutex, Executive, KernelMode, FALSE, NULL);
    KeReleaseMutex(&Device->CancelMutex, FALSE);
    // Cleared only here, so the device counts as started until its transfers have ended.
    InterlockedExchange(&Device->Started, 0);
}

// Undoes what InitializeDevice set up, after a failed start as well as a finished one. Transfers
// must have ended already, since the URB pool and the cable buffers go too.
VOID ReleaseStartState(UsbMidiDevice* Device)
{
    // Withdrawn first, and freed while no property handler can be reading.
    LockStartState(Device);
    Device->StartStatePublished = FALSE;
    FreeTagged(&Device->InterfaceInfo);
    FreeTagged(&Device->ConfigDescriptor);
    FreeTagged(&Device->DeviceDescriptor);
    FreeTagged(&Device->ProductString);
    // The raw product name is read by the DEVICEINFO property, so it too may be freed only under
    // the lock.
    FreePortNames(Device);
    BlockPoolDestroy(&Device->UrbPool);
    FreeCableBuffers(Device);
    // The handles mean nothing once the configuration is gone; with null pipes a later
    // StopTransfers skips its pipe aborts.
    Device->InPipe = Device->OutPipe = NULL;
    Device->ConfigurationHandle = NULL;
    UnlockStartState(Device);
}
