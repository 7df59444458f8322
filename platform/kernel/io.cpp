/*
 * Ties device objects to the emulated registry and device tree. A physical device gets an instance
 * id and a driver key when it is created; the registry call later turns these into a path, creates
 * the key if needed and returns a handle, while interface registration walks down to the physical
 * device and records a link under its id. Callers of the two Io functions that check IRQL must be
 * at PASSIVE_LEVEL, or the system bug-checks.
 */
#include <atomic>

#include "kernel/devnode.h"
#include "kernel/handles.h"
#include "kernel/standin.h"
#include "registry/store.h"

namespace plat::kernel::detail {
NTSTATUS toNtStatus(plat::registry::Status s);
HANDLE openKeyHandle(const std::u16string& path, ACCESS_MASK access);
ACCESS_MASK mapGeneric(ACCESS_MASK a);
} // namespace plat::kernel::detail

namespace {
const char16_t kEnum[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\";
const char16_t kMediaClass[] =
    u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}\\";
std::atomic<int> g_nextDriverIndex{0};
} // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DevInstRegKey)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    if (!DeviceObject || !DeviceObject->DeviceObjectExtension)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string path;
    if (DevInstKeyType == PLUGPLAY_REGKEY_DEVICE)
        path = plat::kernel::deviceKeyPath(DeviceObject);
    else if (DevInstKeyType == PLUGPLAY_REGKEY_DRIVER)
        path = plat::kernel::driverKeyPath(DeviceObject);
    else
        return STATUS_INVALID_PARAMETER;
    auto& store = plat::registry::machine();
    NTSTATUS st = STATUS_SUCCESS;
    // The key is created on first use, so a caller can open the key of a new device without a
    // separate set-up step.
    if (!store.keyExists(path))
        st = plat::kernel::detail::toNtStatus(store.createKey(path, true));
    if (!NT_SUCCESS(st))
        return st;
    // Generic rights are mapped to specific ones first, because the test for write access below
    // looks at the specific key bits.
    const ACCESS_MASK access = plat::kernel::detail::mapGeneric(DesiredAccess);
    st = plat::kernel::detail::toNtStatus(
        store.openKey(path, (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0));
    if (!NT_SUCCESS(st))
        return st;
    *DevInstRegKey = plat::kernel::detail::openKeyHandle(path, DesiredAccess);
    return STATUS_SUCCESS;
}

namespace plat::kernel {

// Returns null if the device object can't be allocated. The device has no driver object, so a
// request sent to it directly is completed by IofCallDriver as invalid.
PDEVICE_OBJECT createPhysicalDevice(std::u16string_view instanceId)
{
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(nullptr, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo)))
        return nullptr;
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    pdo->DeviceObjectExtension->instanceId = std::u16string(instanceId);
    // Picks the four-digit subkey under the class key, zero-padded digit by digit: n = 42 gives 0,
    // 0, 4, 2 and so "0042". The counter is atomic, so devices created at the same time draw
    // different numbers.
    const int n = g_nextDriverIndex++ % 10000;
    const std::u16string idx{char16_t(u'0' + n / 1000), char16_t(u'0' + n / 100 % 10), char16_t(u'0' + n / 10 % 10),
                             char16_t(u'0' + n % 10)};
    pdo->DeviceObjectExtension->driverKey = std::u16string(kMediaClass) + idx;
    plat::registry::machine().createKey(std::u16string(kEnum) + std::u16string(instanceId), true);
    return pdo;
}

void deletePhysicalDevice(PDEVICE_OBJECT pdo)
{
    if (pdo)
        IoDeleteDevice(pdo);
}

std::u16string deviceKeyPath(PDEVICE_OBJECT pdo)
{
    return std::u16string(kEnum) + pdo->DeviceObjectExtension->instanceId + u"\\Device Parameters";
}

std::u16string driverKeyPath(PDEVICE_OBJECT pdo) { return pdo->DeviceObjectExtension->driverKey; }

} // namespace plat::kernel

// --- Device interfaces ------------------------------------------------------

#include "devtree/devtree.h"

namespace {

// Length counts bytes, not characters: 8 bytes make 4 characters. A null string or buffer becomes
// empty text, which lets callers leave out the reference string.
std::u16string textOf(PCUNICODE_STRING s)
{
    return s && s->Buffer ? std::u16string(s->Buffer, s->Length / sizeof(WCHAR)) : std::u16string();
}

// Follows attachedTo down the stack to the device that is attached to nothing, so an interface can
// be registered through any device of the stack. Null stays null.
PDEVICE_OBJECT physicalOf(PDEVICE_OBJECT d)
{
    while (d && d->DeviceObjectExtension && d->DeviceObjectExtension->attachedTo)
        d = d->DeviceObjectExtension->attachedTo;
    return d;
}

} // namespace

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    PDEVICE_OBJECT pdo = physicalOf(PhysicalDeviceObject);
    // The instance id keys the device tree, so a stack whose bottom device has none can't own an
    // interface.
    if (!pdo || !pdo->DeviceObjectExtension || pdo->DeviceObjectExtension->instanceId.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    UNICODE_STRING guidText{};
    NTSTATUS st = RtlStringFromGUID(*InterfaceClassGuid, &guidText);
    if (!NT_SUCCESS(st))
        return st;
    const std::u16string guid = textOf(&guidText);
    // The text has been copied into guid, so the string's own buffer can go before any of the
    // later returns.
    RtlFreeUnicodeString(&guidText);
    auto& tree = plat::devtree::machine();
    const std::u16string& id = pdo->DeviceObjectExtension->instanceId;
    // The tree may not know the device yet, as createPhysicalDevice writes just the registry key;
    // it is added here before the interface refers to it.
    if (!tree.exists(id)) {
        plat::devtree::Device d;
        d.instanceId = id;
        tree.addDevice(d);
    }
    std::u16string link;
    if (tree.registerInterface(id, guid, textOf(ReferenceString), &link) != plat::devtree::Status::Success)
        return STATUS_INVALID_PARAMETER;
    // Room for the terminator is part of the allocation and of MaximumLength but not of Length: a
    // link of 10 characters gives 22, 22 and 20 bytes. The caller owns the buffer afterwards.
    const SIZE_T bytes = (link.size() + 1) * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, plat::kernel::kRtlStringTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(buffer, link.c_str(), bytes);
    SymbolicLinkName->Buffer = buffer;
    SymbolicLinkName->Length = USHORT(link.size() * sizeof(WCHAR));
    SymbolicLinkName->MaximumLength = USHORT(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable)
{
    // Each failure from the tree, whatever its cause, is reported as a name that was not found.
    const auto st = plat::devtree::machine().setInterfaceState(textOf(SymbolicLinkName), Enable != FALSE);
    return st == plat::devtree::Status::Success ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}
