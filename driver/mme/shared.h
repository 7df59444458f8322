// The driver's shared data section: what every process that loads the
// library sees. Records refer to each other and to buffers by index, never
// by address; what only the owning process can use (callbacks, handles,
// buffers) stays in that process (see wiremm.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wiremm {

inline constexpr int kSlots = 16;
inline constexpr int kCables = 16;
inline constexpr int kPortRecords = 64;
inline constexpr int kRingEntries = 4096;
inline constexpr int kThruBuffers = 8;
inline constexpr uint32_t kThruBufferSize = 12288;
inline constexpr uint32_t kSysExCapacity = 65280;
inline constexpr uint16_t kThruOverflow = 0xFFFF;

enum : uint8_t { PortOpen = 1, PortStarted = 2 };
enum : uint16_t { KindOutput = 0, KindInput = 1 };

struct RingEntry {
    uint32_t time;  // ms
    uint32_t event; // code index << 24 | MIDI bytes
};

struct PortRecord {
    uint32_t callback;   // the process-local values live in the owner's table
    uint32_t instance;
    uint32_t handle;
    uint32_t openFlags;
    uint16_t slot;
    uint16_t cable;
    uint32_t inUse;
    uint32_t startTime;
    uint32_t firstBuffer;
    uint32_t lastBuffer;
    uint16_t sysexFill;
    uint16_t capacity;
    uint32_t accumulation; // 1 while the owner holds an accumulation buffer
    uint32_t readIndex;
    uint32_t writeIndex;
    RingEntry ring[kRingEntries];
    uint32_t ownerPid;
    uint8_t state;
    uint16_t kind;
};
static_assert(offsetof(PortRecord, inUse) == 20);
static_assert(offsetof(PortRecord, ring) == 52);
static_assert(offsetof(PortRecord, ownerPid) == 52 + 8 * kRingEntries);
static_assert(offsetof(PortRecord, kind) == 32826);
static_assert(sizeof(PortRecord) == 32828);

struct ThruState {
    uint16_t fill;     // kThruOverflow: the message is being dropped
    uint16_t capacity;
    uint32_t buffer;   // thru buffer index + 1, 0 = none
};

struct DeviceRecord {
    uint16_t OutDir[kCables];
    uint16_t outActivity[kCables];
    uint16_t InDir[kCables];
    uint16_t inActivity[kCables];
    uint32_t ThruEnb;
    uint16_t InThru[kCables];
    ThruState thru[kCables];
    uint8_t cableBlock[72];
    uint32_t present;
};
static_assert(offsetof(DeviceRecord, ThruEnb) == 128);
static_assert(offsetof(DeviceRecord, thru) == 164);
static_assert(offsetof(DeviceRecord, cableBlock) == 292);
static_assert(sizeof(DeviceRecord) == 368);

struct ThruCollectBuffer {
    uint32_t owner; // device slot + 1, 0 = free
    uint32_t cable;
    uint8_t bytes[kThruBufferSize];
};
static_assert(sizeof(ThruCollectBuffer) == 12296);

struct SharedState {
    uint32_t processCounter;
    PortRecord ports[kPortRecords];
    uint32_t deviceListChanged;
    DeviceRecord devices[kSlots];
    uint32_t scanLock;          // 0 free, else the pid of the scanning process
    uint32_t readerBusy[kSlots]; // 0 free, else the pid of the reading process
    uint32_t inputFlag;          // unused: each process keeps its input apart with a lock of its own
    int32_t useDeviceNameAsPortName; // -1: not read yet
    ThruCollectBuffer thruBuffers[kThruBuffers];
};
static_assert(offsetof(SharedState, ports) == 4);
static_assert(offsetof(SharedState, deviceListChanged) == 4 + kPortRecords * sizeof(PortRecord));
static_assert(sizeof(SharedState) == 4 + 64 * 32828 + 4 + 16 * 368 + 4 + 64 + 4 + 4 + 8 * 12296);

// Activity flags: set by the readers and senders of every process, cleared
// by the control panel. Any order will do; only the one value counts.
inline void markActive(uint16_t& flag) { std::atomic_ref<uint16_t>(flag).store(1, std::memory_order_relaxed); }
inline void clearActive(uint16_t& flag) { std::atomic_ref<uint16_t>(flag).store(0, std::memory_order_relaxed); }
inline bool isActive(uint16_t& flag) { return std::atomic_ref<uint16_t>(flag).load(std::memory_order_relaxed) != 0; }

// Set and cleared by the scans of every process while others look.
inline bool isPresent(DeviceRecord& d) { return std::atomic_ref<uint32_t>(d.present).load() != 0; }

inline uint16_t outCableCount(const DeviceRecord& d)
{
    const uint16_t n = uint16_t(d.cableBlock[4] | d.cableBlock[5] << 8);
    return n > kCables ? kCables : n; // never more than the records hold
}

inline uint16_t inCableCount(const DeviceRecord& d)
{
    const uint16_t n = uint16_t(d.cableBlock[38] | d.cableBlock[39] << 8);
    return n > kCables ? kCables : n;
}

// The bits of a unit's cables: what a routing mask read from outside may hold.
inline uint16_t cableMask(uint16_t count) { return uint16_t((1u << count) - 1); }

// Routing read from WIREMM.INI, kept to the unit's cables before the readers
// see it: OutDir and InThru name output cables, InDir input cables, and
// ThruEnb is on or off.
struct RoutingMasks {
    explicit RoutingMasks(const DeviceRecord& d) : outs(cableMask(outCableCount(d))), ins(cableMask(inCableCount(d))) {}
    uint16_t outDir(unsigned v) const { return uint16_t(v & outs); }
    uint16_t inDir(unsigned v) const { return uint16_t(v & ins); }
    uint16_t inThru(unsigned v) const { return uint16_t(v & outs); }
    static uint32_t thruEnb(unsigned v) { return v != 0; }
    uint16_t outs, ins;
};

} // namespace wiremm
