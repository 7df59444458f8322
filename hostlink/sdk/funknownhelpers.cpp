/*
 * Compares UTF-16 texts and holds the process-wide host context in an atomic pointer.
 */
#include "funknownhelpers.h"

#include <atomic>

namespace Corvale {

namespace {
std::atomic<IRemoteHost*> g_hostContext{nullptr};
}

int32 compareUtf16(const char16* a, const char16* b)
{
    static const char16 kEmpty[1] = {0};
    if (!a)
        a = kEmpty;
    if (!b)
        b = kEmpty;
    for (;; ++a, ++b) {
        // "ab" against "a" gives 98 - 0 = 98, so the longer text is greater.
        if (*a != *b)
            return int32(*a) - int32(*b);
        if (*a == 0)
            return 0;
    }
}

IRemoteHost* hostContext() { return g_hostContext.load(); }
void setHostContext(IRemoteHost* context) { g_hostContext.store(context); }
// The exchange empties the pointer first, so a repeated call releases nothing.
void releaseHostContext() { releaseIfNotNull(g_hostContext.exchange(nullptr)); }

} // namespace Corvale
