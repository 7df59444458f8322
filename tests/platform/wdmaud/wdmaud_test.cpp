// The driver's pins as multimedia ports: names through the component id,
// bytes both ways through the driver to a simulated unit on the USB bus.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>
#include <registry/store.h>

#include "pdunit/pdunit.h"
#include "usbunit/usbunit.h"
#include "wdmaud.h"
#include "wirekrnw_suite.h"

namespace {

using namespace std::chrono_literals;

// Collects what an input port delivers. The mutex guards both lists, and each emit wakes the
// waiter so that it can count again.
struct Recorder final : plat::mme::InputSource {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> longs;
    std::vector<uint32_t> shorts;
    void emitShort(uint32_t packed) override
    {
        std::lock_guard<std::mutex> g(m);
        shorts.push_back(packed);
        cv.notify_all();
    }
    void emitLong(const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> g(m);
        // The bytes are copied, so the caller's buffer need not outlive the call.
        longs.emplace_back(data, data + length);
        cv.notify_all();
    }
    // Waits for a total since the recorder was made, not for n further messages, and returns at
    // once if they are already there. After five seconds it gives up and returns false.
    bool waitLongs(size_t n)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, 5s, [&] { return longs.size() >= n; });
    }
};

std::vector<std::u16string> names(const std::vector<plat::mme::PortInfo>& ports)
{
    std::vector<std::u16string> out;
    for (const auto& p : ports)
        out.push_back(p.name);
    return out;
}

class MidiPins : public testsupport::WirekrnwSuite {
protected:
    // Plugs a simulated unit into the bus and hands it to the caller, who must keep it for as long
    // as the test needs the ports.
    std::unique_ptr<sim::UsbUnit> pd(std::shared_ptr<sim::PdUnit> unit)
    {
        sim::usbmidi::Options o;
        o.productName = u"Corvale VRX-PD";
        // Each cable becomes one port, so a unit adds three outputs and three inputs.
        o.outCables = o.inCables = 3;
        auto u = std::make_unique<sim::UsbUnit>(std::move(unit), o);
        // ASSERT would not compile in a function that returns a value, so a failed plug is
        // reported but the test goes on.
        EXPECT_EQ(u->plug(), STATUS_SUCCESS);
        return u;
    }
};

TEST_F(MidiPins, PortsAreNamedAsTheDriverRegisteredThem)
{
    auto first = pd(std::make_shared<sim::PdUnit>(0));
    auto second = pd(std::make_shared<sim::PdUnit>(1));
    auto provider = plat::wdmaud::createMidiPinProvider();
    std::vector<std::u16string> expected;
    // Units form the outer loop and ports the inner one, the order in which the provider must list
    // them. Index 4 is therefore 1 * 3 + 1, the second port of the second unit.
    for (int instance : {0, 1})
        for (int port : {0, 1, 2})
            expected.push_back(sim::PdUnit::portName(port, instance));
    EXPECT_EQ(expected[4], u"2- Corvale VRX-PD-2");
    EXPECT_EQ(names(provider->outputPorts()), expected);
    EXPECT_EQ(names(provider->inputPorts()), expected);
    // The registered name has no instance prefix, unlike the name of the second unit's port
    // checked above.
    EXPECT_EQ(plat::wdmaud::registeredName(u"{3B41E781-AB25-46D8-8095-C62AB032F4A1}"), u"Corvale VRX-PD-2");

    second->unplug();
    EXPECT_EQ(provider->outputPorts().size(), 3u) << "an unplugged unit's ports go";
}

TEST_F(MidiPins, TheEditorsMessagesReachTheUnitWholeAndItsAnswersComeBack)
{
    auto unit = std::make_shared<sim::PdUnit>(0);
    auto usb = pd(unit);
    auto provider = plat::wdmaud::createMidiPinProvider();
    // The test goes on to open index 2, the last of three ports, so a short list has to stop it
    // here.
    ASSERT_EQ(provider->outputPorts().size(), 3u);
    ASSERT_EQ(provider->inputPorts().size(), 3u);
    // Only a pointer to the recorder is handed over, so it has to outlive the input, which is
    // closed at the end of the test.
    Recorder in;
    plat::mme::OutputSink* out = nullptr;
    ASSERT_TRUE(provider->openInput(2, &in));
    ASSERT_TRUE(provider->openOutput(2, &out));

    const auto request = sim::pd::systemMessage(sim::pd::StartRequest);
    out->longMessage(request.data(), request.size());
    ASSERT_TRUE(in.waitLongs(1));
    EXPECT_EQ(in.longs[0], request) << "the unit echoes the connection request";

    // The 472-byte all-banks message, in the pieces an application may send.
    sim::pd::Memory m = sim::pd::Memory::factory();
    m.normal[3].notes[7] = 99;
    const auto all = sim::pd::allBanks(m);
    ASSERT_EQ(all.size(), 472u);
    // The split leaves 200 and 272 bytes. The first piece has no end and the second no start, so
    // the driver has to carry the message across two calls.
    out->longMessage(all.data(), 200);
    out->longMessage(all.data() + 200, all.size() - 200);
    // A short message is packed with its status in the lowest byte: 0x7F3C90 goes out as 90 3C 7F.
    out->shortMessage(0x7F3C90);
    // The unit takes the message's frames one by one, then the note.
    ASSERT_TRUE(unit->waitFor([](const auto& r) { return !r.empty() && !r.back().isLong; }, 5s));
    // Output keeps its order, so once the note is the last entry, all frames of the long message
    // are in the list before it.
    const auto got = unit->received();
    std::vector<uint8_t> frames;
    // Skips the first entry, the connection request sent earlier, and the last, the note. What
    // lies between must join up to the message exactly as it was sent.
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].port, 2);
        frames.insert(frames.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    EXPECT_EQ(frames, all);
    EXPECT_EQ(got.back().bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    // Shows that the unit acted on the message and did not merely receive it: the edited note is
    // now in its memory.
    EXPECT_EQ(unit->memory().normal[3].notes[7], 99);

    // The unit's own edit, as it reports it.
    ASSERT_TRUE(unit->editNote(1, 2, 64));
    // Two in total: the echoed request is still the first entry.
    ASSERT_TRUE(in.waitLongs(2));
    EXPECT_EQ(in.longs[1], sim::pd::normalNote(0, 1, 2, 64));

    provider->closeOutput(2);
    provider->closeInput(2);
}

TEST_F(MidiPins, UnpluggingWithPortsOpenLeavesThemQuiet)
{
    auto unit = std::make_shared<sim::PdUnit>(0);
    auto usb = pd(unit);
    auto provider = plat::wdmaud::createMidiPinProvider();
    ASSERT_EQ(provider->outputPorts().size(), 3u);
    provider->inputPorts();
    Recorder in;
    plat::mme::OutputSink* out = nullptr;
    ASSERT_TRUE(provider->openInput(2, &in));
    ASSERT_TRUE(provider->openOutput(2, &out));
    usb->unplug();
    const auto request = sim::pd::systemMessage(sim::pd::StartRequest);
    // The sink obtained before the unplug must stay callable until its port is closed; what is
    // sent to it now goes nowhere.
    out->longMessage(request.data(), request.size());
    // Nothing signals that a message did not arrive, so the test allows a fixed time for a stray
    // one to turn up.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(in.longs.empty());
    EXPECT_TRUE(provider->outputPorts().empty());
    // Closing still goes by the index used to open, although the port list is empty by now.
    provider->closeOutput(2);
    provider->closeInput(2);
}

} // namespace
