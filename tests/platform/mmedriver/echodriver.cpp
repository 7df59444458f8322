// A small user-mode MIDI driver for the driver-side tests: one output and
// one input port; what the output gets comes back on the input from the
// driver's own thread, System Exclusive into the queued buffers. It leaves
// header preparation to the system.
#include <mmddk.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a port remembers of its client: a copy of the open descriptor, and the flags whose high
// word says how to call back.
struct Port {
    MIDIOPENDESC desc{};
    DWORD flags = 0;
    bool open = false;
};

// Guards the queues shared with the echo thread. It is not recursive and a callback may call
// straight back into the driver, so callbacks are made with it released.
std::mutex mutex;
std::condition_variable wake;
Port out, in;
bool started = false;
// Input buffers in the order they were added. The memory belongs to the application; the driver
// just holds the pointers until it returns them.
std::deque<LPMIDIHDR> buffers;
std::deque<std::vector<uint8_t>> pending; // echo queue: short (3 bytes) or System Exclusive
std::thread echo;
bool stopping = false;
int loads = 0;

void callback(Port& p, UINT message, DWORD_PTR p1, DWORD_PTR p2)
{
    // The high word of the open flags is the callback type DriverCallback expects:
    // CALLBACK_FUNCTION, 0x00030000, becomes 3, which is DCB_FUNCTION.
    DriverCallback(p.desc.dwCallback, HIWORD(p.flags), reinterpret_cast<HDRVR>(p.desc.hMidi), message,
                   p.desc.dwInstance, p1, p2);
}

// Body of the echo thread. A single thread takes messages from the front of the queue, so echoes
// come back in the order they were sent.
void echoLoop()
{
    std::unique_lock<std::mutex> lk(mutex);
    for (;;) {
        wake.wait(lk, [] { return stopping || !pending.empty(); });
        // Stopping is checked before the queue, so echoes still pending at that point are dropped.
        if (stopping)
            return;
        std::vector<uint8_t> m = std::move(pending.front());
        pending.pop_front();
        // An echo that finds the input closed or stopped is thrown away, not kept for later.
        if (!in.open || !started)
            continue;
        if (m.front() != 0xF0) {
            // Puts the three bytes back in the order they were taken apart: 90 3C 40 becomes
            // 0x403C90.
            const DWORD packed = m[0] | m[1] << 8 | m[2] << 16;
            lk.unlock();
            callback(in, MIM_DATA, packed, 0);
            lk.lock();
        } else if (!buffers.empty()) {
            // The oldest buffer is filled first. With none queued, the System Exclusive message is
            // lost.
            LPMIDIHDR h = buffers.front();
            buffers.pop_front();
            // Cut to the buffer's size: 20 bytes into a 16-byte buffer give 16, and the rest is
            // not carried into the next one.
            const size_t n = std::min<size_t>(m.size(), h->dwBufferLength);
            std::memcpy(h->lpData, m.data(), n);
            h->dwBytesRecorded = DWORD(n);
            // The flags change before the callback, so the application finds the header finished
            // when it is told.
            h->dwFlags = (h->dwFlags & ~DWORD(MHDR_INQUEUE)) | MHDR_DONE;
            lk.unlock();
            callback(in, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(h), 0);
            lk.lock();
        }
    }
}

// Shared by both ports. Takes the port for one client, stores the value that later calls bring
// back as user, and reports the open with the lock released.
DWORD open(Port& p, DWORD_PTR user, DWORD_PTR desc, DWORD_PTR flags, UINT openMessage)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        if (p.open)
            return MMSYSERR_ALLOCATED;
        // Copied, so later callbacks do not depend on the caller's descriptor staying alive.
        p.desc = *reinterpret_cast<LPMIDIOPENDESC>(desc);
        p.flags = DWORD(flags);
        p.open = true;
    }
    *reinterpret_cast<DWORD_PTR*>(user) = 0x5A;
    callback(p, openMessage, 0, 0);
    return MMSYSERR_NOERROR;
}

} // namespace

extern "C" __attribute__((visibility("default"))) LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message,
                                                                           LPARAM p1, LPARAM p2)
{
    switch (message) {
    case DRV_LOAD:
        ++loads;
        return 1;
    case DRV_ENABLE:
        // Cleared before the thread starts; left over from an earlier disable, it would end the
        // new loop at once.
        stopping = false;
        echo = std::thread(echoLoop);
        return 1;
    case DRV_OPEN:
        // Any nonzero value will do, since zero would mean that the open failed.
        return 77;
    case DRV_DISABLE: {
        {
            std::lock_guard<std::mutex> g(mutex);
            stopping = true;
        }
        wake.notify_all();
        // Joined after the lock is released, because the loop must take it again to see the flag.
        if (echo.joinable())
            echo.join();
        return 1;
    }
    case DRV_CLOSE:
    case DRV_FREE:
        return 1;
    default:
        return DefDriverProc(id, driver, message, p1, p2);
    }
}

extern "C" __attribute__((visibility("default"))) DWORD WINAPI modMessage(UINT port, UINT message, DWORD_PTR user,
                                                                         DWORD_PTR p1, DWORD_PTR p2)
{
    switch (message) {
    case MODM_GETNUMDEVS:
        return 1;
    case MODM_GETDEVCAPS: {
        MIDIOUTCAPSW caps{};
        caps.wMid = 37;
        caps.wPid = 4;
        const char16_t name[] = u"ECHO OUT";
        std::memcpy(caps.szPname, name, sizeof name);
        // Copies no more than the size the caller gave, so a shorter structure is not overrun.
        std::memcpy(reinterpret_cast<void*>(p1), &caps, std::min<size_t>(p2, sizeof caps));
        return MMSYSERR_NOERROR;
    }
    case MODM_OPEN:
        return open(out, user, p1, p2, MOM_OPEN);
    case MODM_CLOSE:
        out.open = false;
        callback(out, MOM_CLOSE, 0, 0);
        return MMSYSERR_NOERROR;
    case MODM_DATA: {
        std::lock_guard<std::mutex> g(mutex);
        // Always three bytes, lowest first, whatever length the status byte implies.
        pending.push_back({uint8_t(p1), uint8_t(p1 >> 8), uint8_t(p1 >> 16)});
        wake.notify_all();
        return user == 0x5A ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
    }
    case MODM_LONGDATA: {
        auto h = reinterpret_cast<LPMIDIHDR>(p1);
        {
            std::lock_guard<std::mutex> g(mutex);
            // The bytes are copied, so the header can go back as done without waiting for the
            // echo.
            pending.emplace_back(h->lpData, h->lpData + h->dwBufferLength);
            wake.notify_all();
        }
        h->dwFlags |= MHDR_DONE;
        callback(out, MOM_DONE, p1, 0);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

extern "C" __attribute__((visibility("default"))) DWORD WINAPI midMessage(UINT port, UINT message, DWORD_PTR user,
                                                                         DWORD_PTR p1, DWORD_PTR p2)
{
    switch (message) {
    case MIDM_GETNUMDEVS:
        return 1;
    case MIDM_GETDEVCAPS: {
        MIDIINCAPSW caps{};
        const char16_t name[] = u"ECHO IN";
        std::memcpy(caps.szPname, name, sizeof name);
        std::memcpy(reinterpret_cast<void*>(p1), &caps, std::min<size_t>(p2, sizeof caps));
        return MMSYSERR_NOERROR;
    }
    case MIDM_OPEN:
        return open(in, user, p1, p2, MIM_OPEN);
    case MIDM_CLOSE: {
        std::unique_lock<std::mutex> lk(mutex);
        // Buffers still queued belong to the application, so it has to reset the input first to
        // get them back.
        if (!buffers.empty())
            return MIDIERR_STILLPLAYING;
        in.open = false;
        started = false;
        lk.unlock();
        callback(in, MIM_CLOSE, 0, 0);
        return MMSYSERR_NOERROR;
    }
    case MIDM_ADDBUFFER: {
        auto h = reinterpret_cast<LPMIDIHDR>(p1);
        std::lock_guard<std::mutex> g(mutex);
        // A buffer that was used before still carries MHDR_DONE, which must go before it is queued
        // again.
        h->dwFlags = (h->dwFlags & ~DWORD(MHDR_DONE)) | MHDR_INQUEUE;
        buffers.push_back(h);
        return MMSYSERR_NOERROR;
    }
    case MIDM_START:
        started = true;
        return MMSYSERR_NOERROR;
    case MIDM_STOP:
        // Stopping keeps the queued buffers; reset is what returns them.
        started = false;
        return MMSYSERR_NOERROR;
    case MIDM_RESET: {
        std::unique_lock<std::mutex> lk(mutex);
        started = false;
        std::deque<LPMIDIHDR> back;
        // Emptied in one step under the lock. A buffer added again from the callback below then
        // lands in the fresh queue and is not returned a second time.
        back.swap(buffers);
        lk.unlock();
        for (LPMIDIHDR h : back) {
            // Zero tells the application that the buffer came back without data.
            h->dwBytesRecorded = 0;
            h->dwFlags = (h->dwFlags & ~DWORD(MHDR_INQUEUE)) | MHDR_DONE;
            callback(in, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(h), 0);
        }
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
