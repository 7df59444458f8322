// The library's tables go when it is unloaded; while the process ends they
// stay, as delivery threads may still use them.
#include "mminternal.h"
#include <win32/moduleend.h>

namespace {

__attribute__((destructor)) void libraryUnloaded()
{
    if (!processEnding())
        plat::mme::detail::releaseTables();
}

} // namespace
