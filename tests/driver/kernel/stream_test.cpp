// Sustained output through the whole stack: an application's port writes to
// the driver module's render pin, the port class offers the bytes to the
// stream, the driver packs them into its output ring and sends them on the
// free-running simulated bus, and the unit behind the cable records every
// byte per cable. Messages go back to back, with nothing waited for between
// them, so the output ring fills and drains the whole time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>

#include "usbunit/usbunit.h"
#include "wdmaud.h"
#include "wirekrnw_suite.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCables = 3;
constexpr size_t kMessageLength = 472;  // the pad unit's all-banks message

// A unit that takes whatever its cables carry, byte for byte in order, and
// answers every long message with an active-sensing byte, so IN transfers
// complete between the OUT ones as they do with a real unit.
class ByteRecorder final : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return std::vector<plat::mme::PortInfo>(kCables); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return std::vector<plat::mme::PortInfo>(kCables); }
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        *sink = &m_cables[size_t(port)];
        return true;
    }
    void closeOutput(int) override {}
    bool openInput(int port, plat::mme::InputSource* source) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cables[size_t(port)].answer = source;
        return true;
    }
    void closeInput(int port) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_cables[size_t(port)].answer = nullptr;
    }

    size_t count(int cable)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_cables[size_t(cable)].bytes.size();
    }
    std::vector<uint8_t> bytes(int cable)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_cables[size_t(cable)].bytes;
    }
    // Waits until the cable's bytes satisfy `done`; false when nothing more
    // arrived for a while (the output stopped).
    template <typename Done>
    bool waitUntil(int cable, Done done)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        const auto& bytes = m_cables[size_t(cable)].bytes;
        while (!done(bytes)) {
            const size_t seen = bytes.size();
            if (!m_arrived.wait_for(g, 5s, [&] { return bytes.size() != seen; }))
                return false;
        }
        return true;
    }
    bool waitFor(int cable, size_t n)
    {
        return waitUntil(cable, [n](const std::vector<uint8_t>& b) { return b.size() >= n; });
    }
    bool waitForEnding(int cable, const std::vector<uint8_t>& tail)
    {
        return waitUntil(cable, [&](const std::vector<uint8_t>& b) {
            return b.size() >= tail.size() && std::equal(tail.begin(), tail.end(), b.end() - long(tail.size()));
        });
    }

private:
    struct Cable final : plat::mme::OutputSink {
        ByteRecorder* owner = nullptr;
        std::vector<uint8_t> bytes;
        void shortMessage(uint32_t packed) override
        {
            const uint8_t b[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
            take(b, (b[0] & 0xE0) == 0xC0 ? 2 : 3);
        }
        void longMessage(const uint8_t* data, size_t length) override
        {
            if (plat::mme::InputSource* source = take(data, length))
                source->emitShort(0xFE);
        }
        plat::mme::InputSource* take(const uint8_t* data, size_t length)
        {
            std::lock_guard<std::mutex> g(owner->m_mutex);
            bytes.insert(bytes.end(), data, data + length);
            owner->m_arrived.notify_all();
            return answer;
        }
        plat::mme::InputSource* answer = nullptr;
    };

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::array<Cable, kCables> m_cables = [this] {
        std::array<Cable, kCables> c;
        for (auto& cable : c)
            cable.owner = this;
        return c;
    }();
};

// Message `i` of a stream: a System Exclusive message of kMessageLength
// bytes whose data tell the stream and the message apart.
std::vector<uint8_t> message(int stream, int i)
{
    std::vector<uint8_t> m(kMessageLength);
    m.front() = 0xF0;
    m.back() = 0xF7;
    for (size_t k = 1; k + 1 < m.size(); ++k)
        m[k] = uint8_t((size_t(stream) * 31 + size_t(i) * 7 + k) & 0x7F);
    return m;
}

uint32_t note(int stream, int i) { return 0x90u | uint32_t(stream) | uint32_t(i & 0x7F) << 8 | 0x40u << 16; }

class RenderStream : public testsupport::WirekrnwSuite {
protected:
    void SetUp() override
    {
        sim::usbmidi::Options o;
        o.productName = u"Corvale VRX-PD";
        o.outCables = o.inCables = kCables;
        usb = std::make_unique<sim::UsbUnit>(unit, o);
        ASSERT_EQ(usb->plug(), STATUS_SUCCESS);
        provider = plat::wdmaud::createMidiPinProvider();
        ASSERT_EQ(provider->outputPorts().size(), size_t(kCables));
    }
    void TearDown() override
    {
        for (int port = 0; port < kCables; ++port)
            provider->closeOutput(port);
        provider.reset();
        usb.reset();
    }

    plat::mme::OutputSink* open(int port)
    {
        plat::mme::OutputSink* out = nullptr;
        EXPECT_TRUE(provider->openOutput(port, &out));
        return out;
    }

    // Sends `count` messages back to back, a note after every seventh;
    // answers the bytes sent.
    static std::vector<uint8_t> send(plat::mme::OutputSink* out, int stream, int count)
    {
        std::vector<uint8_t> sent;
        for (int i = 0; i < count; ++i) {
            const auto m = message(stream, i);
            out->longMessage(m.data(), m.size());
            sent.insert(sent.end(), m.begin(), m.end());
            if (i % 7 == 6) {
                const uint32_t n = note(stream, i);
                out->shortMessage(n);
                sent.insert(sent.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)});
            }
        }
        return sent;
    }

    std::shared_ptr<ByteRecorder> unit = std::make_shared<ByteRecorder>();
    std::unique_ptr<sim::UsbUnit> usb;
    std::unique_ptr<plat::mme::Provider> provider;
};

TEST_F(RenderStream, ThousandsOfMessagesBackToBackReachTheUnitWholeAndInOrder)
{
    plat::mme::OutputSink* out = open(1);
    ASSERT_NE(out, nullptr);
    const auto sent = send(out, 1, 2000);
    ASSERT_TRUE(unit->waitFor(1, sent.size()))
        << "the output stopped: " << unit->count(1) << " of " << sent.size() << " bytes reached the unit";
    const auto got = unit->bytes(1);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes out of order or changed";
    EXPECT_EQ(unit->count(0) + unit->count(2), 0u);
}

// Bursts of what the output ring holds, each written at once and waited
// for before the next: within a burst every transfer's completion meets the
// transfer pass that sent the one before, and after the last one nothing
// else comes along to start a pass that a lost request left out.
TEST_F(RenderStream, BurstsThatFillTheRingEachArriveWhole)
{
    plat::mme::OutputSink* out = open(2);
    ASSERT_NE(out, nullptr);
    size_t expected = 0;
    for (int burst = 0; burst < 80; ++burst) {
        for (int i = 0; i < 60; ++i) {
            const auto m = message(2, burst * 60 + i);
            out->longMessage(m.data(), m.size());
            expected += m.size();
        }
        ASSERT_TRUE(unit->waitFor(2, expected))
            << "burst " << burst << ": the output stopped at " << unit->count(2) << " of " << expected << " bytes";
    }
}

TEST_F(RenderStream, PortsWritingAtOnceEachGetTheirOwnCableInOrder)
{
    plat::mme::OutputSink* outs[kCables] = {open(0), open(1), open(2)};
    std::vector<uint8_t> sent[kCables];
    std::vector<std::thread> writers;
    for (int port = 0; port < kCables; ++port)
        writers.emplace_back([&, port] { sent[port] = send(outs[port], port, 500); });
    for (auto& w : writers)
        w.join();
    for (int port = 0; port < kCables; ++port) {
        ASSERT_TRUE(unit->waitFor(port, sent[port].size()))
            << "port " << port << ": " << unit->count(port) << " of " << sent[port].size() << " bytes";
        EXPECT_TRUE(unit->bytes(port) == sent[port]) << "port " << port;
    }
}

// Messages back to back on a thread of their own until it ends, a little
// faster than the bus takes them.
class Flood {
public:
    explicit Flood(plat::mme::OutputSink* out)
        : m_thread([this, out] {
              for (int i = 0; !m_stop; ++i) {
                  const auto m = message(0, i);
                  out->longMessage(m.data(), m.size());
                  if (i % 64 == 63)
                      std::this_thread::sleep_for(1ms);
              }
          })
    {
    }
    ~Flood()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Closing the port with the ring full and more queued at the pin, and
// pulling the cable while a writer keeps the ring full: nothing hangs or
// crashes, and a port opened again after the close sends whole messages.
TEST_F(RenderStream, TearingDownWhileTrafficFlows)
{
    plat::mme::OutputSink* out = open(0);
    ASSERT_NE(out, nullptr);
    {
        Flood flood(out);
        ASSERT_TRUE(unit->waitFor(0, 20 * kMessageLength));
    }
    provider->closeOutput(0);

    out = open(0);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> expected = message(0, 12345);
    out->longMessage(expected.data(), expected.size());
    out->shortMessage(note(0, 5));
    expected.insert(expected.end(), {0x90, 5, 0x40});
    EXPECT_TRUE(unit->waitForEnding(0, expected)) << "a port opened again after a close mid-flow sends whole messages";

    {
        Flood flood(out);
        ASSERT_TRUE(unit->waitFor(0, unit->count(0) + 20 * kMessageLength));
        usb->unplug();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(provider->outputPorts().empty()) << "the unplugged unit's ports go";
}

} // namespace
