// Shared data sections over POSIX shared memory.
#include "win32/winsection.h"
#include "winsession.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace plat::win32 {
namespace {

// Before the data: set once the creator has initialised it.
struct alignas(64) SectionHeader {
    // Written last by the creator with release order; others wait for it with acquire order, and
    // so see the size and the initialised data.
    std::atomic<uint32_t> ready;
    // The data size without the header, kept so that a caller asking for another size is turned
    // away.
    uint32_t size;
};

// The 64-bit FNV-1a hash of the session directory goes into the name, so equal section names in
// two sessions give separate objects. The prefix takes 22 characters and starts with the slash
// shm_open expects.
std::string posixName(const char* name)
{
    const std::string session = sessionDirectory();
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : session)
        hash = (hash ^ c) * 1099511628211ull;
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "/vrx-%016llx-", static_cast<unsigned long long>(hash));
    return prefix + sessionFileName(std::u16string(name, name + std::char_traits<char>::length(name)));
}

std::mutex& mapsMutex()
{
    static std::mutex m;
    return m;
}

// Mappings stay here for the life of the process, so repeated calls return the same pointer and it
// never goes stale.
std::map<std::string, void*>& maps()
{
    static auto* m = new std::map<std::string, void*>;
    return *m;
}

} // namespace

void* sharedSection(const char* name, size_t size, void (*init)(void*))
{
    if (!name || !*name || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string key = posixName(name);
    // Held through creation, waiting and init, so two threads cannot map the same section twice.
    // For that reason init must not call sharedSection.
    std::lock_guard<std::mutex> g(mapsMutex());
    if (auto it = maps().find(key); it != maps().end()) {
        auto* header = static_cast<SectionHeader*>(it->second);
        if (header->size != size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return header + 1;
    }
    const size_t total = sizeof(SectionHeader) + size;
    bool creator = true;
    // O_EXCL lets exactly one process become the creator; the others get EEXIST and open what it
    // made.
    int fd = ::shm_open(key.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        creator = false;
        fd = ::shm_open(key.c_str(), O_RDWR, 0600);
    }
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (creator) {
        // A new object has size 0 and grows with zeroed bytes. On failure the name is removed
        // again, so that later callers do not find an object that was never sized.
        if (::ftruncate(fd, off_t(total)) != 0) {
            ::close(fd);
            ::shm_unlink(key.c_str());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        // The creator sizes it right after creating it.
        struct stat st{};
        // Waits for about two seconds at most.
        for (int i = 0; i < 2000 && ::fstat(fd, &st) == 0 && st.st_size == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A request for 100 bytes must find 164, the 64-byte header included.
        if (size_t(st.st_size) != total) {
            ::close(fd);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<SectionHeader*>(base);
    if (creator) {
        header->size = uint32_t(size);
        if (init)
            init(header + 1);
        // Must come after the size and init, since other processes use the data as soon as they
        // see it.
        header->ready.store(1, std::memory_order_release);
    } else {
        // A creator that died before it finished leaves the zeroed section.
        for (int i = 0; i < 2000 && header->ready.load(std::memory_order_acquire) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A size of 0 is let through for a creator that stopped before writing it; the total was
        // already checked against the file.
        if (header->size != size && header->size != 0) {
            ::munmap(base, total);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    maps()[key] = base;
    return header + 1;
}

// Removes the name only. Existing mappings stay usable, and this process still finds its own in
// maps.
void removeSharedSection(const char* name)
{
    ::shm_unlink(posixName(name).c_str());
}

} // namespace plat::win32
