// Shared between the multimedia stand-in's own sources: the device list,
// the handle table with its threads, and the lock that guards them.
#pragma once

#include "mmprovider.h"
#include "mmsystem.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace plat::mme::detail {

struct PortKey {
    const void* provider; // the provider or the driver
    bool input;
    int port;
    bool operator<(const PortKey& o) const
    {
        return std::tie(provider, input, port) < std::tie(o.provider, o.input, o.port);
    }
};

struct Driver;

struct Device {
    std::shared_ptr<Provider> provider;
    std::shared_ptr<Driver> driver; // instead of a provider
    int port;
    PortInfo info;
};

struct Task {
    enum Kind { Callback, OutShort, OutLong, InShort, InLong } kind;
    explicit Task(Kind kind) : kind(kind) {}
    uint64_t seq = 0;
    UINT message = 0;
    DWORD_PTR param1 = 0;
    DWORD_PTR param2 = 0;
    LPMIDIHDR header = nullptr;
    std::vector<uint8_t> data;
};

struct Handle;

class Source final : public InputSource {
public:
    explicit Source(Handle* owner) : owner(owner) {}
    void emitShort(uint32_t packed) override;
    void emitLong(const uint8_t* data, size_t length) override;
    Handle* owner;
    bool dead = false; // guarded by the stand-in lock
};

struct Handle {
    bool input = false;
    uintptr_t value = 0;
    std::shared_ptr<Provider> provider;
    int port = 0;
    PortKey key{};
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    DWORD callbackType = CALLBACK_NULL;

    // A port of a loaded driver: every call is the driver's message, and
    // the driver makes the callbacks itself.
    std::shared_ptr<Driver> driver;
    DWORD_PTR driverUser = 0;

    OutputSink* sink = nullptr;
    std::shared_ptr<Source> source;

    bool gone = false;
    bool closed = false;
    bool started = false;
    int64_t startNs = 0;
    std::deque<LPMIDIHDR> inBuffers;   // queued by midiInAddBuffer
    std::vector<LPMIDIHDR> outQueued; // long messages not yet done

    // Callback thread: application callbacks and input deliveries.
    std::deque<Task> tasks;
    uint64_t pushed = 0;
    uint64_t done = 0;
    bool busy = false;
    bool callbacksClosed = false;
    std::condition_variable wake;
    std::thread worker;
    std::thread::id workerId;

    // Device thread (output only): what the application sends.
    std::deque<Task> deviceTasks;
    bool deviceBusy = false;
    std::condition_variable deviceWake;
    std::thread device;
    std::thread::id deviceId;

    bool idle() const { return tasks.empty() && deviceTasks.empty() && !busy && !deviceBusy; }
};

struct State {
    std::mutex mutex;
    std::condition_variable progress;
    std::vector<std::shared_ptr<Provider>> providers;
    std::map<PortKey, Fault> faults;
    std::unordered_map<uintptr_t, std::shared_ptr<Handle>> open;
    std::vector<std::shared_ptr<Handle>> live; // workers still running
    uintptr_t nextValue = 0x4000;
};

State& state();
// When the library is unloaded (not while the process ends): frees the
// handle table and the driver table.
void releaseTables();
Fault faultOf(State& s, const PortKey& key);
// The ports of every attached provider (and loaded driver), in order.
std::vector<Device> devices(bool input);

// Calls `use` for each path of a ':'-separated list (mmmodules.cpp).
void forEachModulePath(const std::string& list, const std::function<void(const std::string&)>& use);

// Loaded drivers (mmdriverhost.cpp).
void loadInstalledDrivers();
void releaseDrivers();
std::vector<std::shared_ptr<Driver>> loadedDrivers();
// The ports a driver offers now (GETNUMDEVS, then GETDEVCAPS for each).
std::vector<PortInfo> driverPorts(Driver& driver, bool input);
DWORD driverMessage(Driver& driver, bool input, UINT port, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);

void markGone(State& s, Handle& h);
uint64_t pushCallback(Handle& h, UINT message, DWORD_PTR p1, DWORD_PTR p2);
void pushDevice(Handle& h, Task t);
DWORD timestampOf(const Handle& h);
void markDone(LPMIDIHDR header);
void waitDelivered(State& s, std::unique_lock<std::mutex>& lk, const std::shared_ptr<Handle>& h, uint64_t seq);

MMRESULT openHandle(bool input, uintptr_t* out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT closeHandle(bool input, uintptr_t value);
std::shared_ptr<Handle> find(State& s, uintptr_t value, bool input);
bool isGone(State& s, Handle& h);
MMRESULT checkHeaderCall(State& s, const std::shared_ptr<Handle>& h, LPMIDIHDR header, UINT size);
MMRESULT prepare(bool input, uintptr_t value, LPMIDIHDR header, UINT size);
MMRESULT unprepare(bool input, uintptr_t value, LPMIDIHDR header, UINT size);

} // namespace plat::mme::detail
