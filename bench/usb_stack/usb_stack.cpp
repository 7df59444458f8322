// The whole path between an editor's port and the unit: the MIDI layer's
// port writes to the driver module's render pin, the driver sends USB-MIDI
// packets on the free-running simulated bus, the unit behind its USB
// descriptors reassembles and answers, and the answer comes back through
// the driver's capture pin to the port. Beside the input-path benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>

#include "pdunit/pdunit.h"
#include "usbunit/usbunit.h"
#include "wdmaud.h"

namespace {

namespace pnp = plat::kernel::pnp;
using plat::kernel::usb::Bus;

struct Answers final : plat::mme::InputSource {
    std::mutex m;
    std::condition_variable cv;
    size_t longs = 0;
    void emitShort(uint32_t) override {}
    void emitLong(const uint8_t*, size_t) override
    {
        std::lock_guard<std::mutex> g(m);
        ++longs;
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return longs >= n; });
    }
};

struct Stack {
    Stack()
    {
        if (!pnp::driver(u"WIREKRNW"))
            pnp::loadDriverModule(WIREKRNW_MODULE, u"WIREKRNW");
        pnp::bindHardwareId(u"USB\\VID_0499&PID_1000", u"WIREKRNW");
        Bus::setFreeRunning(true);
        sim::usbmidi::Options o;
        o.productName = u"Corvale VRX-PD";
        o.outCables = o.inCables = 3;
        usb = std::make_unique<sim::UsbUnit>(unit, o);
        usb->plug();
        provider = plat::wdmaud::createMidiPinProvider();
        provider->inputPorts();
        provider->outputPorts();
        provider->openInput(2, &answers);
        provider->openOutput(2, &out);
    }
    ~Stack()
    {
        provider->closeOutput(2);
        provider->closeInput(2);
        usb.reset();
    }
    std::shared_ptr<sim::PdUnit> unit = std::make_shared<sim::PdUnit>(0);
    std::unique_ptr<sim::UsbUnit> usb;
    std::unique_ptr<plat::mme::Provider> provider;
    plat::mme::OutputSink* out = nullptr;
    Answers answers;
};

// A keep-alive from the editor's port to the unit and its answer back.
void BM_KeepAliveRoundTrip(benchmark::State& state)
{
    Stack s;
    const auto keepAlive = sim::pd::systemMessage(sim::pd::KeepAlive);
    size_t n = 0;
    for (auto _ : state) {
        s.out->longMessage(keepAlive.data(), keepAlive.size());
        if (!s.answers.waitFor(++n)) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_KeepAliveRoundTrip)->UseRealTime();

// The 472-byte all-banks message from the port until the unit has taken
// every frame of it.
void BM_AllBanksToUnit(benchmark::State& state)
{
    Stack s;
    const auto all = sim::pd::allBanks(sim::pd::Memory::factory());
    for (auto _ : state) {
        s.unit->clearReceived();
        s.out->longMessage(all.data(), all.size());
        const bool taken = s.unit->waitFor(
            [&](const std::vector<sim::UnitReceived>& r) {
                size_t bytes = 0;
                for (const auto& m : r)
                    bytes += m.bytes.size();
                return bytes >= all.size();
            },
            std::chrono::seconds(5));
        if (!taken) {
            // The output path stopped in the middle of the message with
            // nothing more on the bus: a transfer pass that never came.
            size_t bytes = 0;
            for (const auto& m : s.unit->received())
                bytes += m.bytes.size();
            const std::string why = "the output stalled: " + std::to_string(bytes) + " of " +
                                    std::to_string(all.size()) + " bytes reached the unit";
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * all.size()));
}
BENCHMARK(BM_AllBanksToUnit)->UseRealTime();

} // namespace
