// A user-mode driver loaded by the multimedia stand-in: its ports join the
// device list, the application's calls reach it as driver messages, with the
// application's own headers, and its callbacks reach the application.
#include <mmddk.h>
#include <mmprovider.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One callback as it arrived. p1 depends on the message: the packed bytes for MIM_DATA, a header
// address for MOM_DONE and MIM_LONGDATA.
struct Call {
    UINT message;
    DWORD_PTR p1;
    std::thread::id thread;
};

// Collects callbacks from the driver's threads while the test waits. It must outlive the handles
// opened with it, since they carry its bare address.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Call> calls;

    // The handle is ignored and the recorder comes from the instance value, so one recorder can
    // serve an output and an input together.
    static void CALLBACK proc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> g(self->mutex);
        self->calls.push_back({message, p1, std::this_thread::get_id()});
        self->cv.notify_all();
    }
    // Counts everything recorded so far, so a message that came before the wait also satisfies it.
    // Gives up after five seconds.
    bool waitFor(UINT message, size_t count = 1)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] {
            size_t n = 0;
            for (const auto& c : calls)
                n += c.message == message;
            return n >= count;
        });
    }
};

// The driver is loaded once for the whole suite. Each test has to close its handles, because an
// open port makes the unload in the teardown fail.
class DriverHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(plat::mme::loadDriver(ECHO_DRIVER)); }
    static void TearDownTestSuite() { EXPECT_TRUE(plat::mme::unloadDrivers()); }
};

TEST_F(DriverHost, PortsAndCapabilitiesComeFromTheDriver)
{
    // The driver reports one output and one input, so 0 is the valid id on both sides.
    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    ASSERT_EQ(midiInGetNumDevs(), 1u);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), u"ECHO OUT");
    EXPECT_EQ(caps.wMid, 37);
    EXPECT_EQ(caps.wPid, 4);
    EXPECT_EQ(midiOutGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

TEST_F(DriverHost, ShortAndLongMessagesComeBackThroughTheDriversCallbacks)
{
    Recorder rec;
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, DWORD_PTR(&Recorder::proc), DWORD_PTR(&rec), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // The driver's refusal is the application's answer.
    HMIDIOUT second = nullptr;
    // The driver's port takes one client at a time, and its MMSYSERR_ALLOCATED is passed on
    // unchanged.
    EXPECT_EQ(midiOutOpen(&second, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    ASSERT_EQ(midiInOpen(&in, 0, DWORD_PTR(&Recorder::proc), DWORD_PTR(&rec), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_TRUE(rec.waitFor(MOM_OPEN));
    EXPECT_TRUE(rec.waitFor(MIM_OPEN));

    char inData[16] = {};
    MIDIHDR inHdr{};
    inHdr.lpData = inData;
    inHdr.dwBufferLength = sizeof inData;
    // The driver prepares nothing: the system does.
    ASSERT_EQ(midiInPrepareHeader(in, &inHdr, sizeof inHdr), MMSYSERR_NOERROR);
    EXPECT_TRUE(inHdr.dwFlags & MHDR_PREPARED);
    ASSERT_EQ(midiInAddBuffer(in, &inHdr, sizeof inHdr), MMSYSERR_NOERROR);
    EXPECT_TRUE(inHdr.dwFlags & MHDR_INQUEUE);
    // The driver refuses to close while it still holds a queued buffer.
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);
    // Input must be started before anything is sent, because the driver drops echoes that find it
    // stopped.
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    ASSERT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
    ASSERT_TRUE(rec.waitFor(MIM_DATA));

    char sysex[] = {char(0xF0), 0x43, 0x10, char(0xF7)};
    MIDIHDR outHdr{};
    outHdr.lpData = sysex;
    outHdr.dwBufferLength = sizeof sysex;
    // The driver has no check for unprepared headers, so this refusal comes from the system before
    // the driver is called.
    EXPECT_EQ(midiOutLongMsg(out, &outHdr, sizeof outHdr), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(out, &outHdr, sizeof outHdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &outHdr, sizeof outHdr), MMSYSERR_NOERROR);
    // Can be checked without waiting: the driver sets the flag before its send call returns.
    EXPECT_TRUE(outHdr.dwFlags & MHDR_DONE);
    ASSERT_TRUE(rec.waitFor(MOM_DONE));
    // This echo uses up the one queued input buffer, so the close further down is no longer
    // refused.
    ASSERT_TRUE(rec.waitFor(MIM_LONGDATA));

    {
        // The driver's thread may still be adding calls, so the list is read under the lock.
        std::lock_guard<std::mutex> g(rec.mutex);
        for (const auto& c : rec.calls) {
            if (c.message == MIM_DATA) {
                EXPECT_EQ(c.p1, 0x403C90u);
                EXPECT_NE(c.thread, std::this_thread::get_id()); // the driver's own thread
            } else if (c.message == MOM_DONE) {
                EXPECT_EQ(c.p1, DWORD_PTR(&outHdr)); // the application's own header
            } else if (c.message == MIM_LONGDATA) {
                EXPECT_EQ(c.p1, DWORD_PTR(&inHdr));
            }
        }
    }
    // The count is what was received, 4 bytes, and not the 16 the buffer could hold.
    EXPECT_EQ(inHdr.dwBytesRecorded, 4u);
    EXPECT_EQ(std::vector<char>(inData, inData + 4), std::vector<char>(sysex, sysex + 4));

    // A driver's port keeps the library loaded.
    EXPECT_FALSE(plat::mme::unloadDrivers());
    EXPECT_EQ(midiOutUnprepareHeader(out, &outHdr, sizeof outHdr), MMSYSERR_NOERROR);
    EXPECT_FALSE(outHdr.dwFlags & MHDR_PREPARED);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // Stops the input and would hand back any buffers still queued, which would otherwise block
    // the close.
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(rec.waitFor(MOM_CLOSE));
    EXPECT_TRUE(rec.waitFor(MIM_CLOSE));
    EXPECT_EQ(plat::mme::openHandleCount(), 0);
}

TEST_F(DriverHost, EventCallbacksSetTheEvent)
{
    // Auto-reset, so the wait for the open uses up its signal and the second wait can be met only
    // by a new one.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, DWORD_PTR(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0); // MOM_OPEN
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0); // MOM_CLOSE
    CloseHandle(event);
}

// Needs no driver, so it stands outside the fixture. It does need a process in which no request
// for period 1 is outstanding.
TEST(TimerPeriod, RequestsAreCountedAndEndedInPairs)
{
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    // Ending a period that nobody began is refused and must not push the count below zero; two
    // begins afterwards give exactly 2.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(plat::mme::timerPeriodRequests(1), 2);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(plat::mme::timerPeriodRequests(1), 0);
}

} // namespace
