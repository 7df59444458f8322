/*
 * Maps numeric handle values to shared kernel objects in one process-wide table behind a mutex.
 * Inserting stores a reference under a fresh number, looking up hands out a further reference, and
 * closing drops the table's own, so an object outlives its handle while a caller still holds it.
 */
#include "kernel/handles.h"

#include <map>
#include <mutex>

#include "kernel/standin.h"

namespace plat::kernel {
namespace detail {

namespace {
struct Table {
    std::mutex m;
    std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x80000004u;
};
Table& table()
{
    static Table* t = new Table;  // outlives every static destructor
    return *t;
}
} // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.m);
    const uintptr_t h = t.next;
    // Closed values are not put back for reuse, so a stale handle finds no entry: 0x80000004 is
    // followed by 0x80000008.
    t.next += 4;
    t.objects[h] = std::move(object);
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.m);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool closeHandle(HANDLE handle)
{
    // Declared before the lock guard and so destroyed after it: if this is the last reference, the
    // object's destructor runs with the table unlocked and may use handles itself.
    std::shared_ptr<KernelObject> keep;
    Table& t = table();
    std::lock_guard<std::mutex> g(t.m);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end())
        return false;
    keep = std::move(it->second);
    t.objects.erase(it);
    return true;
}

} // namespace detail

int openHandleCount()
{
    detail::Table& t = detail::table();
    std::lock_guard<std::mutex> g(t.m);
    return static_cast<int>(t.objects.size());
}

} // namespace plat::kernel
