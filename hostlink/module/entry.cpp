// The library's exports and its entry point.
#include "pluginfactory.h"

#include <windows.h>

namespace {

HINSTANCE g_module = nullptr;
WCHAR g_moduleFolder[MAX_PATH] = {};

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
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
    return TRUE;
}

#define HOSTLINK_EXPORT extern "C" __attribute__((visibility("default")))

// The host may call these when it loads and before it unloads the library.
HOSTLINK_EXPORT bool InitDll() { return true; }
HOSTLINK_EXPORT bool ExitDll() __attribute__((alias("InitDll")));

HOSTLINK_EXPORT Corvale::IPluginFactory* GetPluginFactory() { return Corvale::getPluginFactory(); }
