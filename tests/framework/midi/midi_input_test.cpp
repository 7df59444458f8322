/*
 * Drives the MIDI input path in three stages: the driver callback made by hand, a real port fed by
 * a simulated unit, and the dispatch thread alone with counters as records. A callback writes an
 * eight-byte record to the ring and wakes the thread; the thread reads through readMessage and
 * hands the bytes to the receiver. Messages arrive on one thread and are checked on another, so
 * tests wait for a count before comparing contents. A port must be initialized before it is
 * opened.
 */
#include "CCircularBuffer.h"
#include "CMIDIInput_Win.h"
#include "CMIDIThread.h"
#include "CMIDITransportObserver.h"

#include "test_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using testunit::Bytes;
using testunit::ScopedUnit;
using testunit::sysex;
using testunit::waitFor;

// Keeps a copy of each delivered message. The dispatch thread appends while the test thread polls,
// so each method takes the mutex, and all() returns a copy that stays valid while more arrive.
class Receiver : public CMIDITransportObserver {
public:
    bool receiveMessage(const uchar* data, int length) override
    {
        std::lock_guard<std::mutex> g(mutex);
        messages.emplace_back(data, data + length);
        return true;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return messages.size();
    }
    std::vector<Bytes> all()
    {
        std::lock_guard<std::mutex> g(mutex);
        return messages;
    }
    std::mutex mutex;
    std::vector<Bytes> messages;
};

// Lets a test play the multimedia system: buffers without a device, and the
// callback made by hand.
class BareInput : public CMIDIInput_Win {
public:
    using CMIDIInput_Win::allocateHeaders;
    MIDIHDR* header(int i) { return &m_headers[i]; }
    void callback(UINT message, DWORD_PTR param1)
    {
        midiInCallback(nullptr, message, DWORD_PTR(this), param1, 0);
    }
};

// Packed as the multimedia system does it, status in the lowest byte: 0x90, then note 0x3C, then
// velocity 0x40.
constexpr DWORD noteOn = 0x403C90;

TEST(MIDIInputCallback, RecordsChannelMessagesAndSysExStatusOnly)
{
    BareInput in;
    in.initialize();
    // The edges of the channel range, 0x80 and 0xEF, and 0xF0 are recorded; 0xF1, 0xF8, 0xFE and a
    // first byte without the top bit are not.
    const std::pair<DWORD, bool> table[] = {
        {0x403C90, true}, {0x0000F0, true}, {0x0000F8, false}, {0x0000FE, false},
        {0x0000F1, false}, {0x00007F, false}, {0x000080, true}, {0x0000EF, true},
    };
    for (const auto& [packed, recorded] : table) {
        const int before = in.ring()->count();
        in.callback(MIM_DATA, packed);
        EXPECT_EQ(in.ring()->count() - before, recorded ? 8 : 0) << std::hex << packed;
    }
    in.callback(MIM_ERROR, noteOn);
    in.callback(MIM_OPEN, 0);
    in.callback(MIM_MOREDATA, noteOn);
    EXPECT_EQ(in.ring()->count(), 4 * 8);
}

TEST(MIDIInputCallback, OtherMessagesWakeNobody)
{
    BareInput in;
    in.initialize();
    in.callback(MIM_ERROR, noteOn);
    in.callback(MIM_CLOSE, 0);
    in.callback(MIM_DATA, 0xF8);
    // The thread is not started here, so wakes pile up and can be counted.
    EXPECT_EQ(in.thread()->pendingWakes(), 0);
    in.callback(MIM_DATA, noteOn);
    EXPECT_EQ(in.thread()->pendingWakes(), 1);
}

TEST(MIDIInputCallback, ShortMessagesLeaveRoomForEveryBuffer)
{
    BareInput in;
    in.initialize();
    ASSERT_TRUE(in.allocateHeaders());
    // Each record takes eight bytes, so 320 of them make 2560. The limit for short messages looks
    // at what is already pending, which lets number 321 in and stops number 322.
    for (int i = 0; i < 320; ++i)
        in.callback(MIM_DATA, noteOn);
    ASSERT_EQ(in.ring()->count(), 2560);
    in.callback(MIM_DATA, noteOn);   // 320 pending: still recorded
    EXPECT_EQ(in.ring()->count(), 2568);
    in.callback(MIM_DATA, noteOn);   // 321 pending: dropped
    EXPECT_EQ(in.ring()->count(), 2568);
    // Every one of the 640 buffers still finds a place for its record.
    for (int i = 0; i < CMIDIInput_Win::HeaderCount; ++i)
        in.callback(MIM_LONGDATA, DWORD_PTR(in.header(i)));
    // 321 short and 640 long records are 961 * 8 = 7688 bytes: the ring is exactly full and no
    // long record was lost. The record is what tells the reader which buffer to hand back.
    EXPECT_EQ(in.ring()->count(), 2568 + 640 * 8);
    EXPECT_EQ(in.ring()->freeSpace(), 0);
}

TEST(MIDIInputCallback, RecordIsEightBytesWithTheHeaderIndex)
{
    BareInput in;
    in.initialize();
    ASSERT_TRUE(in.allocateHeaders());
    // The last valid index: the record names the buffer by its place in the header array, not by
    // its address.
    in.callback(MIM_LONGDATA, DWORD_PTR(in.header(639)));
    ASSERT_EQ(in.ring()->count(), 8);
    DWORD record[2] = {};
    in.ring()->read(record, 8);
    EXPECT_EQ(record[0], DWORD(MIM_LONGDATA));
    EXPECT_EQ(record[1], 639u);
    // A header that is not one of the port's is not recorded.
    MIDIHDR stranger = {};
    in.callback(MIM_LONGDATA, DWORD_PTR(&stranger));
    EXPECT_EQ(in.ring()->count(), 0);
}

TEST(MIDIInputRead, ShortMessageIsItsFourBytes)
{
    BareInput in;
    in.initialize();
    in.callback(MIM_DATA, noteOn);
    uchar buffer[CMIDIInput::DeliveryBufferSize];
    int size = 0;
    ASSERT_TRUE(in.readMessage(buffer, &size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x90, 0x3C, 0x40, 0x00}));
    EXPECT_FALSE(in.readMessage(buffer, &size));   // ring empty
    EXPECT_FALSE(in.readMessage(nullptr, &size));
    EXPECT_FALSE(in.readMessage(buffer, nullptr));
}

class MIDIInputTest : public ::testing::Test {
protected:
    MIDIInputTest() : unit({u"Corvale VRX-PD-3"}, {})
    {
        port.initialize();
        port.setReceiver(&receiver);
    }
    ~MIDIInputTest() override { port.close(); }

    // Members are destroyed in reverse order, the port first, then the receiver and the unit, so
    // what the port uses outlives it.
    ScopedUnit unit;
    Receiver receiver;
    CMIDIInput_Win port;
};

TEST_F(MIDIInputTest, DeliversShortMessagesAndSysExAsTheyCame)
{
    ASSERT_TRUE(port.open(0));
    EXPECT_TRUE(port.isOpen());
    unit->emitShort(0, noteOn);
    unit->emitLong(0, sysex(20));
    unit->emitShort(0, 0x0000F8);   // clock: not for us
    // The literal equals 0x0407B0, so the bytes are 0xB0, 0x07, 0x04 and a zero; the receiver gets
    // all four bytes of the packed value.
    unit->emitShort(0, 0x00407B0);
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 3; }));
    const auto got = receiver.all();
    EXPECT_EQ(got[0], (Bytes{0x90, 0x3C, 0x40, 0x00}));
    EXPECT_EQ(got[1], sysex(20));
    EXPECT_EQ(got[2], (Bytes{0xB0, 0x07, 0x04, 0x00}));
}

TEST_F(MIDIInputTest, LongSysExArrivesBufferByBuffer)
{
    ASSERT_TRUE(port.open(0));
    // 8292 bytes are two full buffers of 4096 and a rest of 100. The pieces are delivered as they
    // come and not joined, so a receiver must put long messages together itself.
    const Bytes msg = sysex(4096 * 2 + 100);
    unit->emitLong(0, msg);
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 3; }));
    const auto got = receiver.all();
    EXPECT_EQ(got[0], Bytes(msg.begin(), msg.begin() + 4096));
    EXPECT_EQ(got[1], Bytes(msg.begin() + 4096, msg.begin() + 8192));
    EXPECT_EQ(got[2], Bytes(msg.begin() + 8192, msg.end()));
}

TEST_F(MIDIInputTest, ErrorBufferIsReturnedToTheDriverAndDeliversNothing)
{
    ASSERT_TRUE(port.open(0));
    // More truncated messages than there are buffers: each one's buffer must
    // come back, or the later ones would find none.
    for (int i = 0; i < CMIDIInput_Win::HeaderCount + 10; ++i) {
        // Without the closing 0xF7 the message is cut short. 650 of these pass through 640
        // buffers, so at least ten sends need a buffer that was handed back.
        unit->emitLong(0, Bytes{0xF0, 0x01, 0x02});
        if (i % 64 == 0) {
            // Let the dispatch thread hand the buffers back before the driver
            // runs out of them: only a handful may be outstanding at a time.
            plat::mme::flushCallbacks();
            ASSERT_TRUE(waitFor([&] { return port.ring()->count() == 0; }));
        }
    }
    plat::mme::flushCallbacks();
    ASSERT_TRUE(waitFor([&] { return port.ring()->count() == 0; }));
    unit->emitLong(0, sysex(12));
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 1; }));
    plat::mme::flushCallbacks();
    EXPECT_EQ(receiver.all().front(), sysex(12));
}

TEST_F(MIDIInputTest, BuffersGoBackToTheDriverAfterEachMessage)
{
    ASSERT_TRUE(port.open(0));
    const int total = CMIDIInput_Win::HeaderCount * 3;
    for (int i = 0; i < total; ++i) {
        unit->emitLong(0, sysex(9));
        if (i % 100 == 0) {
            ASSERT_TRUE(waitFor([&] { return receiver.count() == size_t(i + 1); }));
        }
    }
    ASSERT_TRUE(waitFor([&] { return receiver.count() == size_t(total); }));
}

TEST_F(MIDIInputTest, PortOpenedAgainStartsFromAnEmptyRing)
{
    ASSERT_TRUE(port.open(0));
    unit->emitLong(0, sysex(10));
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 1; }));
    const int heapOpen = plat::win32::liveHeapBlocks();
    port.close();
    EXPECT_FALSE(port.isOpen());
    // An open input holds two heap blocks, which a confirmed close gives back.
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapOpen - 2);
    // The reset handed every buffer back; nothing of that may survive.
    EXPECT_EQ(port.ring()->count(), 0);

    // A record that reaches the ring of a closed port (a late callback) is
    // forgotten by the next open.
    midiInCallback(nullptr, MIM_DATA, DWORD_PTR(&port), 0x7F3C90, 0);
    // Nothing reads a closed port's ring, so the record stays. Its third byte is 0x7F where the
    // real message has 0x40, so the two could be told apart if the old one were delivered.
    ASSERT_EQ(port.ring()->count(), 8);
    ASSERT_TRUE(port.open(0));
    unit->emitShort(0, noteOn);
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 2; }));
    plat::mme::flushCallbacks();
    EXPECT_EQ(receiver.all()[1], (Bytes{0x90, 0x3C, 0x40, 0x00}));
    EXPECT_EQ(receiver.count(), 2u);
}

TEST_F(MIDIInputTest, AFailedCloseFreesNoBuffer)
{
    ASSERT_TRUE(port.open(0));
    const int heapOpen = plat::win32::liveHeapBlocks();
    // The driver does not confirm the close and may still own the buffers: they stay allocated,
    // while the thread stops and the port counts as closed all the same.
    plat::mme::setInputFault(0, plat::mme::Fault::DeviceGone);
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.thread()->isRunning());
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapOpen);
}

TEST_F(MIDIInputTest, OpenTwiceIsTrueAndFailedOpenLeavesNothing)
{
    const int heapBefore = plat::win32::liveHeapBlocks();
    plat::mme::setInputFault(0, plat::mme::Fault::RefuseOpen);
    EXPECT_FALSE(port.open(0));
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBefore);
    plat::mme::setInputFault(0, plat::mme::Fault::None);
    EXPECT_FALSE(port.open(4));
    ASSERT_TRUE(port.open(0));
    EXPECT_TRUE(port.open(0));
}

TEST(MIDIInput, OpenBeforeInitializeFails)
{
    ScopedUnit unit({u"In"}, {});
    CMIDIInput_Win port;
    EXPECT_FALSE(port.open(0));
}

// ---------------------------------------------------------------- thread

// An input whose records are plain counters, to drive the dispatch thread.
class CountingInput : public CMIDIInput {
public:
    // 65536 bytes hold 16384 four-byte records, far more than the 2000 the longest test posts, so
    // no post is cut for lack of room.
    CountingInput() { initialize(); ring()->allocate(1 << 16); }
    // Stops the thread while this class still exists; the thread calls readMessage, which must not
    // run on a half-destroyed object.
    ~CountingInput() override { thread()->stop(); }
    bool open(int) override { return true; }
    void close() override {}
    bool readMessage(uchar* buffer, int* size) override
    {
        ring()->lock();
        const bool have = ring()->count() >= 4 && ring()->read(buffer, 4) == 4;
        ring()->unlock();
        *size = have ? 4 : 0;
        return have;
    }
    void post(uint32_t value)
    {
        ring()->lock();
        ring()->write(reinterpret_cast<const char*>(&value), 4);
        ring()->unlock();
        // Wakes after the write, so a woken thread finds the record.
        thread()->wake();
    }
};

TEST(MIDIThread, AWakeBeforeTheThreadWaitsIsNotLost)
{
    CountingInput in;
    Receiver receiver;
    in.setReceiver(&receiver);
    in.post(1);   // before the thread even runs
    in.thread()->start();
    EXPECT_TRUE(waitFor([&] { return receiver.count() == 1; }, 2000));
}

TEST(MIDIThread, EveryRecordArrivesWithoutALaterWake)
{
    CountingInput in;
    Receiver receiver;
    in.setReceiver(&receiver);
    in.thread()->start();
    constexpr int rounds = 2000;
    for (int i = 0; i < rounds; ++i) {
        in.post(uint32_t(i));
        // The last record of each burst must still come through: the thread
        // may be between its drain and its wait just now.
        if (i % 7 == 0) {
            ASSERT_TRUE(waitFor([&] { return receiver.count() == size_t(i + 1); }, 2000)) << i;
        }
    }
    ASSERT_TRUE(waitFor([&] { return receiver.count() == size_t(rounds); }, 2000));
}

TEST(MIDIThread, StopAlwaysEndsTheThreadAndItCanRunAgain)
{
    CountingInput in;
    Receiver receiver;
    in.setReceiver(&receiver);
    in.thread()->stop();   // never started
    for (int i = 0; i < 20; ++i) {
        in.thread()->start(QThread::TimeCriticalPriority);
        in.post(uint32_t(i));
        in.thread()->stop();
        EXPECT_TRUE(in.thread()->isFinished());
    }
    in.thread()->start();
    in.post(99);
    // Twenty records from the loop and this one: a record still in the ring when the thread
    // stopped is delivered after a later start, not lost.
    EXPECT_TRUE(waitFor([&] { return receiver.count() == 21; }, 2000));
}

} // namespace
