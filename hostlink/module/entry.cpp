// The library's exports and its entry point.
#include "pluginfactory.h"

#include "core/service.h"
#include "sdk/funknownhelpers.h"

#include <windows.h>

namespace {

HINSTANCE g_module = nullptr;
WCHAR g_moduleFolder[MAX_PATH] = {};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        WCHAR path[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            int last = -1;
            for (DWORD i = 0; i < n; ++i)
                if (path[i] == u'\\')
                    last = int(i);
            for (int i = 0; i <= last; ++i)
                g_moduleFolder[i] = path[i];
            g_moduleFolder[last + 1] = 0;
        }
    }
    // The host context is kept for the library's life: it is given back
    // when the host frees the library. Not when the process ends, as the
    // host's objects may be gone by then.
    if (reason == DLL_PROCESS_DETACH && !reserved) {
        Corvale::releaseHostRecord();
        Corvale::releaseHostContext();
    }
    return TRUE;
}

#define HOSTLINK_EXPORT extern "C" __attribute__((visibility("default")))

// The host may call these when it loads and before it unloads the library.
HOSTLINK_EXPORT bool InitDll() { return true; }
HOSTLINK_EXPORT bool ExitDll() __attribute__((alias("InitDll")));

HOSTLINK_EXPORT Corvale::IPluginFactory* GetPluginFactory() { return Corvale::getPluginFactory(); }
