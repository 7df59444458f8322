// The multimedia entry points: port numbering, names and capabilities,
// output through the older driver, and input handed to the applications.
#include "wiremm.h"

#include <panel.h>
#include <windlg.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace wiremm {
namespace {

// Gives atomic access to a plain field, so the fields of the shared state can keep ordinary types
// and still be read and changed from several threads and processes.
template <class T>
std::atomic_ref<T> shared(T& field)
{
    return std::atomic_ref<T>(field);
}

// Zero means this process has no number yet. DllMain takes one from the shared counter and adds 1,
// so the first process gets 1 and not 0.
std::atomic<uint32_t>& processNumberTaken()
{
    static std::atomic<uint32_t> taken{0};
    return taken;
}

void DoDriverCallback(int record, UINT message, DWORD_PTR p1, DWORD_PTR p2)
{
    const LocalPort& l = process().local[record];
    // The callback type sits in the high word of the open flags, while DriverCallback wants it in
    // the low one: CALLBACK_FUNCTION, 0x00030000, becomes 3.
    DriverCallback(l.callback, HIWORD(l.flags), reinterpret_cast<HDRVR>(l.handle), message, l.instance, p1, p2);
}

// Lays the cables of all present units end to end as port numbers. With two cables on slot 0 and
// one on slot 2 the map is {0,2}, {2,1}, then {-1,0} to the end, and the count is 3: ports 0 and 1
// belong to slot 0, port 2 to slot 2.
void buildMap(PortMapEntry (&map)[kSlots], std::atomic<int>& count, bool input)
{
    Process& p = process();
    SharedState* s = sharedState();
    int n = 0, total = 0;
    {
        // Held for the whole rebuild, so findPort cannot meet a half-written map.
        std::lock_guard<std::mutex> g(p.mapsMutex);
        for (int slot = 0; slot < kSlots; ++slot) {
            if (!p.devices[slot] || !isPresent(s->devices[slot]))
                continue;
            const int cables = input ? inCableCount(s->devices[slot]) : outCableCount(s->devices[slot]);
            map[n++] = PortMapEntry{slot, cables};
            total += cables;
        }
        // The used entries are packed at the front; the first slot of -1 is where findPort stops.
        for (; n < kSlots; ++n)
            map[n] = PortMapEntry{-1, 0};
        count = total;
    }
    if (total > 0)
        StartWatcher();
}

// Walks the map, taking each unit's cables off the port number until the rest falls inside one
// unit. With {0,2}, {2,1}, port 2 becomes 0 after the first entry and is cable 0 of slot 2. When
// nothing matches, `cable` is left untouched.
DWORD findPort(const PortMapEntry (&map)[kSlots], DWORD port, int* cable)
{
    std::lock_guard<std::mutex> g(process().mapsMutex);
    for (const auto& e : map) {
        if (e.slot < 0)
            break;
        if (port < DWORD(e.cables)) {
            *cable = int(port);
            return DWORD(e.slot);
        }
        port -= DWORD(e.cables);
    }
    return kNoPort;
}

DWORD MapOutPort(DWORD port, int* cable) { return findPort(process().outMap, port, cable); }
DWORD MapInPort(DWORD port, int* cable) { return findPort(process().inMap, port, cable); }

// Widens byte by byte without decoding, so it suits plain ASCII such as the digits it gets from
// number().
std::u16string wide(const char* text)
{
    return std::u16string(text, text + std::strlen(text));
}

std::u16string number(int n) { return wide(std::to_string(n).c_str()); }

// Cut to 31 characters, never between the halves of a surrogate pair.
void copyName(WCHAR (&dst)[MAXPNAMELEN], const std::u16string& text)
{
    // The zeros end the string and also clear the tail, as the whole array is copied out to the
    // caller with the capabilities.
    std::fill(std::begin(dst), std::end(dst), u'\0');
    size_t n = std::min<size_t>(text.size(), MAXPNAMELEN - 1);
    // A first half of a pair (D800..DBFF) in the last place kept would lose its partner to the
    // cut, so it goes too.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00)
        --n;
    std::copy_n(text.begin(), n, dst);
}

// The device's name is wide text and stays so, whatever its characters.
void portName(int slot, int cable, bool input, WCHAR (&dst)[MAXPNAMELEN])
{
    char16_t name[32];
    uint32_t instance = 0;
    GetDeviceName(slot, name, 32, &instance);
    std::u16string text;
    // Any value but 0 selects the device name, including the -1 that stands when the setting is
    // absent.
    if (sharedState()->useDeviceNameAsPortName != 0) {
        // Instance 0 gets no prefix. Instance 1 of a unit called "Piano" gives "2- Piano-1" for
        // cable 0, as both numbers are shown counted from 1.
        if (instance != 0)
            text = number(int(instance + 1)) + u"- ";
        text += name + (u"-" + number(cable + 1));
    } else {
        // The slot is shown counted from 0 but the cable from 1: slot 0, cable 1 ends in "0-2".
        text = (input ? u"NORVANE USB IN " : u"NORVANE USB OUT ") + number(slot) + u"-" + number(cable + 1);
    }
    copyName(dst, text);
}

// Written within the size the caller gives.
template <class Caps>
void giveCaps(const Caps& caps, DWORD_PTR out, DWORD_PTR size)
{
    // A caller with an older, shorter structure gets only its front part; a null pointer gets
    // nothing.
    if (out)
        std::memcpy(reinterpret_cast<void*>(out), &caps, std::min<size_t>(size, sizeof caps));
}

void FillOutCaps(int slot, int cable, DWORD_PTR out, DWORD_PTR size)
{
    MIDIOUTCAPS caps{};
    caps.wMid = 37;
    caps.wPid = 4;
    caps.vDriverVersion = 0x0100;
    portName(slot, cable, false, caps.szPname);
    caps.wTechnology = MOD_MIDIPORT;
    caps.wVoices = 32;
    caps.wNotes = 32;
    caps.wChannelMask = 0xFFFF;
    caps.dwSupport = 0;
    giveCaps(caps, out, size);
}

void FillInCaps(int slot, int cable, DWORD_PTR out, DWORD_PTR size)
{
    MIDIINCAPS caps{};
    caps.wMid = 37;
    caps.wPid = 5;
    caps.vDriverVersion = 0x0100;
    portName(slot, cable, true, caps.szPname);
    caps.dwSupport = 0;
    giveCaps(caps, out, size);
}

// A user value of 0, or one beyond the last record, gives -1, which ownRecord turns down.
int recordOf(DWORD_PTR user)
{
    const int r = int(user) - 1; // the user value is the record index + 1
    return r >= 0 && r < kPortRecords ? r : -1;
}

// ---- output ----

uint32_t shortKind(uint8_t status, int length)
{
    // A channel message is known by its length alone, so 0x90 gives 3. System messages longer than
    // one byte have 0x80 added: F2 with its two data bytes gives 0x83, while F8 gives 1.
    if (status < 0xF0)
        return uint32_t(length);
    return length == 1 ? 1u : 0x80u + uint32_t(length);
}

// A status byte other than a real-time one (F8..FF) ends a System
// Exclusive message, as MIDI has it: F7 as its end, any other (an F0
// starting the next message) leaving it unfinished.
DWORD sysExEnd(const uint8_t* bytes, DWORD from, DWORD n)
{
    // Real-time bytes are stepped over as part of the message. Without an ending byte the result
    // is n, so callers must compare with n before reading there.
    while (from < n && !(bytes[from] >= 0x80 && bytes[from] < 0xF8))
        ++from;
    return from;
}

// A send that failed because the unit went away is repeated once the unit
// is open again; while it is away the caller hears so. A send the driver
// refuses for another reason is lost, as ever.
template <class Send>
DWORD sendToUnit(int slot, Send send)
{
    // GetLastError has to be read directly after the send, before another call can replace the
    // value.
    if (send() || !deviceGone(GetLastError()))
        return MMSYSERR_NOERROR;
    // There is one repeat at most, and only after a successful reconnect.
    if (Reconnect(slot) && (send() || !deviceGone(GetLastError())))
        return MMSYSERR_NOERROR;
    return MMSYSERR_NODRIVER;
}

DWORD sendSysEx(const PortRecord& r, const uint8_t* bytes, uint32_t length)
{
    return sendToUnit(r.slot, [&] {
        // The cable's mask is looked up inside the lambda, so a repeat after a reconnect uses the
        // value that stands by then.
        return SendSysExIoctl(r.slot, sharedState()->devices[r.slot].OutDir[r.cable], bytes, length);
    });
}

// SendLongData goes by the exact count in `l`. The shared copy is only 16 bits wide and stops at
// 0xFFFF, where a plain cast would turn 0x10000 into 0.
void setFill(PortRecord& r, LocalPort& l, uint32_t fill)
{
    l.fill = fill;
    r.sysexFill = uint16_t(std::min<uint32_t>(fill, 0xFFFF));
}

// An unfinished message is dropped, nothing of it sent.
void endSysExOutput(int record)
{
    // Callers hold the record's outputMutex, since SendLongData changes the same fields under it.
    LocalPort& l = process().local[record];
    l.dropping = false;
    setFill(sharedState()->ports[record], l, 0);
}

// Consumes at least one byte while n > 0; `result` becomes
// MMSYSERR_NODRIVER when a message could not reach the unit.
DWORD SendLongData(int record, const uint8_t* bytes, DWORD n, DWORD& result)
{
    // The caller holds outputMutex for this record, which guards the collected bytes, their count
    // and the dropping flag. Each call handles one message or one piece of a message and returns
    // how far the caller may move on.
    SharedState* s = sharedState();
    PortRecord& r = s->ports[record];
    LocalPort& l = process().local[record];
    // Either condition means an earlier buffer ended in the middle of a System Exclusive message.
    if (l.dropping || l.fill > 0) {
        // The rest of a message: collected, or dropped when it is too long
        // to collect.
        const DWORD end = sysExEnd(bytes, 0, n);
        const bool complete = end < n && bytes[end] == 0xF7;
        // F7 belongs to the message and is consumed with it; any other status byte is left for the
        // next step. 01 02 F7 gives 3, 01 02 90 gives 2.
        const DWORD part = complete ? end + 1 : end;
        // Checked before any copying, so the collected bytes never run past the end of
        // `accumulation`.
        if (!l.dropping && l.fill + part > kSysExCapacity) {
            setFill(r, l, 0);
            l.dropping = true;
        }
        // Dropping goes on over further buffers until an ending status byte turns up.
        if (l.dropping) {
            if (end < n)
                l.dropping = false;
        } else if (complete) {
            // The last piece is joined to the earlier ones, so the unit gets the message in a
            // single send.
            std::memcpy(l.accumulation + l.fill, bytes, part);
            result = sendSysEx(r, l.accumulation, l.fill + part);
            setFill(r, l, 0);
        } else if (end < n) {
            setFill(r, l, 0); // ended by another status byte: unfinished
        } else {
            std::memcpy(l.accumulation + l.fill, bytes, n);
            setFill(r, l, l.fill + n);
        }
        // `part` is 0 only when bytes[0] is itself a status byte that ends the old message.
        // Returning 0 then would leave the caller's loop standing still.
        if (part > 0)
            return part;
        // bytes[0] is the status byte that ended it: handled below.
    }
    if (bytes[0] == 0xF0) {
        const DWORD end = sysExEnd(bytes, 1, n);
        // A message that lies whole in this buffer is sent straight from the caller's memory, so
        // kSysExCapacity does not limit it.
        if (end < n && bytes[end] == 0xF7) {
            result = sendSysEx(r, bytes, end + 1);
            return end + 1;
        }
        if (end < n)
            return end; // unfinished: dropped up to the status byte that ends it
        // The end is still to come: the start is kept for the next long buffer, or the whole
        // message is marked for dropping when it is already too long.
        if (n <= kSysExCapacity) {
            std::memcpy(l.accumulation, bytes, n);
            setFill(r, l, n);
        } else {
            l.dropping = true;
        }
        return n;
    }
    const int length = MessageLength(bytes[0]);
    // A data byte without a status byte before it is skipped, one per call; running status is not
    // followed here.
    if (length == 0)
        return 1;
    // A short message cut off by the end of the buffer is discarded, not kept for the next one: 90
    // 3C at the end consumes both bytes and sends nothing.
    if (n < DWORD(length))
        return n;
    uint8_t msg[3] = {bytes[0], length > 1 ? bytes[1] : uint8_t(0), length > 2 ? bytes[2] : uint8_t(0)};
    result = SendShortMessage(r.slot, r.cable, msg, shortKind(bytes[0], length));
    return DWORD(length);
}

DWORD openOutput(DWORD port, DWORD_PTR user, DWORD_PTR desc, DWORD_PTR flags)
{
    Process& p = process();
    // Counted before the open is tried and taken back at the end if it fails.
    ++p.openPorts;
    StartWatcher();
    int cable = 0;
    const DWORD slot = MapOutPort(port, &cable);
    DWORD error = MMSYSERR_BADDEVICEID;
    if (slot != kNoPort) {
        const auto* d = reinterpret_cast<const MIDIOPENDESC*>(desc);
        const int r = OpenPortRecord(int(slot), cable, KindOutput, d->dwCallback, d->dwInstance, d->hMidi,
                                     DWORD(flags), &error);
        if (r >= 0) {
            *reinterpret_cast<DWORD_PTR*>(user) = DWORD_PTR(r + 1);
            // Comes after the user value is stored, because the callback may run application code
            // at once.
            DoDriverCallback(r, MOM_OPEN, 0, 0);
            return MMSYSERR_NOERROR;
        }
    }
    --p.openPorts;
    return error;
}

} // namespace

// Length in bytes with the status byte included, or 0 for a data byte: 0x95 gives 3, 0xC2 gives 2,
// F2 gives 3. F0 gives 1, so callers that handle System Exclusive must look for it first.
int MessageLength(uint8_t status)
{
    if (status < 0x80)
        return 0;
    switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0:
        return 3;
    case 0xC0: case 0xD0:
        return 2;
    default:
        break;
    }
    switch (status) {
    case 0xF1: case 0xF3: case 0xF5:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

void GetDeviceName(int slot, char16_t* buffer, size_t size, uint32_t* instance)
{
    static const char16_t failed[] = u"Failed to get information";
    UsbMidiName block{};
    uint8_t info[12];
    GetDeviceInfo(slot, info);
    bool ok = GetNameBlock(slot, block);
    // One more try after a reconnect; if that fails too, the failure text serves as the name.
    if (!ok && deviceGone(GetLastError()) && Reconnect(slot))
        ok = GetNameBlock(slot, block);
    const char16_t* name = failed;
    char16_t text[33] = {};
    if (ok) {
        std::copy_n(block.name, 32, text); // read within the block, ended here
        static const char maker[] = "NORVANE ";
        bool match = true;
        // Compares the first eight characters without regard to ASCII case. A shorter name stops
        // matching at its closing zero.
        for (int i = 0; i < 8 && match; ++i) {
            char16_t c = text[i];
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
            match = c == char16_t(maker[i]);
        }
        if (match) {
            static const char16_t proper[] = u"Norvane ";
            // Both spellings are eight characters long, so the prefix is replaced in place and the
            // rest of the name stays where it is.
            std::copy_n(proper, 8, text);
        }
        name = text;
    }
    // Set even when no buffer is given, so a caller can ask for the instance alone.
    if (instance)
        *instance = ok ? block.instance : 0;
    if (!buffer || size == 0)
        return;
    size_t i = 0;
    // Stops one short of `size`, leaving room for the closing zero; a longer name is cut.
    for (; i + 1 < size && name[i]; ++i)
        buffer[i] = name[i];
    buffer[i] = 0;
}

DWORD SendShortMessage(int slot, int cable, const uint8_t* bytes, uint32_t kind)
{
    DeviceRecord& d = sharedState()->devices[slot];
    // Each bit stands for one output the cable is routed to. A mask of 5 marks outputs 0 and 2 as
    // active below, if the unit has that many.
    const uint16_t mask = d.OutDir[cable];
    const DWORD result = sendToUnit(slot, [&] { return SendShortIoctl(slot, mask, kind, bytes); });
    // Activity is not marked for a message that could not reach the unit.
    if (result != MMSYSERR_NOERROR)
        return result;
    const int outs = outCableCount(d);
    for (int i = 0; i < outs; ++i)
        if (mask & (1u << i))
            markActive(d.outActivity[i]);
    return result;
}

// ---- input ----

namespace {

void returnBuffer(int record, LPMIDIHDR h, DWORD time)
{
    // The flags change before the callback, because the application may queue the same buffer
    // again from inside it and AddInputBuffer refuses one still marked as queued.
    h->dwFlags = (h->dwFlags & ~DWORD(MHDR_INQUEUE)) | MHDR_DONE;
    DoDriverCallback(record, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(h), time);
}

LPMIDIHDR unlinkFirst(LocalPort& l)
{
    std::lock_guard<std::mutex> g(process().lock);
    LPMIDIHDR h = l.first;
    if (h) {
        l.first = h->lpNext;
        // With the queue empty, `last` must go too, or AddInputBuffer would link the next buffer
        // behind one already given back.
        if (!l.first)
            l.last = nullptr;
        h->lpNext = nullptr;
    }
    return h;
}

void DeliverSysExInput(int record, DWORD time, uint32_t k, uint32_t d)
{
    LocalPort& l = process().local[record];
    const PortRecord& r = sharedState()->ports[record];
    // Kind 4 carries three bytes of a message that goes on; 5, 6 and 7 carry its last one, two or
    // three bytes.
    const int n = k == 4 ? 3 : int(k) - 4;
    const bool ends = k != 4;
    for (int i = 0; i < n; ++i) {
        LPMIDIHDR h;
        {
            // Held only to read the head, never across returnBuffer: the callback may queue a
            // buffer, and AddInputBuffer takes this same lock.
            std::lock_guard<std::mutex> g(process().lock);
            h = l.first;
        }
        if (!h)
            return; // no buffer: the bytes are lost
        if (h->dwOffset >= h->dwBufferLength) { // no room at all: given back as it is
            h->dwBytesRecorded = h->dwOffset;
            unlinkFirst(l);
            returnBuffer(record, h, time);
            // Undoes the loop's step, so the same byte is tried again with the next buffer.
            --i;
            continue;
        }
        // The lowest byte comes first: 0x1041F0 is stored as F0 41 10.
        h->lpData[h->dwOffset++] = char(d >> (8 * i));
        const bool full = h->dwOffset >= h->dwBufferLength;
        const bool last = ends && i == n - 1;
        // A full buffer is returned in the middle of a message and the rest goes into the next
        // one: six bytes with four-byte buffers come back as four, then two.
        if (full || last) {
            h->dwBytesRecorded = h->dwOffset;
            unlinkFirst(l);
            if (r.state & PortOpen)
                returnBuffer(record, h, time);
        }
    }
}

} // namespace

void DeliverEvent(int record, const RingEntry& e)
{
    const PortRecord& r = sharedState()->ports[record];
    // Unsigned arithmetic keeps the difference right when the clock wraps: 0x10 less 0xFFFFFFF0 is
    // 0x20.
    const DWORD time = e.time - r.startTime;
    // The kind is in bits 24 to 27 and the message below it. 0x09403C90 is kind 9 with 0x403C90,
    // already packed as MIM_DATA wants it: status 90, then 3C, then 40.
    const uint32_t k = e.event >> 24 & 0xF;
    if (k >= 4 && k <= 7) {
        DeliverSysExInput(record, time, k, e.event & 0xFFFFFF);
        return;
    }
    DoDriverCallback(record, MIM_DATA, e.event & 0xFFFFFF, time);
}

namespace {

void ReturnAllInputBuffers(int record)
{
    SharedState* s = sharedState();
    const PortRecord& r = s->ports[record];
    LocalPort& l = process().local[record];
    const DWORD now = GetDriverTime(r.slot);
    // Keeps the input callback thread out until every buffer is back, so it cannot fill one being
    // returned.
    InputHold hold;
    LPMIDIHDR h;
    {
        std::lock_guard<std::mutex> g(process().lock);
        h = l.first;
        // The whole list is detached under the lock and walked without it. Buffers the application
        // queues from the callback go to a fresh list and are not returned in this pass.
        l.first = l.last = nullptr;
    }
    while (h) {
        // Read before the callback, after which the header is the application's again and may be
        // linked elsewhere or freed.
        LPMIDIHDR next = h->lpNext;
        h->lpNext = nullptr;
        h->dwBytesRecorded = 0;
        returnBuffer(record, h, now - r.startTime);
        h = next;
    }
}

DWORD AddInputBuffer(int record, LPMIDIHDR h)
{
    if (!h || !(h->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (h->dwFlags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    // All fields are set before the buffer is linked, as input may be written to it as soon as it
    // is in the queue.
    h->dwBytesRecorded = 0;
    h->lpNext = nullptr;
    h->dwOffset = 0;
    h->dwFlags = (h->dwFlags & ~DWORD(MHDR_DONE)) | MHDR_INQUEUE;
    LocalPort& l = process().local[record];
    std::lock_guard<std::mutex> g(process().lock);
    if (l.last)
        l.last->lpNext = h;
    else
        l.first = h;
    l.last = h;
    return MMSYSERR_NOERROR;
}

// Takes back both steps openInput makes before it knows whether the port can be had.
void inputFailed()
{
    --process().openPorts;
    InputClosed();
}

DWORD openInput(DWORD port, DWORD_PTR user, DWORD_PTR desc, DWORD_PTR flags)
{
    Process& p = process();
    ++p.openPorts;
    InputOpened(); // and the slot's reader with it
    int cable = 0;
    const DWORD slot = MapInPort(port, &cable);
    if (slot == kNoPort) {
        inputFailed();
        return MMSYSERR_BADDEVICEID;
    }
    const auto* d = reinterpret_cast<const MIDIOPENDESC*>(desc);
    DWORD error = MMSYSERR_NOMEM;
    const int r = OpenPortRecord(int(slot), cable, KindInput, d->dwCallback, d->dwInstance, d->hMidi, DWORD(flags), &error);
    if (r < 0) {
        inputFailed();
        return error;
    }
    *reinterpret_cast<DWORD_PTR*>(user) = DWORD_PTR(r + 1);
    DoDriverCallback(r, MIM_OPEN, 0, 0);
    // Asked for only once the open has succeeded; closeInput and the process detach each give it
    // back with timeEndPeriod.
    timeBeginPeriod(1);
    return MMSYSERR_NOERROR;
}

DWORD closeInput(int record)
{
    Process& p = process();
    SharedState* s = sharedState();
    {
        std::lock_guard<std::mutex> g(p.lock);
        // The application has to get its buffers back first, through MIDM_RESET or by having them
        // filled.
        if (p.local[record].first)
            return MIDIERR_STILLPLAYING; // buffers still queued
    }
    --p.openPorts;
    InputClosed(); // the last one: stopped and joined before the record goes
    {
        // Kept from the callback thread of any other open input meanwhile.
        InputHold hold;
        shared(s->ports[record].state).store(0);
    }
    // Must come before FreePortRecord, since DoDriverCallback reads the callback and handle from
    // the record.
    DoDriverCallback(record, MIM_CLOSE, 0, 0);
    FreePortRecord(record);
    timeEndPeriod(1);
    return MMSYSERR_NOERROR;
}

void closeOutput(int record)
{
    // A copy, because the record is freed before the callback goes out and may be taken by another
    // open by then.
    const LocalPort l = process().local[record];
    FreePortRecord(record);
    DriverCallback(l.callback, HIWORD(l.flags), reinterpret_cast<HDRVR>(l.handle), MOM_CLOSE, l.instance, 0, 0);
}

// An open record of this process, of the direction the message is for: an
// input handle sent to the output side (or the other way) is no handle
// there.
bool ownRecord(int record, uint16_t kind)
{
    if (record < 0)
        return false;
    PortRecord& r = sharedState()->ports[record];
    // The records are shared between processes, so the same index may belong to another one. The
    // acquire load of the owner keeps the later read of the kind from moving ahead of it.
    return shared(r.inUse).load() && shared(r.ownerPid).load(std::memory_order_acquire) == process().pid
        && shared(r.kind).load(std::memory_order_relaxed) == kind;
}

} // namespace

} // namespace wiremm

using namespace wiremm;

#define WIREMM_EXPORT extern "C" __attribute__((visibility("default")))

WIREMM_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    Process& p = process();
    if (reason == DLL_PROCESS_ATTACH) {
        RegisterPanelResources(instance);
        p.pid = GetCurrentProcessId();
        for (auto& h : p.devices)
            h = nullptr;
        p.watcher = nullptr;
        SharedState* s = sharedState();
        // -1 means not read yet. The first process to attach reads the setting for all; if the
        // file lacks it, -1 stays and the next process looks again.
        if (s && shared(s->useDeviceNameAsPortName).load() == -1)
            shared(s->useDeviceNameAsPortName).store(
                int32_t(GetPrivateProfileIntW(kIniSection, u"UseDeviceNameAsPortName", -1, kIniFile)));
    }
    SharedState* s = sharedState();
    // This runs for every reason, not only attach, so the check for 0 keeps the process to a
    // single number.
    if (s && processNumberTaken().load() == 0)
        processNumberTaken().store(p.number = shared(s->processCounter).fetch_add(1) + 1);
    if (!p.module)
        p.module = reinterpret_cast<HMODULE>(instance);
    if (reason == DLL_PROCESS_DETACH && s) {
        releaseFlag(s->scanLock);
        // The threads are stopped before the records and device handles are taken down below.
        StopWatcher();
        StopInputThreads();
        // Closes whatever ports the application left open; ownRecord passes over those of other
        // processes.
        for (int r = 0; r < kPortRecords; ++r) {
            if (ownRecord(r, KindInput)) {
                DoDriverCallback(r, MIM_CLOSE, 0, 0);
                FreePortRecord(r);
                timeEndPeriod(1);
            } else if (ownRecord(r, KindOutput)) {
                closeOutput(r);
            }
        }
        for (auto& h : p.devices) {
            if (h)
                CloseHandle(h);
            h = nullptr;
        }
        plat::win32::unregisterResources(instance);
    }
    return TRUE;
}

WIREMM_EXPORT LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1, LPARAM p2)
{
    switch (message) {
    case DRV_OPEN:
        if (!process().module)
            process().module = reinterpret_cast<HMODULE>(driver);
        ScanDevices(true);
        // A driver answers DRV_OPEN with a nonzero value for success; 0 would make the open fail.
        return 1965;
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_REMOVE:
        // The watcher starts again when buildMap finds a port or an output is opened.
        StopWatcher();
        return 1;
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_CLOSE:
    case DRV_INSTALL:
    case DRV_POWER:
        return 1;
    case DRV_CONFIGURE:
    case DRV_QUERYCONFIGURE:
        // Tells the system there is no configuration dialog.
        return 0;
    default:
        return DefDriverProc(id, driver, message, p1, p2);
    }
}

WIREMM_EXPORT DWORD WINAPI modMessage(UINT port, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2)
{
    Process& p = process();
    if (!sharedState())
        return MMSYSERR_NOMEM;
    if (message == MODM_GETNUMDEVS) {
        // The output map is rebuilt only here, so port numbers keep their meaning until the
        // devices are counted again.
        buildMap(p.outMap, p.outPortCount, false);
        return DWORD(p.outPortCount.load());
    }
    if (message == DRVM_INIT)
        return MMSYSERR_NOTSUPPORTED;
    // An open handle is closed whether its unit is still there or not.
    if (p.outPortCount == 0 && message != MODM_CLOSE)
        return MMSYSERR_BADDEVICEID;
    const int record = recordOf(user);
    switch (message) {
    case MODM_GETDEVCAPS: {
        int cable = 0;
        const DWORD slot = MapOutPort(port, &cable);
        if (slot == kNoPort)
            return MMSYSERR_BADDEVICEID;
        FillOutCaps(int(slot), cable, p1, p2);
        return MMSYSERR_NOERROR;
    }
    case MODM_OPEN:
        return openOutput(port, user, p1, p2);
    case MODM_CLOSE: {
        if (!ownRecord(record, KindOutput))
            return MMSYSERR_INVALHANDLE;
        --p.openPorts;
        // Waits for long data still being sent on this port, so the record is not freed under it.
        std::lock_guard<std::mutex> g(p.outputMutex[record]);
        closeOutput(record);
        return MMSYSERR_NOERROR;
    }
    case MODM_DATA: {
        if (!ownRecord(record, KindOutput))
            return MMSYSERR_INVALHANDLE;
        // The message is packed with its status lowest: 0x403C90 is 90 3C 40.
        const uint8_t bytes[3] = {uint8_t(p1), uint8_t(p1 >> 8), uint8_t(p1 >> 16)};
        const int length = MessageLength(bytes[0]);
        if (length == 0)
            return MMSYSERR_NOERROR;
        const PortRecord& r = sharedState()->ports[record];
        return SendShortMessage(r.slot, r.cable, bytes, shortKind(bytes[0], length));
    }
    case MODM_LONGDATA: {
        auto h = reinterpret_cast<LPMIDIHDR>(p1);
        if (!ownRecord(record, KindOutput))
            return MMSYSERR_INVALHANDLE;
        if (!h || !(h->dwFlags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        const auto* bytes = reinterpret_cast<const uint8_t*>(h->lpData);
        DWORD result = MMSYSERR_NOERROR;
        {
            // Held for the whole buffer, so long data from two threads cannot mix within one
            // message.
            std::lock_guard<std::mutex> g(p.outputMutex[record]);
            for (DWORD at = 0; at < h->dwBufferLength && result == MMSYSERR_NOERROR;)
                at += SendLongData(record, bytes + at, h->dwBufferLength - at, result);
            if (result != MMSYSERR_NOERROR) {
                endSysExOutput(record); // the unit went away in the middle of it
                return result;           // not taken: the buffer stays the caller's, undone
            }
        }
        // Set before the callback, which may look at it. The lock is already released, so the
        // application can send again from inside the callback.
        h->dwFlags |= MHDR_DONE;
        DoDriverCallback(record, MOM_DONE, p1, 0);
        return MMSYSERR_NOERROR;
    }
    case MODM_RESET: {
        if (!ownRecord(record, KindOutput))
            return MMSYSERR_NOERROR;
        // An application gives up what it sent: a message still being
        // collected or dropped ends here, and every note the port may have
        // left sounding is turned off, as the control panel silences a
        // cable. Long data of another thread goes out before or after.
        std::lock_guard<std::mutex> g(p.outputMutex[record]);
        endSysExOutput(record);
        const PortRecord& r = sharedState()->ports[record];
        DWORD result = MMSYSERR_NOERROR;
        panel::silenceCable(
            [&](int cable, const uint8_t* bytes) {
                // After the first failure the remaining messages are skipped and that error is
                // returned. The kind 3 is what shortKind gives a three-byte channel message.
                if (result == MMSYSERR_NOERROR)
                    result = SendShortMessage(r.slot, cable, bytes, 3);
            },
            r.cable);
        return result;
    }
    case MODM_GETVOLUME:
    case MODM_SETVOLUME:
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

WIREMM_EXPORT DWORD WINAPI midMessage(UINT port, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2)
{
    Process& p = process();
    if (!sharedState())
        return MMSYSERR_NOMEM;
    if (message == MIDM_GETNUMDEVS) {
        // As on the output side, only this message renumbers the input ports.
        buildMap(p.inMap, p.inPortCount, true);
        return DWORD(p.inPortCount.load());
    }
    if (message == DRVM_INIT)
        return MMSYSERR_NOERROR;
    // An open input is stopped, given its buffers back and closed whether
    // its unit is still there or not.
    if (p.inPortCount == 0 && message != MIDM_CLOSE && message != MIDM_RESET && message != MIDM_STOP)
        return MMSYSERR_BADDEVICEID;
    const int record = recordOf(user);
    SharedState* s = sharedState();
    switch (message) {
    case MIDM_GETDEVCAPS: {
        int cable = 0;
        const DWORD slot = MapInPort(port, &cable);
        if (slot == kNoPort)
            return MMSYSERR_BADDEVICEID;
        FillInCaps(int(slot), cable, p1, p2);
        return MMSYSERR_NOERROR;
    }
    case MIDM_OPEN:
        return openInput(port, user, p1, p2);
    case MIDM_CLOSE:
        if (!ownRecord(record, KindInput))
            return MMSYSERR_INVALHANDLE;
        return closeInput(record);
    case MIDM_ADDBUFFER:
        if (!ownRecord(record, KindInput))
            return MMSYSERR_INVALHANDLE;
        return AddInputBuffer(record, reinterpret_cast<LPMIDIHDR>(p1));
    case MIDM_START: {
        if (!ownRecord(record, KindInput))
            return MMSYSERR_INVALHANDLE;
        PortRecord& r = s->ports[record];
        // Set before the port is marked as started, as DeliverEvent counts each event's time from
        // it.
        r.startTime = GetDriverTime(r.slot);
        // Adds one bit and leaves the others, such as PortOpen, as they are.
        shared(r.state).fetch_or(PortStarted);
        SetReaderState(r.slot, ReaderStarted);
        return MMSYSERR_NOERROR;
    }
    case MIDM_STOP:
    case MIDM_RESET: {
        if (!ownRecord(record, KindInput))
            return MMSYSERR_INVALHANDLE;
        PortRecord& r = s->ports[record];
        shared(r.state).fetch_and(uint8_t(~PortStarted));
        SetReaderState(r.slot, ThreadRunning);
        // A stop leaves the buffers queued for the next start; only a reset gives them back, which
        // is what lets closeInput go through.
        if (message == MIDM_RESET)
            ReturnAllInputBuffers(record);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}
