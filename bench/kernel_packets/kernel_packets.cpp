// Throughput of the kernel driver's packet conversion on one core: MIDI bytes
// to USB-MIDI event packets, and event packets routed to a port's capture
// stream and read back as bytes.
#include <benchmark/benchmark.h>

#include <kernel/standin.h>

#include <memory>
#include <vector>

#include "midiconv.h"

VOID NotifyCapture(CMiniportMidiUsb*, ULONG) {}

namespace {

struct Device {
    Device(ULONG outMaxPacket)
    {
        dev = std::make_unique<UsbMidiDevice>();
        InitializeDeviceContext(dev.get(), nullptr, nullptr, 0, nullptr);
        AllocateTransferBuffer(dev.get());
        ResetTransferContexts(dev.get());
        dev->OutMaxPacket = outMaxPacket;
        dev->OutSlotsPerPacket = outMaxPacket > 64 ? outMaxPacket / 64 : 1;
        CableInfoAddCable(&dev->Cables, FALSE);
        CableInfoAddCable(&dev->Cables, TRUE);
        AllocateCableBuffers(dev.get());
        for (ULONG i = 0; i < MAX_CABLES; ++i)
            dev->Route.OutRoute[i] = dev->Route.InRoute[i] = USHORT(1u << i);
    }
    ~Device() { ReleaseDeviceContext(dev.get()); }

    // What the write pump does with the ring, without the transfers.
    void sendAll()
    {
        TransferContext& ctx = dev->OutContext;
        const ULONG slots = dev->OutSlotsPerPacket;
        while (ctx.PendingSlots > 0) {
            benchmark::DoNotOptimize(ctx.Slots[ctx.HeadIndex][0]);
            ctx.PendingSlots = ctx.PendingSlots - LONG(slots);
            if (ctx.PendingSlots == 0) {
                ctx.TailIndex = (ctx.TailIndex + slots) % RING_SLOTS;
                ctx.FillCount[ctx.TailIndex] = 0;
            }
            ctx.HeadIndex = (ctx.HeadIndex + slots) % RING_SLOTS;
        }
    }

    std::unique_ptr<UsbMidiDevice> dev;
};

// 4 KiB of a typical mixture: notes with running status, controllers,
// System Exclusive dumps and clocks.
std::vector<UCHAR> mixedStream()
{
    std::vector<UCHAR> s;
    while (s.size() < 4096) {
        s.insert(s.end(), {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x40, 0x40, 0xF8});
        s.insert(s.end(), {0xB0, 0x07, 0x64, 0x0A, 0x40, 0xC1, 0x05});
        s.push_back(0xF0);
        for (int i = 0; i < 40; ++i)
            s.push_back(UCHAR(i & 0x7F));
        s.push_back(0xF7);
    }
    s.resize(4096);
    return s;
}

std::vector<UCHAR> sysExStream()
{
    std::vector<UCHAR> s{0xF0};
    while (s.size() < 4095)
        s.push_back(UCHAR(s.size() & 0x7F));
    s.push_back(0xF7);
    return s;
}

void writeStream(benchmark::State& state, const std::vector<UCHAR>& bytes, ULONG maxPacket)
{
    Device d(maxPacket);
    ULONG accepted = 0;
    for (auto _ : state) {
        WriteToCables(d.dev.get(), 0x0001, ULONG(bytes.size()), bytes.data(), &accepted);
        if (accepted != bytes.size())
            state.SkipWithError("write refused");
        d.sendAll();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_BytesToPackets_Mixed(benchmark::State& state) { writeStream(state, mixedStream(), 64); }
void BM_BytesToPackets_SysEx(benchmark::State& state) { writeStream(state, sysExStream(), 64); }
void BM_BytesToPackets_Mixed_HighSpeed(benchmark::State& state) { writeStream(state, mixedStream(), 512); }

// One bulk packet of 128 event packets: notes, controllers and a System
// Exclusive dump, on input cable 0.
std::vector<UCHAR> inputTransfer()
{
    std::vector<UCHAR> b;
    for (int i = 0; b.size() < 512; ++i) {
        switch (i % 4) {
        case 0: b.insert(b.end(), {0x09, 0x90, 0x3C, 0x40}); break;
        case 1: b.insert(b.end(), {0x0B, 0xB0, 0x07, 0x64}); break;
        case 2: b.insert(b.end(), {0x04, 0x01, 0x02, 0x03}); break;
        default: b.insert(b.end(), {0x0C, 0xC0, 0x05, 0x00}); break;
        }
    }
    return b;
}

void routeToPorts(benchmark::State& state, bool thru)
{
    Device d(64);
    auto* ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
    ring->Running = 1;
    d.dev->CaptureRings[0][0] = ring;
    if (thru) {
        d.dev->Route.ThruEnable = 1;
        d.dev->Route.ThruRoute[0] = 0x0001;
    }
    const std::vector<UCHAR> transfer = inputTransfer();
    UCHAR out[1024];
    int64_t delivered = 0;
    for (auto _ : state) {
        ProcessInputBuffer(d.dev.get(), transfer.data(), ULONG(transfer.size()), 0);
        BOOLEAN more = TRUE;
        while (more)
            delivered += ReadCaptureStream(ring, sizeof(out), out, &more);
        benchmark::DoNotOptimize(out);
        if (thru)
            d.sendAll();
    }
    state.SetBytesProcessed(delivered);
    state.counters["packet_bytes"] =
        benchmark::Counter(double(state.iterations()) * double(transfer.size()), benchmark::Counter::kIsRate);
    FreeTagged(&ring);
}

void BM_PacketsToBytes_Routed(benchmark::State& state) { routeToPorts(state, false); }
void BM_PacketsToBytes_RoutedWithThru(benchmark::State& state) { routeToPorts(state, true); }

} // namespace

BENCHMARK(BM_BytesToPackets_Mixed);
BENCHMARK(BM_BytesToPackets_SysEx);
BENCHMARK(BM_BytesToPackets_Mixed_HighSpeed);
BENCHMARK(BM_PacketsToBytes_Routed);
BENCHMARK(BM_PacketsToBytes_RoutedWithThru);
