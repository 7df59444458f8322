// Shared state, device scan, reader and callback threads, and the requests
// to the older kernel driver.
#include "wiremm.h"

#include <win32/winsection.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace wiremm {
namespace {

template <class T>
std::atomic_ref<T> shared(T& field)
{
    return std::atomic_ref<T>(field);
}

void initShared(void* data)
{
    static_cast<SharedState*>(data)->useDeviceNameAsPortName = -1;
}

HANDLE openSlot(int slot)
{
    char16_t path[32];
    char narrow[32];
    std::snprintf(narrow, sizeof narrow, "\\\\.\\KV%xDUSB_", slot);
    size_t i = 0;
    for (; narrow[i]; ++i)
        path[i] = char16_t(narrow[i]);
    path[i] = 0;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL request(int slot, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)
{
    Process& p = process();
    HANDLE h = p.devices[slot];
    DWORD ignored = 0;
    if (!h) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    if (DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, returned ? returned : &ignored, nullptr))
        return TRUE;
    // A unit pulled and plugged in again between two scans opens as before,
    // but the handle held from before fails every request: it is dropped
    // by the next scan, which opens the unit again.
    if (deviceGone(GetLastError()))
        p.lost[slot] = h;
    return FALSE;
}

} // namespace

// In the library's own data, as a DLL's globals are: it goes with the
// library when it is freed, and nothing destroys it while the process ends
// with our threads still looking at it.
static_assert(std::is_trivially_destructible_v<Process>);
static constinit Process g_process;

Process& process() { return g_process; }

SharedState* sharedState()
{
    static SharedState* s = static_cast<SharedState*>(
        plat::win32::sharedSection("wiremm.shdata", sizeof(SharedState), initShared));
    return s;
}

bool processAlive(DWORD pid)
{
    if (pid == 0)
        return false;
    if (pid == process().pid)
        return true;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but another user's
    CloseHandle(h);
    return true;
}

bool tryTakeFlag(uint32_t& flag)
{
    const uint32_t me = process().pid;
    uint32_t expected = 0;
    if (shared(flag).compare_exchange_strong(expected, me))
        return true;
    if (expected == me || processAlive(expected))
        return false;
    // Its holder ended without giving it back.
    return shared(flag).compare_exchange_strong(expected, me);
}

void releaseFlag(uint32_t& flag)
{
    uint32_t expected = process().pid;
    shared(flag).compare_exchange_strong(expected, 0); // only its taker frees it
}

bool deviceGone(DWORD error) { return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_INVALID_HANDLE; }

// The rings and queues a callback thread takes from are its own process's
// alone (other processes' readers only write to the rings), so the lock is
// this process's: an application stuck in its callback holds up nobody else.
namespace {
thread_local bool holdingInput = false;
}

InputHold::InputHold()
{
    if (holdingInput)
        return;
    process().inputMutex.lock();
    holdingInput = m_taken = true;
}

InputHold::~InputHold()
{
    if (m_taken)
        release();
}

bool InputHold::tryTake()
{
    if (!process().inputMutex.try_lock())
        return false;
    holdingInput = true;
    return true;
}

void InputHold::release()
{
    holdingInput = false;
    process().inputMutex.unlock();
}

// ---- requests ----

bool GetDeviceInfo(int slot, uint8_t (&info)[12])
{
    std::memset(info, 0, sizeof info);
    DWORD got = 0;
    return request(slot, IOCTL_USBMIDI_GET_DEVICE_INFO, nullptr, 0, info, sizeof info, &got) && got == sizeof info;
}

uint16_t ProductIdOf(int slot)
{
    uint8_t info[12];
    GetDeviceInfo(slot, info);
    return uint16_t(info[usbMidiProductIdOffset] | info[usbMidiProductIdOffset + 1] << 8);
}

DWORD GetDriverTime(int slot)
{
    const uint16_t one = 1;
    DWORD time = 0, got = 0;
    if (slot < 0 || slot >= kSlots)
        return 0;
    request(slot, IOCTL_USBMIDI_GET_TIME, &one, sizeof one, &time, sizeof time, &got);
    return time;
}

bool GetCableInfo(int slot, uint8_t (&block)[72])
{
    const uint8_t s = uint8_t(slot);
    DWORD got = 0;
    std::memset(block, 0, sizeof block);
    return request(slot, IOCTL_USBMIDI_GET_CABLE_INFO, &s, 1, block, sizeof block, &got) && got == sizeof block;
}

bool GetNameBlock(int slot, UsbMidiName& block)
{
    DWORD got = 0;
    block = UsbMidiName{};
    if (slot < 0 || slot >= kSlots) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    return request(slot, IOCTL_USBMIDI_GET_NAME, nullptr, 0, &block, sizeof block, &got) && got == sizeof block;
}

namespace {
bool sendIoctl(DWORD code, int slot, uint32_t mask, uint32_t sysex, uint32_t kindOrLength, const uint8_t* bytes,
               uint32_t length)
{
    std::vector<uint8_t> in(sizeof(UsbMidiSend) + length);
    const UsbMidiSend h{uint32_t(slot), mask, sysex, kindOrLength, usbMidiSendDataOffset};
    std::memcpy(in.data(), &h, sizeof h);
    if (length)
        std::memcpy(in.data() + sizeof h, bytes, length);
    return request(slot, code, in.data(), DWORD(in.size()), nullptr, 0, nullptr);
}
} // namespace

bool SendShortIoctl(int slot, uint32_t mask, uint32_t kind, const uint8_t* bytes)
{
    return sendIoctl(IOCTL_USBMIDI_SEND_SHORT, slot, mask, 0, kind, bytes, 3);
}

bool SendSysExIoctl(int slot, uint32_t mask, const uint8_t* bytes, uint32_t length)
{
    return sendIoctl(IOCTL_USBMIDI_SEND_SYSEX, slot, mask, 1, length, bytes, length);
}

// ---- devices ----

void LoadDeviceRouting(int slot)
{
    DeviceRecord& d = sharedState()->devices[slot];
    char16_t key[64];
    auto read = [&](const char* format, int index, int def) {
        char narrow[64];
        if (index < 0)
            std::snprintf(narrow, sizeof narrow, format, slot);
        else
            std::snprintf(narrow, sizeof narrow, format, slot, index);
        size_t i = 0;
        for (; narrow[i]; ++i)
            key[i] = char16_t(narrow[i]);
        key[i] = 0;
        return GetPrivateProfileIntW(kIniSection, key, def, kIniFile);
    };
    const RoutingMasks mask(d);
    for (int i = 0; i < kCables; ++i) {
        d.OutDir[i] = mask.outDir(read("Dev%04dOutDir%04d", i, 1 << i));
        d.InDir[i] = mask.inDir(read("Dev%04dInDir%04d", i, 1 << i));
        d.InThru[i] = mask.inThru(read("Dev%04dInThru%04d", i, 0));
    }
    d.ThruEnb = mask.thruEnb(read("Dev%04dThruEnb", -1, 0));
}

void DeviceArrived(int slot)
{
    SharedState* s = sharedState();
    DeviceRecord& d = s->devices[slot];
    uint8_t block[72];
    GetCableInfo(slot, block);
    std::memcpy(d.cableBlock, block, sizeof block);
    uint32_t expected = 0;
    if (!shared(d.present).compare_exchange_strong(expected, 1))
        return; // another process made it present already
    d.ThruEnb = 0;
    for (int i = 0; i < kCables; ++i) {
        d.outActivity[i] = d.inActivity[i] = 0;
        d.OutDir[i] = d.InDir[i] = uint16_t(1u << i);
        d.InThru[i] = 0;
        d.thru[i] = ThruState{0, 0, 0};
    }
    LoadDeviceRouting(slot);
    shared(s->deviceListChanged).store(1);
}

void DeviceRemoved(int slot)
{
    SharedState* s = sharedState();
    DeviceRecord& d = s->devices[slot];
    uint32_t expected = 1;
    if (shared(d.present).compare_exchange_strong(expected, 0))
        shared(s->deviceListChanged).store(1);
    for (int c = 0; c < kCables; ++c)
        d.thru[c] = ThruState{0, 0, 0};
    for (auto& b : s->thruBuffers) {
        uint32_t owner = uint32_t(slot + 1);
        shared(b.owner).compare_exchange_strong(owner, 0);
    }
}

namespace {

// Under the scan lock, as every change of the process's handles.
void adoptHandle(int slot, HANDLE h)
{
    process().devices[slot] = h;
    request(slot, IOCTL_USBMIDI_OPEN, nullptr, 0, nullptr, 0, nullptr);
    DeviceArrived(slot);
}

void dropHandle(int slot)
{
    DeviceRemoved(slot);
    CloseHandle(process().devices[slot].exchange(nullptr));
}

// The handle held for the slot reaches its unit no more: a request failed
// on it so, or a harmless one does now. The unit opening again tells
// nothing: it may have been away in between.
bool heldHandleDead(int slot, HANDLE held)
{
    Process& p = process();
    if (p.lost[slot] != held) {
        uint8_t info[12];
        GetDeviceInfo(slot, info);
    }
    return p.lost[slot] == held;
}

} // namespace

void ScanDevices(bool wait)
{
    SharedState* s = sharedState();
    Process& p = process();
    if (!s)
        return;
    while (!tryTakeFlag(s->scanLock)) {
        if (!wait)
            return;
        Sleep(1);
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        const HANDLE held = p.devices[slot];
        HANDLE h = openSlot(slot);
        if (h != INVALID_HANDLE_VALUE) {
            if (!held) {
                adoptHandle(slot, h);
            } else if (!heldHandleDead(slot, held)) {
                CloseHandle(h);
            } else {
                // Away and back since the last scan: a removal and an
                // arrival at once.
                dropHandle(slot);
                adoptHandle(slot, h);
                break;
            }
        } else if (held) {
            dropHandle(slot);
            break; // the remaining slots are looked at by the next scan
        }
    }
    releaseFlag(s->scanLock);
}

bool Reconnect(int slot)
{
    Process& p = process();
    if (slot < 0 || slot >= kSlots)
        return false;
    const HANDLE held = p.devices[slot];
    if (held && p.lost[slot] != held)
        return false; // refused while the unit is there
    if (!held && p.watcherState == ThreadRunning)
        return false; // away: the watcher looks for it every 10 ms
    ScanDevices(true);
    const HANDLE now = p.devices[slot];
    return now && now != held;
}

int CountPresentDevices()
{
    int n = 0;
    for (int slot = 0; slot < kSlots; ++slot)
        n += process().devices[slot] && isPresent(sharedState()->devices[slot]);
    return n;
}

// ---- watcher ----

namespace {

void startReaders();

DWORD WINAPI WatcherThread(LPVOID)
{
    Process& p = process();
    // A stop asked for before the thread got going wins.
    int starting = ThreadStarting;
    if (p.watcherState.compare_exchange_strong(starting, ThreadRunning)) {
        while (p.watcherState > ThreadStop) {
            ScanDevices(false);
            // A unit that came while input runs gets its reader. Never
            // waited for: a stop holds the lock while it waits for us.
            if (p.threadsMutex.try_lock()) {
                if (p.callbackThread)
                    startReaders();
                p.threadsMutex.unlock();
            }
            Sleep(10);
        }
    }
    int stopping = ThreadStop;
    p.watcherState.compare_exchange_strong(stopping, ThreadStopped);
    return 0;
}

void joinThread(HANDLE& thread)
{
    if (!thread)
        return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}

} // namespace

void StartWatcher()
{
    Process& p = process();
    std::lock_guard<std::mutex> g(p.threadsMutex);
    if (p.watcher)
        return;
    p.watcherState = ThreadStarting;
    p.watcher = CreateThread(nullptr, 0, WatcherThread, nullptr, 0, nullptr);
    if (!p.watcher) {
        p.watcherState = ThreadStopped;
        return;
    }
    SetThreadPriority(p.watcher, THREAD_PRIORITY_BELOW_NORMAL);
    for (int i = 0; i < 10 && p.watcherState == ThreadStarting; ++i)
        Sleep(10);
}

void StopWatcher()
{
    Process& p = process();
    std::lock_guard<std::mutex> g(p.threadsMutex);
    if (!p.watcher)
        return;
    int state = p.watcherState;
    while (state > ThreadStop && !p.watcherState.compare_exchange_weak(state, ThreadStop)) {
    }
    // A second at most: a watcher stuck in a scan does not hang the exit.
    WaitForSingleObject(p.watcher, 100 * 10);
    CloseHandle(p.watcher);
    p.watcher = nullptr;
}

// ---- input ----

namespace {

DWORD WINAPI ReaderThread(LPVOID parameter)
{
    const int slot = int(reinterpret_cast<intptr_t>(parameter));
    Process& p = process();
    SharedState* s = sharedState();
    UsbMidiInputRecord records[24];
    while (p.readerState[slot] > ThreadStop) {
        bool delivered = false, lost = false;
        if (tryTakeFlag(s->readerBusy[slot])) {
            DWORD got = 0;
            if (request(slot, IOCTL_USBMIDI_READ, nullptr, 0, records, sizeof records, &got)) {
                if (got >= sizeof(UsbMidiInputRecord)) {
                    DistributeInput(records, int(std::min<DWORD>(got, sizeof records) / sizeof(UsbMidiInputRecord)));
                    delivered = true;
                }
            } else {
                const HANDLE h = p.devices[slot];
                lost = h && p.lost[slot] == h;
            }
            releaseFlag(s->readerBusy[slot]);
        }
        // Its unit went away: looked at now, whether or not a watcher runs.
        if (lost)
            ScanDevices(false);
        Sleep(delivered ? 0 : 1);
    }
    return 0;
}

thread_local bool onCallbackThread = false;

DWORD WINAPI CallbackThread(LPVOID parameter)
{
    onCallbackThread = true;
    const intptr_t generation = reinterpret_cast<intptr_t>(parameter);
    Process& p = process();
    SharedState* s = sharedState();
    while (p.callbackState > ThreadStop && p.callbackGeneration == generation) {
        bool delivered = false;
        for (int r = 0; r < kPortRecords; ++r) {
            PortRecord& rec = s->ports[r];
            if (!shared(rec.inUse).load() || shared(rec.ownerPid).load(std::memory_order_acquire) != p.pid
                || shared(rec.kind).load(std::memory_order_relaxed) != KindInput)
                continue;
            if (!InputHold::tryTake())
                continue;
            for (int n = 0; n < 128; ++n) {
                // Looked at again while the lock is held, which a close
                // needs to end a port: the record may have been closed and
                // handed to another process since it was looked at above.
                const uint32_t read = shared(rec.readIndex).load(std::memory_order_relaxed);
                if (read == shared(rec.writeIndex).load(std::memory_order_acquire)
                    || !(shared(rec.state).load() & PortOpen) || !shared(rec.inUse).load()
                    || shared(rec.ownerPid).load(std::memory_order_acquire) != p.pid)
                    break;
                // Taken off the ring before the application sees it: the
                // callback may close the port.
                const RingEntry e = rec.ring[read % kRingEntries];
                shared(rec.readIndex).store((read + 1) % kRingEntries, std::memory_order_release);
                DeliverEvent(r, e);
                delivered = true;
            }
            InputHold::release();
        }
        Sleep(delivered ? 0 : 1);
    }
    return 0;
}

} // namespace

namespace {

// Under threadsMutex, as everything below.
void startReaders()
{
    Process& p = process();
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!p.devices[slot])
            continue;
        if (p.readerState[slot] < ThreadRunning)
            p.readerState[slot] = ThreadRunning;
        if (!p.readers[slot]) {
            p.readers[slot] = CreateThread(nullptr, 0, ReaderThread, reinterpret_cast<LPVOID>(intptr_t(slot)), 0, nullptr);
            if (p.readers[slot])
                SetThreadPriority(p.readers[slot], THREAD_PRIORITY_TIME_CRITICAL);
        }
    }
}

void startInputThreads()
{
    Process& p = process();
    startReaders();
    if (!p.callbackThread) {
        p.callbackState = ThreadRunning;
        p.callbackThread = CreateThread(nullptr, 0, CallbackThread,
                                        reinterpret_cast<LPVOID>(++p.callbackGeneration), 0, nullptr);
        if (p.callbackThread)
            SetThreadPriority(p.callbackThread, THREAD_PRIORITY_TIME_CRITICAL);
    }
}

void stopInputThreads()
{
    Process& p = process();
    for (int slot = 0; slot < kSlots; ++slot)
        if (p.readers[slot])
            p.readerState[slot] = ThreadStop;
    if (p.callbackThread)
        p.callbackState = ThreadStop;
    // Joined before anything they use is freed.
    for (int slot = 0; slot < kSlots; ++slot) {
        joinThread(p.readers[slot]);
        p.readerState[slot] = ThreadStopped;
    }
    if (onCallbackThread && p.callbackThread) {
        // Asked from an application callback: the thread ends when that
        // callback returns.
        CloseHandle(p.callbackThread);
        p.callbackThread = nullptr;
    } else {
        joinThread(p.callbackThread);
        p.callbackState = ThreadStopped;
    }
}

} // namespace

void StartInputThreads()
{
    StartWatcher();
    {
        std::lock_guard<std::mutex> g(process().threadsMutex);
        startInputThreads();
    }
    Sleep(20);
}

void StopInputThreads()
{
    std::lock_guard<std::mutex> g(process().threadsMutex);
    stopInputThreads();
}

// Counted under the lock that starts and stops the threads: a close that
// counts the last input off stops them before an open can count the first
// one on and find them still there.
void InputOpened()
{
    Process& p = process();
    StartWatcher();
    bool first = false;
    {
        std::lock_guard<std::mutex> g(p.threadsMutex);
        first = ++p.openInputs == 1;
        if (first)
            startInputThreads();
        else
            startReaders(); // a unit that came meanwhile
    }
    if (first)
        Sleep(20);
}

void InputClosed()
{
    Process& p = process();
    std::lock_guard<std::mutex> g(p.threadsMutex);
    if (--p.openInputs == 0)
        stopInputThreads();
}

void SetReaderState(int slot, int state)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // Never back up from a stop: the stop waits for the reader to end.
    std::atomic<int>& s = process().readerState[slot];
    int now = s;
    while (now > ThreadStop && now != state && !s.compare_exchange_weak(now, state)) {
    }
}

namespace {

int AllocThruBuffer(int slot, int cable, ThruState& state)
{
    SharedState* s = sharedState();
    for (int i = 0; i < kThruBuffers; ++i) {
        uint32_t free = 0;
        if (shared(s->thruBuffers[i].owner).compare_exchange_strong(free, uint32_t(slot + 1))) {
            s->thruBuffers[i].cable = uint32_t(cable);
            state = ThruState{0, uint16_t(kThruBufferSize), uint32_t(i + 1)};
            return i;
        }
    }
    state = ThruState{0, 0, 0};
    return -1;
}

void FreeThruBuffer(ThruState& state)
{
    SharedState* s = sharedState();
    if (state.buffer >= 1 && state.buffer <= kThruBuffers)
        shared(s->thruBuffers[state.buffer - 1].owner).store(0);
    state.capacity = 0;
    state.buffer = 0;
}

void SysExThruAppend(int slot, ThruState& state, uint32_t mask, uint32_t k, uint32_t d)
{
    const bool end = k >= 5 && k <= 7;
    const uint32_t n = end ? k - 4 : 3;
    if (state.fill == kThruOverflow) {
        if (end)
            state.fill = 0;
        return;
    }
    if (!state.buffer || state.buffer > kThruBuffers || uint32_t(state.fill) + 4 > state.capacity) {
        state.fill = kThruOverflow;
        if (end)
            state.fill = 0;
        return;
    }
    uint8_t* bytes = sharedState()->thruBuffers[state.buffer - 1].bytes;
    const uint8_t four[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), 0};
    std::memcpy(bytes + state.fill, four, 4);
    state.fill = uint16_t(state.fill + n);
    if (end) {
        SendSysExIoctl(slot, mask, bytes, state.fill);
        state.fill = 0;
    }
}

} // namespace

void EndThruCollections(int slot, uint16_t cables)
{
    if (slot < 0 || slot >= kSlots || !cables)
        return;
    // The reader of the slot, in whichever process, changes the collections
    // only while it holds the slot's reading flag.
    SharedState* s = sharedState();
    while (!tryTakeFlag(s->readerBusy[slot]))
        Sleep(1);
    for (int c = 0; c < kCables; ++c) {
        ThruState& st = s->devices[slot].thru[c];
        if (!(cables & (1u << c)))
            continue;
        st.fill = 0;
        FreeThruBuffer(st);
    }
    releaseFlag(s->readerBusy[slot]);
}

void DistributeInput(const UsbMidiInputRecord* records, int count)
{
    SharedState* s = sharedState();
    for (int r = 0; r < count; ++r) {
        const UsbMidiInputRecord& in = records[r];
        const int slot = int(in.slot & 0xFFFF);
        if (slot >= kSlots)
            continue;
        DeviceRecord& dev = s->devices[slot];
        const uint32_t packets = std::min<uint32_t>(in.count, 16);
        for (uint32_t i = 0; i < packets; ++i) {
            const uint32_t packet = in.packets[i];
            if (!packet)
                continue;
            const int c = int(packet >> 28);
            const uint32_t k = (packet >> 24) & 0xF;
            const uint32_t d = packet & 0xFFFFFF;
            markActive(dev.inActivity[c]);
            if (dev.ThruEnb) {
                const uint16_t m = dev.InThru[c];
                if (k < 4 || k > 7) {
                    const uint8_t bytes[3] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16)};
                    SendShortIoctl(slot, m, 0x80 + k, bytes);
                } else if (m) {
                    ThruState& st = dev.thru[c];
                    if (!st.buffer && st.fill != kThruOverflow)
                        AllocThruBuffer(slot, c, st);
                    SysExThruAppend(slot, st, m, k, d);
                    if (st.fill == 0 || st.fill == kThruOverflow)
                        FreeThruBuffer(st);
                }
                const int outs = outCableCount(dev);
                for (int o = 0; o < outs; ++o)
                    if (m & (1u << o))
                        markActive(dev.outActivity[o]);
            }
            if (k <= 1)
                continue;
            const int ins = inCableCount(dev);
            for (int p = 0; p < kPortRecords; ++p) {
                PortRecord& port = s->ports[p];
                // The kind tells an input port, not a missing buffer.
                if (!shared(port.inUse).load() || !shared(port.ownerPid).load(std::memory_order_acquire)
                    || shared(port.kind).load(std::memory_order_relaxed) != KindInput
                    || shared(port.slot).load(std::memory_order_relaxed) != slot
                    || (shared(port.state).load() & (PortOpen | PortStarted)) != (PortOpen | PortStarted))
                    continue;
                const uint16_t cable = shared(port.cable).load(std::memory_order_relaxed);
                if (cable >= ins || !(dev.InDir[cable] & (1u << c)))
                    continue;
                const uint32_t write = shared(port.writeIndex).load(std::memory_order_relaxed);
                const uint32_t next = (write + 1) % kRingEntries;
                if (next == shared(port.readIndex).load(std::memory_order_acquire))
                    continue; // full: dropped for this port
                port.ring[write] = RingEntry{in.time, k << 24 | d};
                shared(port.writeIndex).store(next, std::memory_order_release);
            }
        }
    }
}

bool CanOpenPort(int slot, int cable, uint16_t kind)
{
    SharedState* s = sharedState();
    if (slot < 0 || slot >= kSlots || !isPresent(s->devices[slot]))
        return false;
    int n = 0;
    for (auto& r : s->ports) {
        const uint32_t owner = shared(r.ownerPid).load(std::memory_order_acquire);
        if (shared(r.inUse).load() && owner && shared(r.slot).load(std::memory_order_relaxed) == slot
            && shared(r.cable).load(std::memory_order_relaxed) == cable
            && shared(r.kind).load(std::memory_order_relaxed) == kind && processAlive(owner))
            ++n;
    }
    return n < 4;
}

int AllocPortRecord(int slot, int cable, uint16_t kind, DWORD_PTR callback, DWORD_PTR instance, HANDLE handle,
                    DWORD flags, DWORD* error)
{
    SharedState* s = sharedState();
    Process& p = process();
    int index = -1;
    for (int i = 0; i < kPortRecords && index < 0; ++i) {
        uint32_t free = 0;
        if (shared(s->ports[i].inUse).compare_exchange_strong(free, 1))
            index = i;
    }
    for (int i = 0; i < kPortRecords && index < 0; ++i) {
        // A record of a process that ended without closing it: nobody's
        // until it is set up afresh, so that neither this process's
        // callback thread nor any reader takes it for the new port before.
        uint32_t owner = shared(s->ports[i].ownerPid).load();
        if (shared(s->ports[i].inUse).load() && owner != 0 && owner != p.pid && !processAlive(owner)
            && shared(s->ports[i].ownerPid).compare_exchange_strong(owner, 0))
            index = i;
    }
    if (index < 0) {
        *error = MMSYSERR_NOMEM;
        return -1;
    }
    PortRecord& r = s->ports[index];
    LocalPort& l = p.local[index];
    l = LocalPort{};
    if (kind == KindOutput) {
        l.accumulation = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kSysExCapacity));
        if (!l.accumulation) {
            shared(r.inUse).store(0);
            *error = MMSYSERR_NOMEM;
            return -1;
        }
    }
    l.callback = callback;
    l.instance = instance;
    l.handle = handle;
    l.flags = flags;
    r.callback = r.instance = r.handle = 0;
    r.openFlags = flags;
    // What tells the record's port apart is read by every process's
    // threads while a record is being handed over.
    shared(r.slot).store(uint16_t(slot), std::memory_order_relaxed);
    shared(r.cable).store(uint16_t(cable), std::memory_order_relaxed);
    r.startTime = 0;
    r.firstBuffer = r.lastBuffer = 0;
    r.sysexFill = 0;
    r.capacity = kind == KindOutput ? uint16_t(kSysExCapacity) : 0;
    r.accumulation = kind == KindOutput;
    shared(r.kind).store(kind, std::memory_order_relaxed);
    shared(r.readIndex).store(0);
    shared(r.writeIndex).store(0);
    shared(r.state).store(PortOpen);
    // Published last: 0 until here, so nobody takes it over or reads it meanwhile.
    shared(r.ownerPid).store(p.pid, std::memory_order_release);
    return index;
}

int OpenPortRecord(int slot, int cable, uint16_t kind, DWORD_PTR callback, DWORD_PTR instance, HANDLE handle,
                   DWORD flags, DWORD* error)
{
    // Counting the port's records and taking one are a single step for
    // every thread of every process: both under the device-scan lock, which
    // a scan holds only briefly and which is taken back from a process
    // that ended holding it.
    SharedState* s = sharedState();
    while (!tryTakeFlag(s->scanLock))
        Sleep(1);
    int r = -1;
    *error = MMSYSERR_ALLOCATED;
    if (CanOpenPort(slot, cable, kind))
        r = AllocPortRecord(slot, cable, kind, callback, instance, handle, flags, error);
    releaseFlag(s->scanLock);
    return r;
}

void FreePortRecord(int index)
{
    if (index < 0 || index >= kPortRecords)
        return;
    SharedState* s = sharedState();
    LocalPort& l = process().local[index];
    if (l.accumulation)
        HeapFree(GetProcessHeap(), 0, l.accumulation);
    l = LocalPort{};
    s->ports[index].accumulation = 0;
    shared(s->ports[index].state).store(0);
    shared(s->ports[index].ownerPid).store(0);
    shared(s->ports[index].inUse).store(0);
}

} // namespace wiremm
