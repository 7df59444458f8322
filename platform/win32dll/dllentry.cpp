// The library start-up code: the loader calls a library's DllMain with the
// library's module handle (its base address) when it maps and unmaps it.
// As on Windows, the detach call's reserved argument is null when the
// library is freed and non-null when the process is ending.
#include <win32/moduleend.h>

#include <windows.h>

#include <dlfcn.h>

namespace {

HINSTANCE thisModule()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&thisModule), &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void processAttach() { DllMain(thisModule(), DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void processDetach()
{
    DllMain(thisModule(), DLL_PROCESS_DETACH, processEnding() ? reinterpret_cast<LPVOID>(1) : nullptr);
}

} // namespace
