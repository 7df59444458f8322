// The MIDI input path from the multimedia callback to CMemAPI::handleMessage:
// callback, receive ring, dispatch thread, parser, handler. Latency is taken
// from the callback (a link seam on midiInOpen lets the bench see it) to the
// handler; "from emit" adds the multimedia stand-in's own delivery.
//
// Paced runs feed System Exclusive at 1.2 MB/s (target: nothing lost, 99th
// percentile under 1 ms; a lost message fails the run); unpaced runs show
// how many messages per second the path takes.
#include "CMIDIPort.h"
#include "CMemAPI.h"
#include "CMessageManager.h"

#include <mmprovider.h>
#include <mmsystem.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Time of each data callback, in order.
constexpr size_t MaxMessages = 1 << 20;
std::vector<int64_t> g_callbackNs(MaxMessages);
std::atomic<size_t> g_callbacks{0};
DWORD_PTR g_portCallback = 0;

void CALLBACK timedCallback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2)
{
    if (message == MIM_DATA || message == MIM_LONGDATA) {
        const size_t k = g_callbacks.fetch_add(1, std::memory_order_relaxed);
        if (k < MaxMessages)
            g_callbackNs[k] = nowNs();
    }
    reinterpret_cast<MIDIINPROC*>(g_portCallback)(handle, message, instance, param1, param2);
}

} // namespace

// The link seam (see CMakeLists.txt): the port's callback is called through
// timedCallback.
MMRESULT realMidiInOpen(LPHMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD) asm("__real__Z10midiInOpenPP9HMIDIIN__jmmj");
MMRESULT timedMidiInOpen(LPHMIDIIN handle, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
    asm("__wrap__Z10midiInOpenPP9HMIDIIN__jmmj");
MMRESULT timedMidiInOpen(LPHMIDIIN handle, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
{
    g_portCallback = callback;
    return realMidiInOpen(handle, device, DWORD_PTR(&timedCallback), instance, flags);
}

namespace {

const QString portName = QStringLiteral("Bench unit-3");

class BenchUnit : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return {plat::mme::PortInfo{u"Bench unit-3"}}; }
    std::vector<plat::mme::PortInfo> outputPorts() override { return {}; }
    bool openOutput(int, plat::mme::OutputSink**) override { return false; }
    void closeOutput(int) override {}
    bool openInput(int, plat::mme::InputSource* source) override
    {
        m_source.store(source);
        return true;
    }
    void closeInput(int) override { m_source.store(nullptr); }
    plat::mme::InputSource* source() { return m_source.load(); }

private:
    std::atomic<plat::mme::InputSource*> m_source{nullptr};
};

// Recovers the sequence number each message carries.
class BenchManager : public CMessageManager {
public:
    bool parseMessage(const uchar* data, int length, int* type, QVariantMap* map) override
    {
        if (!data || length < 3 || !type || !map)
            return false;
        int seq = 0;
        if (data[0] == 0xF0 && length >= 5)
            seq = data[1] | (data[2] << 7) | (data[3] << 14);
        else
            seq = data[1] | (data[2] << 7);
        *type = data[0] == 0xF0 ? 101 : 100;
        map->insert(QStringLiteral("seq"), seq);
        return true;
    }
    int systemMessageSize() override { return 0; }
    bool buildStartMessage(uchar*, int*) override { return false; }
    bool buildKeepAliveMessage(uchar*, int*) override { return false; }
    bool buildClosingMessage(uchar*, int*) override { return false; }
};

class BenchMemory : public CMemAPI {
public:
    void reset(size_t n, int seqBits)
    {
        emitNs.assign(n, 0);
        latencyNs.assign(n, 0);
        mask = (1 << seqBits) - 1;
        delivered.store(0);
        outOfOrder.store(0);
    }
    bool handleMessage(int type, const QVariantMap& data) override
    {
        const int64_t now = nowNs();
        const size_t k = delivered.load(std::memory_order_relaxed);
        if (k >= emitNs.size())
            return false;
        if ((data.value(QStringLiteral("seq")).toInt() & mask) != int(k & size_t(mask)))
            outOfOrder.fetch_add(1);
        latencyNs[k] = now - emitNs[k];
        lastNs = now;
        delivered.store(k + 1, std::memory_order_release);
        return type >= 100;
    }

    std::vector<int64_t> emitNs;
    std::vector<int64_t> latencyNs;
    int mask = 0;
    int64_t lastNs = 0;
    std::atomic<size_t> delivered{0};
    std::atomic<int> outOfOrder{0};
};

struct Result {
    size_t emitted = 0;
    size_t delivered = 0;
    int outOfOrder = 0;
    double seconds = 0;
    double p50us = 0;
    double p99us = 0;
    double maxUs = 0;
    double emitP50us = 0;
    double emitP99us = 0;
};

// size 0: short messages (note on); otherwise System Exclusive of that size.
// rate 0: as fast as the path takes them, at most `window` in flight.
Result run(int size, size_t n, double ratePerSecond, size_t window)
{
    auto unit = std::make_shared<BenchUnit>();
    plat::mme::attachProvider(unit);
    CMIDIPort ports;
    ports.updateInputPorts();
    BenchManager manager;
    BenchMemory memory;
    memory.setMessageManager(&manager);
    memory.setPortList(&ports);
    memory.reset(n, size == 0 ? 14 : 21);
    std::fill(g_callbackNs.begin(), g_callbackNs.end(), 0);
    g_callbacks.store(0);
    Result r;
    if (!memory.openInputPort(portName) || !unit->source()) {
        plat::mme::detachAllProviders();
        return r;
    }
    plat::mme::InputSource* source = unit->source();

    std::vector<uint8_t> msg(size_t(std::max(size, 5)), 0x11);
    if (size > 0) {
        msg.resize(size_t(size));
        msg.front() = 0xF0;
        msg.back() = 0xF7;
    }
    const int64_t start = nowNs();
    const double periodNs = ratePerSecond > 0 ? 1e9 / ratePerSecond : 0;
    for (size_t i = 0; i < n; ++i) {
        if (periodNs > 0) {
            // Sleep, never spin: a spinning feeder would take the CPU the
            // path under test wants. Messages that fell due meanwhile go out
            // back to back.
            const int64_t due = start + int64_t(double(i) * periodNs);
            if (due > nowNs())
                std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(due)));
        } else {
            while (i - memory.delivered.load(std::memory_order_acquire) >= window)
                std::this_thread::yield();
        }
        memory.emitNs[i] = nowNs();
        if (size == 0) {
            source->emitShort(0x90u | uint32_t(i & 0x7F) << 8 | uint32_t((i >> 7) & 0x7F) << 16);
        } else {
            msg[1] = uint8_t(i & 0x7F);
            msg[2] = uint8_t((i >> 7) & 0x7F);
            msg[3] = uint8_t((i >> 14) & 0x7F);
            source->emitLong(msg.data(), msg.size());
        }
    }
    r.emitted = n;
    // Everything should be in within a moment; a lost message never comes.
    size_t seen = 0;
    int64_t lastProgress = nowNs();
    while (memory.delivered.load(std::memory_order_acquire) < n && nowNs() - lastProgress < 2000000000) {
        const size_t now = memory.delivered.load();
        if (now != seen) {
            seen = now;
            lastProgress = nowNs();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    memory.closeInputPort(portName);
    plat::mme::detachAllProviders();

    r.delivered = memory.delivered.load();
    r.outOfOrder = memory.outOfOrder.load();
    r.seconds = double(memory.lastNs - start) / 1e9;
    const size_t k = std::min(r.delivered, MaxMessages);
    std::vector<int64_t> fromCallback(k), fromEmit(k);
    for (size_t i = 0; i < k; ++i) {
        fromEmit[i] = memory.latencyNs[i];
        fromCallback[i] = memory.latencyNs[i] - (g_callbackNs[i] - memory.emitNs[i]);
    }
    auto pct = [](std::vector<int64_t>& v, size_t p) {
        return v.empty() ? 0.0 : double(v[std::min(v.size() - 1, v.size() * p / 100)]) / 1e3;
    };
    std::sort(fromCallback.begin(), fromCallback.end());
    std::sort(fromEmit.begin(), fromEmit.end());
    r.p50us = pct(fromCallback, 50);
    r.p99us = pct(fromCallback, 99);
    r.maxUs = fromCallback.empty() ? 0 : double(fromCallback.back()) / 1e3;
    r.emitP50us = pct(fromEmit, 50);
    r.emitP99us = pct(fromEmit, 99);
    return r;
}

void report(benchmark::State& state, const Result& r, int size)
{
    state.counters["msgs_per_s"] = r.seconds > 0 ? double(r.delivered) / r.seconds : 0;
    state.counters["MB_per_s"] = r.seconds > 0 ? double(r.delivered) * std::max(size, 3) / r.seconds / 1e6 : 0;
    state.counters["p50_us"] = r.p50us;
    state.counters["p99_us"] = r.p99us;
    state.counters["max_us"] = r.maxUs;
    state.counters["emit_p50_us"] = r.emitP50us;
    state.counters["emit_p99_us"] = r.emitP99us;
    state.counters["dropped"] = double(r.emitted - r.delivered);
    state.counters["out_of_order"] = r.outOfOrder;
}

// 1.2 MB/s of System Exclusive for five seconds. target_met is 1 when
// nothing was lost and the 99th percentile stayed under 1 ms.
void BM_SysExAt1_2MBps(benchmark::State& state)
{
    const int size = int(state.range(0));
    const double rate = 1.2e6 / size;
    Result r;
    for (auto _ : state)
        r = run(size, size_t(rate * 5), rate, 0);
    report(state, r, size);
    state.counters["target_met"] = (r.delivered == r.emitted && !r.outOfOrder && r.p99us < 1000) ? 1 : 0;
    if (r.delivered != r.emitted || r.outOfOrder)
        state.SkipWithError(("lost " + std::to_string(r.emitted - r.delivered) + " of " + std::to_string(r.emitted)
                             + ", out of order " + std::to_string(r.outOfOrder))
                                .c_str());
}
BENCHMARK(BM_SysExAt1_2MBps)->Arg(27)->Arg(472)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Short messages at 10000 per second (more than three times a MIDI cable).
void BM_ShortAt10k(benchmark::State& state)
{
    Result r;
    for (auto _ : state)
        r = run(0, 20000, 10000, 0);
    report(state, r, 0);
    if (r.delivered != r.emitted || r.outOfOrder)
        state.SkipWithError("messages lost or out of order");
}
BENCHMARK(BM_ShortAt10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// As fast as the path goes, at most 256 messages in flight.
void BM_SysExMax(benchmark::State& state)
{
    const int size = int(state.range(0));
    Result r;
    for (auto _ : state)
        r = run(size, size_t(std::min<int64_t>(200000, 200000000 / size)), 0, 256);
    report(state, r, size);
    if (r.delivered != r.emitted)
        state.SkipWithError("messages lost");
}
BENCHMARK(BM_SysExMax)->Arg(27)->Arg(472)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShortMax(benchmark::State& state)
{
    Result r;
    for (auto _ : state)
        r = run(0, 200000, 0, 256);
    report(state, r, 0);
    if (r.delivered != r.emitted)
        state.SkipWithError("messages lost");
}
BENCHMARK(BM_ShortMax)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
