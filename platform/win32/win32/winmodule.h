// Libraries: loading by name or path, exported functions, the module's file
// name, and the entry point a library is called at when it is loaded and
// unloaded. A path loads a real shared object; a bare system library name is
// one of the libraries the stand-in itself provides ("avrt.dll").
#pragma once

#include "wintypes.h"

#define MAX_PATH 260
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_INSUFFICIENT_BUFFER 122L

typedef INT_PTR(WINAPI* FARPROC)();

HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);
// Null module: the program. The path is given in Windows form (backslashes).
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Exports whose names a shared object's symbols cannot carry, such as the
// decorated name of a stdcall function ("_Name@4": the linker reads "@" as a
// symbol version). A library lists them in a null-terminated table exported
// as MODULE_EXPORT_TABLE, as a module-definition file lists a DLL's exports;
// GetProcAddress looks there first, and a symbol named in the table is found
// only by its exported name.
struct MODULE_EXPORT_NAME {
    const char* exportName;
    const char* symbol;
};
#define MODULE_EXPORT_TABLE ModuleExportNames
#define MODULE_EXPORT_TABLE_NAME "ModuleExportNames"

// A library's own entry point; the stand-in's entry shim calls it with the
// library's module handle when the library is loaded and unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace plat::win32 {
// Adds an export to a system library of the stand-in (created when new), for
// stand-ins that provide a library loaded by name ("setupapi.dll"). A null
// proc removes the export (as on a Windows version that lacks it).
void addSystemLibraryExport(const char* library, const char* name, FARPROC proc);
// Makes a system library of the stand-in present or absent (as on a Windows
// version that lacks it). All are present by default.
void setSystemLibraryPresent(const char* name, bool present);
// How many LoadLibraryA references a system library holds now.
int systemLibraryLoadCount(const char* name);
} // namespace plat::win32
