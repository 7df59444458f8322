// The machine's registry: one in-memory store that the kernel's Zw* calls
// and user mode's Reg* calls share, so what a driver writes is what a control
// panel or an installer reads.
//
// Paths are backslash-separated and case-insensitive. The first component is
// a root: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_USERS
// (HKU) or HKEY_CLASSES_ROOT (HKCR, which is HKLM\SOFTWARE\Classes). The
// kernel's \REGISTRY\MACHINE\... is HKEY_LOCAL_MACHINE\... and
// \REGISTRY\USER\... is HKEY_USERS\.... Key names keep the case they were
// created with.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::registry {

// Value types, with the numbers Windows gives them (REG_*).
enum ValueType : uint32_t {
    kNone = 0,
    kSz = 1,
    kExpandSz = 2,
    kBinary = 3,
    kDword = 4,
    kMultiSz = 7,
    kQword = 11,
};

// How an operation ended. The stand-ins translate it into their own codes
// (NTSTATUS for Zw*, Win32 error codes for Reg*).
enum class Status {
    Success,
    NotFound,      // key or value missing (a create whose parent is missing, too)
    AccessDenied,
    IoFailed,      // the hive could not be written or read
    NoMemory,
    InvalidName,   // path that names no root, empty component, ...
    HasSubkeys,    // non-recursive delete of a key that has subkeys
    NoMoreItems,   // enumeration index past the end
};

// Operations a failure rule can hit.
enum Op : unsigned {
    kOpenRead = 1u << 0,    // open an existing key for reading
    kOpenWrite = 1u << 1,   // open an existing key with write access
    kCreateKey = 1u << 2,   // create a key that did not exist
    kQueryValue = 1u << 3,
    kSetValue = 1u << 4,
    kDeleteValue = 1u << 5,
    kDeleteKey = 1u << 6,
    kEnumerate = 1u << 7,
    kAllOps = 0xFFu,
};

struct ValueData {
    uint32_t type = kNone;
    std::vector<uint8_t> data;
};

class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Canonical form of a path ("HKEY_LOCAL_MACHINE\SYSTEM\..." with the
    // root spelled out, no empty components), or nothing when it names no
    // root. Does not look at what exists.
    static std::optional<std::u16string> canonicalPath(std::u16string_view path);
    // Joins a key path and a relative subpath.
    static std::u16string join(std::u16string_view base, std::u16string_view sub);

    // Creates the key. With createParents the missing keys above it are
    // created too (as RegCreateKeyEx does); without, a missing parent is
    // NotFound (as ZwCreateKey does). *created tells whether it is new.
    // Keys created volatile (those the call creates; an existing key stays
    // what it is) last until the next restart.
    Status createKey(std::u16string_view path, bool createParents, bool* created = nullptr,
                     bool isVolatile = false);
    // Checks that the key exists and may be opened for reading or writing.
    Status openKey(std::u16string_view path, bool forWrite);
    bool keyExists(std::u16string_view path) const;
    // Deletes the key (and with recursive everything under it).
    Status deleteKey(std::u16string_view path, bool recursive);

    Status setValue(std::u16string_view path, std::u16string_view name, uint32_t type,
                    const void* data, size_t size);
    Status queryValue(std::u16string_view path, std::u16string_view name, ValueData* out) const;
    Status deleteValue(std::u16string_view path, std::u16string_view name);

    // Subkeys in name order, values in the order they were first set.
    Status enumKey(std::u16string_view path, uint32_t index, std::u16string* name) const;
    Status enumValue(std::u16string_view path, uint32_t index, std::u16string* name,
                     ValueData* out) const;
    std::vector<std::u16string> subKeyNames(std::u16string_view path) const;
    std::vector<std::u16string> valueNames(std::u16string_view path) const;

    // A restart: volatile keys go, with everything below them.
    void dropVolatileKeys();

    // Empties the store and lays down the keys every machine has
    // (HKLM\SOFTWARE, HKLM\SYSTEM\CurrentControlSet\{Control\MediaCategories,
    // Control\Class, Services, Enum}, HKCU\Software, ...).
    void reset();

    // Failure injection: the operations in `ops` on the key `path` (and, with
    // subtree, every key below it) end with `status`, `count` times (-1: until
    // cleared). Returns an id for removeFailure.
    int injectFailure(std::u16string_view path, unsigned ops, Status status, int count = -1,
                      bool subtree = true);
    void removeFailure(int id);
    void clearFailures();

private:
    struct Key;
    struct Rule;
    Key* find(const std::u16string& canonical) const;
    bool fail(const std::u16string& canonical, Op op, Status* status) const;
    // The existing key at a canonical path that op may use; null with the
    // reason (not found, or an injected failure) in status.
    Key* lookup(const std::u16string& canonical, Op op, Status* status) const;
    // Runs `use` on the key at `path` under the lock, once op may use it.
    template <class Use>
    Status withKey(std::u16string_view path, Op op, Use&& use) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<Key> m_root;  // holds the roots as subkeys
    mutable std::vector<Rule> m_rules;
    int m_nextRule = 1;
};

// The one store of this machine.
Store& machine();

// Case-insensitive compare of registry names (as the registry does it).
bool namesEqual(std::u16string_view a, std::u16string_view b);

// ASCII letters upper-cased: the key under which services and Plug and Play
// ids are compared (the registry's own folding also covers Latin-1).
std::u16string asciiUpper(std::u16string_view s);

// Helpers for tests and tools: ASCII/UTF-8 text to UTF-16 and back (BMP only).
std::u16string u16(std::string_view text);
std::string u8(std::u16string_view text);

} // namespace plat::registry
