// The whole USB path of the kernel driver, through the kernel stand-in: a
// render pin's write to the bulk OUT transfer that leaves for the device,
// and a bulk IN completion to the bytes a capture pin reads. Each includes
// the port class, the transfer DPC and the simulated bus's completion.
#include <benchmark/benchmark.h>

#include <devtree/devtree.h>
#include <kernel/ksclient.h>
#include <kernel/pnp.h>
#include <kernel/standin.h>
#include <kernel/usbbus.h>
#include <usbmidi/fixture.h>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

namespace ks = plat::kernel::ks;
using plat::kernel::usb::Bus;

struct Stack {
    Stack(uint16_t maxPacket)
    {
        if (!plat::kernel::pnp::driver(u"WIREKRNW"))
            plat::kernel::pnp::loadDriver(u"WIREKRNW", DriverEntry);
        plat::kernel::pnp::bindHardwareId(u"USB\\VID_0499&PID_1000", u"WIREKRNW");
        sim::usbmidi::Options o;
        o.maxPacket = maxPacket;
        device = Bus::plug(sim::usbmidi::build(o));
        for (auto& i : plat::devtree::machine().interfaces(u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", true))
            if (i.deviceId == device->instanceId())
                filter = ks::openFilter(i.symbolicLink);
        render = filter->openPin(0, false);
        capture = filter->openPin(1, true);
        render->setState(KSSTATE_RUN);
        capture->setState(KSSTATE_RUN);
    }
    ~Stack()
    {
        render.reset();
        capture.reset();
        filter.reset();
        Bus::unplug(device);
    }
    static void settle()
    {
        for (;;) {
            plat::kernel::waitForDpcs();
            if (Bus::step() == 0)
                return;
        }
    }
    std::shared_ptr<plat::kernel::usb::Device> device;
    std::unique_ptr<ks::Filter> filter;
    std::unique_ptr<ks::Pin> render, capture;
};

// 64 notes (192 bytes with status bytes) per write: one or a few transfers.
void BM_PortWriteToBulkOut(benchmark::State& state)
{
    Stack s(uint16_t(state.range(0)));
    std::vector<uint8_t> notes;
    for (int i = 0; i < 64; ++i)
        notes.insert(notes.end(), {0x90, uint8_t(i), 0x40});
    size_t transfers = 0;
    for (auto _ : state) {
        s.render->write(notes);
        s.settle();
        transfers += s.device->takeOut().size();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * notes.size()));
    state.counters["transfers/write"] = double(transfers) / double(state.iterations());
}
BENCHMARK(BM_PortWriteToBulkOut)->Arg(64)->Arg(512)->UseRealTime();

// One full IN transfer of 16 note packets per iteration, read back whole.
void BM_BulkInToCaptureRead(benchmark::State& state)
{
    Stack s(64);
    std::vector<uint8_t> packet;
    for (int i = 0; i < 16; ++i)
        packet.insert(packet.end(), {0x09, 0x90, uint8_t(i), 0x40});
    size_t bytes = 0;
    for (auto _ : state) {
        s.device->feedIn(packet);
        s.settle();
        bytes += s.capture->read(1000).size();
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_BulkInToCaptureRead)->UseRealTime();

} // namespace
