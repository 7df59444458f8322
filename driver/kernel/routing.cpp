/*
 * Keeps a device's routing record in the registry and gives each of its ports a GUID and a display
 * name there. The routing half works on two copies in the device: the route in use, which can be
 * replaced at any time, and the saved one, which follows a load or a successful write and serves
 * to revert. The naming half derives one GUID per cable from the device slot, writes it under the
 * device's key and stores the display name under the media category key of that GUID. Both halves
 * use the instance number, and the record's value name also needs the device descriptor, so these
 * must be set before loading or registering.
 */
#include "routing.h"

const GUID PortNameGuidBase = {0x3B41E780, 0xAB25, 0x46D8, {0x80, 0x95, 0xC6, 0x2A, 0xB0, 0x32, 0xF4, 0xA1}};

namespace {

const WCHAR kParametersSuffix[] = u"\\Parameters";
const WCHAR kMakerUpper[] = u"NORVANE ";
const WCHAR kMaker[] = u"Norvane ";
// The length of both spellings without their NUL. They must stay equally long, because one is
// copied over the other in place.
const ULONG kMakerChars = 8;

// Size of the query buffer: the value header and up to 104 data bytes.
const ULONG kRouteQueryBytes = 116;

// New buffer holding Base + Suffix.
PWSTR ConcatStrings(PCWSTR Base, SIZE_T BaseChars, PCWSTR Suffix)
{
    size_t suffixChars = 0;
    if (!NT_SUCCESS(RtlStringCchLengthW(Suffix, NTSTRSAFE_MAX_CCH, &suffixChars)))
        return NULL;
    // One character more than the two parts is allocated and never written here, so the terminator
    // depends on AllocTagged returning zeroed memory. The caller frees the result with FreeTagged.
    PWSTR path = static_cast<PWSTR>(AllocTagged(1, (BaseChars + suffixChars + 1) * sizeof(WCHAR)));
    if (!path)
        return NULL;
    RtlCopyMemory(path, Base, BaseChars * sizeof(WCHAR));
    RtlCopyMemory(path + BaseChars, Suffix, suffixChars * sizeof(WCHAR));
    return path;
}

PWSTR ParametersKeyPath()
{
    if (!g_RegistryPath.Buffer)
        return NULL;
    // A UNICODE_STRING is counted in bytes and need not end in a NUL, so the length is passed in
    // characters instead of being measured.
    return ConcatStrings(g_RegistryPath.Buffer, g_RegistryPath.Length / sizeof(WCHAR), kParametersSuffix);
}

} // namespace

VOID SetDefaultPatchRoute(PatchRoute* Route)
{
    for (ULONG i = 0; i < MAX_CABLES; ++i) {
        // One bit per cable: index 0 gets 0x0001, index 3 gets 0x0008.
        Route->OutRoute[i] = (USHORT)(1u << i);
        Route->InRoute[i] = (USHORT)(1u << i);
    }
    Route->ThruEnable = 0;
}

VOID FormatPatchRouteValueName(USHORT ProductId, ULONG InstanceNumber, PWSTR Name, SIZE_T Chars)
{
    // Product id 0x1234 and instance 1 give "PatchRoute12341". Units of the same product thus keep
    // separate records, told apart by the instance number.
    RtlStringCchPrintfW(Name, Chars, PATCH_ROUTE_VALUE_FORMAT, (ULONG)ProductId, InstanceNumber);
}

VOID LoadPatchRoute(UsbMidiDevice* Device)
{
    if (!Device->DeviceDescriptor)
        return;
    WCHAR valueName[32];
    FormatPatchRouteValueName(Device->DeviceDescriptor->idProduct, Device->InstanceNumber, valueName,
                              RTL_NUMBER_OF(valueName));
    // The defaults go in first, so each failure below, from a missing key to lack of memory,
    // simply leaves them standing.
    SetDefaultPatchRoute(&Device->Route);

    PWSTR path = ParametersKeyPath();
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(AllocTagged(1, kRouteQueryBytes));
    if (path && info) {
        UNICODE_STRING keyName;
        RtlInitUnicodeString(&keyName, path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
        HANDLE key = NULL;
        // The key is only opened, not created: a device that never saved a route leaves no trace
        // in the registry.
        if (ZwOpenKey(&key, KEY_READ, &oa) == STATUS_SUCCESS) {
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, valueName);
            ULONG resultLength = 0;
            // Only a binary value of exactly the record's size is a record;
            // anything else (a stray string, a cut or padded value) keeps
            // the defaults.
            if (ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, kRouteQueryBytes, &resultLength) ==
                    STATUS_SUCCESS &&
                info->Type == REG_BINARY && info->DataLength == sizeof(PatchRoute))
                RtlCopyMemory(&Device->Route, info->Data, sizeof(PatchRoute));
            ZwClose(key);
        }
    }
    FreeTagged(&info);
    FreeTagged(&path);
    // This runs on failure too, so a revert then goes back to the defaults and not to the record
    // of an earlier start.
    Device->SavedRoute = Device->Route;
}

NTSTATUS SavePatchRoute(UsbMidiDevice* Device)
{
    if (!Device->DeviceDescriptor)
        return STATUS_INVALID_DEVICE_STATE;
    WCHAR valueName[32];
    FormatPatchRouteValueName(Device->DeviceDescriptor->idProduct, Device->InstanceNumber, valueName,
                              RTL_NUMBER_OF(valueName));
    // The record can change under us (routing property); save one state.
    PatchRoute snapshot = Device->Route;

    PWSTR path = ParametersKeyPath();
    if (!path)
        return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, path);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
    HANDLE key = NULL;
    // Opens the key or creates it when it is missing, so the first save works without any setup.
    NTSTATUS status = ZwCreateKey(&key, KEY_ALL_ACCESS, &oa, 0, NULL, REG_OPTION_NON_VOLATILE, NULL);
    if (NT_SUCCESS(status)) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, valueName);
        status = ZwSetValueKey(key, &name, 0, REG_BINARY, &snapshot, sizeof(snapshot));
        ZwClose(key);
    }
    FreeTagged(&path);
    // The snapshot becomes the saved copy, not the current route, which may have been replaced
    // during the write. The saved copy thus matches what the registry holds.
    if (NT_SUCCESS(status))
        Device->SavedRoute = snapshot;
    return status;
}

VOID RevertPatchRoute(UsbMidiDevice* Device) { Device->Route = Device->SavedRoute; }

VOID ReplacePatchRoute(UsbMidiDevice* Device, const PatchRoute* Route) { Device->Route = *Route; }

GUID PortNameGuid(ULONG Slot, ULONG Cable)
{
    GUID guid = PortNameGuidBase;
    // Slot 2, cable 3 adds 2 * 16 + 3 = 35, so the first field becomes 0x3B41E7A3. The results
    // stay distinct only while a slot has at most 16 cables. Stored names depend on this sum, so
    // changing it detaches the ports from them.
    guid.Data1 += Slot * 16 + Cable;
    return guid;
}

PWSTR BuildMediaCategoriesPath(PCWSTR GuidText)
{
    // The array size counts the NUL, which must not end up in the middle of the path.
    return ConcatStrings(MEDIA_CATEGORIES_ROOT, RTL_NUMBER_OF(MEDIA_CATEGORIES_ROOT) - 1, GuidText);
}

NTSTATUS WriteRegistryString(HANDLE Key, PCWSTR ValueName, PCWSTR Text)
{
    size_t chars = 0;
    NTSTATUS status = RtlStringCchLengthW(Text, NTSTRSAFE_MAX_CCH, &chars);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, ValueName);
    // The size of a REG_SZ value is in bytes and includes the NUL: "abc" is stored as 8 bytes.
    return ZwSetValueKey(Key, &name, 0, REG_SZ, const_cast<PWSTR>(Text), (ULONG)((chars + 1) * sizeof(WCHAR)));
}

PWSTR FormatPortDisplayName(PCWSTR RawName, ULONG InstanceNumber, ULONG Cable)
{
    size_t rawChars = 0;
    if (!NT_SUCCESS(RtlStringCchLengthW(RawName, NTSTRSAFE_MAX_CCH, &rawChars)))
        return NULL;
    // The raw name, the cable number and "nn- " in front.
    const size_t chars = rawChars + 16;
    PWSTR name = static_cast<PWSTR>(AllocTagged(1, chars * sizeof(WCHAR)));
    PWSTR display = static_cast<PWSTR>(AllocTagged(1, chars * sizeof(WCHAR)));
    if (!name || !display) {
        FreeTagged(&name);
        FreeTagged(&display);
        return NULL;
    }
    RtlCopyMemory(name, RawName, rawChars * sizeof(WCHAR));
    if (rawChars >= kMakerChars) {
        // A counted view of the first eight characters, so the comparison stops there whatever
        // follows. Shorter names skip this step, since the view would reach past their text.
        UNICODE_STRING head = {(USHORT)(kMakerChars * sizeof(WCHAR)), (USHORT)(kMakerChars * sizeof(WCHAR)), name};
        UNICODE_STRING maker = RTL_CONSTANT_STRING(kMakerUpper);
        if (RtlEqualUnicodeString(&head, &maker, TRUE))
            RtlCopyMemory(name, kMaker, kMakerChars * sizeof(WCHAR));
    }
    // Both numbers are shown counting from 1. The raw name "Abc" on cable 0 of instance 0 becomes
    // "Abc-1"; on cable 2 of instance 1 it becomes "2- Abc-3".
    if (InstanceNumber == 0)
        RtlStringCchPrintfW(display, chars, u"%s-%d", name, Cable + 1);
    else
        RtlStringCchPrintfW(display, chars, u"%d- %s-%d", InstanceNumber + 1, name, Cable + 1);
    FreeTagged(&name);
    return display;
}

VOID FreePortNames(UsbMidiDevice* Device)
{
    for (ULONG c = 0; c < MAX_CABLES; ++c) {
        FreeTagged(&Device->PortNameGuidText[c].Buffer);
        Device->PortNameGuidText[c].Length = Device->PortNameGuidText[c].MaximumLength = 0;
        Device->PortNameGuid[c] = GUID_NULL;
    }
    FreeTagged(&Device->RawProductName);
}

NTSTATUS RegisterPortNames(UsbMidiDevice* Device)
{
    // A cable index gets one name for both directions, so the larger count decides: two outputs
    // and one input give two names.
    ULONG cables = Device->Cables.OutCount > Device->Cables.InCount ? Device->Cables.OutCount : Device->Cables.InCount;
    if (cables > MAX_CABLES)
        cables = MAX_CABLES;
    // A restart without removal still holds the names of the last start.
    FreePortNames(Device);

    HANDLE deviceKey = NULL;
    NTSTATUS status = IoOpenDeviceRegistryKey(Device->Pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ | KEY_WRITE, &deviceKey);
    if (!NT_SUCCESS(status))
        return status;

    const PUSB_STRING_DESCRIPTOR product = Device->ProductString;
    // The unit's own string is used only if it holds at least one character, that is, a bLength of
    // 4 or more. Otherwise the built-in name stands in.
    if (Device->DeviceDescriptor && Device->DeviceDescriptor->iProduct != 0 && product && product->bLength >= 2 + sizeof(WCHAR)) {
        // Whole UTF-16 units only (an odd bLength leaves half of one), and
        // one more, zeroed, so the text always ends in a NUL.
        const ULONG units = (product->bLength - 2u) / sizeof(WCHAR);
        Device->RawProductName = static_cast<PWSTR>(AllocTagged(1, (units + 1) * sizeof(WCHAR)));
        if (Device->RawProductName)
            RtlCopyMemory(Device->RawProductName, product->bString, units * sizeof(WCHAR));
    } else {
        Device->RawProductName = GetProductName(Device);
    }
    if (!Device->RawProductName)
        status = STATUS_INSUFFICIENT_RESOURCES;

    for (ULONG c = 0; NT_SUCCESS(status) && c < cables; ++c) {
        const GUID guid = PortNameGuid(Device->DeviceSlot, c);
        UNICODE_STRING text;
        status = RtlStringFromGUID(guid, &text);
        if (!NT_SUCCESS(status))
            break;
        // RtlStringFromGUID allocates its buffer itself and needs RtlFreeUnicodeString. The text
        // is kept in a tagged block instead, so that FreePortNames can release it like the rest.
        PWSTR copy = static_cast<PWSTR>(AllocTagged(1, text.MaximumLength));
        if (copy)
            RtlCopyMemory(copy, text.Buffer, text.Length);
        RtlFreeUnicodeString(&text);
        if (!copy) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        // The entry is stored before the registry is touched, so from here on the device owns the
        // copy and the cleanup at the end frees it on any failure.
        Device->PortNameGuid[c] = guid;
        Device->PortNameGuidText[c].Buffer = copy;
        Device->PortNameGuidText[c].Length = text.Length;
        Device->PortNameGuidText[c].MaximumLength = text.MaximumLength;

        WCHAR valueName[32];
        RtlStringCchPrintfW(valueName, RTL_NUMBER_OF(valueName), PORT_NAME_GUID_VALUE_FORMAT, c);
        status = WriteRegistryString(deviceKey, valueName, copy);
        if (!NT_SUCCESS(status))
            break;

        PWSTR mediaPath = BuildMediaCategoriesPath(copy);
        if (!mediaPath) {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        UNICODE_STRING mediaName;
        RtlInitUnicodeString(&mediaName, mediaPath);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &mediaName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
        HANDLE mediaKey = NULL;
        status = ZwCreateKey(&mediaKey, KEY_ALL_ACCESS, &oa, 0, NULL, REG_OPTION_NON_VOLATILE, NULL);
        // The path is needed only for the create call; freeing it before the status check covers
        // both outcomes.
        FreeTagged(&mediaPath);
        if (!NT_SUCCESS(status))
            break;
        PWSTR display = FormatPortDisplayName(Device->RawProductName, Device->InstanceNumber, c);
        status = display ? WriteRegistryString(mediaKey, u"Name", display) : STATUS_INSUFFICIENT_RESOURCES;
        FreeTagged(&display);
        ZwClose(mediaKey);
    }

    ZwClose(deviceKey);
    // A failure at any cable drops the names of all of them in memory. Registry values already
    // written stay and are overwritten by the next registration.
    if (!NT_SUCCESS(status))
        FreePortNames(Device);
    return status;
}
