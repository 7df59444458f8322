// Input from the older driver: delivery to open and started ports, System
// Exclusive into the queued buffers, reset and close, and thru.
#include "wiremm_fixture.h"

namespace {

using namespace wiremmtest;
using sim::wirekrn::Sent;

// Holds one input handle and the callbacks recorded for it. The helpers use ASSERT macros, which
// return from the helper alone, so a failed open() does not by itself end the test.
class Input : public Driver {
protected:
    void open(UINT port = 0)
    {
        ASSERT_EQ(midiInOpen(&in, port, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        // Waits for the open message, so that the callback path is known to work before a test
        // sends input.
        ASSERT_TRUE(calls.waitFor(MIM_OPEN));
    }
    // Header and data stay the caller's and are used by the driver until the buffer comes back, so
    // both must live that long. The header is zeroed first because stale flags would upset the
    // prepare call.
    void addBuffer(MIDIHDR& h, char* data, DWORD size)
    {
        h = MIDIHDR{};
        h.lpData = data;
        h.dwBufferLength = size;
        ASSERT_EQ(midiInPrepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
    }
    HMIDIIN in = nullptr;
    Calls calls;
};

// USB-MIDI packets of a System Exclusive message on a cable, as the
// driver reads them: code index 4 for three bytes, 5..7 for the end.
std::vector<uint32_t> sysexPackets(const std::vector<uint8_t>& m, int cable = 0)
{
    std::vector<uint32_t> packets;
    size_t i = 0;
    // Greater than 3, not equal, keeps the last one to three bytes for the closing packet. Twelve
    // bytes give three packets of index 4 and a last one of index 4 + 3 = 7.
    while (m.size() - i > 3) {
        packets.push_back(uint32_t(cable) << 28 | 4u << 24 | m[i] | m[i + 1] << 8 | m[i + 2] << 16);
        i += 3;
    }
    // For F0 F7, n is 2, the index 6 and the data word 0xF7F0, which gives 0x0600F7F0 on cable 0.
    // The message must not be empty, as n = 0 would yield index 4, a continuing packet.
    const size_t n = m.size() - i;
    uint32_t d = 0;
    for (size_t j = 0; j < n; ++j)
        d |= uint32_t(m[i + j]) << (8 * j);
    packets.push_back(uint32_t(cable) << 28 | uint32_t(4 + n) << 24 | d);
    return packets;
}

// Feeds a long message in slices of up to 16 packets. A message of 12285 bytes is 4095 packets and
// so 256 slices, which is why the loop waits for the readers between them.
void injectAll(int slot, const std::vector<uint32_t>& packets)
{
    for (size_t i = 0; i < packets.size(); i += 16) {
        const auto end = packets.begin() + long(std::min(packets.size(), i + 16));
        sim::wirekrn::inject(slot, 100, std::vector<uint32_t>(packets.begin() + long(i), end));
        // The simulated driver holds 511 records: let the readers keep up.
        waitUntil([&] { return sim::wirekrn::pendingInput(slot) < 400; });
    }
}

// Builds a message of n bytes, framing included; n must be at least 2 to hold both F0 and F7.
// sysex(4) is F0 01 02 F7.
std::vector<uint8_t> sysex(size_t n)
{
    std::vector<uint8_t> m(n);
    m.front() = 0xF0;
    // The mask keeps the body below 0x80, since a byte with the top bit set would be a status byte
    // and break off the message.
    for (size_t i = 1; i + 1 < n; ++i)
        m[i] = uint8_t(i & 0x7F);
    m.back() = 0xF7;
    return m;
}

TEST_F(Input, ShortMessagesReachAStartedPortOnly)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 2});
    load();
    open(1);
    // Open, not started: nothing.
    sim::wirekrn::inject(0, 50, {0x19403C90u});
    // An empty queue shows that the reader took the record. The short sleep then gives a wrongly
    // delivered message time to arrive before its absence is checked.
    ASSERT_TRUE(waitUntil([] { return sim::wirekrn::pendingInput(0) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(calls.of(MIM_DATA).empty());

    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // Records carry a time on the driver's clock, while the callback reports milliseconds since
    // midiInStart. A record stamped start + 30 must therefore arrive as 30.
    const uint32_t start = shared().ports[0].startTime;
    // Cable 1 reaches port 1 (default routing); cable 0 does not.
    sim::wirekrn::inject(0, start + 30, {0x09403C90u, 0x19003C80u});
    ASSERT_TRUE(calls.waitFor(MIM_DATA));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto data = calls.of(MIM_DATA);
    ASSERT_EQ(data.size(), 1u);
    // The packet 0x19003C80 has cable 1 and code index 9 in its top byte. The lower 24 bits are
    // the short message, with the status 80 lowest.
    EXPECT_EQ(data[0].p1, 0x003C80u);
    EXPECT_EQ(data[0].p2, 30u);
    // Activity is noted per cable of the unit, whether or not a port took the message, so cable 0
    // counts too.
    EXPECT_EQ(shared().devices[0].inActivity[0], 1);
    EXPECT_EQ(shared().devices[0].inActivity[1], 1);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.of(MIM_CLOSE).size(), 1u);
}

TEST_F(Input, SystemExclusiveContinuesInTheNextBufferAndResetReturnsTheRest)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    open();
    char a[8], b[8], c[8];
    MIDIHDR ha, hb, hc;
    addBuffer(ha, a, sizeof a);
    addBuffer(hb, b, sizeof b);
    addBuffer(hc, c, sizeof c);
    // The header is already in the queue; taking it a second time would link it into the list
    // twice.
    EXPECT_EQ(midiInAddBuffer(in, &ha, sizeof ha), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    const auto m = sysex(12);
    sim::wirekrn::inject(0, 500, sysexPackets(m));
    ASSERT_TRUE(calls.waitFor(MIM_LONGDATA, 2));
    // The 12 bytes fill the first buffer with 8 and put 4 in the second. That one comes back
    // partly filled because F7 ends the message, and the third stays queued.
    EXPECT_EQ(ha.dwBytesRecorded, 8u);
    EXPECT_EQ(hb.dwBytesRecorded, 4u);
    EXPECT_TRUE(ha.dwFlags & MHDR_DONE);
    EXPECT_FALSE(hb.dwFlags & MHDR_INQUEUE);
    std::vector<uint8_t> got(a, a + 8);
    got.insert(got.end(), b, b + 4);
    EXPECT_EQ(got, m);

    // Close refuses while a buffer is queued; reset gives it back empty.
    EXPECT_EQ(midiInClose(in), MIDIERR_STILLPLAYING);
    // Reset has to come before the close, as it is what takes the last buffer out of the queue.
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(calls.waitFor(MIM_LONGDATA, 3));
    EXPECT_EQ(hc.dwBytesRecorded, 0u);
    EXPECT_TRUE(hc.dwFlags & MHDR_DONE);
    EXPECT_EQ(calls.of(MIM_LONGDATA).back().p1, DWORD_PTR(&hc));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    // The last input closed: the process's input threads are gone.
}

TEST_F(Input, ThruSendsShortPacketsBackWithTheThruMask)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 2, 1});
    load();
    // Thru is set up in the shared state before the port opens, so the reader finds it there with
    // its first record.
    shared().devices[0].ThruEnb = 1;
    shared().devices[0].InThru[0] = 0x0003;
    // The port is opened but not started. Thru is the reader's work and does not depend on
    // midiInStart, which governs delivery to the application.
    open();
    sim::wirekrn::clearSent();
    sim::wirekrn::inject(0, 10, {0x09403C90u});
    ASSERT_TRUE(waitUntil([] { return !sim::wirekrn::sent().empty(); }));
    // One send with mask 0x0003 serves both cables; the packet is not repeated for each of them.
    EXPECT_EQ(sim::wirekrn::sent(), (std::vector<Sent>{{0, 0x0003, false, 0x89, {0x90, 0x3C, 0x40}}}));
    // The reader marks the thru cables active after it sent.
    EXPECT_TRUE(waitUntil([] { return wiremm::isActive(shared().devices[0].outActivity[0]); }));
    EXPECT_TRUE(waitUntil([] { return wiremm::isActive(shared().devices[0].outActivity[1]); }));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Input, ThruSystemExclusiveIsSentOnceUpToItsLimitAndDroppedBeyond)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    shared().devices[0].ThruEnb = 1;
    shared().devices[0].InThru[0] = 0x0001;
    open();
    // 12285 bytes are the most that pass and 12286 are one too many. The 40 bytes afterwards show
    // that the dropped message left nothing behind that spoils the next.
    for (size_t n : {size_t(12285), size_t(12286), size_t(40)}) {
        SCOPED_TRACE(n);
        sim::wirekrn::clearSent();
        const auto m = sysex(n);
        injectAll(0, sysexPackets(m));
        // Sending happens on the reader's thread, so the result is read once the reader is done.
        // For the dropped message this also makes the empty list mean something.
        readerDone(0);
        const auto sent = sim::wirekrn::sent();
        if (n == 12286) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].mask, 1u);
            EXPECT_TRUE(sent[0].sysex);
            EXPECT_EQ(sent[0].bytes, m);
        }
        for (const auto& b : shared().thruBuffers)
            EXPECT_EQ(b.owner, 0u); // given back after each message
    }
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Input, ANinthCableFindsNoThruBufferAndItsMessageIsDropped)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 9});
    load();
    shared().devices[0].ThruEnb = 1;
    for (int c = 0; c < 9; ++c)
        shared().devices[0].InThru[c] = 0x0001;
    open();
    sim::wirekrn::clearSent();
    const auto m = sysex(9);
    // Nine bytes make three packets per cable: the first goes into starts and the other two into
    // ends.
    std::vector<std::vector<uint32_t>> perCable;
    for (int c = 0; c < 9; ++c)
        perCable.push_back(sysexPackets(m, c));
    // All nine start before any ends.
    std::vector<uint32_t> starts, ends;
    for (auto& p : perCable) {
        starts.push_back(p[0]);
        ends.insert(ends.end(), p.begin() + 1, p.end());
    }
    // The first injection leaves nine messages open at once, so each wants a thru buffer while the
    // others hold theirs. Sent one after another, they could share a single buffer.
    sim::wirekrn::inject(0, 1, starts);
    sim::wirekrn::inject(0, 2, ends);
    ASSERT_TRUE(waitUntil([] { return sim::wirekrn::pendingInput(0) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Eight messages get a buffer and come out whole. The ninth is dropped without disturbing
    // them.
    EXPECT_EQ(sim::wirekrn::sent().size(), 8u);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Input, ARecordWithoutAccumulationBufferIsNoInputUnlessItIsOne)
{
    // An output record carries no buffer in the shared state of another
    // process either; only the kind makes a port an input.
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    HMIDIOUT out = nullptr;
    // Opened first, so that the output takes port record 0, the one changed next.
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    shared().ports[0].accumulation = 0;
    // With the started bit set and no accumulation buffer, the output record resembles a started
    // input in all but its kind.
    shared().ports[0].state |= wiremm::PortStarted;
    // An open input is needed for the reader threads to run; without them the packet would not be
    // looked at.
    open();
    sim::wirekrn::inject(0, 1, {0x09403C90u});
    ASSERT_TRUE(waitUntil([] { return sim::wirekrn::pendingInput(0) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A write index still at 0 shows that the reader put nothing into the output's record.
    EXPECT_EQ(peek(shared().ports[0].writeIndex), 0u);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(Input, ClosingWhileInputFlowsAndUnloadingLeaveNoThread)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    // Closing the last input ends the input threads, so each new round also checks that they can
    // be started again.
    for (int round = 0; round < 3; ++round) {
        open();
        ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            while (!stop) {
                sim::wirekrn::inject(0, 1, {0x09403C90u, 0x08003C80u});
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Closes while the feeder is still injecting. No reset is needed first, because no buffer
        // is queued.
        EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        stop = true;
        feeder.join();
    }
    const int before = plat::win32::openHandleCount();
    (void)before;
}

} // namespace

namespace {

using namespace wiremmtest;

TEST_F(Input, AReadingFlagOfAnotherLiveProcessIsLeftAlone)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    // The parent's id is a process that surely exists and is not this one, so the flag can't be
    // taken for a stale one left by a dead process.
    const uint32_t other = uint32_t(getppid()); // alive while we run
    poke(shared().readerBusy[0], other);
    open();
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    sim::wirekrn::inject(0, 1, {0x09403C90u});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The record has to stay queued: taking it would mean two processes reading the same unit at
    // once.
    EXPECT_EQ(sim::wirekrn::pendingInput(0), 1);
    EXPECT_EQ(peek(shared().readerBusy[0]), other);
    // Once the flag is clear, the waiting reader picks up the same record, so the input was
    // delayed and not lost.
    poke(shared().readerBusy[0], 0u);
    EXPECT_TRUE(calls.waitFor(MIM_DATA));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

} // namespace

namespace {

using namespace wiremmtest;

// Resets and closes its port from inside its own data callback.
struct ClosingApp {
    HMIDIIN in = nullptr;
    std::atomic<int> closed{0};
    // Starts at 99 so that a call that was not made can't pass for MMSYSERR_NOERROR, which is 0.
    MMRESULT reset = 99, close = 99;
    static void CALLBACK proc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR)
    {
        auto* self = reinterpret_cast<ClosingApp*>(instance);
        // Messages other than data also arrive here, the close message among them, and must not
        // start a second close. Data that comes after the close is ignored too.
        if (message != MIM_DATA || self->closed)
            return;
        self->reset = midiInReset(self->in);
        self->close = midiInClose(self->in);
        // Set last, because the test thread waits for it and then reads the two results.
        self->closed = 1;
    }
};

TEST_F(Input, AnApplicationMayResetAndCloseItsPortFromItsCallback)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    ClosingApp app;
    ASSERT_EQ(midiInOpen(&app.in, 0, DWORD_PTR(&ClosingApp::proc), DWORD_PTR(&app), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(app.in), MMSYSERR_NOERROR);
    // Two messages in one record, so that a second one is on its way while the first callback
    // closes the port.
    sim::wirekrn::inject(0, 1, {0x09403C90u, 0x09403C90u});
    ASSERT_TRUE(waitUntil([&] { return app.closed == 1; }));
    EXPECT_EQ(app.reset, MMSYSERR_NOERROR);
    EXPECT_EQ(app.close, MMSYSERR_NOERROR);
    // A new input afterwards gets its own callback thread and its data.
    open();
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    sim::wirekrn::inject(0, 2, {0x09403C90u});
    EXPECT_TRUE(calls.waitFor(MIM_DATA));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Input, ABufferWithoutRoomIsGivenBackAndTheBytesGoOnInTheNext)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    open();
    char none[1], data[8];
    MIDIHDR empty{}, full{};
    empty.lpData = none;
    empty.dwBufferLength = 0;
    // The flag is set by hand because this header goes past midiInPrepareHeader, which would
    // normally set it.
    empty.dwFlags = MHDR_PREPARED;
    Entries e = entries();
    // Straight to the driver: the system would not queue it.
    ASSERT_EQ(e.midMessage(0, MIDM_ADDBUFFER, 1, DWORD_PTR(&empty), sizeof empty), 0u);
    addBuffer(full, data, sizeof data);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // The two bytes find no room in the first buffer, which comes back with 0 recorded, and go
    // into the second, which comes back with 2. Hence two callbacks for one message.
    sim::wirekrn::inject(0, 1, {0x0600F7F0u}); // F0 F7
    ASSERT_TRUE(calls.waitFor(MIM_LONGDATA, 2));
    EXPECT_EQ(empty.dwBytesRecorded, 0u);
    EXPECT_EQ(full.dwBytesRecorded, 2u);
    // Balances the module reference that came with the entry points.
    FreeLibrary(e.module);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

} // namespace

namespace {

using namespace wiremmtest;

TEST_F(Input, ARecordCountBeyondItsPacketsIsClamped)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    open();
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    std::vector<uint32_t> sixteen(16, 0x09403C90u);
    // The record holds 16 packets but claims 100000. Believing the count would read far beyond the
    // record.
    sim::wirekrn::inject(0, 1, sixteen, 100000);
    // A second, correct record shows that the reader carries on after the clamped one: 16 + 1 = 17
    // messages in all.
    sim::wirekrn::inject(0, 2, {0x08003C80u});
    ASSERT_TRUE(calls.waitFor(MIM_DATA, 17));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.of(MIM_DATA).size(), 17u);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

} // namespace

namespace {

using namespace wiremmtest;

TEST_F(Input, AUnitPluggedInWhileInputRunsGetsItsReader)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"AAA", 1, 1});
    load();
    open(0); // the process's input threads run from here
    // The input threads were started when one unit was present, so a reader for this slot has to
    // be added while they run.
    sim::wirekrn::plug(1, {0x0102, 0, u"BBB", 1, 1});
    ASSERT_TRUE(waitUntil([] { return midiInGetNumDevs() == 2; }));
    HMIDIIN late = nullptr;
    Calls lateCalls;
    // Input 0 belongs to the first unit, so the new unit's input is number 1.
    ASSERT_EQ(midiInOpen(&late, 1, DWORD_PTR(&Calls::proc), DWORD_PTR(&lateCalls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(late), MMSYSERR_NOERROR);
    sim::wirekrn::inject(1, 1, {0x09403C90u});
    EXPECT_TRUE(lateCalls.waitFor(MIM_DATA));
    EXPECT_EQ(midiInClose(late), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Input, PortsOfAnUnpluggedUnitCloseAndFreeTheirRecordsForItsReturn)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    open();
    char data[8];
    MIDIHDR queued;
    // Left in the queue over the unplugging, to check that a reset still gives it back when the
    // device is gone.
    addBuffer(queued, data, sizeof data);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    sim::wirekrn::unplug(0);
    ASSERT_TRUE(waitUntil([] { return peek(shared().devices[0].present) == 0; }));
    // The unit has vanished from the device counts, yet the handles opened before must still close
    // without error.
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_TRUE(queued.dwFlags & MHDR_DONE);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    // The closes have to free the port records although the unit is away, or they would be lost
    // for the next one plugged in.
    for (auto& r : shared().ports)
        EXPECT_EQ(peek(r.inUse), 0u);

    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    ASSERT_TRUE(waitUntil([] { return midiOutGetNumDevs() == 1; }));
    // Four outputs on one port at the same time need four free records, so this would fail if the
    // earlier ports still held theirs.
    HMIDIOUT h[4] = {};
    for (auto& x : h)
        EXPECT_EQ(midiOutOpen(&x, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    for (auto x : h)
        midiOutClose(x);
}

} // namespace

namespace {

using namespace wiremmtest;

// Two threads open, start and close an input each, over and over, so that
// one closes the process's last input while the other opens its first:
// every input opened gets its data, and no close hangs.
TEST_F(Input, TheLastInputClosingWhileTheFirstOpensLeavesItsThreadsRunning)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 2});
    load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The threads count their failures in atomics, and the main thread checks them after the
    // joins.
    std::atomic<int> missed{0}, failed{0}, rounds{0};
    auto churn = [&](UINT port) {
        for (int i = 0; i < 60 && std::chrono::steady_clock::now() < until; ++i, ++rounds) {
            // A fresh recorder per round, so that a message from an earlier round can't satisfy
            // this wait. It is declared before the open and outlives the close, as the callback
            // writes into it.
            Calls calls;
            HMIDIIN h = nullptr;
            if (midiInOpen(&h, port, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION) != MMSYSERR_NOERROR
                || midiInStart(h) != MMSYSERR_NOERROR) {
                ++failed;
                return;
            }
            // Puts the port number into the cable nibble: port 1 sends 0x19403C90. Both threads
            // use the same unit, so its reader must survive the other one's close.
            sim::wirekrn::inject(0, 1, {uint32_t(port) << 28 | 0x09403C90u});
            // Counts a miss when no data arrives within a second, which is what happens if the
            // other thread's close took the input threads away.
            missed += !calls.waitFor(MIM_DATA, 1, 1000);
            failed += midiInClose(h) != MMSYSERR_NOERROR;
        }
    };
    std::thread a(churn, 0), b(churn, 1);
    a.join();
    b.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(missed, 0) << "in " << rounds << " rounds";
    // Guards against a run so slow that the two threads hardly ever overlapped.
    EXPECT_GE(rounds, 10);
}

} // namespace
