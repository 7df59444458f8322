/*
 * Simulates the driver as state in a named shared memory section: one block per device slot, each
 * with an input ring, and a single log of what was sent. The user-mode side opens a slot's device
 * path and gets a SlotFile, whose I/O controls append to the log and read the ring. The
 * simulation's side plugs slots, injects records into the rings and reads or takes the log. Both
 * sides hold the one process-shared lock while they touch this state, and install must have
 * registered the paths before a device can be opened.
 */
#include "wirekrn/wirekrn.h"

#include <wirekrnio.h>
#include <windows.h>
#include <win32/windevice.h>
#include <win32/winsection.h>
#include <clock/clock.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sim::wirekrn {
namespace {

constexpr int kSlots = 16;
// One place stays free to tell a full ring from an empty one, so 511 records fit.
constexpr int kInputRing = 512;
constexpr size_t kSentBytes = 1 << 20;

struct SlotState {
    uint32_t present;
    uint32_t generation; // grows at each plug, so old handles fail
    uint16_t productId;
    uint16_t outCount;
    uint16_t inCount;
    uint16_t pad;
    uint32_t instance;
    char16_t name[32];
    uint32_t nameLength;
    uint32_t openRequests;
    uint32_t inRead;
    uint32_t inWrite;
    UsbMidiInputRecord input[kInputRing];
};

// The mutex lies in the section with the data it guards, so that every process mapping the section
// locks the same one.
struct Shared {
    pthread_mutex_t mutex;
    SlotState slots[kSlots];
    uint32_t sentFill;
    uint8_t sentLog[kSentBytes]; // {u32 slot, mask, sysex, kind, length, bytes} one after another
};

void initShared(void* p)
{
    auto* s = static_cast<Shared*>(p);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    // Robust, so that a lock whose owner died is reported as EOWNERDEAD instead of blocking for
    // ever.
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &a);
    pthread_mutexattr_destroy(&a);
}

Shared& shared()
{
    // Mapped once per process. A failed mapping stays null, so later calls throw as well.
    static Shared* s = static_cast<Shared*>(plat::win32::sharedSection("wirekrn-sim", sizeof(Shared), initShared));
    if (!s)
        throw std::runtime_error("no shared memory for the simulated driver");
    return *s;
}

// The lock survives a process killed while holding it.
class Lock {
public:
    Lock() : m(shared().mutex)
    {
        // EOWNERDEAD still hands over the lock; without marking it consistent, the next unlock
        // would make the mutex unusable for good.
        if (pthread_mutex_lock(&m) == EOWNERDEAD)
            pthread_mutex_consistent(&m);
    }
    ~Lock() { pthread_mutex_unlock(&m); }

private:
    pthread_mutex_t& m;
};

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
uint32_t driverTime() { return uint32_t(plat::nowMs()); }

// The caller holds the lock. An entry is a 20-byte header and its payload, so a short message
// takes 23 bytes; one that does not fit is dropped whole.
void logSent(Shared& s, uint32_t slot, uint32_t mask, bool sysex, uint32_t kind, const uint8_t* bytes, uint32_t n)
{
    const uint32_t header[5] = {slot, mask, sysex ? 1u : 0u, kind, n};
    if (s.sentFill + sizeof header + n > kSentBytes)
        return; // the log is full: tests read and clear it long before
    std::memcpy(s.sentLog + s.sentFill, header, sizeof header);
    std::memcpy(s.sentLog + s.sentFill + sizeof header, bytes, n);
    s.sentFill += uint32_t(sizeof header + n);
}

class SlotFile final : public plat::win32::DeviceFile {
public:
    SlotFile(int slot, uint32_t generation) : m_slot(slot), m_generation(generation) {}

    DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        Shared& s = shared();
        Lock lock;
        SlotState& d = s.slots[m_slot];
        // A handle is tied to the plug it was opened under: after an unplug and a new plug the
        // generation differs, and the old handle keeps failing although a device is present.
        if (!d.present || d.generation != m_generation)
            return ERROR_DEVICE_NOT_CONNECTED;
        switch (code) {
        case IOCTL_USBMIDI_SEND_SHORT:
        case IOCTL_USBMIDI_SEND_SYSEX: {
            UsbMidiSend h{};
            if (inSize < sizeof h)
                return ERROR_INVALID_PARAMETER;
            std::memcpy(&h, in, sizeof h);
            const bool sysex = code == IOCTL_USBMIDI_SEND_SYSEX;
            const uint32_t n = sysex ? h.kindOrLength : 3;
            // h.data is compared with inSize before the subtraction, which therefore cannot wrap.
            // The slot named in the header must also be the one this handle was opened for.
            if (h.data < sizeof h || h.data > inSize || n > inSize - h.data || h.slot != uint32_t(m_slot))
                return ERROR_INVALID_PARAMETER;
            // The header field kindOrLength has two meanings: the byte count for System Exclusive,
            // whose kind is logged as 0, and the kind for a short message, which is always logged
            // with three bytes.
            logSent(s, h.slot, h.cableMask, sysex, sysex ? 0 : h.kindOrLength,
                    static_cast<const uint8_t*>(in) + h.data, n);
            return ERROR_SUCCESS;
        }
        case IOCTL_USBMIDI_GET_TIME: {
            if (outSize < 4)
                return ERROR_INSUFFICIENT_BUFFER;
            const uint32_t t = driverTime();
            std::memcpy(out, &t, 4);
            *returned = 4;
            return ERROR_SUCCESS;
        }
        case IOCTL_USBMIDI_GET_DEVICE_INFO: {
            if (outSize < usbMidiDeviceInfoSize)
                return ERROR_INSUFFICIENT_BUFFER;
            uint8_t info[usbMidiDeviceInfoSize] = {};
            info[0] = uint8_t(m_slot);
            std::memcpy(info + usbMidiProductIdOffset, &d.productId, 2);
            std::memcpy(out, info, sizeof info);
            *returned = sizeof info;
            return ERROR_SUCCESS;
        }
        case IOCTL_USBMIDI_GET_CABLE_INFO: {
            if (outSize < usbMidiCableInfoSize)
                return ERROR_INSUFFICIENT_BUFFER;
            uint16_t block[usbMidiCableInfoSize / 2] = {};
            block[0] = uint16_t(m_slot);
            block[1] = 1;
            // The block is indexed in 16-bit words, hence the halved byte offsets.
            block[usbMidiOutCountOffset / 2] = d.outCount;
            block[usbMidiInCountOffset / 2] = d.inCount;
            for (int i = 0; i < 16; ++i) {
                // One flag word per cable: with two outputs, words 3 and 4 are 1 and the other
                // output flags 0.
                block[3 + i] = i < d.outCount;
                block[20 + i] = i < d.inCount;
            }
            std::memcpy(out, block, sizeof block);
            *returned = sizeof block;
            return ERROR_SUCCESS;
        }
        case IOCTL_USBMIDI_READ: {
            const DWORD room = outSize / sizeof(UsbMidiInputRecord);
            DWORD n = 0;
            auto* records = static_cast<UsbMidiInputRecord*>(out);
            // Never waits: it copies as many whole records as fit and leaves the rest for the next
            // read. An empty ring is a success with zero bytes returned.
            while (n < room && d.inRead != d.inWrite) {
                std::memcpy(&records[n++], &d.input[d.inRead], sizeof(UsbMidiInputRecord));
                d.inRead = (d.inRead + 1) % kInputRing;
            }
            *returned = n * sizeof(UsbMidiInputRecord);
            return ERROR_SUCCESS;
        }
        case IOCTL_USBMIDI_OPEN:
            ++d.openRequests;
            return ERROR_SUCCESS;
        case IOCTL_USBMIDI_GET_NAME: {
            UsbMidiName name{};
            std::memcpy(name.name, d.name, sizeof name.name);
            name.instance = d.instance;
            // A nameLength of 0 means the whole structure; another value shortens the answer but
            // cannot exceed the structure.
            const DWORD n = std::min<DWORD>(d.nameLength ? d.nameLength : sizeof name, sizeof name);
            if (outSize < n)
                return ERROR_INSUFFICIENT_BUFFER;
            std::memcpy(out, &name, n);
            *returned = n;
            return ERROR_SUCCESS;
        }
        default:
            return ERROR_INVALID_FUNCTION;
        }
    }

private:
    int m_slot;
    uint32_t m_generation;
};

std::u16string pathOf(int slot)
{
    char path[32];
    // The slot is one hexadecimal digit, so slot 10 is opened as KVaDUSB_.
    std::snprintf(path, sizeof path, "\\\\.\\KV%xDUSB_", slot);
    return std::u16string(path, path + std::strlen(path));
}

SlotState& slotState(int slot)
{
    if (slot < 0 || slot >= kSlots)
        throw std::out_of_range("device slot");
    return shared().slots[slot];
}

} // namespace

void install()
{
    shared();
    for (int slot = 0; slot < kSlots; ++slot) {
        // Every slot's path is registered, plugged or not; presence is checked at each open, so a
        // unit plugged later is found without registering again.
        plat::win32::registerDevice(pathOf(slot), [slot](DWORD, DWORD, DWORD* error) -> std::shared_ptr<plat::win32::DeviceFile> {
            Lock lock;
            const SlotState& d = shared().slots[slot];
            if (!d.present) {
                *error = ERROR_FILE_NOT_FOUND;
                return nullptr;
            }
            return std::make_shared<SlotFile>(slot, d.generation);
        });
    }
}

void reset()
{
    Shared& s = shared();
    Lock lock;
    for (auto& d : s.slots) {
        // The generation outlives the wipe. Were it to restart at 0, later plugs could reach the
        // number an old handle holds and make that handle valid again.
        const uint32_t generation = d.generation;
        std::memset(&d, 0, sizeof d);
        d.generation = generation;
    }
    s.sentFill = 0;
}

void plug(int slot, const Unit& unit)
{
    SlotState& d = slotState(slot);
    Lock lock;
    d.present = 1;
    ++d.generation;
    d.productId = unit.productId;
    d.instance = unit.instance;
    d.outCount = uint16_t(unit.outCables);
    d.inCount = uint16_t(unit.inCables);
    std::memset(d.name, 0, sizeof d.name);
    std::copy_n(unit.name.begin(), std::min<size_t>(unit.name.size(), 32), d.name); // 32: no NUL left
    d.nameLength = 0;
    // Drops unread input from the previous plug, so records meant for this plug must be injected
    // afterwards.
    d.inRead = d.inWrite = 0;
}

void unplug(int slot)
{
    SlotState& d = slotState(slot);
    Lock lock;
    // Enough to make open handles fail and new opens find nothing; the other fields stay until the
    // next plug or reset.
    d.present = 0;
}

void inject(int slot, uint32_t timeMs, const std::vector<uint32_t>& packets, uint32_t reportedCount)
{
    SlotState& d = slotState(slot);
    Lock lock;
    UsbMidiInputRecord r{};
    r.slot = uint32_t(slot);
    r.time = timeMs;
    // A record takes at most 16 packets and the rest are ignored, so callers split longer input
    // themselves. A nonzero reportedCount replaces only the count field, not what was copied.
    r.count = uint32_t(std::min<size_t>(packets.size(), 16));
    std::copy_n(packets.begin(), r.count, r.packets);
    if (reportedCount)
        r.count = reportedCount;
    const uint32_t next = (d.inWrite + 1) % kInputRing;
    // When the ring is full the new record is dropped and the unread ones are kept: with inRead 0
    // and inWrite 511, next is 0.
    if (next == d.inRead)
        return;
    d.input[d.inWrite] = r;
    d.inWrite = next;
}

int pendingInput(int slot)
{
    SlotState& d = slotState(slot);
    Lock lock;
    // Adding the ring size keeps the difference positive after a wrap: read 510 and write 2 give
    // 4.
    return int((d.inWrite + kInputRing - d.inRead) % kInputRing);
}

namespace {

// The caller holds the lock. Each header's length leads to the next entry, so this must match the
// layout logSent writes.
std::vector<Sent> readSent(const Shared& s)
{
    std::vector<Sent> out;
    for (uint32_t at = 0; at + 20 <= s.sentFill;) {
        uint32_t h[5];
        std::memcpy(h, s.sentLog + at, sizeof h);
        at += sizeof h;
        Sent e{h[0], h[1], h[2] != 0, h[3], std::vector<uint8_t>(s.sentLog + at, s.sentLog + at + h[4])};
        at += h[4];
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

std::vector<Sent> sent()
{
    Shared& s = shared();
    Lock lock;
    return readSent(s);
}

std::vector<Sent> takeSent()
{
    Shared& s = shared();
    Lock lock;
    // Copied and emptied under one lock, so a message logged meanwhile is not lost and no two
    // takers get the same one.
    std::vector<Sent> out = readSent(s);
    s.sentFill = 0;
    return out;
}

void clearSent()
{
    Lock lock;
    shared().sentFill = 0;
}

int openRequests(int slot)
{
    SlotState& d = slotState(slot);
    Lock lock;
    return int(d.openRequests);
}

void setNameLength(int slot, uint32_t length)
{
    SlotState& d = slotState(slot);
    Lock lock;
    // Holds until the next plug or reset, which set it back to 0.
    d.nameLength = length;
}

void setReportedCables(int slot, uint16_t outCount, uint16_t inCount)
{
    SlotState& d = slotState(slot);
    Lock lock;
    // Changes only what the cable info reports; the next plug overwrites it with the unit's own
    // counts.
    d.outCount = outCount;
    d.inCount = inCount;
}

} // namespace sim::wirekrn
