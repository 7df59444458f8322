/*
 * Keeps the table that turns HANDLE values into shared KernelObject pointers, and a second index
 * that finds live objects by name. insertObject and createNamedObject hand out handles,
 * objectFromHandle shares the object behind one, and closeObjectHandle drops the table's
 * reference, so an object lives until its last handle and last borrower are gone. One mutex guards
 * both maps. Waiting has its own mutex and a single condition variable.
 */
#include "winprivate.h"

#include <condition_variable>
#include <string>
#include <unordered_map>

namespace plat::win32 {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Weak, so a name does not keep its object alive. An expired entry stays until the same name
    // is created again and overwrites it.
    std::unordered_map<std::u16string, std::weak_ptr<KernelObject>> names;
    // Handle values are never reused, so a stale handle fails instead of
    // reaching a newer object.
    uintptr_t next = 0x1000;
};

Table& table()
{
    static Table* t = new Table; // outlives every static destructor that closes handles
    return *t;
}

std::condition_variable& waitCondition()
{
    static auto* cv = new std::condition_variable;
    return *cv;
}

// The caller must hold t.mutex. Values step by 4, so the first two handles are 0x1000 and 0x1004.
HANDLE insertLocked(Table& t, std::shared_ptr<KernelObject> object)
{
    const uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

std::mutex& syncMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

std::condition_variable& syncCondition() { return waitCondition(); }

// Wakes every waiter, because one condition serves all objects; a woken thread must check its own
// object again.
void notifyWaiters() { waitCondition().notify_all(); }

HANDLE insertObject(std::shared_ptr<KernelObject> object)
{
    if (!object)
        return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    return insertLocked(t, std::move(object));
}

std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

// The guard is declared after dying and so unlocks first. An object whose destructor closes
// further handles can then take the table mutex again.
bool closeObjectHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> dying; // destroyed outside the table lock
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end())
        return false;
    dying = std::move(it->second);
    t.objects.erase(it);
    return true;
}

int handleCount()
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    return static_cast<int>(t.objects.size());
}

// For a real name, make and sameKind run with the table mutex held, so they must not call back
// into this table. Holding it from lookup to insertion keeps two callers from both creating the
// same name.
HANDLE createNamedObject(LPCWSTR name, const std::function<std::shared_ptr<KernelObject>()>& make,
                         const std::function<bool(KernelObject&)>& sameKind)
{
    if (!name || !*name) {
        HANDLE h = insertObject(make());
        SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
        return h;
    }
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    const std::u16string key(name);
    auto it = t.names.find(key);
    if (it != t.names.end()) {
        if (auto existing = it->second.lock()) {
            if (!sameKind(*existing)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            HANDLE h = insertLocked(t, std::move(existing));
            // Success with an error code set: the handle is valid and new, but it refers to the
            // object that was already there.
            SetLastError(ERROR_ALREADY_EXISTS);
            return h;
        }
    }
    auto object = make();
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t.names[key] = object;
    HANDLE h = insertLocked(t, std::move(object));
    SetLastError(ERROR_SUCCESS);
    return h;
}

// A null or empty name, an unknown one and one whose object has expired all end as
// ERROR_FILE_NOT_FOUND.
HANDLE openNamedObject(LPCWSTR name, const std::function<bool(KernelObject&)>& sameKind)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    if (name && *name) {
        auto it = t.names.find(std::u16string(name));
        if (it != t.names.end()) {
            if (auto existing = it->second.lock()) {
                if (!sameKind(*existing)) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return nullptr;
                }
                return insertLocked(t, std::move(existing));
            }
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

} // namespace plat::win32
