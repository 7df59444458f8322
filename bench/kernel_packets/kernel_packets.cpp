// Throughput of the kernel driver's packet conversion on one core, beside a
// plain converter on the same streams: MIDI bytes to USB-MIDI event packets
// (written as a render stream writes, 4 KiB at a time), and event packets
// from the device (one 512-byte bulk packet at a time) routed to a port's
// capture stream, with and without thru, and read back as bytes.
//
// Each stream is checked to give the same packets (and bytes back) in the
// driver and in the plain converter before it is timed.
#include <benchmark/benchmark.h>

#include <kernel/standin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "midiconv.h"
#include "plain_converter.h"

// Each benchmark runs through measure, which first has disagreement send the same cached stream
// through the driver and through the plain converter, and skips the timing if the results differ.
// On the way out, writeAll fills the ring in OutContext and sendAll empties it on the same thread,
// so no real transfer takes part. On the way in, a Capture hung on a Device alternates
// ProcessInputBuffer with ReadCaptureStream, and empties the output ring too when thru is on. A
// Capture uses its Device until its destructor ends, so the Device must outlive it. NotifyCapture
// can be empty because the reader polls after each transfer.
VOID NotifyCapture(CMiniportMidiUsb*, ULONG) {}

namespace {

constexpr size_t kWriteSize = 4096;  // bytes per render-stream write
constexpr size_t kTransferPackets = MAX_INPUT_PACKETS;
constexpr ULONG kReadSize = 1024;

struct Device {
    explicit Device(ULONG outMaxPacket)
    {
        dev = std::make_unique<UsbMidiDevice>();
        InitializeDeviceContext(dev.get(), nullptr, nullptr, 0, nullptr);
        AllocateTransferBuffer(dev.get());
        ResetTransferContexts(dev.get());
        dev->OutMaxPacket = outMaxPacket;
        // A maximum of 64 bytes or less gives one slot per packet and 512 gives 8; sendAll moves
        // through the ring in steps of this size.
        dev->OutSlotsPerPacket = outMaxPacket > 64 ? outMaxPacket / 64 : 1;
        CableInfoAddCable(&dev->Cables, FALSE);
        CableInfoAddCable(&dev->Cables, TRUE);
        AllocateCableBuffers(dev.get());
        // Routes are masks with one bit per cable, here one to one: entry 3 gets 0x0008 in both
        // directions.
        for (ULONG i = 0; i < MAX_CABLES; ++i)
            dev->Route.OutRoute[i] = dev->Route.InRoute[i] = USHORT(1u << i);
    }
    ~Device() { ReleaseDeviceContext(dev.get()); }

    // What the write pump does with the ring, without the transfers; the
    // groups' packets go to `sent` when given.
    void sendAll(std::vector<uint32_t>* sent = nullptr)
    {
        TransferContext& ctx = dev->OutContext;
        const ULONG slots = dev->OutSlotsPerPacket;
        while (ctx.PendingSlots > 0) {
            // The fill count is in bytes and is read at the first slot of a group, which is where
            // HeadIndex points.
            const ULONG fill = ctx.FillCount[ctx.HeadIndex];
            benchmark::DoNotOptimize(ctx.Slots[ctx.HeadIndex][0]);
            if (sent)
                for (ULONG i = 0; i < fill; i += 4) {
                    uint32_t p;
                    // On a little-endian machine this gives the layout the plain converter builds:
                    // bytes 09 90 30 64 become 0x64309009, so the two packet lists compare
                    // directly.
                    std::memcpy(&p, ctx.Slots[ctx.HeadIndex] + i, 4);
                    sent->push_back(p);
                }
            ctx.PendingSlots = ctx.PendingSlots - LONG(slots);
            // Once nothing is pending, the writer's group has gone out as well, so the tail must
            // move on to an emptied group. With one slot per packet and both indexes at 5, both
            // end at 6 and filling starts there from zero.
            if (ctx.PendingSlots == 0) {
                ctx.TailIndex = (ctx.TailIndex + slots) % RING_SLOTS;
                ctx.FillCount[ctx.TailIndex] = 0;
            }
            ctx.HeadIndex = (ctx.HeadIndex + slots) % RING_SLOTS;
        }
    }

    std::unique_ptr<UsbMidiDevice> dev;
};

// --- Streams ----------------------------------------------------------------

enum Kind { Notes, SysEx, Mixed };

// Notes on and off with running status, a new status now and then.
void appendNotes(std::vector<uint8_t>& s)
{
    s.push_back(0x90);
    // One block is 61 bytes and makes 30 packets, since only the first note carries the status
    // byte. Odd steps have velocity 0, which MIDI treats as note off.
    for (int i = 0; i < 30; ++i)
        s.insert(s.end(), {uint8_t(0x30 + i), uint8_t(i & 1 ? 0x00 : 0x64)});
}

// One 4 KiB System Exclusive message.
void appendSysEx(std::vector<uint8_t>& s)
{
    s.push_back(0xF0);
    // With the two framing bytes this makes 4096, or 1365 full packets and a last one holding F7
    // alone (code index 5). The mask keeps data below 0x80, where a byte would count as a status.
    for (int i = 0; i < 4094; ++i)
        s.push_back(uint8_t(i & 0x7F));
    s.push_back(0xF7);
}

// Notes, controllers, program changes, pitch bend, clock bytes (one inside a
// note, one inside a dump) and short dumps.
void appendMixed(std::vector<uint8_t>& s)
{
    // The second F8 falls between a status and its data, so a converter must emit it at once and
    // still remember the 0x90 for 43 50.
    s.insert(s.end(), {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF8, 0x40, 0x00, 0x90, 0xF8, 0x43, 0x50});
    s.insert(s.end(), {0xB0, 0x07, 0x64, 0x0A, 0x40, 0xC1, 0x05, 0xE2, 0x00, 0x40, 0xF8});
    s.push_back(0xF0);
    for (int i = 0; i < 40; ++i) {
        s.push_back(uint8_t(i & 0x7F));
        // By now 22 bytes of the dump have passed, 7 packets and one byte left over. The clock
        // packet overtakes that byte, which must stay held for the next packet.
        if (i == 20)
            s.push_back(0xF8);
    }
    s.push_back(0xF7);
}

const std::vector<uint8_t>& stream(Kind kind, size_t size)
{
    // References into a std::map survive later insertions, so callers may keep the returned stream
    // while others are built.
    static std::map<std::pair<int, size_t>, std::vector<uint8_t>> cache;
    auto& s = cache[{kind, size}];
    if (s.empty()) {
        while (s.size() < size) {
            switch (kind) {
            case Notes: appendNotes(s); break;
            case SysEx: appendSysEx(s); break;
            case Mixed: appendMixed(s); break;
            }
        }
        // The cut may fall inside a message. A 1024-byte SysEx stream has F0 and 1023 data bytes
        // but no F7, so it yields 341 packets and leaves one byte pending.
        s.resize(size);
    }
    return s;
}

// The packets a device would send for the stream, as a buffer.
const std::vector<uint8_t>& packetStream(Kind kind, size_t size)
{
    static std::map<std::pair<int, size_t>, std::vector<uint8_t>> cache;
    auto& p = cache[{kind, size}];
    if (p.empty()) {
        const auto& bytes = stream(kind, size);
        // A byte completes at most one packet, so one entry per byte is always enough; the vector
        // is then cut to the real count.
        std::vector<uint32_t> packets(bytes.size());
        plain::Packetizer conv(0);
        packets.resize(conv.convert(bytes.data(), bytes.size(), packets.data()));
        p.resize(packets.size() * 4);
        std::memcpy(p.data(), packets.data(), p.size());
    }
    return p;
}

// --- The driver's way -------------------------------------------------------

void writeAll(Device& d, const std::vector<uint8_t>& bytes, std::vector<uint32_t>* sent = nullptr)
{
    ULONG accepted = 0;
    for (size_t at = 0; at < bytes.size(); at += kWriteSize) {
        const ULONG n = ULONG(std::min(kWriteSize, bytes.size() - at));
        // Every pass ends with the ring drained. If a write still returns non-zero, the ring is
        // drained again and the same chunk is offered once more from its start.
        if (WriteToCables(d.dev.get(), 0x0001, n, bytes.data() + at, &accepted) != 0) {
            d.sendAll(sent);
            WriteToCables(d.dev.get(), 0x0001, n, bytes.data() + at, &accepted);
        }
        d.sendAll(sent);
    }
}

struct Capture {
    explicit Capture(Device& d, bool thru) : d(d)
    {
        ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
        ring->Running = 1;
        d.dev->CaptureRings[0][0] = ring;
        if (thru) {
            d.dev->Route.ThruEnable = 1;
            d.dev->Route.ThruRoute[0] = 0x0001;
        }
    }
    ~Capture()
    {
        // The device must let go of the ring before it is freed, or it would keep a dangling
        // pointer until its own release.
        d.dev->CaptureRings[0][0] = nullptr;
        FreeTagged(&ring);
    }

    // Returns the bytes read.
    size_t receiveAll(const std::vector<uint8_t>& packets, std::vector<uint8_t>* read = nullptr,
                      std::vector<uint32_t>* sent = nullptr)
    {
        size_t total = 0;
        UCHAR out[kReadSize];
        for (size_t at = 0; at < packets.size(); at += kTransferPackets * 4) {
            const ULONG n = ULONG(std::min(kTransferPackets * 4, packets.size() - at));
            ProcessInputBuffer(d.dev.get(), packets.data() + at, n, 0);
            // Starting at TRUE forces at least one read per transfer; the loop then goes on until
            // the driver reports nothing left, so data does not pile up across transfers.
            BOOLEAN more = TRUE;
            while (more) {
                const ULONG got = ReadCaptureStream(ring, kReadSize, out, &more);
                if (read)
                    read->insert(read->end(), out, out + got);
                total += got;
            }
            benchmark::DoNotOptimize(out);
            // Thru packets land in the same output ring that writes use, and nothing else empties
            // it here.
            if (d.dev->Route.ThruEnable)
                d.sendAll(sent);
        }
        return total;
    }

    Device& d;
    CaptureRing* ring;
};

// --- The plain way ----------------------------------------------------------

void plainWriteAll(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& buffer,
                   std::vector<uint32_t>* sent = nullptr)
{
    // One converter serves all chunks because running status crosses them: the first 4096 bytes of
    // Notes end after a complete note, and the next chunk opens with data byte 0x34 and no status.
    plain::Packetizer conv(0);
    for (size_t at = 0; at < bytes.size(); at += kWriteSize) {
        const size_t n = std::min(kWriteSize, bytes.size() - at);
        const size_t count = conv.convert(bytes.data() + at, n, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        // Each chunk overwrites the buffer from its start, so without this barrier the compiler
        // could drop the earlier stores as dead.
        benchmark::ClobberMemory();
        if (sent)
            sent->insert(sent->end(), buffer.begin(), buffer.begin() + ptrdiff_t(count));
    }
}

size_t plainReceiveAll(const std::vector<uint8_t>& packets, std::vector<uint8_t>* read = nullptr)
{
    size_t total = 0;
    // A packet carries at most 3 MIDI bytes, so this holds a full transfer.
    uint8_t out[kTransferPackets * 3];
    for (size_t at = 0; at < packets.size(); at += kTransferPackets * 4) {
        const size_t n = std::min(kTransferPackets * 4, packets.size() - at) / 4;
        const size_t got = plain::depacketize(packets.data() + at, n, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        if (read)
            read->insert(read->end(), out, out + got);
        total += got;
    }
    return total;
}

// --- Same results first ------------------------------------------------------

// What thru sends back for these packets: a System Exclusive message whole
// when its end arrives, single bytes at once, anything else ends a message.
std::vector<uint32_t> thruOf(const std::vector<uint32_t>& packets)
{
    std::vector<uint32_t> out, held;
    for (uint32_t p : packets) {
        const uint32_t cin = p & 0x0F;
        if (cin == 0x4) {
            held.push_back(p);
        } else if (cin >= 0x5 && cin <= 0x7) {
            held.push_back(p);
            out.insert(out.end(), held.begin(), held.end());
            held.clear();
        } else {
            out.push_back(p);
            // A single-byte packet passes a held message without ending it: code indexes 4, F, 4,
            // 7 come out as F, 4, 4, 7. Other kinds drop what is held, and a message still open at
            // the end is not returned.
            if (cin != 0xF)
                held.clear();
        }
    }
    return out;
}

// Empty when the driver and the plain converter agree on the stream.
std::string disagreement(Kind kind, size_t size)
{
    static std::map<std::pair<int, size_t>, std::string> checked;
    const auto key = std::make_pair(int(kind), size);
    if (auto it = checked.find(key); it != checked.end())
        return it->second;
    // The entry is created empty, meaning agreement, and a failed comparison overwrites it, so
    // benchmarks sharing a kind and size run the check once.
    std::string& verdict = checked[key];
    const auto& bytes = stream(kind, size);
    const auto& packets = packetStream(kind, size);

    std::vector<uint32_t> driverPackets, plainPackets;
    std::vector<uint32_t> buffer(kWriteSize);
    {
        Device d(64);
        writeAll(d, bytes, &driverPackets);
    }
    plainWriteAll(bytes, buffer, &plainPackets);
    if (driverPackets != plainPackets)
        return verdict = "bytes to packets: the driver and the plain converter differ";

    std::vector<uint8_t> driverBytes, plainBytes;
    std::vector<uint32_t> thruPackets;
    {
        // A fresh device keeps converter state from the write check out of this one. Thru is on so
        // that one pass checks both the bytes read and the packets sent back.
        Device d(64);
        Capture c(d, true);
        c.receiveAll(packets, &driverBytes, &thruPackets);
    }
    plainReceiveAll(packets, &plainBytes);
    // The reference is the plain converter's output, not the original stream, because packets
    // spell out running status: 61 bytes of Notes read back as 90.
    if (driverBytes != plainBytes)
        return verdict = "packets to bytes: the driver and the plain converter differ";
    if (thruPackets != thruOf(plainPackets))
        return verdict = "thru: the packets sent back differ from those received";
    return verdict;
}

// --- Benchmarks --------------------------------------------------------------

// Runs `body` (given the stream's size) for every iteration, once the driver
// and the plain converter were seen to agree on the stream.
template <typename Body>
void measure(benchmark::State& state, Kind kind, Body body)
{
    const size_t size = size_t(state.range(0));
    if (auto why = disagreement(kind, size); !why.empty())
        return state.SkipWithError(why.c_str());
    body(size);
    // Both directions count the original MIDI bytes, not the packets or the bytes read back, so
    // driver and plain rates share one scale.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

template <Kind kind>
void BM_BytesToPackets(benchmark::State& state)
{
    measure(state, kind, [&](size_t size) {
        const auto& bytes = stream(kind, size);
        // The device is set up outside the timed loop and keeps its state from one iteration to
        // the next.
        Device d(64);
        for (auto _ : state)
            writeAll(d, bytes);
    });
}

template <Kind kind>
void BM_BytesToPackets_Plain(benchmark::State& state)
{
    measure(state, kind, [&](size_t size) {
        const auto& bytes = stream(kind, size);
        std::vector<uint32_t> buffer(kWriteSize);
        for (auto _ : state)
            plainWriteAll(bytes, buffer);
    });
}

template <Kind kind, bool thru>
void BM_PacketsToBytes(benchmark::State& state)
{
    measure(state, kind, [&](size_t size) {
        const auto& packets = packetStream(kind, size);
        Device d(64);
        // Declared after the device, so it is destroyed first and can still detach its ring.
        Capture c(d, thru);
        for (auto _ : state)
            benchmark::DoNotOptimize(c.receiveAll(packets));
    });
}

template <Kind kind>
void BM_PacketsToBytes_Plain(benchmark::State& state)
{
    measure(state, kind, [&](size_t size) {
        const auto& packets = packetStream(kind, size);
        for (auto _ : state)
            benchmark::DoNotOptimize(plainReceiveAll(packets));
    });
}

// The library takes powers of 16 between the two ends, giving 1024, 4096, 65536, 1048576 and
// 16777216 bytes. All but the first hold whole SysEx messages.
void Sizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(16)->Range(1 << 10, 1 << 24); }

} // namespace

BENCHMARK(BM_BytesToPackets<Notes>)->Name("BytesToPackets/Notes")->Apply(Sizes);
BENCHMARK(BM_BytesToPackets_Plain<Notes>)->Name("BytesToPackets/Notes/Plain")->Apply(Sizes);
BENCHMARK(BM_BytesToPackets<SysEx>)->Name("BytesToPackets/SysEx")->Apply(Sizes);
BENCHMARK(BM_BytesToPackets_Plain<SysEx>)->Name("BytesToPackets/SysEx/Plain")->Apply(Sizes);
BENCHMARK(BM_BytesToPackets<Mixed>)->Name("BytesToPackets/Mixed")->Apply(Sizes);
BENCHMARK(BM_BytesToPackets_Plain<Mixed>)->Name("BytesToPackets/Mixed/Plain")->Apply(Sizes);

BENCHMARK(BM_PacketsToBytes<Notes, false>)->Name("PacketsToBytes/Notes")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes_Plain<Notes>)->Name("PacketsToBytes/Notes/Plain")->Apply(Sizes);
// The plain converter has no thru, so the Thru runs are best read against the driver's own run
// without it.
BENCHMARK(BM_PacketsToBytes<Notes, true>)->Name("PacketsToBytes/Notes/Thru")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes<SysEx, false>)->Name("PacketsToBytes/SysEx")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes_Plain<SysEx>)->Name("PacketsToBytes/SysEx/Plain")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes<SysEx, true>)->Name("PacketsToBytes/SysEx/Thru")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes<Mixed, false>)->Name("PacketsToBytes/Mixed")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes_Plain<Mixed>)->Name("PacketsToBytes/Mixed/Plain")->Apply(Sizes);
BENCHMARK(BM_PacketsToBytes<Mixed, true>)->Name("PacketsToBytes/Mixed/Thru")->Apply(Sizes);
