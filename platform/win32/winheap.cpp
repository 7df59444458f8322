#include "windows.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace {

struct Heap {
    std::mutex mutex;
    std::unordered_set<void*> blocks;
    int failSkip = 0;  // successful allocations still to go before failing
    int failCount = 0; // allocations that will fail after that
};

Heap& heap()
{
    static Heap* h = new Heap; // blocks may be freed from static destructors
    return *h;
}

// The process heap's handle is not a kernel object: CloseHandle rejects it.
char g_processHeapTag;

bool isProcessHeap(HANDLE h) { return h == &g_processHeapTag; }

} // namespace

HANDLE WINAPI GetProcessHeap() { return &g_processHeapTag; }

LPVOID WINAPI HeapAlloc(HANDLE heapHandle, DWORD flags, SIZE_T bytes)
{
    if (!isProcessHeap(heapHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Heap& h = heap();
    {
        std::lock_guard<std::mutex> g(h.mutex);
        if (h.failCount > 0) {
            if (h.failSkip > 0) {
                --h.failSkip;
            } else {
                --h.failCount;
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
        }
    }
    // A zero-byte request still gets a unique block, as on Windows.
    const size_t n = bytes ? bytes : 1;
    void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, n) : std::malloc(n);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(h.mutex);
    h.blocks.insert(p);
    return p;
}

BOOL WINAPI HeapFree(HANDLE heapHandle, DWORD, LPVOID memory)
{
    if (!isProcessHeap(heapHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!memory)
        return TRUE;
    Heap& h = heap();
    {
        std::lock_guard<std::mutex> g(h.mutex);
        // A block this heap never handed out (or already freed) is refused
        // instead of corrupting memory.
        if (h.blocks.erase(memory) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    std::free(memory);
    return TRUE;
}

namespace plat::win32 {

void failHeapAllocs(int n, int after)
{
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.mutex);
    h.failCount = n > 0 ? n : 0;
    h.failSkip = n > 0 && after > 0 ? after : 0;
}

int liveHeapBlocks()
{
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.mutex);
    return static_cast<int>(h.blocks.size());
}

} // namespace plat::win32
