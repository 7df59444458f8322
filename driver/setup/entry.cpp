#include "actions.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The exports a module-definition file would name: the update action goes
// by the decorated name of a stdcall function with one 4-byte argument.
extern "C" __attribute__((visibility("default"))) const MODULE_EXPORT_NAME MODULE_EXPORT_TABLE[] = {
    {"_UpdateKernelDriver@4", "UpdateKernelDriver"},
    {nullptr, nullptr},
};
