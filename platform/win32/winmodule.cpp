/*
 * Answers the Windows module calls from two sources: a table of system libraries made of
 * registered function pointers, starting with avrt.dll, and real shared objects opened with
 * dlopen. A file name without a slash or backslash goes to the table, any other to dlopen, and the
 * handle that comes back decides which side GetProcAddress and FreeLibrary use. Both sides live in
 * one Modules object behind a mutex that is not recursive. GetModuleFileNameW asks the system
 * instead and does not touch that state.
 */
#include "windows.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// avrt.dll: the multimedia class scheduler's thread characteristics. Linux
// has no such service; the calls succeed and change nothing.
HANDLE WINAPI avSetMmThreadCharacteristicsA(LPCSTR task, LPDWORD index)
{
    if (!task || !index) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *index = 1;
    // Its address serves as a non-null handle, the same for each caller, so reverting has nothing
    // to release.
    static char token;
    return &token;
}
BOOL WINAPI avSetMmThreadPriority(HANDLE avrt, int) { return avrt != nullptr; }
BOOL WINAPI avRevertMmThreadCharacteristics(HANDLE avrt) { return avrt != nullptr; }

// The result must be cast back to the function's real type before it is called.
template <class F>
FARPROC asProc(F f)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

struct SystemLibrary {
    std::map<std::string, FARPROC> exports;
    // Checked by LoadLibraryA alone: clearing it leaves handles already given out working.
    bool present = true;
    int loads = 0;
    char handleTag = 0; // its address is the module handle
};

struct Modules {
    std::mutex mutex;
    // Keyed by lower-case name. Entries are not erased, and map nodes do not move when others are
    // added, so the address of handleTag stays valid as a handle.
    std::map<std::string, SystemLibrary> system;
    // Loaded shared objects by module handle (base address).
    struct Loaded {
        void* dl = nullptr;
        int refs = 0; // LoadLibraryA calls not yet matched by FreeLibrary
    };
    std::map<HMODULE, Loaded> loaded;
};

// Created on first use and not destroyed, so module calls made from static destructors still find
// it.
Modules& modules()
{
    static Modules* m = [] {
        auto* m = new Modules;
        SystemLibrary& avrt = m->system["avrt.dll"];
        avrt.exports["AvSetMmThreadCharacteristicsA"] = asProc(&avSetMmThreadCharacteristicsA);
        avrt.exports["AvSetMmThreadPriority"] = asProc(&avSetMmThreadPriority);
        avrt.exports["AvRevertMmThreadCharacteristics"] = asProc(&avRevertMmThreadCharacteristics);
        return m;
    }();
    return *m;
}

std::string lower(const char* s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// The caller must hold the mutex.
SystemLibrary* systemByHandle(Modules& m, HMODULE h)
{
    for (auto& [name, lib] : m.system)
        if (reinterpret_cast<HMODULE>(&lib.handleTag) == h)
            return &lib;
    return nullptr;
}

// The module's own export-name table, if it has one (not one of a library
// it depends on).
const MODULE_EXPORT_NAME* exportTable(HMODULE module, void* dl)
{
    void* t = dlsym(dl, MODULE_EXPORT_TABLE_NAME);
    Dl_info info{};
    // dlsym also searches the libraries that dl depends on. dladdr tells which object holds the
    // address found, and a base other than module means the table belongs to a dependency.
    if (!t || !dladdr(t, &info) || info.dli_fbase != module)
        return nullptr;
    return static_cast<const MODULE_EXPORT_NAME*>(t);
}

// The table can rename exports. With an entry pairing exportName "Foo" with symbol "Foo_impl",
// asking for "Foo" resolves Foo_impl and asking for "Foo_impl" finds nothing. Names the table does
// not mention go straight to dlsym.
void* lookUpExport(HMODULE module, void* dl, const char* name)
{
    if (std::strcmp(name, MODULE_EXPORT_TABLE_NAME) == 0)
        return nullptr;
    if (const MODULE_EXPORT_NAME* table = exportTable(module, dl)) {
        // This pass must come first: an entry whose two names are equal would otherwise be hidden
        // by the next loop.
        for (const MODULE_EXPORT_NAME* e = table; e->exportName; ++e)
            if (std::strcmp(e->exportName, name) == 0)
                return e->symbol ? dlsym(dl, e->symbol) : nullptr;
        for (const MODULE_EXPORT_NAME* e = table; e->exportName; ++e)
            if (e->symbol && std::strcmp(e->symbol, name) == 0)
                return nullptr;
    }
    return dlsym(dl, name);
}

} // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR fileName)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Modules& m = modules();
    std::unique_lock<std::mutex> g(m.mutex);
    if (!std::strchr(fileName, '/') && !std::strchr(fileName, '\\')) {
        // Case is ignored but the extension counts: "AVRT.DLL" is found, "avrt" is not.
        auto it = m.system.find(lower(fileName));
        if (it == m.system.end() || !it->second.present) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        ++it->second.loads;
        return reinterpret_cast<HMODULE>(&it->second.handleTag);
    }
    // Unlocked: the library's start-up code (and that of libraries it brings
    // in) may load libraries or register system exports itself.
    g.unlock();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols out of the lookups of libraries loaded afterwards.
    void* dl = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    g.lock();
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The module handle is the library's base address, as on Windows and as
    // its entry point sees it.
    link_map* map = nullptr;
    Dl_info info{};
    // l_ld points at the dynamic section inside the library, so dladdr on it yields the base
    // address. If that fails, the new reference is closed again.
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(map->l_ld, &info) || !info.dli_fbase) {
        dlclose(dl);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE h = static_cast<HMODULE>(info.dli_fbase);
    Modules::Loaded& entry = m.loaded[h]; // each LoadLibraryA holds one dlopen reference
    entry.dl = dl;
    ++entry.refs;
    // Start-up code run by dlopen may have left an error behind.
    SetLastError(ERROR_SUCCESS);
    return h;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    Modules& m = modules();
    // Held through the symbol lookup: an entry still in loaded has an open dlopen reference, so
    // the library cannot be unloaded by FreeLibrary meanwhile.
    std::lock_guard<std::mutex> g(m.mutex);
    if (SystemLibrary* lib = systemByHandle(m, module)) {
        auto it = procName ? lib->exports.find(procName) : lib->exports.end();
        if (it == lib->exports.end()) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return it->second;
    }
    auto it = m.loaded.find(module);
    if (it == m.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = procName ? lookUpExport(module, it->second.dl, procName) : nullptr;
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    Modules& m = modules();
    std::unique_lock<std::mutex> g(m.mutex);
    if (SystemLibrary* lib = systemByHandle(m, module)) {
        if (lib->loads <= 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        --lib->loads;
        return TRUE;
    }
    auto it = m.loaded.find(module);
    if (it == m.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Copied first, because the erase below destroys the entry. After two loads, the first call
    // leaves the entry with refs at 1 and the second removes it; both close one dlopen reference.
    void* dl = it->second.dl;
    if (--it->second.refs == 0)
        m.loaded.erase(it);
    g.unlock();
    dlclose(dl); // may run the library's unload code, which may load libraries itself
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    std::string path;
    if (!module) {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // readlink writes no terminator, so the length comes from n.
        path.assign(buf, size_t(n));
    } else {
        Dl_info info{};
        // The handle must be the exact base address; an address further inside a library is
        // refused. So is a system library's handle, which lies on the heap.
        if (!dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = info.dli_fname;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    DWORD i = 0;
    // Stops one short of size to leave room for the terminator. A five-character path with size 6
    // fits and returns 5; with size 4, three characters and the terminator are written and 4 is
    // returned.
    for (; i < path.size() && i + 1 < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        fileName[i] = c == '/' ? u'\\' : char16_t(c);
    }
    fileName[i] = 0;
    if (i < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    SetLastError(ERROR_SUCCESS);
    return i;
}

namespace plat::win32 {

// An unknown library is created as present, so this also makes its name loadable. A null proc
// removes the export.
void addSystemLibraryExport(const char* library, const char* name, FARPROC proc)
{
    Modules& m = modules();
    std::lock_guard<std::mutex> g(m.mutex);
    auto& exports = m.system[lower(library)].exports;
    if (proc)
        exports[name] = proc;
    else
        exports.erase(name);
}

// A name that was not registered is ignored, as loading it fails anyway.
void setSystemLibraryPresent(const char* name, bool present)
{
    Modules& m = modules();
    std::lock_guard<std::mutex> g(m.mutex);
    auto it = m.system.find(lower(name));
    if (it != m.system.end())
        it->second.present = present;
}

// Counts loads not yet matched by FreeLibrary, not loads in total.
int systemLibraryLoadCount(const char* name)
{
    Modules& m = modules();
    std::lock_guard<std::mutex> g(m.mutex);
    auto it = m.system.find(lower(name));
    return it == m.system.end() ? 0 : it->second.loads;
}

} // namespace plat::win32
