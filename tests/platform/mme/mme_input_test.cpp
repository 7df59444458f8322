/*
 * Checks MIDI input from a simulated port to the application callback. A test queues buffers,
 * starts input, emits messages through the provider and then inspects what the recorder collected.
 * Callbacks arrive on another thread, so a test flushes them or waits for a count before it looks.
 * The fixture opens the device beforehand and afterwards resets, unprepares and closes it in that
 * order, unless the test closed the handle itself and set it to null.
 */
#include "mme_fixture.h"

#include "clock/clock.h"

#include <memory>

using namespace mmetest;

namespace {

// Input buffers as an application queues them.
struct Buffers {
    // The vectors get their final size here and must not grow later, since a queued header and its
    // data are used by address. With size 4096, header 2 points at offset 8192 of the shared
    // storage.
    Buffers(HMIDIIN h, int count, DWORD size) : h(h), storage(size_t(count) * size), headers(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            headers[i].lpData = reinterpret_cast<LPSTR>(storage.data() + size_t(i) * size);
            headers[i].dwBufferLength = size;
            // Lets a test see that the index stored by the application survives the trip.
            headers[i].dwUser = DWORD_PTR(i);
        }
    }
    // Prepares each header before adding it, as the interface demands, and stops at the first
    // error; headers handled before that stay queued.
    MMRESULT queueAll()
    {
        for (auto& hdr : headers) {
            if (MMRESULT r = midiInPrepareHeader(h, &hdr, sizeof hdr))
                return r;
            if (MMRESULT r = midiInAddBuffer(h, &hdr, sizeof hdr))
                return r;
        }
        return MMSYSERR_NOERROR;
    }
    void unprepareAll()
    {
        for (auto& hdr : headers)
            midiInUnprepareHeader(h, &hdr, sizeof hdr);
    }
    HMIDIIN h;
    std::vector<uint8_t> storage;
    std::vector<MIDIHDR> headers;
};

class MmeInput : public MmeTest {
protected:
    void SetUp() override
    {
        provider = std::make_shared<TestProvider>(std::vector<std::u16string>{u"In"}, std::vector<std::u16string>{});
        plat::mme::attachProvider(provider);
        ASSERT_EQ(midiInOpen(&h, 0, DWORD_PTR(&Recorder::inProc), DWORD_PTR(&rec), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
    }
    // The reset gives back the queued buffers, without which neither unpreparing nor closing would
    // be accepted. A null handle means the test has closed the device already.
    void TearDown() override
    {
        if (h) {
            midiInReset(h);
            if (buffers)
                buffers->unprepareAll();
            midiInClose(h);
        }
        MmeTest::TearDown();
    }
    // Replaces the buffers of an earlier call, so those must not be queued any more.
    void queue(int count, DWORD size)
    {
        buffers = std::make_unique<Buffers>(h, count, size);
        ASSERT_EQ(buffers->queueAll(), MMSYSERR_NOERROR);
    }

    std::shared_ptr<TestProvider> provider;
    Recorder rec;
    HMIDIIN h = nullptr;
    // Owned by the fixture so that the headers outlive the test body and are still there for the
    // reset in TearDown.
    std::unique_ptr<Buffers> buffers;
};

} // namespace

TEST_F(MmeInput, ShortMessagesCarryTheirTimeSinceStart)
{
    // Starts well away from zero, so a time stamp of 25 can only be counted from midiInStart, not
    // from the clock's origin.
    plat::ScopedManualClock clk(int64_t(1000) * 1000000);
    provider->emitShort(0, 0x7F3C90); // not started yet: lost
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    clk->advanceMs(25);
    // The status byte is lowest: 0x90 note on, then note 0x3C and velocity 0x40. The different
    // velocity tells it from the lost message above.
    provider->emitShort(0, 0x403C90);
    plat::mme::flushCallbacks();

    const auto calls = rec.calls();
    // The open callback from SetUp and one data message; the message sent before the start is
    // missing.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, UINT(MIM_OPEN));
    EXPECT_EQ(calls[1].message, UINT(MIM_DATA));
    EXPECT_EQ(calls[1].param1, DWORD_PTR(0x403C90));
    EXPECT_EQ(calls[1].param2, DWORD_PTR(25));
    EXPECT_NE(calls[1].thread, std::this_thread::get_id());

    ASSERT_EQ(midiInStop(h), MMSYSERR_NOERROR);
    provider->emitShort(0, 0x403C80);
    plat::mme::flushCallbacks();
    EXPECT_EQ(rec.callsOf(MIM_DATA).size(), 1u);
}

TEST_F(MmeInput, SystemExclusiveFillsOneBufferAndRecordsItsLength)
{
    queue(2, 4096);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    const auto msg = sysex(20);
    provider->emitLong(0, msg);
    ASSERT_TRUE(rec.waitFor(MIM_LONGDATA, 1));
    const auto calls = rec.callsOf(MIM_LONGDATA);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param1, DWORD_PTR(&buffers->headers[0]));
    EXPECT_EQ(calls[0].recorded, 20u);
    EXPECT_EQ(calls[0].bytes, msg);
    // MHDR_INQUEUE is gone and MHDR_DONE set by the time the callback runs, while the header stays
    // prepared and could be added again.
    EXPECT_EQ(calls[0].flags, DWORD(MHDR_PREPARED | MHDR_DONE));
    EXPECT_EQ(buffers->headers[0].dwUser, DWORD_PTR(0));
    // One message uses one buffer, however much room is left, and the second stays queued.
    EXPECT_EQ(buffers->headers[1].dwFlags, DWORD(MHDR_PREPARED | MHDR_INQUEUE));
}

TEST_F(MmeInput, LongSystemExclusiveContinuesInTheNextBuffers)
{
    queue(4, 4096);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    const auto msg = sysex(10000);
    provider->emitLong(0, msg);
    plat::mme::flushCallbacks();
    const auto calls = rec.callsOf(MIM_LONGDATA);
    ASSERT_EQ(calls.size(), 3u);
    std::vector<uint8_t> joined;
    // 10000 bytes fill two buffers of 4096 and leave 1808 for the third.
    const DWORD expected[] = {4096, 4096, 1808};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].param1, DWORD_PTR(&buffers->headers[i]));
        EXPECT_EQ(calls[i].recorded, expected[i]);
        joined.insert(joined.end(), calls[i].bytes.begin(), calls[i].bytes.end());
    }
    EXPECT_EQ(joined, msg);
    // The message ended in the third buffer, so the fourth must still be waiting.
    EXPECT_TRUE(buffers->headers[3].dwFlags & MHDR_INQUEUE);
}

TEST_F(MmeInput, IncompleteSystemExclusiveEndsInALongError)
{
    queue(2, 4096);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    auto msg = sysex(12);
    // Eleven bytes remain; the buffer comes back with them, but as an error instead of data.
    msg.pop_back(); // no F7
    provider->emitLong(0, msg);
    plat::mme::flushCallbacks();
    EXPECT_TRUE(rec.callsOf(MIM_LONGDATA).empty());
    const auto errors = rec.callsOf(MIM_LONGERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].recorded, 11u);
}

TEST_F(MmeInput, DataWithoutAQueuedBufferIsLost)
{
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    provider->emitLong(0, sysex(20));
    plat::mme::flushCallbacks();
    // Queued only after the message had gone by; a message kept for later would now show up in
    // this buffer.
    queue(1, 4096);
    plat::mme::flushCallbacks();
    EXPECT_TRUE(rec.callsOf(MIM_LONGDATA).empty());
    EXPECT_TRUE(buffers->headers[0].dwFlags & MHDR_INQUEUE);
}

TEST_F(MmeInput, HeaderRulesMatchTheSystem)
{
    MIDIHDR hdr{};
    std::vector<char> data(64);
    hdr.lpData = data.data();
    hdr.dwBufferLength = 64;
    // Each call below is made in the state that should refuse it: not prepared, already queued,
    // and queued while being unprepared or while the device is being closed.
    EXPECT_EQ(midiInAddBuffer(h, &hdr, sizeof hdr), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInPrepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInAddBuffer(h, &hdr, sizeof hdr), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInUnprepareHeader(h, &hdr, sizeof hdr), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInClose(h), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInUnprepareHeader(h, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    // Unpreparing clears MHDR_PREPARED but leaves the MHDR_DONE set by the reset.
    EXPECT_EQ(hdr.dwFlags, DWORD(MHDR_DONE));
    EXPECT_EQ(midiInStart(reinterpret_cast<HMIDIIN>(uintptr_t(0x77))), MMSYSERR_INVALHANDLE);
}

TEST_F(MmeInput, ResetReturnsEveryQueuedBufferEmptyBeforeItReturns)
{
    queue(5, 256);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    // Uses up the first of the five buffers, so the reset has four left to return.
    provider->emitLong(0, sysex(30));
    ASSERT_TRUE(rec.waitFor(MIM_LONGDATA, 1));
    ASSERT_EQ(midiInReset(h), MMSYSERR_NOERROR);

    // Read without a flush, because the callbacks must have run before midiInReset returned.
    const auto calls = rec.callsOf(MIM_LONGDATA);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].recorded, 30u);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(calls[i].param1, DWORD_PTR(&buffers->headers[i])) << i;
        EXPECT_EQ(calls[i].recorded, 0u);
        EXPECT_EQ(calls[i].flags, DWORD(MHDR_PREPARED | MHDR_DONE));
    }
    // Reset also stops input.
    provider->emitShort(0, 0x403C90);
    plat::mme::flushCallbacks();
    EXPECT_TRUE(rec.callsOf(MIM_DATA).empty());

    buffers->unprepareAll();
    ASSERT_EQ(midiInClose(h), MMSYSERR_NOERROR);
    // No flush here either: the close callback has to be delivered before midiInClose returns.
    EXPECT_EQ(rec.calls().back().message, UINT(MIM_CLOSE));
    EXPECT_EQ(provider->inputCloses, 1);
    // Keeps TearDown from resetting and closing the handle a second time.
    h = nullptr;
}

TEST_F(MmeInput, VanishedDeviceStopsDeliveryAndFailsCalls)
{
    queue(2, 256);
    ASSERT_EQ(midiInStart(h), MMSYSERR_NOERROR);
    // The device disappears while input is running and two buffers are queued.
    plat::mme::setInputFault(0, plat::mme::Fault::DeviceGone);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    provider->emitShort(0, 0x403C90);
    provider->emitLong(0, sysex(20));
    plat::mme::flushCallbacks();
    EXPECT_TRUE(rec.callsOf(MIM_DATA).empty());
    EXPECT_TRUE(rec.callsOf(MIM_LONGDATA).empty());
    EXPECT_EQ(midiInReset(h), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiInStart(h), MMSYSERR_NODRIVER);
    // The call reports the missing driver but still closes the port at the provider, so the handle
    // counts as closed.
    EXPECT_EQ(midiInClose(h), MMSYSERR_NODRIVER);
    EXPECT_EQ(provider->inputCloses, 1);
    h = nullptr;
    // Dropped only after the close, as both headers were still queued when the device vanished.
    buffers.reset();
}
