/*
 * Maps the Reg* calls onto a registry store that is addressed by path. An HKEY is either a
 * predefined root or a pointer to a RegKey, which holds a path and the rights it was opened with.
 * Calls that use a key pass it through keyWith for the path and rights check, run one store
 * operation, and turn its Status into a Windows error with toError. openPath is where new handles
 * come from, and RegCloseKey frees them. The set of open handles is shared and guarded by its own
 * mutex.
 */
#include "windows.h"

#include "registry/store.h"

#include <cstring>
#include <mutex>
#include <set>

using plat::registry::Status;
using plat::registry::Store;

namespace {

struct RegKey {
    std::u16string path; // canonical store path
    REGSAM access = 0;
};

// Every live RegKey is in this set from newHandle until RegCloseKey. Membership is what makes a
// handle valid.
struct Keys {
    std::mutex mutex;
    std::set<RegKey*> open;
};

// Allocated once and not freed, so keys can still be closed while static destructors run.
Keys& keys()
{
    static auto* k = new Keys;
    return *k;
}

// HasSubkeys is reported as ERROR_ACCESS_DENIED, so callers cannot tell it from a real denial. A
// value outside the listed cases becomes ERROR_INVALID_PARAMETER.
LSTATUS toError(Status s)
{
    switch (s) {
    case Status::Success:
        return ERROR_SUCCESS;
    case Status::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case Status::AccessDenied:
    case Status::HasSubkeys:
        return ERROR_ACCESS_DENIED;
    case Status::IoFailed:
        return ERROR_REGISTRY_IO_FAILED;
    case Status::NoMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    case Status::InvalidName:
        return ERROR_BAD_PATHNAME;
    case Status::NoMoreItems:
        return ERROR_NO_MORE_ITEMS;
    }
    return ERROR_INVALID_PARAMETER;
}

// Null means the key is not one of the predefined roots and has to be looked up among the open
// handles.
const char16_t* rootName(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return u"HKEY_LOCAL_MACHINE";
    if (key == HKEY_CURRENT_USER)
        return u"HKEY_CURRENT_USER";
    if (key == HKEY_USERS)
        return u"HKEY_USERS";
    if (key == HKEY_CLASSES_ROOT)
        return u"HKEY_CLASSES_ROOT";
    return nullptr;
}

// The path and rights behind a handle: a predefined root has every right.
bool resolve(HKEY key, std::u16string* path, REGSAM* access)
{
    if (const char16_t* root = rootName(key)) {
        *path = *Store::canonicalPath(root);
        *access = KEY_ALL_ACCESS;
        return true;
    }
    Keys& k = keys();
    std::lock_guard<std::mutex> g(k.mutex);
    auto* rk = reinterpret_cast<RegKey*>(key);
    // The pointer is looked up before it is dereferenced, so a made-up value fails without its
    // memory being read. The path is copied under the lock because another thread may close the
    // key right after.
    if (!k.open.count(rk))
        return false;
    *path = rk->path;
    *access = rk->access;
    return true;
}

// The set holds a plain pointer, so the RegKey lives until RegCloseKey deletes it.
HKEY newHandle(std::u16string path, REGSAM access)
{
    auto* rk = new RegKey{std::move(path), access};
    Keys& k = keys();
    std::lock_guard<std::mutex> g(k.mutex);
    k.open.insert(rk);
    return reinterpret_cast<HKEY>(rk);
}

// Decides whether an open asks the store for write access; other bits in the mask do not count.
bool wantsWrite(REGSAM a) { return (a & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0; }

std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Copies a value's data out with the platform's size rules.
LSTATUS copyOut(const plat::registry::ValueData& v, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (type)
        *type = v.type;
    const DWORD need = DWORD(v.data.size());
    // Without a size there is no telling how much fits, so data alone is an error. With neither,
    // the call reports just the type.
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data) {
        // For a 10-byte value and a 4-byte buffer, *dataSize becomes 10 and nothing is copied, so
        // the caller can retry with enough room. A null data pointer with a size gives the same
        // 10, but succeeds.
        if (*dataSize < need) {
            *dataSize = need;
            return ERROR_MORE_DATA;
        }
        if (need)
            std::memcpy(data, v.data.data(), need);
    }
    *dataSize = need;
    return ERROR_SUCCESS;
}

// The path behind a handle that holds the `need` rights.
LSTATUS keyWith(HKEY key, REGSAM need, std::u16string* path)
{
    REGSAM access;
    if (!resolve(key, path, &access))
        return ERROR_INVALID_HANDLE;
    // All bits of need must be present. A need of 0 passes for any open handle and so checks just
    // that the handle is valid.
    return (access & need) == need ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Copies a key or value name out with its NUL; the size excludes it.
LSTATUS copyName(const std::u16string& from, LPWSTR name, LPDWORD nameSize)
{
    // "Run" needs a *nameSize of at least 4 and comes back as 3. When the buffer is too small,
    // *nameSize keeps the caller's value.
    if (from.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, from.c_str(), (from.size() + 1) * sizeof(WCHAR));
    *nameSize = DWORD(from.size());
    return ERROR_SUCCESS;
}

// Open and create share this path. disposition is written only after a successful create, and the
// handle keeps the rights in desired, which later calls are checked against.
LSTATUS openPath(const std::u16string& full, REGSAM desired, bool create, PHKEY result, LPDWORD disposition,
                 bool isVolatile = false)
{
    auto canon = Store::canonicalPath(full);
    if (!canon)
        return ERROR_BAD_PATHNAME;
    Store& store = plat::registry::machine();
    Status st;
    if (create) {
        bool created = false;
        st = store.createKey(*canon, true, &created, isVolatile);
        if (st == Status::Success && disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    } else {
        st = store.openKey(*canon, wantsWrite(desired));
    }
    if (st != Status::Success)
        return toError(st);
    *result = newHandle(*canon, desired);
    return ERROR_SUCCESS;
}

} // namespace

// *result is cleared before anything can fail, so the caller never keeps an old handle after an
// error. The parent needs to be open but needs no particular right.
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string path;
    if (LSTATUS e = keyWith(key, 0, &path))
        return e;
    return openPath(Store::join(path, text(subKey)), desired, false, result, nullptr);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string path;
    // The right to create subkeys is asked of the parent only when a subkey is named.
    if (LSTATUS e = keyWith(key, *subKey ? KEY_CREATE_SUB_KEY : 0, &path))
        return e;
    return openPath(Store::join(path, subKey), desired, true, result, disposition,
                    (options & REG_OPTION_VOLATILE) != 0);
}

// Closing a predefined root does nothing and succeeds, since no RegKey stands behind it.
LSTATUS WINAPI RegCloseKey(HKEY key)
{
    if (rootName(key))
        return ERROR_SUCCESS;
    Keys& k = keys();
    std::lock_guard<std::mutex> g(k.mutex);
    auto* rk = reinterpret_cast<RegKey*>(key);
    // Erasing first means that only pointers found in the set reach the delete, so closing twice
    // in a row gives ERROR_INVALID_HANDLE instead of a double free.
    if (!k.open.erase(rk))
        return ERROR_INVALID_HANDLE;
    delete rk;
    return ERROR_SUCCESS;
}

// A null value name is passed on as the empty name. The data lands in a local ValueData first, and
// copyOut then applies the size rules.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize)
{
    std::u16string path;
    if (LSTATUS e = keyWith(key, KEY_QUERY_VALUE, &path))
        return e;
    plat::registry::ValueData v;
    const Status st = plat::registry::machine().queryValue(path, text(valueName), &v);
    if (st != Status::Success)
        return toError(st);
    return copyOut(v, type, data, dataSize);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::u16string path;
    if (LSTATUS e = keyWith(key, KEY_SET_VALUE, &path))
        return e;
    // Null data is fine with a size of 0, which stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    return toError(plat::registry::machine().setValue(path, text(valueName), type, data, dataSize));
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::u16string path;
    if (LSTATUS e = keyWith(key, KEY_SET_VALUE, &path))
        return e;
    return toError(plat::registry::machine().deleteValue(path, text(valueName)));
}

LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (!subKey || !*subKey)
        return ERROR_INVALID_PARAMETER;
    std::u16string path;
    // No right on the parent is required here; the handle just has to be valid.
    if (LSTATUS e = keyWith(key, 0, &path))
        return e;
    return toError(plat::registry::machine().deleteKey(Store::join(path, subKey), false));
}

// Callers raise index until ERROR_NO_MORE_ITEMS. The name is copied before the data, so *nameSize
// already holds the bare length when the data turns out too large; it must be reset before each
// call, or the same name no longer fits.
LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize)
{
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string path;
    if (LSTATUS e = keyWith(key, KEY_QUERY_VALUE, &path))
        return e;
    std::u16string valueName;
    plat::registry::ValueData v;
    const Status st = plat::registry::machine().enumValue(path, index, &valueName, &v);
    if (st != Status::Success)
        return toError(st);
    if (LSTATUS e = copyName(valueName, name, nameSize))
        return e;
    return copyOut(v, type, data, dataSize);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                             LPDWORD classSize, PFILETIME)
{
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string path;
    if (LSTATUS e = keyWith(key, KEY_ENUMERATE_SUB_KEYS, &path))
        return e;
    std::u16string keyName;
    const Status st = plat::registry::machine().enumKey(path, index, &keyName);
    if (st != Status::Success)
        return toError(st);
    if (LSTATUS e = copyName(keyName, name, nameSize))
        return e;
    // The store call gives no class, so it is reported as empty: a NUL where there is room, and a
    // length of 0.
    if (keyClass && classSize && *classSize)
        keyClass[0] = 0;
    if (classSize)
        *classSize = 0;
    return ERROR_SUCCESS;
}

namespace plat::win32 {

// An unknown handle gives an empty path. The predefined roots work too.
std::u16string registryKeyPath(HKEY key)
{
    std::u16string path;
    return keyWith(key, 0, &path) == ERROR_SUCCESS ? path : std::u16string();
}

// Takes a full path instead of a parent handle, so no parent rights are checked. Keys created this
// way are not volatile.
LSTATUS openRegistryPath(const char16_t* path, REGSAM desired, bool create, PHKEY result)
{
    if (!path || !result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return openPath(path, desired, create, result, nullptr);
}

} // namespace plat::win32
