// The driver side: loads user-mode MIDI drivers, speaks the driver messages
// to them, and calls applications back for them (DriverCallback).
#include "mmddk.h"
#include "mminternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace plat::mme {
namespace detail {

// A loaded driver's entry points. Either message entry may be null, for a driver with ports in one
// direction only, but not both.
struct Driver {
    HMODULE module = nullptr;
    DRIVERPROC driverProc = nullptr;
    DRIVERMESSAGE modMessage = nullptr;
    DRIVERMESSAGE midMessage = nullptr;
    LRESULT id = 0; // what DRV_OPEN answered
};

namespace {

// The mutex guards both the driver list and the period counts. It must not be held while driver
// code runs, since a driver may call timeBeginPeriod or timeEndPeriod.
struct Drivers {
    std::mutex mutex;
    std::vector<std::shared_ptr<Driver>> loaded;
    // Outstanding timeBeginPeriod requests by period; an entry stays at 0 once all are ended.
    std::map<UINT, int> periods;
};

// Lets releaseDrivers free the table without creating one first; deleting null does nothing.
Drivers* g_drivers = nullptr;

Drivers& drivers()
{
    static Drivers* d = g_drivers = new Drivers;
    return *d;
}

// The module handle doubles as the driver handle passed with each driver message.
HDRVR driverHandleOf(const Driver& d) { return reinterpret_cast<HDRVR>(d.module); }

// A missing export comes back as null, which loadDriver tests for.
template <class F>
F entryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

// Frees the records only. Closing the drivers and freeing their modules is the work of
// unloadDrivers.
void releaseDrivers()
{
    delete g_drivers;
    g_drivers = nullptr;
}

void loadInstalledDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* list = std::getenv(driverModulesVariable);
        if (!list)
            return;
        // A driver that fails is reported and the rest of the list still loads.
        forEachModulePath(list, [](const std::string& path) {
            if (!loadDriver(path.c_str()))
                std::fprintf(stderr, "MIDI driver %s not loaded\n", path.c_str());
        });
    });
}

// Returns a copy so that callers can message the drivers without holding the lock.
std::vector<std::shared_ptr<Driver>> loadedDrivers()
{
    Drivers& d = drivers();
    std::lock_guard<std::mutex> g(d.mutex);
    return d.loaded;
}

// A missing entry answers MMSYSERR_NOTSUPPORTED, which prepare and unprepare take as leave to
// handle the header themselves.
DWORD driverMessage(Driver& driver, bool input, UINT port, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2)
{
    DRIVERMESSAGE entry = input ? driver.midMessage : driver.modMessage;
    return entry ? entry(port, message, user, p1, p2) : DWORD(MMSYSERR_NOTSUPPORTED);
}

std::vector<PortInfo> driverPorts(Driver& driver, bool input)
{
    std::vector<PortInfo> ports;
    // The answer may be an error code instead of a count. Without a midMessage entry it is
    // MMSYSERR_NOTSUPPORTED, 8, so the loop asks for eight ports, each query fails likewise and
    // the list ends up empty. The limit of 256 bounds the loop for larger values.
    const DWORD count = driverMessage(driver, input, 0, input ? MIDM_GETNUMDEVS : MODM_GETNUMDEVS, 0, 0, 0);
    for (UINT i = 0; i < count && i < 256; ++i) {
        PortInfo info;
        WCHAR name[MAXPNAMELEN] = {};
        DWORD r;
        if (input) {
            MIDIINCAPSW caps{};
            r = driverMessage(driver, true, i, MIDM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&caps), sizeof caps);
            info.manufacturerId = caps.wMid;
            info.productId = caps.wPid;
            std::copy(std::begin(caps.szPname), std::end(caps.szPname), name);
        } else {
            MIDIOUTCAPSW caps{};
            r = driverMessage(driver, false, i, MODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&caps), sizeof caps);
            info.manufacturerId = caps.wMid;
            info.productId = caps.wPid;
            std::copy(std::begin(caps.szPname), std::end(caps.szPname), name);
        }
        if (r != MMSYSERR_NOERROR)
            continue;
        // The driver may have filled the whole array, leaving no terminator.
        name[MAXPNAMELEN - 1] = 0;
        info.name = name;
        ports.push_back(std::move(info));
    }
    return ports;
}

} // namespace detail

using namespace detail;

// Adds the driver to the table only after it has loaded, enabled and opened, so loadedDrivers does
// not show one half set up. Each failure frees the module again.
bool loadDriver(const char* path)
{
    HMODULE module = LoadLibraryA(path);
    if (!module)
        return false;
    auto d = std::make_shared<Driver>();
    d->module = module;
    d->driverProc = entryPoint<DRIVERPROC>(module, "DriverProc");
    d->modMessage = entryPoint<DRIVERMESSAGE>(module, "modMessage");
    d->midMessage = entryPoint<DRIVERMESSAGE>(module, "midMessage");
    if (!d->driverProc || (!d->modMessage && !d->midMessage)) {
        FreeLibrary(module);
        return false;
    }
    const HDRVR h = driverHandleOf(*d);
    // Zero means refusal, and a refused DRV_LOAD keeps DRV_ENABLE from being sent.
    if (!d->driverProc(0, h, DRV_LOAD, 0, 0) || !d->driverProc(0, h, DRV_ENABLE, 0, 0)) {
        d->driverProc(0, h, DRV_FREE, 0, 0);
        FreeLibrary(module);
        return false;
    }
    d->id = d->driverProc(0, h, DRV_OPEN, 0, 0);
    if (!d->id) {
        d->driverProc(0, h, DRV_DISABLE, 0, 0);
        d->driverProc(0, h, DRV_FREE, 0, 0);
        FreeLibrary(module);
        return false;
    }
    // Both directions are initialised whatever the driver offers; the answers are ignored, and a
    // missing entry does no harm.
    driverMessage(*d, false, 0, DRVM_INIT, 0, 0, 0);
    driverMessage(*d, true, 0, DRVM_INIT, 0, 0, 0);
    Drivers& all = drivers();
    // Locked only now, because the driver code called above may request a timer period, which
    // takes the same mutex.
    std::lock_guard<std::mutex> g(all.mutex);
    all.loaded.push_back(std::move(d));
    return true;
}

// Refuses while a driver's port is open, leaving every driver loaded. After a successful unload
// the installed list is not read again, as loadInstalledDrivers runs once; loadDriver still works.
bool unloadDrivers()
{
    State& s = state();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        for (const auto& [value, h] : s.open)
            if (h->driver)
                return false;
    }
    std::vector<std::shared_ptr<Driver>> gone;
    {
        Drivers& all = drivers();
        std::lock_guard<std::mutex> g(all.mutex);
        // Empties the table under the lock, so that the closing messages below can run without it.
        gone.swap(all.loaded);
    }
    for (auto& d : gone) {
        const HDRVR h = driverHandleOf(*d);
        // Undoes loadDriver's steps in reverse, now with the id from DRV_OPEN. The module goes
        // last because driverProc lies in it.
        d->driverProc(DWORD_PTR(d->id), h, DRV_CLOSE, 0, 0);
        d->driverProc(DWORD_PTR(d->id), h, DRV_DISABLE, 0, 0);
        d->driverProc(DWORD_PTR(d->id), h, DRV_FREE, 0, 0);
        FreeLibrary(d->module);
    }
    return true;
}

int loadedDriverCount() { return int(loadedDrivers().size()); }

int timerPeriodRequests(UINT period)
{
    Drivers& d = drivers();
    std::lock_guard<std::mutex> g(d.mutex);
    // Looks up with find, so that asking does not add an entry.
    auto it = d.periods.find(period);
    return it == d.periods.end() ? 0 : it->second;
}

} // namespace plat::mme

using namespace plat::mme::detail;

// Answers 0 to everything, which loadDriver reads as refusal; a driver must answer DRV_LOAD,
// DRV_ENABLE and DRV_OPEN itself.
LRESULT WINAPI DefDriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) { return 0; }

// Runs the application's callback directly on the driver's calling thread, without a lock and
// without passing through a handle's task queue.
BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message, DWORD_PTR user,
                           DWORD_PTR param1, DWORD_PTR param2)
{
    switch (flags & DCB_TYPEMASK) {
    case DCB_FUNCTION:
        if (!callback)
            return FALSE;
        reinterpret_cast<LPMIDICALLBACK>(callback)(reinterpret_cast<HANDLE>(device), message, user, param1, param2);
        return TRUE;
    case DCB_EVENT:
        // An event carries no message or parameters, only the signal.
        return SetEvent(reinterpret_cast<HANDLE>(callback));
    default:
        return FALSE; // window and task callbacks are not offered
    }
}

MMRESULT WINAPI timeBeginPeriod(UINT period)
{
    if (period == 0)
        return TIMERR_NOCANDO;
    Drivers& d = drivers();
    std::lock_guard<std::mutex> g(d.mutex);
    // Requests are counted, so each one needs its own timeEndPeriod.
    ++d.periods[period];
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period)
{
    Drivers& d = drivers();
    std::lock_guard<std::mutex> g(d.mutex);
    auto it = d.periods.find(period);
    // An end without a matching begin fails: after two begins of period 5, the third end finds the
    // count at 0.
    if (it == d.periods.end() || it->second == 0)
        return TIMERR_NOCANDO;
    --it->second;
    return TIMERR_NOERROR;
}
