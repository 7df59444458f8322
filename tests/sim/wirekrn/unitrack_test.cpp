// Units behind the simulated older driver: what the driver's send controls
// carry reaches the unit's cables in the mask, and what the unit says comes
// back as the driver's input records, read as the user-mode driver reads
// them. The unit here only records and speaks when told.
#include "wirekrn/unitrack.h"

#include <win32/winsection.h>
#include <windows.h>
#include <wirekrnio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Up to 5 s of real time for what other threads do.
template <typename Pred>
bool waitFor(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so it gets one more try after the last sleep, and
    // a condition that already holds costs no wait.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A session folder of the test program's own, its shared memory removed at
// the end.
const bool sessionInstalled = [] {
    // Static, because the exit handler has to be a plain function and cannot capture. It is
    // constructed before the handler is registered, so it is still alive when the handler runs.
    static std::string folder;
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vrx-session-unitrack-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        folder = made;
        ::setenv("VRX_SESSION_DIR", made, 1);
        std::atexit([] {
            plat::win32::removeSharedSection("wirekrn-sim");
            // With an error code, a failed removal does not throw while the program is exiting.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

// A provider with three cables each way. One mutex guards the open inputs and the log, because the
// driver's side and the test reach them from different threads.
class RecordingUnit final : public plat::mme::Provider {
public:
    struct Taken {
        int cable;
        bool sysex;
        Bytes bytes;
        bool operator==(const Taken&) const = default;
    };

    std::vector<plat::mme::PortInfo> inputPorts() override { return std::vector<plat::mme::PortInfo>(3); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return std::vector<plat::mme::PortInfo>(3); }
    // The sink handed out lives inside the unit, so it stays valid as long as the unit does and
    // closeOutput has nothing to release.
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        *sink = &m_sinks[port];
        m_sinks[port].unit = this;
        m_sinks[port].cable = port;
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
        // Taking the lock makes closing wait for a say() in progress. After this returns, the old
        // source is no longer used.
        std::lock_guard<std::mutex> g(m_mutex);
        m_sources[port] = nullptr;
    }

    // Speaks on a cable, as the unit's firmware would; false while closed.
    bool say(int cable, const Bytes& bytes)
    {
        // The lock is held while emitting so that the source cannot be closed in the middle. The
        // receiver must therefore not call back into this unit's locking methods on the same
        // thread, since the mutex is not recursive.
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_sources[cable])
            return false;
        m_sources[cable]->emitLong(bytes.data(), bytes.size());
        return true;
    }
    bool sayShort(int cable, uint32_t packed)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_sources[cable])
            return false;
        m_sources[cable]->emitShort(packed);
        return true;
    }
    std::vector<Taken> taken() const
    {
        // Returns a copy, so a test can compare it while messages are still arriving.
        std::lock_guard<std::mutex> g(m_mutex);
        return m_taken;
    }

private:
    struct Sink final : plat::mme::OutputSink {
        void shortMessage(uint32_t packed) override
        {
            // Three bytes are kept whatever the message's real length, lowest byte first; a clock
            // is logged as F8 00 00.
            unit->take({cable, false, {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)}});
        }
        void longMessage(const uint8_t* data, size_t length) override
        {
            // The bytes are copied, so the log does not depend on the caller's buffer.
            unit->take({cable, true, Bytes(data, data + length)});
        }
        RecordingUnit* unit = nullptr;
        int cable = 0;
    };
    void take(Taken t)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_taken.push_back(std::move(t));
    }

    mutable std::mutex m_mutex;
    Sink m_sinks[3];
    plat::mme::InputSource* m_sources[3] = {};
    std::vector<Taken> m_taken;
};

// Not zero, so an input record whose slot was left unset would fail the comparison.
constexpr int kSlot = 3;

class UnitRack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sessionInstalled);
        // The driver is installed and reset before a rack is built on it, and the unit is plugged
        // before the device is opened, because opening fails while no unit is plugged.
        sim::wirekrn::install();
        sim::wirekrn::reset();
        rack = std::make_unique<sim::wirekrn::UnitRack>();
        ASSERT_TRUE(rack->add(kSlot, unit, {0x1001, 0, u"Corvale VRX-QC", 3, 3}));
        // A slot in use is refused, and so is slot 16.
        EXPECT_FALSE(rack->add(kSlot, unit, {}));
        EXPECT_FALSE(rack->add(16, unit, {}));
        rack->plug(kSlot);
        device = open();
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // The handle is still invalid if SetUp stopped early. It is closed before the rack goes.
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
        rack.reset();
    }

    static HANDLE open()
    {
        return CreateFileW(u"\\\\.\\KV3DUSB_", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // As wiremm sends: the header, then the bytes in the same buffer.
    bool send(uint32_t mask, bool sysex, uint32_t kindOrLength, const Bytes& bytes) const
    {
        std::vector<uint8_t> in(sizeof(UsbMidiSend) + bytes.size());
        // The fourth field depends on the control: the byte count for System Exclusive; for a
        // short message the length, or 0x80 plus a code index. The last field tells where the data
        // starts, which has to be right behind the header.
        const UsbMidiSend h{kSlot, mask, sysex ? 1u : 0u, kindOrLength, usbMidiSendDataOffset};
        std::memcpy(in.data(), &h, sizeof h);
        std::memcpy(in.data() + sizeof h, bytes.data(), bytes.size());
        DWORD returned = 0;
        return DeviceIoControl(device, sysex ? IOCTL_USBMIDI_SEND_SYSEX : IOCTL_USBMIDI_SEND_SHORT, in.data(),
                               DWORD(in.size()), nullptr, 0, &returned, nullptr);
    }
    // The input records waiting, as wiremm's reader takes them.
    std::vector<UsbMidiInputRecord> read() const
    {
        // The driver is told it may write usbMidiReadMax bytes, so this vector must be at least
        // that large. The returned size is in bytes and is converted to records below; with
        // nothing waiting the result is empty.
        std::vector<UsbMidiInputRecord> out(24);
        DWORD returned = 0;
        if (!DeviceIoControl(device, IOCTL_USBMIDI_READ, nullptr, 0, out.data(), DWORD(usbMidiReadMax), &returned,
                             nullptr))
            return {};
        out.resize(returned / sizeof(UsbMidiInputRecord));
        return out;
    }
    static std::vector<uint32_t> packetsOf(const std::vector<UsbMidiInputRecord>& records)
    {
        std::vector<uint32_t> out;
        // A record has a fixed array of packets, of which just the first count are filled.
        for (const auto& r : records)
            out.insert(out.end(), r.packets, r.packets + r.count);
        return out;
    }

    std::shared_ptr<RecordingUnit> unit = std::make_shared<RecordingUnit>();
    std::unique_ptr<sim::wirekrn::UnitRack> rack;
    HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(UnitRack, SendsReachEveryCableInTheMaskWhole)
{
    const Bytes sysex = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7};
    // A bit in the mask stands for a cable: 0x5 reaches cables 0 and 2, 0x2 reaches cable 1, and
    // 0x8 would be a fourth cable. That last send succeeds but reaches nothing.
    ASSERT_TRUE(send(0x5, true, uint32_t(sysex.size()), sysex));
    ASSERT_TRUE(send(0x2, false, 3, {0x90, 0x3C, 0x40}));
    ASSERT_TRUE(send(0x1, false, 0x80 + 0xF, {0xF8, 0, 0})); // a packet's bytes with its code index (thru)
    ASSERT_TRUE(send(0x8, true, uint32_t(sysex.size()), sysex)); // a cable the unit does not have
    using Taken = RecordingUnit::Taken;
    const std::vector<Taken> expected = {
        {0, true, sysex}, {2, true, sysex}, {1, false, {0x90, 0x3C, 0x40}}, {0, false, {0xF8, 0, 0}}};
    ASSERT_TRUE(waitFor([&] { return unit->taken().size() >= expected.size(); }));
    // The wait ends as soon as enough has arrived. Draining before the exact comparison gives a
    // surplus message the chance to show.
    rack->drain();
    EXPECT_EQ(unit->taken(), expected);
    // Deliveries are counted, not sends: two for mask 0x5, one for each of the next two sends and
    // none for the missing cable.
    EXPECT_EQ(rack->messagesOut(), 4u);
}

TEST_F(UnitRack, WhatTheUnitSaysComesBackAsRecordsOfAtMostSixteenPackets)
{
    // A knob record on cable 3: five packets, code index 4 then 7 at the end.
    ASSERT_TRUE(unit->say(2, {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x00, 0x4A, 0x00, 0x7F, 0x00, 0x00, 0xF7}));
    // No wait is needed: what the unit says is ready to be read when say() returns.
    std::vector<UsbMidiInputRecord> records = read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].slot, uint32_t(kSlot));
    EXPECT_EQ(records[0].count, 5u);
    // A packet is one number with cable and code index in its top byte and the MIDI bytes from the
    // lowest byte up. 0x241043F0 is cable 2, code 4, then F0 43 10. The 15 bytes fill five packets
    // exactly, so the last ends with three bytes and code 7.
    EXPECT_EQ(packetsOf(records),
              (std::vector<uint32_t>{0x241043F0, 0x2405183E, 0x24000302, 0x247F004A, 0x27F70000}));

    // A note on cable 2, and a message of 60 bytes: 20 packets in two records.
    ASSERT_TRUE(unit->sayShort(1, 0x403C90));
    Bytes longMessage(60, 0x11);
    longMessage.front() = 0xF0;
    longMessage.back() = 0xF7;
    ASSERT_TRUE(unit->say(0, longMessage));
    records = read();
    // The note keeps a record to itself; the 20 packets of the long message are split into 16 and
    // 4.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].count, 1u);
    EXPECT_EQ(records[0].packets[0], 0x19403C90u);
    EXPECT_EQ(records[1].count, 16u);
    EXPECT_EQ(records[2].count, 4u);
    EXPECT_EQ(records[1].packets[0], 0x041111F0u);
    EXPECT_EQ(records[2].packets[3], 0x07F71111u); // 60 = 19 × 3 + 3: the end packet carries three bytes
    // Counts since the start of the test: one record for the knob and three for this read.
    EXPECT_EQ(rack->recordsIn(), 4u);
}

TEST_F(UnitRack, APulledUnitTakesAndSaysNothingAndIsFoundAgainWhenPlugged)
{
    rack->unplug(kSlot);
    EXPECT_FALSE(rack->plugged(kSlot));
    EXPECT_FALSE(send(0x1, false, 3, {0x90, 0x3C, 0x40}));
    // Read straight after the failed send, before another API call can replace the error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(unit->say(0, {0xF0, 0x7E, 0xF7})); // its inputs are closed
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);

    rack->plug(kSlot);
    EXPECT_TRUE(rack->plugged(kSlot));
    // The unit is taken up again through a fresh handle, the way a program would find it after
    // replugging.
    CloseHandle(device);
    device = open();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Nothing from the time it was pulled is waiting, and the log below holds just the new
    // message, so the failed send was not kept for later.
    EXPECT_TRUE(read().empty());
    ASSERT_TRUE(send(0x1, false, 3, {0x80, 0x3C, 0x00}));
    ASSERT_TRUE(waitFor([&] { return unit->taken().size() == 1; }));
    EXPECT_EQ(unit->taken()[0].bytes, (Bytes{0x80, 0x3C, 0x00}));
}

TEST_F(UnitRack, GoesWhileTrafficFlowsBothWays)
{
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const Bytes sysex = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7};
        // Results are ignored in both threads, since sends, reads and say() may fail once the rack
        // is gone.
        while (!stop)
            send(0x7, true, uint32_t(sysex.size()), sysex);
    });
    std::thread speaker([&] {
        while (!stop) {
            unit->say(2, {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7});
            read();
        }
    });
    // Both directions must be well under way, so that the rack is taken down in the middle of
    // traffic.
    ASSERT_TRUE(waitFor([&] { return unit->taken().size() > 100 && rack->recordsIn() > 100; }));
    // The threads use the unit and the device handle but not the rack pointer, so it can be reset
    // beneath them. The handle stays open until TearDown.
    rack.reset(); // unplugs: the unit's inputs close under the speaker
    // Already false here, because the inputs were closed before reset() returned.
    EXPECT_FALSE(unit->say(2, {0xF0, 0xF7}));
    // The threads hold references to locals of this test, so they are joined before it ends.
    stop = true;
    sender.join();
    speaker.join();
}

} // namespace
