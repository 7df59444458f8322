// The application's MIDI API over the device list and the handle table.
#include "mminternal.h"
#include "mmddk.h"

#include "clock/clock.h"

#include <algorithm>
#include <cstring>

using namespace plat::mme;
using namespace plat::mme::detail;

namespace {

void fillName(WCHAR (&dst)[MAXPNAMELEN], const std::u16string& name)
{
    // Clearing the whole array first ends the name with a null and leaves no old characters behind
    // a short one.
    std::fill(std::begin(dst), std::end(dst), u'\0');
    // One place is kept for the terminator: with MAXPNAMELEN at 32, a 40-character name keeps its
    // first 31.
    const size_t n = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
    std::copy(name.begin(), name.begin() + n, dst);
}

// Handles are looked up by number and not dereferenced, so a stale or made-up value is simply not
// found.
uintptr_t valueOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// A header can be queued once it is prepared, not queued already and has room.
MMRESULT checkQueueable(LPMIDIHDR header)
{
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    // Queued twice, one header would stand in the list twice and be given back twice.
    if (header->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    if (header->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// An open handle on a driver's port, whose calls go to the driver as they
// are; null for a provider's port or an unknown handle.
std::shared_ptr<Handle> driverHandle(const void* handle, bool input)
{
    State& s = state();
    // The lock ends with this function, so the driver is called without it. The shared pointer
    // keeps the handle object alive meanwhile.
    std::lock_guard<std::mutex> g(s.mutex);
    auto h = find(s, valueOf(handle), input);
    // Unknown handles give null as well, so callers fall through to the provider path, whose own
    // lookup reports the error.
    return h && h->driver ? h : nullptr;
}

DWORD toDriver(const Handle& h, UINT message, DWORD_PTR p1 = 0, DWORD_PTR p2 = 0)
{
    return driverMessage(*h.driver, h.input, UINT(h.port), message, h.driverUser, p1, p2);
}

// The open handle behind a value whose device is still there, with the
// lock held; null with the reason in *r.
std::shared_ptr<Handle> liveHandle(State& s, const void* handle, bool input, MMRESULT* r)
{
    // Closed and unplugged are told apart: a value not in the table gives MMSYSERR_INVALHANDLE, an
    // open handle whose device has gone gives MMSYSERR_NODRIVER.
    auto h = find(s, valueOf(handle), input);
    *r = !h ? MMSYSERR_INVALHANDLE : isGone(s, *h) ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    // MMSYSERR_NOERROR is zero, so any nonzero result means no handle is returned.
    return *r ? nullptr : h;
}

// Fills the fields both capability records have.
template <class Caps>
void fillCaps(Caps& caps, const Device& device)
{
    caps.wMid = device.info.manufacturerId;
    caps.wPid = device.info.productId;
    caps.vDriverVersion = 0x0100;
    fillName(caps.szPname, device.info.name);
}

// A header passed on to a driver must be one the application may pass.
MMRESULT checkDriverHeader(LPMIDIHDR header, UINT size)
{
    // Whether the header is already queued is not tested here; that flag is left to the driver.
    if (!header || size < sizeof(MIDIHDR) || !header->lpData)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    return MMSYSERR_NOERROR;
}

// A header handed to a port: a driver's port gets it as it is; a provider's
// port checks it and `queue` takes it, with the lock held.
template <class Queue>
MMRESULT passHeader(const void* handle, bool input, UINT message, LPMIDIHDR header, UINT size, Queue&& queue)
{
    // This branch returns before the lock below is taken. The driver gets the header pointer and
    // its size as the two message parameters.
    if (auto d = driverHandle(handle, input)) {
        if (MMRESULT r = checkDriverHeader(header, size))
            return r;
        return toDriver(*d, message, reinterpret_cast<DWORD_PTR>(header), size);
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto h = find(s, valueOf(handle), input);
    // Must come before checkQueueable, which reads the header's flags without a null test.
    if (MMRESULT r = checkHeaderCall(s, h, header, size))
        return r;
    if (MMRESULT r = checkQueueable(header))
        return r;
    // The callable runs under the state lock, so testing the in-queue flag and setting it are one
    // step to other callers.
    return queue(s, *h);
}

} // namespace

UINT WINAPI midiInGetNumDevs() { return static_cast<UINT>(devices(true).size()); }
UINT WINAPI midiOutGetNumDevs() { return static_cast<UINT>(devices(false).size()); }

MMRESULT WINAPI midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size)
{
    if (!caps || size == 0)
        return MMSYSERR_INVALPARAM;
    // The range check and the read use the same local list, so a device that comes or goes in
    // between cannot shift the index.
    const auto list = devices(true);
    if (deviceId >= list.size())
        return MMSYSERR_BADDEVICEID;
    MIDIINCAPSW full{};
    fillCaps(full, list[deviceId]);
    // A caller with a smaller structure gets just the leading part: a size of 4 returns the
    // manufacturer and product ids alone. A larger size does not read past the full record.
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof full));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size)
{
    if (!caps || size == 0)
        return MMSYSERR_INVALPARAM;
    const auto list = devices(false);
    if (deviceId >= list.size())
        return MMSYSERR_BADDEVICEID;
    MIDIOUTCAPSW full{};
    fillCaps(full, list[deviceId]);
    // Reported as a plain MIDI port, so the voice and note counts stay zero, and the mask has a
    // bit for each of the 16 channels.
    full.wTechnology = MOD_MIDIPORT;
    full.wChannelMask = 0xFFFF;
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof full));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
{
    if (!handle)
        return MMSYSERR_INVALPARAM;
    // Starts at zero, and is stored in the caller's variable whatever openHandle returns.
    uintptr_t value = 0;
    const MMRESULT r = openHandle(false, &value, deviceId, callback, instance, flags);
    *handle = reinterpret_cast<HMIDIOUT>(value);
    return r;
}

MMRESULT WINAPI midiOutClose(HMIDIOUT handle) { return closeHandle(false, valueOf(handle)); }

MMRESULT WINAPI midiOutShortMsg(HMIDIOUT handle, DWORD message)
{
    if (auto d = driverHandle(handle, false))
        return toDriver(*d, MODM_DATA, message);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    MMRESULT r;
    // The handle is looked up afresh under this lock, since it may have been closed after
    // driverHandle let go of its own.
    auto h = liveHandle(s, handle, false, &r);
    if (!h)
        return r;
    if (faultOf(s, h->key) == Fault::FailSend)
        return MMSYSERR_ERROR;
    // Success means the message was queued on the handle, not that the device has taken it.
    Task t(Task::OutShort);
    t.param1 = message;
    pushDevice(*h, std::move(t));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size)
{
    return prepare(false, valueOf(handle), header, size);
}

MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT handle, LPMIDIHDR header, UINT size)
{
    return unprepare(false, valueOf(handle), header, size);
}

MMRESULT WINAPI midiOutLongMsg(HMIDIOUT handle, LPMIDIHDR header, UINT size)
{
    return passHeader(handle, false, MODM_LONGDATA, header, size, [&](State& s, Handle& h) {
        if (faultOf(s, h.key) == Fault::FailSend)
            return MMSYSERR_ERROR;
        // A header can be sent again without preparing it anew: prepared and done (0x3) becomes
        // prepared and queued (0xA).
        header->dwFlags = (header->dwFlags & ~DWORD(MHDR_DONE)) | MHDR_INQUEUE;
        // Keeps the application's own pointer, so the header must stay valid until it is given
        // back. midiOutReset returns headers from this list.
        h.outQueued.push_back(header);
        Task t(Task::OutLong);
        t.header = header;
        // The task carries a copy of the bytes, so sending does not depend on what lpData holds
        // later.
        t.data.assign(header->lpData, header->lpData + header->dwBufferLength);
        pushDevice(h, std::move(t));
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI midiOutReset(HMIDIOUT handle)
{
    if (auto d = driverHandle(handle, false))
        return toDriver(*d, MODM_RESET);
    State& s = state();
    // A unique_lock and not a lock_guard, because waitDelivered takes the lock object itself.
    std::unique_lock<std::mutex> lk(s.mutex);
    MMRESULT r;
    auto h = liveHandle(s, handle, false, &r);
    if (!h)
        return r;
    // Every long message the device has not taken yet comes back as done.
    h->deviceTasks.erase(std::remove_if(h->deviceTasks.begin(), h->deviceTasks.end(),
                                        [](const Task& t) { return t.kind == Task::OutLong; }),
                         h->deviceTasks.end());
    // Number of the latest callback pushed; zero means no header was waiting. Short messages still
    // queued for the device are not removed by the step above.
    uint64_t last = 0;
    // Each header is marked done before its callback is pushed, so the application finds the flag
    // set when the callback arrives.
    for (LPMIDIHDR header : h->outQueued) {
        markDone(header);
        last = pushCallback(*h, MOM_DONE, reinterpret_cast<DWORD_PTR>(header), 0);
    }
    h->outQueued.clear();
    // Returning only after delivery lets the caller unprepare the headers straight away. With none
    // returned there is nothing to wait for.
    if (last)
        waitDelivered(s, lk, h, last);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInOpen(LPHMIDIIN handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
{
    if (!handle)
        return MMSYSERR_INVALPARAM;
    uintptr_t value = 0;
    const MMRESULT r = openHandle(true, &value, deviceId, callback, instance, flags);
    *handle = reinterpret_cast<HMIDIIN>(value);
    return r;
}

MMRESULT WINAPI midiInClose(HMIDIIN handle) { return closeHandle(true, valueOf(handle)); }

MMRESULT WINAPI midiInPrepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size)
{
    return prepare(true, valueOf(handle), header, size);
}

MMRESULT WINAPI midiInUnprepareHeader(HMIDIIN handle, LPMIDIHDR header, UINT size)
{
    return unprepare(true, valueOf(handle), header, size);
}

MMRESULT WINAPI midiInAddBuffer(HMIDIIN handle, LPMIDIHDR header, UINT size)
{
    // Works whether or not input is started, so buffers can be queued before midiInStart.
    return passHeader(handle, true, MIDM_ADDBUFFER, header, size, [&](State&, Handle& h) {
        header->dwFlags = (header->dwFlags & ~DWORD(MHDR_DONE)) | MHDR_INQUEUE;
        // Clears the count left from an earlier use, so a buffer returned unfilled reports zero
        // bytes.
        header->dwBytesRecorded = 0;
        h.inBuffers.push_back(header);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT WINAPI midiInStart(HMIDIIN handle)
{
    if (auto d = driverHandle(handle, true))
        return toDriver(*d, MIDM_START);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    MMRESULT r;
    auto h = liveHandle(s, handle, true, &r);
    if (!h)
        return r;
    // A second start while running changes nothing, so time stamps keep counting from the first.
    if (!h->started) {
        h->started = true;
        h->startNs = plat::clock().nowNs(); // time stamps count from here
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInStop(HMIDIIN handle)
{
    if (auto d = driverHandle(handle, true))
        return toDriver(*d, MIDM_STOP);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    MMRESULT r;
    auto h = liveHandle(s, handle, true, &r);
    if (!h)
        return r;
    // Queued buffers stay queued; midiInReset is the call that gives them back. The next start
    // sets a new time origin.
    h->started = false;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI midiInReset(HMIDIIN handle)
{
    if (auto d = driverHandle(handle, true))
        return toDriver(*d, MIDM_RESET);
    State& s = state();
    std::unique_lock<std::mutex> lk(s.mutex);
    MMRESULT r;
    auto h = liveHandle(s, handle, true, &r);
    if (!h)
        return r;
    // Cleared under the same lock that covers the return of the buffers below, so both changes
    // appear together to other callers.
    h->started = false;
    // Read once, so all buffers returned by this reset carry the same time.
    const DWORD stamp = timestampOf(*h);
    uint64_t last = 0;
    for (LPMIDIHDR header : h->inBuffers) {
        markDone(header);
        last = pushCallback(*h, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header), stamp);
    }
    // Emptied before the wait, because the application may free a header as soon as its callback
    // arrives and the list must not still point to it.
    h->inBuffers.clear();
    // Returned before we return, so the caller may unprepare and free them.
    if (last)
        waitDelivered(s, lk, h, last);
    return MMSYSERR_NOERROR;
}
