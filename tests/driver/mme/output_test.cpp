// Ports, names and capabilities, and output through the older driver's
// send controls.
#include "wiremm_fixture.h"

namespace {

using namespace wiremmtest;
using sim::wirekrn::Sent;

// Non-void helpers cannot use ASSERT, so a failed query is recorded with EXPECT and the zeroed
// caps then yields an empty name.
std::u16string outName(UINT port)
{
    MIDIOUTCAPSW caps{};
    EXPECT_EQ(midiOutGetDevCapsW(port, &caps, sizeof caps), MMSYSERR_NOERROR);
    return caps.szPname;
}

std::u16string inName(UINT port)
{
    MIDIINCAPSW caps{};
    EXPECT_EQ(midiInGetDevCapsW(port, &caps, sizeof caps), MMSYSERR_NOERROR);
    return caps.szPname;
}

class Output : public Driver {};

TEST_F(Output, PortsAreNumberedAcrossDevicesInSlotOrder)
{
    // The last two values of a plug are its output and input cables. Slot 0 gives 2 outputs and 1
    // input, slot 3 gives 3 and 2, so the driver counts 5 outputs and 3 inputs and skips the empty
    // slots between them.
    sim::wirekrn::plug(0, {0x0101, 0, u"AAA", 2, 1});
    sim::wirekrn::plug(3, {0x0102, 0, u"BBB", 3, 2});
    load();
    ASSERT_EQ(midiOutGetNumDevs(), 5u);
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    const std::vector<std::u16string> expected = {u"AAA-1", u"AAA-2", u"BBB-1", u"BBB-2", u"BBB-3"};
    for (UINT i = 0; i < 5; ++i)
        EXPECT_EQ(outName(i), expected[i]);
    // AAA has one input, so inputs 1 and 2 belong to BBB and input 2 is that unit's second.
    EXPECT_EQ(inName(2), u"BBB-2");
    MIDIOUTCAPSW caps{};
    EXPECT_EQ(midiOutGetDevCapsW(5, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    // The driver's own answer for a port beyond the map.
    Entries e = entries();
    EXPECT_EQ(e.modMessage(5, MODM_GETDEVCAPS, 0, DWORD_PTR(&caps), sizeof caps), DWORD(MMSYSERR_BADDEVICEID));
    HMIDIOUT h = nullptr;
    EXPECT_EQ(e.modMessage(5, MODM_OPEN, DWORD_PTR(&h), 0, 0), DWORD(MMSYSERR_BADDEVICEID));
    FreeLibrary(e.module);
}

// Checks the name a port gets from the ini key, the unit's instance and the limit of szPname,
// which holds 31 UTF-16 units and a terminator. With the key at 0 the name is built from the slot,
// here 2, and the port number counted from 1; with it absent or 1 the device name is used, its
// first letter raised to upper case.
TEST_F(Output, PortNamesFollowUseDeviceNameAsPortName)
{
    struct Case {
        const char* ini; // null: key absent
        uint32_t instance;
        std::u16string name;
        std::u16string out0, in0;
    };
    // The number is added before the cut. A name of 31 characters fills the field, so its "-1" is
    // lost; one of 32 also loses its last character. In the last case 30 units come before a
    // surrogate pair at units 31 and 32, so the cut falls back to 30. Instance 1 puts "2- " in
    // front.
    const Case cases[] = {
        {"0", 0, u"ABC", u"NORVANE USB OUT 2-1", u"NORVANE USB IN 2-1"},
        {nullptr, 0, u"ABC", u"ABC-1", u"ABC-1"},
        {nullptr, 1, u"ABC", u"2- ABC-1", u"2- ABC-1"},
        {"1", 0, u"norvane ABC", u"Norvane ABC-1", u"Norvane ABC-1"},
        {"1", 0, u"A NAME OF THIRTY ONE CHARACTERS", u"A NAME OF THIRTY ONE CHARACTERS", u"A NAME OF THIRTY ONE CHARACTERS"},
        {"1", 0, u"A NAME OF THIRTY-TWO CHARACTERS!", u"A NAME OF THIRTY-TWO CHARACTERS", u"A NAME OF THIRTY-TWO CHARACTERS"},
        {"1", 1, u"Čélló Ünit", u"2- Čélló Ünit-1", u"2- Čélló Ünit-1"},
        // Cut before a character the cut would halve.
        {"1", 0, u"ÄÖÜ A NAME OF THIRTY CHARACTER\U0001F3B9", u"ÄÖÜ A NAME OF THIRTY CHARACTER", u"ÄÖÜ A NAME OF THIRTY CHARACTER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "absent");
        // The framework has run SetUp once already. It is run again so that each case starts
        // afresh, without the ini key or unit of the case before.
        SetUp();
        if (c.ini)
            writeIni("UseDeviceNameAsPortName", c.ini);
        sim::wirekrn::plug(2, {0x0101, c.instance, c.name, 1, 1});
        load();
        ASSERT_EQ(midiOutGetNumDevs(), 1u);
        EXPECT_EQ(outName(0), c.out0);
        EXPECT_EQ(inName(0), c.in0);
        // The driver has to be gone before the next case, whose load() must see the new key and
        // the new unit.
        ASSERT_TRUE(plat::mme::unloadDrivers());
    }
}

// The failure text stands in for the device name but still gets its port number. The "2- " that
// instance 1 would otherwise bring is missing.
TEST_F(Output, ANameBlockOfAnotherSizeGivesTheFailureName)
{
    sim::wirekrn::plug(0, {0x0101, 1, u"ABC", 1, 1});
    sim::wirekrn::setNameLength(0, 64);
    load();
    EXPECT_EQ(outName(0), u"Failed to get information-1");
}

TEST_F(Output, CapabilitiesAreTheDriversAndWrittenWithinTheGivenSize)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    // Calling the entry points directly shows the driver's own answers, with nothing of the
    // multimedia library in between.
    Entries e = entries();
    ASSERT_EQ(e.modMessage(0, MODM_GETNUMDEVS, 0, 0, 0), 1u);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(e.modMessage(0, MODM_GETDEVCAPS, 0, DWORD_PTR(&caps), sizeof caps), 0u);
    EXPECT_EQ(caps.wMid, 37);
    EXPECT_EQ(caps.wPid, 4);
    EXPECT_EQ(caps.vDriverVersion, 0x0100u);
    EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
    EXPECT_EQ(caps.wVoices, 32);
    EXPECT_EQ(caps.wNotes, 32);
    EXPECT_EQ(caps.wChannelMask, 0xFFFF);
    EXPECT_EQ(caps.dwSupport, 0u);
    MIDIINCAPSW in{};
    ASSERT_EQ(e.midMessage(0, MIDM_GETNUMDEVS, 0, 0, 0), 1u);
    ASSERT_EQ(e.midMessage(0, MIDM_GETDEVCAPS, 0, DWORD_PTR(&in), sizeof in), 0u);
    // Both directions share one manufacturer id but have product ids of their own, 4 for the
    // output and 5 for the input.
    EXPECT_EQ(in.wMid, 37);
    EXPECT_EQ(in.wPid, 5);

    // The buffer is 8 bytes larger than the structure and filled with a marker. With a stated size
    // of 10 the call still succeeds, and each byte from index 10 on must keep the marker, whether
    // it lies inside the structure or behind it.
    uint8_t small[sizeof(MIDIOUTCAPSW) + 8];
    std::memset(small, 0xEE, sizeof small);
    ASSERT_EQ(e.modMessage(0, MODM_GETDEVCAPS, 0, DWORD_PTR(small), 10), 0u);
    for (size_t i = 10; i < sizeof small; ++i)
        ASSERT_EQ(small[i], 0xEE) << i;
    // DRV_OPEN has to answer nonzero for an open to succeed. The 0 for DRV_QUERYCONFIGURE says
    // that the driver has no configuration dialog of its own to offer through this entry.
    EXPECT_EQ(e.driverProc(0, nullptr, DRV_OPEN, 0, 0), 1965);
    EXPECT_EQ(e.driverProc(0, nullptr, DRV_QUERYCONFIGURE, 0, 0), 0);
    EXPECT_EQ(e.driverProc(0, nullptr, DRV_INSTALL, 0, 0), 1);
    // This answer leaves the preparing of headers to the multimedia library, which then does it
    // itself.
    EXPECT_EQ(e.modMessage(0, MODM_PREPARE, 0, 0, 0), DWORD(MMSYSERR_NOTSUPPORTED));
    FreeLibrary(e.module);
}

TEST_F(Output, CableCountsBeyondTheRecordsAreClamped)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    // The unit claims 40 outputs and 200 inputs, while a device's record has room for 16 of each.
    // Unclamped counts would make later loops run past the routing arrays.
    sim::wirekrn::setReportedCables(0, 40, 200);
    load();
    EXPECT_EQ(midiOutGetNumDevs(), 16u);
    EXPECT_EQ(midiInGetNumDevs(), 16u);
}

TEST_F(Output, ShortMessagesBecomeSendRequestsWithTheRoutedMask)
{
    sim::wirekrn::plug(1, {0x0101, 0, u"ABC", 2, 1});
    load();
    // Set after load(), which fills in the routing. Port 1 now reaches cables 0 and 1, and one
    // request carries both as a mask instead of being sent twice.
    shared().devices[1].OutDir[1] = 0x0003;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Leaves whatever loading and opening may have sent out of the comparison below.
    sim::wirekrn::clearSent();
    struct Case {
        DWORD message;
        uint32_t kind;
        std::vector<uint8_t> bytes;
    };
    // The status is the lowest byte of the message, so 0x403C90 goes out as 90 3C 40. The kind is
    // the message's length, with 0x80 added for the system common messages F1 and F2. Bytes beyond
    // the length are sent as zero.
    const Case cases[] = {
        {0x403C90, 3, {0x90, 0x3C, 0x40}},
        {0x0005C1, 2, {0xC1, 0x05, 0x00}},
        {0x0000F8, 1, {0xF8, 0x00, 0x00}},
        {0x0010F1, 0x82, {0xF1, 0x10, 0x00}},
        {0x0201F2, 0x83, {0xF2, 0x01, 0x02}},
    };
    for (const auto& c : cases)
        ASSERT_EQ(midiOutShortMsg(h, c.message), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(h, 0x7F), MMSYSERR_NOERROR); // no status: nothing
    const auto sent = sim::wirekrn::sent();
    // An equal count also proves that the message without a status byte was accepted but sent
    // nothing.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], (Sent{1, 0x0003, false, cases[i].kind, cases[i].bytes})) << i;
    // Activity is marked per cable, not per port: the mask 0x0003 marks cables 0 and 1 although
    // the handle belongs to port 1.
    EXPECT_EQ(shared().devices[1].outActivity[0], 1);
    EXPECT_EQ(shared().devices[1].outActivity[1], 1);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// Builds a message of n bytes in all, so sysex(20) has 18 data bytes between F0 and F7. n must be
// at least 2. The mask keeps the data below 0x80, where no byte can be taken for a status, and
// different seeds give contents that can be told apart.
std::vector<uint8_t> sysex(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> m(n);
    m.front() = 0xF0;
    for (size_t i = 1; i + 1 < n; ++i)
        m[i] = uint8_t((i + seed) & 0x7F);
    m.back() = 0xF7;
    return m;
}

// Sends one buffer through a header on the stack. This works only because the driver is finished
// with the header when midiOutLongMsg returns, which the MHDR_DONE check confirms; a driver that
// kept the header longer would be left with a dangling pointer.
MMRESULT sendLong(HMIDIOUT h, std::vector<uint8_t>& bytes)
{
    MIDIHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(bytes.data());
    hdr.dwBufferLength = DWORD(bytes.size());
    if (MMRESULT r = midiOutPrepareHeader(h, &hdr, sizeof hdr))
        return r;
    const MMRESULT r = midiOutLongMsg(h, &hdr, sizeof hdr);
    EXPECT_TRUE(hdr.dwFlags & MHDR_DONE);
    midiOutUnprepareHeader(h, &hdr, sizeof hdr);
    return r;
}

TEST_F(Output, LongDataSendsSystemExclusiveWholeAndTheMessagesAfterIt)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    Calls calls;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.of(MOM_OPEN).size(), 1u);
    sim::wirekrn::clearSent();

    std::vector<uint8_t> one = sysex(20);
    // Copied before the note is appended, since the System Exclusive message is expected to go out
    // without it.
    const std::vector<uint8_t> message = one;
    one.insert(one.end(), {0x90, 0x3C, 0x40});
    ASSERT_EQ(sendLong(h, one), MMSYSERR_NOERROR);
    auto sent = sim::wirekrn::sent();
    ASSERT_EQ(sent.size(), 2u);
    // With no routing keys port 0 plays on cable 0, so the mask is 1. A System Exclusive request
    // has its flag set and kind 0.
    EXPECT_EQ(sent[0], (Sent{0, 1, true, 0, message}));
    EXPECT_EQ(sent[1], (Sent{0, 1, false, 3, {0x90, 0x3C, 0x40}}));

    // Split over two buffers: sent once, when its F7 arrives.
    sim::wirekrn::clearSent();
    const std::vector<uint8_t> big = sysex(3000, 7);
    std::vector<uint8_t> first(big.begin(), big.begin() + 1000), second(big.begin() + 1000, big.end());
    ASSERT_EQ(sendLong(h, first), MMSYSERR_NOERROR);
    // The first 1000 bytes are accepted and held back, so the buffer is given back before any of
    // its data has gone out.
    EXPECT_TRUE(sim::wirekrn::sent().empty());
    ASSERT_EQ(sendLong(h, second), MMSYSERR_NOERROR);
    sent = sim::wirekrn::sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, big);
    // One MOM_DONE for each of the three buffers, including the one that sent nothing by itself.
    EXPECT_EQ(calls.of(MOM_DONE).size(), 3u);

    // A truncated message at the end is dropped; data bytes alone are skipped.
    sim::wirekrn::clearSent();
    std::vector<uint8_t> odd = {0x01, 0x02, 0x90, 0x3C};
    ASSERT_EQ(sendLong(h, odd), MMSYSERR_NOERROR);
    EXPECT_TRUE(sim::wirekrn::sent().empty());

    // The header is complete except for MHDR_PREPARED, so the missing flag is what the call is
    // refused for.
    MIDIHDR unprepared{};
    unprepared.lpData = reinterpret_cast<LPSTR>(odd.data());
    unprepared.dwBufferLength = 4;
    EXPECT_EQ(midiOutLongMsg(h, &unprepared, sizeof unprepared), MIDIERR_UNPREPARED);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(calls.of(MOM_CLOSE).size(), 1u);
}

TEST_F(Output, SystemExclusiveTooLongToCollectIsDroppedUpToAndWithItsEnd)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The first buffer: the start of a message of 65,281 bytes and more,
    // up to what can be collected or beyond it.
    for (size_t start : {size_t(65280), size_t(70000)}) {
        SCOPED_TRACE(start);
        // Data bytes of 0x11 with no F7. The rest adds 12 13 F7, which makes messages of 65,283
        // and 70,003 bytes.
        std::vector<uint8_t> first(start, 0x11);
        first.front() = 0xF0;
        std::vector<uint8_t> rest = {0x12, 0x13, 0xF7, 0x90, 0x3C, 0x40};
        sim::wirekrn::clearSent();
        ASSERT_EQ(sendLong(h, first), MMSYSERR_NOERROR);
        ASSERT_EQ(sendLong(h, rest), MMSYSERR_NOERROR);
        // Neither the long message nor a piece of it may appear. The drop ends with the F7, so the
        // note behind it in the same buffer still goes out.
        EXPECT_EQ(sim::wirekrn::sent(), (std::vector<Sent>{{0, 1, false, 3, {0x90, 0x3C, 0x40}}}));
    }
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// What a reset of an output sends after anything else: sustain off and then
// all notes off on the 16 channels, to the cables the port reaches.
std::vector<Sent> silencing(uint32_t slot, uint32_t mask)
{
    std::vector<Sent> out;
    // The controller is the outer loop: B0 40 00 to BF 40 00 first, then B0 7B 00 to BF 7B 00, 32
    // messages in all. The tests compare the whole list, so the order counts.
    for (uint8_t controller : {0x40, 0x7B})
        for (int channel = 0; channel < 16; ++channel)
            out.push_back({slot, mask, false, 3, {uint8_t(0xB0 | channel), controller, 0x00}});
    return out;
}

TEST_F(Output, AResetTurnsOffTheNotesOnEveryChannelOfThePortsCable)
{
    sim::wirekrn::plug(1, {0x0101, 0, u"ABC", 3, 1});
    load();
    shared().devices[1].OutDir[1] = 0x0006; // port 1 plays on cables 1 and 2
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    sim::wirekrn::clearSent();
    ASSERT_EQ(midiOutShortMsg(h, 0x403C93), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    // The note played before the reset comes first, then the 32 messages. They all carry mask
    // 0x0006, so cable 0 hears nothing.
    std::vector<Sent> expected = {{1, 0x0006, false, 3, {0x93, 0x3C, 0x40}}};
    const auto silence = silencing(1, 0x0006);
    expected.insert(expected.end(), silence.begin(), silence.end());
    EXPECT_EQ(sim::wirekrn::sent(), expected);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// A reset on one thread (a stop button) while another sends long buffers:
// every System Exclusive message that goes out is one given whole, and
// nothing of the port's state is touched by both at once.
TEST_F(Output, AResetWhileLongDataIsBeingSentLeavesNoMessageTorn)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // The two messages differ in length and seed, so that whatever goes out can be matched against
    // one of them by its content.
    const std::vector<uint8_t> split = sysex(300, 2), one = sysex(40, 9);
    std::vector<uint8_t> first(split.begin(), split.begin() + 150), second(split.begin() + 150, split.end());
    std::vector<uint8_t> both = one;
    both.insert(both.end(), {0x90, 0x3C, 0x40});
    // Prepared once before the threads start and used again in each round, which is possible
    // because a long message is finished with its header on return.
    MIDIHDR headers[3] = {};
    std::vector<uint8_t>* buffers[3] = {&first, &second, &both};
    for (int i = 0; i < 3; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(buffers[i]->data());
        headers[i].dwBufferLength = DWORD(buffers[i]->size());
        ASSERT_EQ(midiOutPrepareHeader(h, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
    }
    sim::wirekrn::clearSent();
    constexpr int kRounds = 300;
    // Whichever comes first ends the loops, 300 rounds or three seconds, so a slow machine does
    // not hold up the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<bool> go{false};
    // Both threads count failures here instead of asserting. A fatal assertion before the join
    // would leave the test with a joinable thread, and destroying that ends the process.
    std::atomic<int> failed{0};
    std::thread resetter([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < until; ++i) {
            failed += midiOutReset(h) != MMSYSERR_NOERROR;
            std::this_thread::yield();
        }
    });
    go = true;
    for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < until; ++i)
        for (auto& hdr : headers)
            failed += midiOutLongMsg(h, &hdr, sizeof hdr) != MMSYSERR_NOERROR;
    resetter.join();
    EXPECT_EQ(failed, 0);
    int whole = 0;
    for (const Sent& s : sim::wirekrn::takeSent()) {
        // Notes and the resets' own messages may fall anywhere between the others and say nothing
        // about torn messages.
        if (!s.sysex)
            continue;
        // A reset between the two halves discards the first, and the second then consists of data
        // bytes and an F7 without a start. The split message is therefore missing in that round,
        // but no part of it may appear.
        EXPECT_TRUE(s.bytes == split || s.bytes == one) << ::testing::PrintToString(s);
        ++whole;
    }
    // Without this the test would pass if no System Exclusive message had been sent at all.
    EXPECT_GT(whole, 0);
    for (auto& hdr : headers)
        midiOutUnprepareHeader(h, &hdr, sizeof hdr);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

// What ends a System Exclusive message that is being collected or dropped:
// its F7, any other status byte but a real-time one (an F0 starts the next
// message), or a reset of the port. Each case is followed by a short message
// and a whole System Exclusive message, which go out exactly as given.
TEST_F(Output, AnUnfinishedOrDroppedSystemExclusiveEndsWithoutEatingWhatFollows)
{
    // The empty vector plays two parts: among the steps it means "reset the port", and among the
    // expected messages it stands for the 32 messages of silencing().
    const std::vector<uint8_t> reset; // a step of no bytes: MODM_RESET
    // Asks sysex() for one byte more and takes the F7 off again, so start(100) is F0 and 99 data
    // bytes.
    auto start = [](size_t n) { // F0 and data bytes, no end
        std::vector<uint8_t> m = sysex(n + 1);
        m.pop_back();
        return m;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint8_t> next = {0xF0, 0x11, 0x22, 0xF7};
    const std::vector<uint8_t> whole = sysex(1000, 5);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> steps;
        std::vector<std::vector<uint8_t>> sysexSent; // `reset`: what the reset sends
    };
    // In "collection, then a reset" the 100 bytes vanish, the reset sends its own messages and the
    // new one follows whole. A real-time F8 inside a dropped message neither ends the drop nor
    // goes out. In the last case each buffer of 40,000 bytes would fit alone, but together they
    // pass the limit, so the F7 in the third only ends the drop.
    const Case cases[] = {
        {"drop, then a reset", {start(70000), reset}, {reset}},
        {"drop, then a new F0", {start(70000), next}, {next}},
        {"drop, then the next message at once", {start(70000)}, {}},
        {"drop with a new F0 in the same buffer", {join(start(70000), next)}, {next}},
        {"drop, a real-time byte in it, then its F7", {start(70000), {0x12, 0xF8, 0x13, 0xF7}}, {}},
        {"collection, then a reset", {start(100), reset, next}, {reset, next}},
        {"collection, then a new F0", {start(100), next}, {next}},
        {"collection, then the next message at once", {start(100)}, {}},
        {"a message cut by a new F0 in one buffer", {join(start(10), next)}, {next}},
        {"a message over two buffers", {{whole.begin(), whole.begin() + 400}, {whole.begin() + 400, whole.end()}},
         {whole}},
        {"too long to collect, its F7 in a later buffer", {start(70000), {0x12, 0x13, 0xF7}}, {}},
        {"too long to collect over three buffers", {start(40000), std::vector<uint8_t>(40000, 0x15), {0xF7}}, {}},
    };

    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMIDIOUT h = nullptr;
        ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        sim::wirekrn::clearSent();
        // The step is copied because sendLong takes a buffer it may change.
        for (std::vector<uint8_t> step : c.steps)
            ASSERT_EQ(step.empty() ? midiOutReset(h) : sendLong(h, step), MMSYSERR_NOERROR);
        // Where a case leaves a collection or a drop open, the 0x90 of this note is what ends it.
        // The message after it shows that collecting works again from a clean start.
        std::vector<uint8_t> note = {0x90, 0x3C, 0x40}, after = sysex(6, 3);
        ASSERT_EQ(sendLong(h, note), MMSYSERR_NOERROR);
        ASSERT_EQ(sendLong(h, after), MMSYSERR_NOERROR);
        std::vector<Sent> expected;
        for (const auto& m : c.sysexSent) {
            if (m.empty()) {
                const auto silence = silencing(0, 1);
                expected.insert(expected.end(), silence.begin(), silence.end());
            } else {
                expected.push_back({0, 1, true, 0, m});
            }
        }
        expected.push_back({0, 1, false, 3, note});
        expected.push_back({0, 1, true, 0, after});
        EXPECT_EQ(sim::wirekrn::sent(), expected);
        EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    }
}

TEST_F(Output, AHandleSentToTheOtherDirectionIsNoHandleThere)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&in, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    DWORD_PTR outUser = 0, inUser = 0; // the driver's user values: record index + 1
    // Finds the two records that the opens above have taken. Zero is no valid user value, since
    // they count from 1, so it can mean "not found" in the check below.
    for (int r = 0; r < wiremm::kPortRecords; ++r)
        if (peek(shared().ports[r].inUse))
            (shared().ports[r].kind == wiremm::KindInput ? inUser : outUser) = DWORD_PTR(r + 1);
    ASSERT_TRUE(inUser && outUser);
    char unfinished[] = {char(0xF0), 0x11}; // System Exclusive to be continued
    MIDIHDR hdr{};
    hdr.lpData = unfinished;
    hdr.dwBufferLength = sizeof unfinished;
    // Set by hand because the header goes straight to the driver's entry points. The refusal must
    // come from the wrong handle, not from an unprepared header.
    hdr.dwFlags = MHDR_PREPARED;
    struct Case {
        bool output; // to modMessage, with the input's handle; else midMessage with the output's
        UINT message;
        DWORD_PTR p1;
    };
    const Case cases[] = {
        {true, MODM_LONGDATA, DWORD_PTR(&hdr)}, {true, MODM_DATA, 0x403C90}, {true, MODM_CLOSE, 0},
        {false, MIDM_ADDBUFFER, DWORD_PTR(&hdr)}, {false, MIDM_START, 0}, {false, MIDM_STOP, 0},
        {false, MIDM_RESET, 0}, {false, MIDM_CLOSE, 0},
    };
    Entries e = entries();
    sim::wirekrn::clearSent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The handle of one direction is passed to the entry point of the other. The size matters
        // only to the messages that carry a header.
        const DWORD r = c.output ? e.modMessage(0, c.message, inUser, c.p1, sizeof hdr)
                                 : e.midMessage(0, c.message, outUser, c.p1, sizeof hdr);
        EXPECT_EQ(r, DWORD(MMSYSERR_INVALHANDLE));
    }
    EXPECT_TRUE(sim::wirekrn::sent().empty());
    // Both closes succeed, so the refused close messages above have left the records open.
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    FreeLibrary(e.module);
}

TEST_F(Output, AFifthOpenOfOnePortIsRefusedAndAFailedAllocationIsNoMemory)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 2, 1});
    load();
    HMIDIOUT h[5] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(midiOutOpen(&h[i], 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR) << i;
    // Four handles can be open on one port, and the fifth is refused while the other port remains
    // free.
    EXPECT_EQ(midiOutOpen(&h[4], 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    // The failing allocation is tried on port 1, because port 0 is full and would be refused
    // before memory mattered.
    plat::win32::failHeapAllocs(1);
    EXPECT_EQ(midiOutOpen(&h[4], 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOMEM);
    plat::win32::failHeapAllocs(0);
    // The same open now succeeds, so the failed one has not used up anything. It also fills h[4],
    // which lets the loop below close five valid handles.
    ASSERT_EQ(midiOutOpen(&h[4], 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    for (auto x : h)
        EXPECT_EQ(midiOutClose(x), MMSYSERR_NOERROR);
    int inUse = 0;
    for (const auto& r : shared().ports)
        inUse += r.inUse != 0;
    // No record stays in use, neither from the closed handles nor from the two opens that were
    // refused.
    EXPECT_EQ(inUse, 0);
}

} // namespace

namespace {

using namespace wiremmtest;

class Devices : public Driver {};

TEST_F(Devices, AStopWhileTheWatcherIsStillStartingEndsItAndDoesNotHang)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    Entries e = entries();
    e.driverProc(0, nullptr, DRV_FREE, 0, 0); // no watcher from here
    // The baseline without a watcher, to which the count must return at the end.
    const int threads = plat::win32::runningThreadCount();
    // Its start outlasts the 100 ms the start waits for it; the stop comes
    // in between.
    plat::win32::startThreadsLate(1, 300);
    // Counting a port is what starts the watcher, and this call returns while the thread is still
    // on its way.
    ASSERT_EQ(e.modMessage(0, MODM_GETNUMDEVS, 0, 0, 0), 1u);
    // Shared and captured by value, since the detached thread may outlive this test if the stop
    // hangs.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread([stopped, proc = e.driverProc] {
        proc(0, nullptr, DRV_FREE, 0, 0);
        *stopped = true;
    }).detach(); // left behind if it hangs
    EXPECT_TRUE(waitUntil([&] { return stopped->load(); }, 3000));
    // The return of the stop is not enough: the thread that started late must also notice that it
    // is no longer wanted and end.
    EXPECT_TRUE(waitUntil([&] { return plat::win32::runningThreadCount() == threads; }, 3000));
    FreeLibrary(e.module);
}

TEST_F(Devices, OneScanHandlesOneRemovalAndAReturningDeviceStartsAfresh)
{
    writeIni("Dev0005OutDir0000", "3");
    writeIni("Dev0005InThru0001", "2");
    writeIni("Dev0005ThruEnb", "1");
    sim::wirekrn::plug(2, {0x0101, 0, u"AAA", 2, 2});
    sim::wirekrn::plug(5, {0x0102, 0, u"BBB", 2, 2});
    load(); // its open scans once; nothing has started the watcher yet
    // Port 1 has no OutDir key and keeps its default, the cable of its own number, which is bit 1
    // or the value 2.
    auto& d5 = shared().devices[5];
    EXPECT_EQ(d5.OutDir[0], 3u);
    EXPECT_EQ(d5.OutDir[1], 2u);
    EXPECT_EQ(d5.InThru[1], 2u);
    EXPECT_EQ(d5.ThruEnb, 1u);
    EXPECT_EQ(sim::wirekrn::openRequests(5), 1);

    Entries e = entries();
    sim::wirekrn::unplug(2);
    sim::wirekrn::unplug(5);
    // Cleared so that the 1 seen below can only come from the scan that follows.
    shared().deviceListChanged = 0;
    e.driverProc(0, nullptr, DRV_OPEN, 0, 0);
    EXPECT_EQ(shared().devices[2].present, 0u);
    EXPECT_EQ(d5.present, 1u); // the next scan's
    EXPECT_EQ(shared().deviceListChanged, 1u);
    e.driverProc(0, nullptr, DRV_OPEN, 0, 0);
    EXPECT_EQ(d5.present, 0u);

    // A value that is neither the old setting nor the new one. Reading 2 afterwards proves that
    // the returning unit's routing was loaded again and not left over in its record.
    d5.OutDir[0] = 0xFF;
    writeIni("Dev0005OutDir0000", "2");
    sim::wirekrn::plug(5, {0x0102, 0, u"BBB", 2, 2});
    e.driverProc(0, nullptr, DRV_OPEN, 0, 0);
    EXPECT_EQ(d5.present, 1u);
    EXPECT_EQ(d5.OutDir[0], 2u);
    EXPECT_EQ(d5.InDir[1], 2u);

    // With a port counted the watcher runs, every 10 ms.
    ASSERT_EQ(midiOutGetNumDevs(), 2u);
    sim::wirekrn::unplug(5);
    // Read through peek because the watcher changes the field on another thread.
    EXPECT_TRUE(waitUntil([&] { return peek(d5.present) == 0; }, 2000));
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    FreeLibrary(e.module);
}

} // namespace
