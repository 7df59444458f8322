// Open handles of the multimedia MIDI stand-in. Every open handle has its
// own callback thread, which makes every application callback (open, close,
// done, data) in order; an output handle also has a device thread, on which what the
// application sends reaches the provider's sink. One lock guards the handle
// table, the faults and all handle state; it is never held while a provider
// or an application callback runs.
#include "mminternal.h"
#include "mmddk.h"

#include "clock/clock.h"

#include <algorithm>
#include <cstring>

namespace plat::mme {
namespace detail {

// Stops all traffic on a handle whose device went away. Queued buffers are
// forgotten without being touched again: the application may free them.
void markGone(State& s, Handle& h)
{
    if (h.gone)
        return;
    h.gone = true;
    h.started = false;
    h.tasks.clear();
    h.deviceTasks.clear();
    h.done = h.pushed;
    h.inBuffers.clear();
    h.outQueued.clear();
    if (h.source)
        h.source->dead = true;
    s.progress.notify_all();
}

uint64_t push(Handle& h, Task t)
{
    t.seq = ++h.pushed;
    h.tasks.push_back(std::move(t));
    h.wake.notify_one();
    return h.pushed;
}

void pushDevice(Handle& h, Task t)
{
    h.deviceTasks.push_back(std::move(t));
    h.deviceWake.notify_one();
}

uint64_t pushCallback(Handle& h, UINT message, DWORD_PTR p1, DWORD_PTR p2)
{
    Task t(Task::Callback);
    t.message = message;
    t.param1 = p1;
    t.param2 = p2;
    return push(h, std::move(t));
}

DWORD timestampOf(const Handle& h)
{
    const int64_t ms = (plat::clock().nowNs() - h.startNs) / 1000000;
    return static_cast<DWORD>(ms < 0 ? 0 : ms);
}

void callApplication(const Handle& h, UINT message, DWORD_PTR p1, DWORD_PTR p2)
{
    switch (h.callbackType) {
    case CALLBACK_FUNCTION:
        if (!h.callback)
            return;
        if (h.input)
            reinterpret_cast<MIDIINPROC*>(h.callback)(reinterpret_cast<HMIDIIN>(h.value), message, h.instance, p1, p2);
        else
            reinterpret_cast<MIDIOUTPROC*>(h.callback)(reinterpret_cast<HMIDIOUT>(h.value), message, h.instance, p1, p2);
        return;
    case CALLBACK_EVENT:
        SetEvent(reinterpret_cast<HANDLE>(h.callback));
        return;
    default:
        return;
    }
}

void markDone(LPMIDIHDR header) { header->dwFlags = (header->dwFlags & ~DWORD(MHDR_INQUEUE)) | MHDR_DONE; }

// Runs one callback-thread task; called with the lock held, returns with it held.
void process(Handle& h, Task& t, std::unique_lock<std::mutex>& lk)
{
    switch (t.kind) {
    case Task::Callback:
    case Task::InShort:
        lk.unlock();
        callApplication(h, t.message, t.param1, t.param2);
        lk.lock();
        return;
    case Task::InLong: {
        // System Exclusive fills the queued buffers in turn; what does not
        // fit in one continues in the next. Without a buffer the rest is lost.
        const bool complete = t.data.size() >= 2 && t.data.front() == 0xF0 && t.data.back() == 0xF7;
        size_t offset = 0;
        while (offset < t.data.size() && !h.gone && !h.inBuffers.empty()) {
            LPMIDIHDR header = h.inBuffers.front();
            h.inBuffers.pop_front();
            const size_t n = std::min<size_t>(t.data.size() - offset, header->dwBufferLength);
            std::memcpy(header->lpData, t.data.data() + offset, n);
            header->dwBytesRecorded = static_cast<DWORD>(n);
            offset += n;
            markDone(header);
            const UINT message = (offset == t.data.size() && !complete) ? MIM_LONGERROR : MIM_LONGDATA;
            lk.unlock();
            callApplication(h, message, reinterpret_cast<DWORD_PTR>(header), t.param2);
            lk.lock();
        }
        return;
    }
    case Task::OutShort:
    case Task::OutLong:
        return; // device thread only
    }
}

void callbackLoop(std::shared_ptr<Handle> h)
{
    State& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    for (;;) {
        h->wake.wait(lk, [&] { return !h->tasks.empty() || h->callbacksClosed; });
        if (h->tasks.empty())
            break; // closed and drained
        Task t = std::move(h->tasks.front());
        h->tasks.pop_front();
        h->busy = true;
        process(*h, t, lk);
        h->busy = false;
        h->done = std::max(h->done, t.seq);
        s.progress.notify_all();
    }
}

void deviceLoop(std::shared_ptr<Handle> h)
{
    State& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    for (;;) {
        h->deviceWake.wait(lk, [&] { return !h->deviceTasks.empty() || h->closed; });
        if (h->deviceTasks.empty())
            break;
        Task t = std::move(h->deviceTasks.front());
        h->deviceTasks.pop_front();
        h->deviceBusy = true;
        OutputSink* sink = h->sink;
        lk.unlock();
        if (t.kind == Task::OutShort)
            sink->shortMessage(static_cast<uint32_t>(t.param1));
        else
            sink->longMessage(t.data.data(), t.data.size());
        lk.lock();
        if (t.kind == Task::OutLong) {
            // A reset (or the device going away) may have taken the header
            // back while the device was busy with it.
            auto it = std::find(h->outQueued.begin(), h->outQueued.end(), t.header);
            if (it != h->outQueued.end()) {
                h->outQueued.erase(it);
                markDone(t.header);
                pushCallback(*h, MOM_DONE, reinterpret_cast<DWORD_PTR>(t.header), 0);
            }
        }
        h->deviceBusy = false;
        s.progress.notify_all();
    }
}

// Waits (with the lock held) until the handle has delivered task `seq`.
void waitDelivered(State& s, std::unique_lock<std::mutex>& lk, const std::shared_ptr<Handle>& h, uint64_t seq)
{
    if (std::this_thread::get_id() == h->workerId)
        return; // called from our own callback: it runs after we return
    s.progress.wait(lk, [&] { return h->done >= seq || h->idle(); });
}

void Source::emitShort(uint32_t packed)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (dead || !owner->started)
        return;
    Task t(Task::InShort);
    t.message = MIM_DATA;
    t.param1 = packed;
    t.param2 = timestampOf(*owner);
    push(*owner, std::move(t));
}

void Source::emitLong(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (dead || !owner->started)
        return;
    Task t(Task::InLong);
    t.data.assign(data, data + length);
    t.param2 = timestampOf(*owner);
    push(*owner, std::move(t));
}

bool validCallbackType(DWORD flags)
{
    const DWORD type = flags & CALLBACK_TYPEMASK;
    return type == CALLBACK_NULL || type == CALLBACK_FUNCTION || type == CALLBACK_EVENT;
}

namespace {

// A driver's port: the driver gets the application's handle value,
// callback and instance in the open description and answers its own user
// value for the port.
MMRESULT openDriverHandle(const Device& dev, const PortKey& key, uintptr_t* out, DWORD_PTR callback,
                          DWORD_PTR instance, DWORD flags)
{
    State& s = state();
    auto h = std::make_shared<Handle>();
    h->input = key.input;
    h->driver = dev.driver;
    h->port = dev.port;
    h->key = key;
    h->callback = callback;
    h->instance = instance;
    h->callbackType = flags & CALLBACK_TYPEMASK;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        h->value = s.nextValue;
        s.nextValue += 0x10;
    }
    MIDIOPENDESC desc{reinterpret_cast<HMIDI>(h->value), callback, instance, 0};
    DWORD_PTR user = 0;
    const DWORD r = driverMessage(*dev.driver, key.input, UINT(dev.port), key.input ? MIDM_OPEN : MODM_OPEN,
                                  reinterpret_cast<DWORD_PTR>(&user), reinterpret_cast<DWORD_PTR>(&desc), flags);
    if (r != MMSYSERR_NOERROR)
        return r;
    h->driverUser = user;
    std::lock_guard<std::mutex> g(s.mutex);
    s.open.emplace(h->value, h);
    *out = h->value;
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT openHandle(bool input, uintptr_t* out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
{
    if (!out)
        return MMSYSERR_INVALPARAM;
    *out = 0;
    if (!validCallbackType(flags))
        return MMSYSERR_INVALFLAG;
    const auto list = devices(input);
    if (deviceId >= list.size())
        return MMSYSERR_BADDEVICEID;
    const Device& dev = list[deviceId];
    const PortKey key{dev.provider.get(), input, dev.port};

    State& s = state();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        if (faultOf(s, key) == Fault::RefuseOpen)
            return MMSYSERR_ALLOCATED;
    }

    if (dev.driver)
        return openDriverHandle(dev, key, out, callback, instance, flags);

    auto h = std::make_shared<Handle>();
    h->input = input;
    h->provider = dev.provider;
    h->port = dev.port;
    h->key = key;
    h->callback = callback;
    h->instance = instance;
    h->callbackType = flags & CALLBACK_TYPEMASK;
    if (input) {
        h->source = std::make_shared<Source>(h.get());
        if (!dev.provider->openInput(dev.port, h->source.get()))
            return MMSYSERR_ALLOCATED;
    } else {
        OutputSink* sink = nullptr;
        if (!dev.provider->openOutput(dev.port, &sink))
            return MMSYSERR_ALLOCATED;
        if (!sink) {
            dev.provider->closeOutput(dev.port);
            return MMSYSERR_ALLOCATED;
        }
        h->sink = sink;
    }

    std::lock_guard<std::mutex> g(s.mutex);
    h->value = s.nextValue;
    s.nextValue += 0x10;
    s.open.emplace(h->value, h);
    s.live.push_back(h);
    h->worker = std::thread(callbackLoop, h);
    h->workerId = h->worker.get_id();
    if (!input) {
        h->device = std::thread(deviceLoop, h);
        h->deviceId = h->device.get_id();
    }
    pushCallback(*h, input ? MIM_OPEN : MOM_OPEN, 0, 0);
    *out = h->value;
    return MMSYSERR_NOERROR;
}

// Looks up an open handle of the right direction; the lock must be held.
std::shared_ptr<Handle> find(State& s, uintptr_t value, bool input)
{
    auto it = s.open.find(value);
    if (it == s.open.end() || it->second->input != input)
        return nullptr;
    return it->second;
}

bool isGone(State& s, Handle& h)
{
    if (!h.gone && faultOf(s, h.key) == Fault::DeviceGone)
        markGone(s, h);
    return h.gone;
}

void joinOrDetach(std::thread& t)
{
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach(); // closed from its own thread: it ends after we return
    else
        t.join();
}

MMRESULT closeHandle(bool input, uintptr_t value)
{
    State& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    auto h = find(s, value, input);
    if (!h)
        return MMSYSERR_INVALHANDLE;
    if (h->driver) {
        // The driver refuses while buffers are queued; the handle stays.
        lk.unlock();
        const DWORD r = driverMessage(*h->driver, input, UINT(h->port), input ? MIDM_CLOSE : MODM_CLOSE,
                                      h->driverUser, 0, 0);
        if (r != MMSYSERR_NOERROR)
            return r;
        lk.lock();
        s.open.erase(value);
        return MMSYSERR_NOERROR;
    }
    const bool gone = isGone(s, *h);
    if (!gone && (input ? !h->inBuffers.empty() : !h->outQueued.empty()))
        return MIDIERR_STILLPLAYING;
    s.open.erase(value);
    h->started = false;
    if (h->source)
        h->source->dead = true;
    h->closed = true;
    h->deviceWake.notify_one();
    lk.unlock();
    joinOrDetach(h->device); // what was sent still reaches the device

    lk.lock();
    if (!gone)
        pushCallback(*h, input ? MIM_CLOSE : MOM_CLOSE, 0, 0);
    h->callbacksClosed = true;
    h->wake.notify_one();
    lk.unlock();
    joinOrDetach(h->worker); // close returns after its last callback

    if (input)
        h->provider->closeInput(h->port);
    else
        h->provider->closeOutput(h->port);
    lk.lock();
    s.live.erase(std::remove(s.live.begin(), s.live.end(), h), s.live.end());
    s.progress.notify_all();
    return gone ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

// Common checks for a header call. Returns NOERROR when the call may go on.
MMRESULT checkHeaderCall(State& s, const std::shared_ptr<Handle>& h, LPMIDIHDR header, UINT size)
{
    if (!h)
        return MMSYSERR_INVALHANDLE;
    if (isGone(s, *h))
        return MMSYSERR_NODRIVER;
    if (!header || size < sizeof(MIDIHDR) || !header->lpData)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

namespace {

// Asks the driver behind the handle to prepare or unprepare a header. False
// when the handle is not a driver's; `result` is the driver's answer.
bool driverPrepare(bool input, uintptr_t value, LPMIDIHDR header, UINT size, bool unprepare, DWORD* result)
{
    State& s = state();
    std::shared_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        h = find(s, value, input);
        if (!h || !h->driver)
            return false;
        if (!header || size < sizeof(MIDIHDR) || !header->lpData) {
            *result = MMSYSERR_INVALPARAM;
            return true;
        }
    }
    const UINT message = input ? (unprepare ? MIDM_UNPREPARE : MIDM_PREPARE)
                               : (unprepare ? MODM_UNPREPARE : MODM_PREPARE);
    *result = driverMessage(*h->driver, input, UINT(h->port), message, h->driverUser,
                            reinterpret_cast<DWORD_PTR>(header), size);
    return true;
}

} // namespace

MMRESULT prepare(bool input, uintptr_t value, LPMIDIHDR header, UINT size)
{
    // A driver that does not prepare headers leaves it to the system.
    DWORD r = 0;
    if (driverPrepare(input, value, header, size, false, &r) && r != MMSYSERR_NOTSUPPORTED)
        return r;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (MMRESULT r = checkHeaderCall(s, find(s, value, input), header, size))
        return r;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT unprepare(bool input, uintptr_t value, LPMIDIHDR header, UINT size)
{
    DWORD r = 0;
    if (driverPrepare(input, value, header, size, true, &r) && r != MMSYSERR_NOTSUPPORTED)
        return r;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (MMRESULT r = checkHeaderCall(s, find(s, value, input), header, size))
        return r;
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~DWORD(MHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

} // namespace detail

using namespace detail;

void flushCallbacks()
{
    State& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    const auto self = std::this_thread::get_id();
    // Idle everywhere: a delivery may make a provider emit on another handle,
    // so one pass over the handles is not enough.
    s.progress.wait(lk, [&] {
        for (const auto& h : s.live)
            if (h->workerId != self && h->deviceId != self && !h->idle())
                return false;
        return true;
    });
}

int openHandleCount()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return static_cast<int>(s.open.size());
}

} // namespace plat::mme
