// The host's system ports: what the multimedia stand-in lists becomes the
// host's port list (inputs first, then outputs, then ports added later),
// what the host sends on an output reaches the device message by message,
// and what the device sends reaches the host's input queue whole.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <mmprovider.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using sim::host::Bytes;
using sim::host::MidiPort;
using sim::host::SimHost;

namespace {

// Two cables that send back whatever they get, and record it.
class Echo final : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return {{u"Echo-1"}, {u"2- Echo-1"}}; }
    // Inputs and outputs share their names and order, so one index means the same cable in both
    // directions.
    std::vector<plat::mme::PortInfo> outputPorts() override { return inputPorts(); }
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        // The sink handed out is a member of this object and not an allocation. Closing has
        // nothing to free, but the Echo must outlive each use of the pointer.
        m_sinks[port].owner = this;
        m_sinks[port].port = port;
        *sink = &m_sinks[port];
        return true;
    }
    void closeOutput(int) override {}
    bool openInput(int port, plat::mme::InputSource* source) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sources[port] = source;
        return true;
    }
    void closeInput(int port) override
    {
        // Takes the same lock that emit holds while it sends, so closing waits for a send in
        // progress, and later sends find no source.
        std::lock_guard<std::mutex> g(m_mutex);
        m_sources[port] = nullptr;
    }

    // Sends on a cable; false when the host does not have it open.
    bool emit(int port, const Bytes& bytes)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_sources[port])
            return false;
        // System Exclusive goes out by pointer and length; other messages are packed into one
        // number. The bytes must not be empty, since the first one decides.
        if (bytes[0] == 0xF0) {
            m_sources[port]->emitLong(bytes.data(), bytes.size());
        } else {
            uint32_t packed = 0;
            // The status goes into the lowest byte: 0x90, 0x40, 0x7F becomes 0x7F4090.
            for (size_t i = 0; i < bytes.size(); ++i)
                packed |= uint32_t(bytes[i]) << (8 * i);
            m_sources[port]->emitShort(packed);
        }
        return true;
    }
    std::vector<std::pair<int, Bytes>> received()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_received;
    }

private:
    struct Sink final : plat::mme::OutputSink {
        void shortMessage(uint32_t packed) override
        {
            Bytes b = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
            // Program change and channel pressure, 0xC0 to 0xDF, have one data byte, so the unused
            // third byte is dropped. For 0xC5 the mask gives 0xC0 and two bytes stay; for 0x90 it
            // gives 0x80 and all three stay.
            b.resize((packed & 0xE0) == 0xC0 ? 2 : 3);
            owner->take(port, b);
        }
        void longMessage(const uint8_t* data, size_t length) override { owner->take(port, Bytes(data, data + length)); }
        Echo* owner = nullptr;
        int port = 0;
    };
    // Records the message, then sends it back on the same cable. The inner block releases the
    // mutex before emit locks it again; std::mutex is not recursive, so holding it across the call
    // would deadlock.
    void take(int port, const Bytes& bytes)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_received.emplace_back(port, bytes);
        }
        emit(port, bytes);
    }

    // Guards the sources and the record, which the test's own threads and the host's calls reach
    // at the same time.
    std::mutex m_mutex;
    Sink m_sinks[2];
    plat::mme::InputSource* m_sources[2] = {};
    std::vector<std::pair<int, Bytes>> m_received;
};

// The length counts both the F0 and the F7, so it must be at least 2. For 6 the result is F0, four
// bytes of 0x11 and F7.
Bytes sysEx(size_t length)
{
    Bytes b(length, 0x11);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return b;
}

std::u16string nameOf(MidiPort* p) { return p->getName() ? std::u16string(p->getName()) : u""; }

class SystemPorts : public ::testing::Test {
protected:
    // Attached before a test body builds its host, so that the host finds the two cables.
    void SetUp() override { plat::mme::attachProvider(echo); }
    void TearDown() override { plat::mme::detachProvider(echo); }

    // Polls until n messages are pending or five seconds are over. On a timeout it returns what
    // has arrived, so the caller has to check the count.
    std::vector<std::pair<MidiPort*, Bytes>> waitForInput(SimHost& host, size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (host.pendingInput().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return host.pendingInput();
    }

    std::shared_ptr<Echo> echo = std::make_shared<Echo>();
};

TEST_F(SystemPorts, TheStandInsPortsComeFirstInputsThenOutputsThenThoseAdded)
{
    SimHost host;
    // An input by its direction, 1, yet listed after the outputs because it was added later.
    host.addPort(u"Later", 1);
    std::vector<std::pair<std::u16string, int>> listed;
    for (const auto& p : host.ports().ports)
        listed.emplace_back(nameOf(p.get()), p->getDirection());
    const std::vector<std::pair<std::u16string, int>> expected = {
        {u"Echo-1", 1}, {u"2- Echo-1", 1}, {u"Echo-1", 0}, {u"2- Echo-1", 0}, {u"Later", 1}};
    EXPECT_EQ(listed, expected);
}

TEST_F(SystemPorts, WhatTheHostSendsReachesTheDeviceByMessageAndItsAnswersComeBackWhole)
{
    SimHost host;
    // Ports 0 and 1 are the inputs and 2 and 3 the outputs, so 1 and 3 are the two ends of the
    // second cable, which the provider knows as port 1.
    MidiPort* in2 = host.ports().ports[1].get();
    MidiPort* out2 = host.ports().ports[3].get();
    // A note, a program change and System Exclusive larger than one of the
    // host's input buffers, in one send.
    const Bytes long1 = sysEx(3000);
    Bytes all = long1;
    // Puts five bytes in front of the 3000, so that a single send holds three messages the host
    // must split.
    all.insert(all.begin(), {0x90, 0x40, 0x7F, 0xC0, 0x05});
    out2->deliver(all);
    out2->deliver(sysEx(6));
    plat::mme::flushCallbacks();
    const std::vector<std::pair<int, Bytes>> sent = {
        {1, {0x90, 0x40, 0x7F}}, {1, {0xC0, 0x05}}, {1, long1}, {1, sysEx(6)}};
    EXPECT_EQ(echo->received(), sent);

    const auto input = waitForInput(host, 4);
    ASSERT_EQ(input.size(), 4u);
    for (size_t i = 0; i < input.size(); ++i) {
        // The echo comes back on the input of the same cable, in the order sent and with its bytes
        // unchanged.
        EXPECT_EQ(input[i].first, in2) << i;
        EXPECT_EQ(input[i].second, sent[i].second) << i;
    }
}

TEST_F(SystemPorts, TheHostGoesWhileTheDeviceKeepsSending)
{
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread device([&] {
        while (!stop) {
            // Adds up how many sends found the input open. Those made while no host exists return
            // false and count as 0.
            taken += echo->emit(0, {0x90, 0x40, 0x7F}) + echo->emit(0, sysEx(1500));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 5; ++round) {
        auto host = std::make_unique<SimHost>();
        // Port 2 is the first output, whose echo comes back on cable 0, the one the thread is also
        // sending on.
        host->ports().ports[2]->deliver(sysEx(40));
        waitForInput(*host, 2);
        // Destroys the host while the thread is still sending, which is the race this test is
        // about.
        host.reset();
    }
    stop = true;
    // The thread uses the locals by reference, so it must have ended before they go.
    device.join();
    EXPECT_GT(taken.load(), 0);
    // Over the five rounds, each handle a host opened must have been closed again.
    EXPECT_EQ(plat::mme::openHandleCount(), 0);
}

} // namespace
