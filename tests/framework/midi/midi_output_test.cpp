/*
 * Sends messages through an output port to a simulated device and checks what comes out, how long
 * a send may block and what a close does to messages still queued. The unit records short and long
 * messages separately; its gate, when shut, lets the device take one message and hold it, so that
 * later ones queue behind. Where time matters a manual clock replaces the real one, and the
 * blocking call runs in std::async while the test moves the clock. A port is initialized, then
 * opened, before it can send.
 */
#include "CMIDIOutput_Win.h"

#include "test_unit.h"

#include <clock/clock.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

using testunit::Bytes;
using testunit::ScopedUnit;
using testunit::sysex;

class MIDIOutputTest : public ::testing::Test {
protected:
    MIDIOutputTest() : unit({}, {u"Corvale VRX-PD-3"}) {}
    void SetUp() override
    {
        port.initialize();
        ASSERT_TRUE(port.open(0));
    }
    void TearDown() override
    {
        // A test may leave the gate shut, and the close would then wait on the held message. Some
        // tests have closed the port already, so close also runs on a closed one.
        unit->output(0).setGateOpen(true);
        port.close();
    }
    bool send(const Bytes& b) { return port.send(b.data(), int(b.size())); }
    testunit::Recorder& out() { return unit->output(0); }

    ScopedUnit unit;
    CMIDIOutput_Win port;
};

TEST_F(MIDIOutputTest, ChannelMessageGoesOutAsOneShortMessage)
{
    ASSERT_TRUE(send({0x90, 0x3C, 0x40}));
    ASSERT_TRUE(out().waitShorts(1));
    // Bytes fill the value from the low end: 0x90, 0x3C, 0x40 become 0x403C90.
    EXPECT_EQ(out().shorts()[0], 0x403C90u);
    EXPECT_TRUE(out().longs().empty());
}

TEST_F(MIDIOutputTest, ShortMessagePacksOnlyItsOwnBytes)
{
    // Exactly as many bytes as given, at most three; nothing past the
    // caller's buffer is read (the sanitizer build would catch that).
    const std::pair<Bytes, uint32_t> table[] = {
        {{0xC0, 0x05}, 0x05C0u},
        {{0xD3}, 0xD3u},
        {{0xB0, 0x07, 0x64, 0x99}, 0x6407B0u},
    };
    // The two-byte message gives 0x05C0 with zeros above it, and the fourth byte of the last one,
    // 0x99, is left out.
    for (size_t i = 0; i < std::size(table); ++i) {
        const Bytes& msg = table[i].first;
        std::unique_ptr<uchar[]> exact(new uchar[msg.size()]);
        std::copy(msg.begin(), msg.end(), exact.get());
        ASSERT_TRUE(port.send(exact.get(), int(msg.size())));
        ASSERT_TRUE(out().waitShorts(i + 1));
        EXPECT_EQ(out().shorts()[i], table[i].second) << i;
    }
}

TEST_F(MIDIOutputTest, SystemRealTimeAndSysExGoOutAsLongMessages)
{
    ASSERT_TRUE(send({0xF8}));
    ASSERT_TRUE(send(sysex(20)));
    ASSERT_TRUE(out().waitLongs(2));
    // A lone 0xF8 would fit a short message, but goes out as a one-byte long one.
    EXPECT_EQ(out().longs()[0], Bytes{0xF8});
    EXPECT_EQ(out().longs()[1], sysex(20));
    EXPECT_TRUE(out().shorts().empty());
}

TEST_F(MIDIOutputTest, EmptyOrNullMessageIsRefused)
{
    EXPECT_FALSE(port.send(nullptr, 3));
    const uchar b = 0xF0;
    EXPECT_FALSE(port.send(&b, 0));
}

TEST_F(MIDIOutputTest, A4096ByteMessageIsOneChunkWithoutWaiting)
{
    plat::ScopedManualClock clock;   // a wait or pause would hang here
    ASSERT_TRUE(send(sysex(4096)));
    ASSERT_TRUE(out().waitLongs(1));
    EXPECT_EQ(out().longs()[0], sysex(4096));
}

TEST_F(MIDIOutputTest, A4097ByteMessageIsAWaitedChunkAPauseAndOneByte)
{
    plat::ScopedManualClock clock;
    const Bytes msg = sysex(4097);
    // The send blocks between chunks until the clock moves, so it needs its own thread.
    auto sent = std::async(std::launch::async, [&] { return send(msg); });
    ASSERT_TRUE(out().waitLongs(1));
    EXPECT_EQ(out().longs()[0], Bytes(msg.begin(), msg.begin() + 4096));

    // The second chunk waits for 100 ms on the clock after the first is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The sleep before this lets the sender reach its pause first. A pause begun only after the
    // clock moved would be measured from 99 and end at 199.
    clock->advanceMs(99);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(out().longs().size(), 1u);
    clock->advanceMs(1);
    ASSERT_TRUE(out().waitLongs(2));
    EXPECT_EQ(out().longs()[1], Bytes{0xF7});
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(CMIDIOutput_Win::ChunkPauseMs, 100u);
}

TEST_F(MIDIOutputTest, AChunkNeverReportedDoneFailsTheSend)
{
    plat::ScopedManualClock clock;
    out().setGateOpen(false);
    // 5000 bytes make chunks of 4096 and 904. With the gate shut the first is held, and the sender
    // waits for word that it is done.
    auto sent = std::async(std::launch::async, [&] { return send(sysex(5000)); });
    ASSERT_TRUE(out().waitLongs(1));
    // The device goes away while it holds the first chunk: it forgets it.
    plat::mme::setOutputFault(0, plat::mme::Fault::DeviceGone);
    out().setGateOpen(true);
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The wait is bounded on the manual clock: reaching the bound fails the send, and the 904
    // bytes left are not sent.
    clock->advanceMs(CMIDIOutput_Win::ChunkDoneWaitMs);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(out().longs().size(), 1u);
}

TEST_F(MIDIOutputTest, DisabledPortSendsNothing)
{
    port.setEnabled(false);
    EXPECT_FALSE(send({0x90, 0x3C, 0x40}));
    EXPECT_FALSE(send(sysex(9)));
    plat::mme::flushCallbacks();
    EXPECT_TRUE(out().shorts().empty());
    EXPECT_TRUE(out().longs().empty());
    // Disabling did not close the port: sends work again without another open.
    port.setEnabled(true);
    EXPECT_TRUE(send(sysex(9)));
}

TEST_F(MIDIOutputTest, NoFreeHeaderFailsTheSendAfterABoundedWait)
{
    plat::ScopedManualClock clock;
    out().setGateOpen(false);   // the device takes the first message and hangs
    // A message of one chunk is not waited for, so each of these sends returns at once while its
    // header stays in use. The next send finds none free.
    for (int i = 0; i < CMIDIOutput_Win::HeaderCount; ++i)
        ASSERT_TRUE(send(sysex(9))) << i;
    auto blocked = std::async(std::launch::async, [&] { return send(sysex(9)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The waiting sender holds no lock: another sender's channel message
    // goes straight out meanwhile.
    auto other = std::async(std::launch::async, [&] { return send({0x80, 0x3C, 0x00}); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    // One millisecond short of the bound the sender still waits; the next one ends the wait with
    // false.
    clock->advanceMs(CMIDIOutput_Win::FreeHeaderWaitMs - 1);
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock->advanceMs(1);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(blocked.get());

    // Once the device hands buffers back, sends work again.
    out().setGateOpen(true);
    ASSERT_TRUE(out().waitLongs(CMIDIOutput_Win::HeaderCount));
    plat::mme::flushCallbacks();
    EXPECT_TRUE(send(sysex(9)));
}

TEST_F(MIDIOutputTest, AHeaderTheDriverRefusedIsUsableAgain)
{
    plat::ScopedManualClock clock;   // a search that finds nothing would wait
    plat::mme::setOutputFault(0, plat::mme::Fault::FailSend);
    // One more than there are headers: if a refused message kept its header, the last round would
    // find none free and hang on the manual clock.
    for (int i = 0; i < CMIDIOutput_Win::HeaderCount + 1; ++i)
        ASSERT_FALSE(send(sysex(9)));
    plat::mme::setOutputFault(0, plat::mme::Fault::None);
    auto sent = std::async(std::launch::async, [&] { return send(sysex(9)); });
    // The clock moves only if the send is still waiting for a header, so a failure ends in a false
    // send instead of a hang.
    if (sent.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        clock->advanceMs(CMIDIOutput_Win::FreeHeaderWaitMs);
    EXPECT_TRUE(sent.get());
}

TEST_F(MIDIOutputTest, ClosingADisabledPortResetsItBeforeFreeingBuffers)
{
    // Counted with the port already open, so the close brings it two blocks lower.
    const int heapBefore = plat::win32::liveHeapBlocks();
    out().setGateOpen(false);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(send(sysex(9)));
    ASSERT_TRUE(out().waitLongs(1));
    port.setEnabled(false);
    // The device is busy with the first message; the reset takes the other
    // four back and waits for the device, then the close succeeds.
    auto closed = std::async(std::launch::async, [&] { port.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    out().setGateOpen(true);
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(port.isOpen());
    // The four queued messages were dropped: closing a disabled port does not let them out, unlike
    // closing an enabled one.
    EXPECT_EQ(out().longs().size(), 1u);
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBefore - 2);
}

TEST_F(MIDIOutputTest, OrderlyCloseLetsQueuedMessagesOutFirst)
{
    out().setGateOpen(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(send(sysex(9)));
    ASSERT_TRUE(out().waitLongs(1));
    // The last message is still queued when the port closes: it goes out
    // before the reset.
    auto closed = std::async(std::launch::async, [&] { port.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    out().setGateOpen(true);
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(out().longs().size(), 3u);
}

TEST_F(MIDIOutputTest, OrderlyCloseWaitsForADeadDeviceOnlySoLong)
{
    plat::ScopedManualClock clock;
    out().setGateOpen(false);
    ASSERT_TRUE(send(sysex(9)));
    ASSERT_TRUE(send(sysex(9)));
    ASSERT_TRUE(out().waitLongs(1));
    auto closed = std::async(std::launch::async, [&] { port.close(); });
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Reaches the drain's bound in one step. The gate is still shut, so the message queued behind
    // the first cannot have gone out by itself; it is taken back, and only one is recorded.
    clock->advanceMs(CMIDIOutput_Win::CloseDrainWaitMs);
    // The close gives up waiting and resets; the reset takes the queued
    // message back once the device lets go of the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out().setGateOpen(true);
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(out().longs().size(), 1u);
}

TEST_F(MIDIOutputTest, AFailedCloseFreesNoBuffer)
{
    const int heapOpen = plat::win32::liveHeapBlocks();
    plat::mme::setOutputFault(0, plat::mme::Fault::DeviceGone);
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.isEnabled());
    // The driver did not confirm the close, so the buffers stay where it may
    // still write.
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapOpen);
}

TEST_F(MIDIOutputTest, ClosedPortRefusesAndCanOpenAgain)
{
    port.close();
    EXPECT_FALSE(port.isEnabled());
    EXPECT_FALSE(send(sysex(9)));
    ASSERT_TRUE(port.open(0));
    EXPECT_TRUE(port.isEnabled());
    EXPECT_TRUE(port.open(0));
    ASSERT_TRUE(send(sysex(9)));
    ASSERT_TRUE(out().waitLongs(1));
}

TEST(MIDIOutput, OpenBeforeInitializeFails)
{
    ScopedUnit unit({}, {u"Out"});
    CMIDIOutput_Win port;
    EXPECT_FALSE(port.open(0));
    port.initialize();
    // The same port that failed before initialize works after it; index 3 is refused because the
    // unit has one output.
    EXPECT_FALSE(port.open(3));
    EXPECT_TRUE(port.open(0));
    port.close();
}

TEST(MIDIOutput, FailedOpenLeavesNothingAllocated)
{
    ScopedUnit unit({}, {u"Out"});
    const int heapBefore = plat::win32::liveHeapBlocks();
    CMIDIOutput_Win port;
    port.initialize();
    plat::mme::setOutputFault(0, plat::mme::Fault::RefuseOpen);
    EXPECT_FALSE(port.open(0));
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBefore);
    plat::mme::setOutputFault(0, plat::mme::Fault::None);
    // The second failure comes from the heap, not the driver, and must be undone just as fully.
    // The last open shows that neither failure spoils the port for later use.
    plat::win32::failHeapAllocs(1, 1);   // the buffer block
    EXPECT_FALSE(port.open(0));
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBefore);
    plat::win32::failHeapAllocs(0);
    EXPECT_TRUE(port.open(0));
    port.close();
}

} // namespace
