// A library that writes each DllMain call to the file named by
// VRX_DETACH_LOG: "attach", "detach freed" (reserved null) or "detach
// ending" (reserved set: the process is ending).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    const char* path = std::getenv("VRX_DETACH_LOG");
    if (!path)
        return TRUE;
    if (std::FILE* f = std::fopen(path, "a")) {
        if (reason == DLL_PROCESS_ATTACH)
            std::fputs("attach\n", f);
        else if (reason == DLL_PROCESS_DETACH)
            std::fputs(reserved ? "detach ending\n" : "detach freed\n", f);
        std::fclose(f);
    }
    return TRUE;
}
