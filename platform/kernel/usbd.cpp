// Configuration-parsing helpers of the USB driver interface.
#include <usb.h>

namespace {

// Stored little-endian, the bytes 55 53 42 44 read as the four letters in memory order.
constexpr ULONG kUsbdTag = 0x44425355;  // 'USBD'

} // namespace

// A criterion of -1 matches any value. The result points into the caller's buffer, so it is valid
// only as long as that buffer. The descriptor at StartPosition is tested too, so to find the next
// match a caller must start past the last one returned.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                              PVOID StartPosition, LONG InterfaceNumber,
                                                              LONG AlternateSetting, LONG InterfaceClass,
                                                              LONG InterfaceSubClass, LONG InterfaceProtocol)
{
    auto* base = reinterpret_cast<PUCHAR>(ConfigurationDescriptor);
    // The walk is bounded by the length the descriptor itself states, so the buffer must hold at
    // least wTotalLength bytes.
    PUCHAR end = base + ConfigurationDescriptor->wTotalLength;
    PUCHAR p = static_cast<PUCHAR>(StartPosition);
    // A null StartPosition compares below the base and so starts the walk at the beginning.
    if (p < base)
        p = base;
    // Both header bytes must lie inside the buffer before bLength and the type can be read.
    while (p + sizeof(USB_COMMON_DESCRIPTOR) <= end) {
        auto* common = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(p);
        // A zero length would keep the walk on the same spot for good, and one that runs past the
        // end cannot be followed, so either ends the search.
        if (common->bLength == 0 || p + common->bLength > end)
            return nullptr;
        // An interface descriptor too short for its fields is stepped over like a descriptor of
        // another type.
        if (common->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE &&
            common->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            auto* id = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(p);
            if ((InterfaceNumber == -1 || id->bInterfaceNumber == InterfaceNumber) &&
                (AlternateSetting == -1 || id->bAlternateSetting == AlternateSetting) &&
                (InterfaceClass == -1 || id->bInterfaceClass == InterfaceClass) &&
                (InterfaceSubClass == -1 || id->bInterfaceSubClass == InterfaceSubClass) &&
                (InterfaceProtocol == -1 || id->bInterfaceProtocol == InterfaceProtocol))
                return id;
        }
        // With a 9-byte configuration descriptor, a 9-byte interface and a 7-byte endpoint, p goes
        // through offsets 0, 9, 18 and 25.
        p += common->bLength;
    }
    return nullptr;
}

// Builds one pool block: the request, then a variable-length record per list entry. The list ends
// at the first entry whose InterfaceDescriptor is null. The configuration descriptor is stored as
// a pointer, not copied.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList)
{
    // The structure already contains one interface record. It is taken out here because the loop
    // adds the full size of each record, the first included.
    SIZE_T size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (auto* e = InterfaceList; e->InterfaceDescriptor; ++e)
        size += GET_USBD_INTERFACE_SIZE(e->InterfaceDescriptor->bNumEndpoints);
    // An empty list would otherwise give a block smaller than the structure whose fields are
    // written below.
    if (size < sizeof(struct _URB_SELECT_CONFIGURATION))
        size = sizeof(struct _URB_SELECT_CONFIGURATION);
    // The header's Length field has 16 bits, so a larger size would be cut off by the cast below.
    if (size > 0xFFFF)
        return nullptr;
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kUsbdTag));
    if (!urb)
        return nullptr;
    RtlZeroMemory(urb, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = USHORT(size);
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;
    auto* info = &urb->UrbSelectConfiguration.Interface;
    for (auto* e = InterfaceList; e->InterfaceDescriptor; ++e) {
        const UCHAR pipes = e->InterfaceDescriptor->bNumEndpoints;
        info->Length = USHORT(GET_USBD_INTERFACE_SIZE(pipes));
        info->InterfaceNumber = e->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = e->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = pipes;
        for (ULONG i = 0; i < pipes; ++i)
            info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // The caller's list is written to: each entry gets a pointer into the request block, which
        // dies with that block.
        e->Interface = info;
        // Records differ in size with their pipe count, so the next one is found by this record's
        // byte length and not by array indexing.
        info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
    }
    return urb;
}
