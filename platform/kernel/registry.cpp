/*
 * Implements the kernel's registry calls on top of the machine registry store. Creating or opening
 * a key resolves the object attributes to a canonical path, asks the store for it, and wraps the
 * path and granted access in a handle object. Queries and writes look that object up again, check
 * its access bits and go to the store by path, so a key can vanish while its handle is still open.
 * Store results are translated to NTSTATUS on the way out. The Zw entry points demand
 * PASSIVE_LEVEL and bug check at a higher IRQL.
 */
#include <string>

#include "kernel/handles.h"
#include "kernel/standin.h"
#include "registry/store.h"

using plat::registry::Status;

namespace plat::kernel::detail {

// State behind a key handle. It holds a path and not a reference into the store, so each use finds
// the key anew.
struct RegistryKeyObject : KernelObject {
    std::u16string path;  // canonical
    // Specific rights only; openKeyHandle has already expanded the generic bits, so a check can
    // test a single KEY_ bit.
    ACCESS_MASK access;
};

// HasSubkeys and AccessDenied both become STATUS_ACCESS_DENIED, so a caller can't tell them apart.
// The switch has no default, which lets the compiler warn when a new Status is left out; such a
// value ends in STATUS_UNSUCCESSFUL.
NTSTATUS toNtStatus(Status s)
{
    switch (s) {
    case Status::Success:
        return STATUS_SUCCESS;
    case Status::NotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case Status::AccessDenied:
        return STATUS_ACCESS_DENIED;
    case Status::IoFailed:
        return STATUS_REGISTRY_IO_FAILED;
    case Status::NoMemory:
        return STATUS_INSUFFICIENT_RESOURCES;
    case Status::InvalidName:
        return STATUS_OBJECT_NAME_INVALID;
    case Status::HasSubkeys:
        return STATUS_ACCESS_DENIED;
    case Status::NoMoreItems:
        return STATUS_NO_MORE_ENTRIES;
    }
    return STATUS_UNSUCCESSFUL;
}

// Turns generic rights into key rights and then clears the generic bits. GENERIC_READ, for
// instance, comes out as KEY_READ, which includes the KEY_QUERY_VALUE that ZwQueryValueKey tests.
// MAXIMUM_ALLOWED is treated as a request for full access.
ACCESS_MASK mapGeneric(ACCESS_MASK a)
{
    if (a & (GENERIC_ALL | MAXIMUM_ALLOWED))
        a |= KEY_ALL_ACCESS;
    if (a & GENERIC_READ)
        a |= KEY_READ;
    if (a & GENERIC_WRITE)
        a |= KEY_WRITE;
    if (a & GENERIC_EXECUTE)
        a |= KEY_EXECUTE;
    return a & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
}

// Expects a mask that went through mapGeneric; a raw GENERIC_WRITE contains none of these bits and
// would count as read-only.
bool wantsWrite(ACCESS_MASK a) { return (a & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE)) != 0; }

// Length counts bytes and the buffer need not end in NUL, so the string is built from a character
// count. A null string or buffer gives an empty string.
std::u16string text(PCUNICODE_STRING s)
{
    if (!s || !s->Buffer)
        return {};
    return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

// Full canonical path named by object attributes, or a failure status.
NTSTATUS resolve(POBJECT_ATTRIBUTES oa, std::u16string* path)
{
    if (!oa || !oa->ObjectName)
        return STATUS_INVALID_PARAMETER;
    std::u16string name = text(oa->ObjectName);
    // With a root handle the name is relative and must not begin with a backslash; without one it
    // must be absolute.
    if (oa->RootDirectory) {
        auto root = lookup<RegistryKeyObject>(oa->RootDirectory);
        if (!root)
            return STATUS_INVALID_HANDLE;
        if (!name.empty() && name[0] == u'\\')
            return STATUS_OBJECT_PATH_SYNTAX_BAD;
        // An empty name is allowed here and goes to join with the root's path.
        name = plat::registry::Store::join(root->path, name);
    } else if (name.empty() || name[0] != u'\\') {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    // Canonicalizing after the join covers both cases, so key objects only ever hold canonical
    // paths.
    auto canon = plat::registry::Store::canonicalPath(name);
    if (!canon)
        return STATUS_OBJECT_NAME_INVALID;
    *path = *canon;
    return STATUS_SUCCESS;
}

HANDLE openKeyHandle(const std::u16string& path, ACCESS_MASK access)
{
    auto obj = std::make_shared<RegistryKeyObject>();
    obj->path = path;
    obj->access = mapGeneric(access);
    return insertHandle(obj);
}

} // namespace plat::kernel::detail

using namespace plat::kernel::detail;

NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes, ULONG,
                     PUNICODE_STRING, ULONG, PULONG Disposition)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    std::u16string path;
    NTSTATUS st = resolve(ObjectAttributes, &path);
    if (!NT_SUCCESS(st))
        return st;
    // Set by the store, and used only to choose the disposition.
    bool created = false;
    st = toNtStatus(plat::registry::machine().createKey(path, false, &created));
    if (!NT_SUCCESS(st))
        return st;
    *KeyHandle = openKeyHandle(path, DesiredAccess);
    // The disposition is optional, and it is written only on success, as is the handle.
    if (Disposition)
        *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    std::u16string path;
    NTSTATUS st = resolve(ObjectAttributes, &path);
    if (!NT_SUCCESS(st))
        return st;
    // The generic bits must be expanded before the test, so that a GENERIC_WRITE open asks the
    // store for write access.
    st = toNtStatus(plat::registry::machine().openKey(path, wantsWrite(mapGeneric(DesiredAccess))));
    if (!NT_SUCCESS(st))
        return st;
    *KeyHandle = openKeyHandle(path, DesiredAccess);
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    auto key = lookup<RegistryKeyObject>(KeyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE))
        return STATUS_ACCESS_DENIED;
    if (KeyValueInformationClass != KeyValuePartialInformation)
        return STATUS_INVALID_PARAMETER;
    auto& store = plat::registry::machine();
    plat::registry::ValueData v;
    Status s = store.queryValue(key->path, text(ValueName), &v);
    // The store reports NotFound for a missing value and for a missing key. Looking for the key
    // separates them: STATUS_KEY_DELETED if the key is gone, otherwise the ordinary name-not-found
    // status.
    if (s == Status::NotFound && !store.keyExists(key->path))
        return STATUS_KEY_DELETED;
    NTSTATUS st = toNtStatus(s);
    if (!NT_SUCCESS(st))
        return st;
    const ULONG header = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const ULONG needed = header + static_cast<ULONG>(v.data.size());
    // Reported before the length checks, so a caller can pass a zero length, learn the size and
    // call again. A 4-byte value needs the header plus 4.
    if (ResultLength)
        *ResultLength = needed;
    // Below the header size nothing is written, so the information pointer isn't touched.
    if (Length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    info->Type = v.type;
    info->DataLength = static_cast<ULONG>(v.data.size());
    // The header fields are already filled in at this point, so the caller gets type and length
    // but no data bytes.
    if (Length < needed)
        return STATUS_BUFFER_OVERFLOW;
    if (!v.data.empty())
        memcpy(info->Data, v.data.data(), v.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data, ULONG DataSize)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    auto key = lookup<RegistryKeyObject>(KeyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return STATUS_ACCESS_DENIED;
    auto& store = plat::registry::machine();
    Status s = store.setValue(key->path, text(ValueName), Type, Data, DataSize);
    // Setting creates a missing value, so NotFound can only concern the key itself.
    if (s == Status::NotFound)
        return STATUS_KEY_DELETED;
    return toNtStatus(s);
}

NTSTATUS ZwClose(HANDLE Handle)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, KeGetCurrentIrql(), 0, 0);
    return closeHandle(Handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}
