/*
 * Drives the MIDI output calls against in-process providers and checks device listing, opening,
 * short and long sends, callbacks and injected faults. The tests attach a TestProvider and check
 * both ends: return codes and header flags on the application's side, arrivals and open and close
 * counts on the provider's. Where callbacks matter, a Recorder passed as the instance value
 * collects them. Deliveries and callbacks run on another thread, so the tests wait, flush, reset
 * or close before they read the results. A long message goes through prepare, send, done and
 * unprepare in that order.
 */
#include "mme_fixture.h"

#include <windows.h>

#include <memory>
#include <string>

using namespace mmetest;

namespace {

// Reads szPname up to its terminator, so a name of the full 31 characters still depends on the
// zero in the last place.
std::u16string outName(const MIDIOUTCAPSW& caps) { return std::u16string(caps.szPname); }

// Owns the bytes of a long message together with the header that points into them. Building one
// does not call midiOutPrepareHeader; each test does that itself. Don't copy it: the copy's lpData
// would still point into the original's vector.
struct PreparedHeader {
    explicit PreparedHeader(std::vector<uint8_t> bytes) : data(std::move(bytes))
    {
        hdr.lpData = reinterpret_cast<LPSTR>(data.data());
        hdr.dwBufferLength = DWORD(data.size());
    }
    std::vector<uint8_t> data;
    // Zeroed, so dwFlags starts out neither prepared, queued nor done.
    MIDIHDR hdr{};
};

} // namespace

class MmeOutput : public MmeTest {};

// Ids run on across providers: the first one's two outputs take 0 and 1, and the second one's
// single output takes 2. Inputs are numbered separately in the same way, so In C, the second input
// of the second provider, is input 2.
TEST_F(MmeOutput, DevicesComeFromProvidersInAttachOrderWithNamesCutTo31Characters)
{
    const std::u16string longName = u"A port name that is far longer than thirty-one characters";
    auto first = std::make_shared<TestProvider>(std::vector<std::u16string>{u"In A"},
                                                std::vector<std::u16string>{u"Out A", longName});
    auto second = std::make_shared<TestProvider>(std::vector<std::u16string>{u"In B", u"In C"},
                                                 std::vector<std::u16string>{u"Out B"});
    plat::mme::attachProvider(first);
    plat::mme::attachProvider(second);

    ASSERT_EQ(midiOutGetNumDevs(), 3u);
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(outName(caps), u"Out A");
    EXPECT_EQ(caps.wMid, 0x0499);
    EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
    ASSERT_EQ(midiOutGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    // szPname has 32 places, which leaves 31 for characters and one for the terminator.
    EXPECT_EQ(outName(caps), longName.substr(0, 31));
    EXPECT_EQ(caps.szPname[31], u'\0');
    ASSERT_EQ(midiOutGetDevCapsW(2, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(outName(caps), u"Out B");
    // With three outputs, 3 is the first id past the end.
    EXPECT_EQ(midiOutGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutGetDevCapsW(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);

    MIDIINCAPSW in{};
    ASSERT_EQ(midiInGetDevCapsW(2, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(in.szPname), u"In C");

    // Ids are positions in the current list, not lasting names: once the first provider is gone,
    // Out B moves from id 2 to id 0.
    plat::mme::detachProvider(first);
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(outName(caps), u"Out B");
}

TEST_F(MmeOutput, OpenIsRefusedAsTheSystemRefusesIt)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    HMIDIOUT h = nullptr;
    // The provider has one output, so 0 is the only valid id.
    EXPECT_EQ(midiOutOpen(&h, 1, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(nullptr, 0, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);

    plat::mme::setOutputFault(0, plat::mme::Fault::RefuseOpen);
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(h, nullptr);
    // The fault has to go first, or the next refusal could not be put down to the provider.
    plat::mme::clearFaults();

    p->refuseOpen = true;
    EXPECT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    p->refuseOpen = false;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(plat::mme::openHandleCount(), 1);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(plat::mme::openHandleCount(), 0);
    // The handle died with the first close, so a second one is reported as a bad handle and does
    // not reach the provider.
    EXPECT_EQ(midiOutClose(h), MMSYSERR_INVALHANDLE);
    // Of all the attempts above, just the one that succeeded counts as an open at the provider.
    EXPECT_EQ(p->outputOpens, 1);
    EXPECT_EQ(p->outputCloses, 1);
}

TEST_F(MmeOutput, OpenCloseAndShortMessagesArriveOnTheStandInsThread)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    Recorder rec;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&Recorder::outProc), DWORD_PTR(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // The status byte is lowest: 0x00403C90 stands for the bytes 90 3C 40.
    EXPECT_EQ(midiOutShortMsg(h, 0x00403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(h, 0x00003C80), MMSYSERR_NOERROR);
    // A value that midiOutOpen never returned is turned down, and the arrival count below shows
    // that nothing was sent for it.
    EXPECT_EQ(midiOutShortMsg(reinterpret_cast<HMIDIOUT>(uintptr_t(0x1234)), 0x90), MMSYSERR_INVALHANDLE);
    // Short messages are delivered on another thread, so without this flush the arrivals might be
    // read too early.
    plat::mme::flushCallbacks();

    const auto arrivals = p->arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].packed, 0x00403C90u);
    EXPECT_EQ(arrivals[1].packed, 0x00003C80u);
    EXPECT_NE(arrivals[0].thread, std::this_thread::get_id());

    ASSERT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // Close returns only after its callback was made.
    const auto calls = rec.calls();
    // Two calls, open and close: a short message makes no callback of its own.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, UINT(MOM_OPEN));
    EXPECT_EQ(calls[1].message, UINT(MOM_CLOSE));
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
}

TEST_F(MmeOutput, LongMessageGoesOutAndComesBackDoneOnAnotherThread)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    Recorder rec;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&Recorder::outProc), DWORD_PTR(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);

    PreparedHeader m(sysex(20));
    // dwUser belongs to the application and has to come through the send unchanged.
    m.hdr.dwUser = 0xC0FFEE;
    // Sending before preparing is refused, and so is a header size one byte short. Neither attempt
    // may leave a flag behind, which is why the check after the real prepare asks for
    // MHDR_PREPARED and nothing else.
    EXPECT_EQ(midiOutLongMsg(h, &m.hdr, sizeof m.hdr), MIDIERR_UNPREPARED);
    EXPECT_EQ(midiOutPrepareHeader(h, &m.hdr, sizeof m.hdr - 1), MMSYSERR_INVALPARAM);
    ASSERT_EQ(midiOutPrepareHeader(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(m.hdr.dwFlags, DWORD(MHDR_PREPARED));
    ASSERT_EQ(midiOutLongMsg(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    // The send may return before the message is done, so the header is not examined until MOM_DONE
    // has been recorded.
    ASSERT_TRUE(rec.waitFor(MOM_DONE, 1));

    const auto done = rec.callsOf(MOM_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].param1, DWORD_PTR(&m.hdr));
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    // These are the flags recorded with the call: MHDR_INQUEUE was already gone and MHDR_DONE set
    // when the application heard of it.
    EXPECT_EQ(done[0].flags, DWORD(MHDR_PREPARED | MHDR_DONE));
    EXPECT_EQ(m.hdr.dwUser, DWORD_PTR(0xC0FFEE));

    const auto arrivals = p->arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].bytes, m.data);

    EXPECT_EQ(midiOutUnprepareHeader(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(m.hdr.dwFlags & MHDR_PREPARED, 0u);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(MmeOutput, QueuedBuffersBlockUnprepareAndCloseUntilResetReturnsThem)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    Recorder rec;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&Recorder::outProc), DWORD_PTR(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Set before the first send, so that this message sticks in the device and the two after it
    // have to wait.
    p->holdLongMessages(true);

    std::vector<std::unique_ptr<PreparedHeader>> msgs;
    for (int i = 0; i < 3; ++i) {
        msgs.push_back(std::make_unique<PreparedHeader>(sysex(10, uint8_t(i))));
        ASSERT_EQ(midiOutPrepareHeader(h, &msgs[i]->hdr, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutLongMsg(h, &msgs[i]->hdr, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(p->waitUntilHolding()); // the first one is inside the device
    // The message held inside the device still counts as queued, just like the two behind it.
    for (auto& m : msgs)
        EXPECT_EQ(m->hdr.dwFlags, DWORD(MHDR_PREPARED | MHDR_INQUEUE));
    // While a header is queued it can be neither sent again nor unprepared, and the handle cannot
    // be closed. Each refusal leaves the queue as it was.
    EXPECT_EQ(midiOutLongMsg(h, &msgs[0]->hdr, sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutUnprepareHeader(h, &msgs[1]->hdr, sizeof(MIDIHDR)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutClose(h), MIDIERR_STILLPLAYING);

    // Reset is called while the device still holds the first message, so it must hand back that
    // header too and not wait for the send to end.
    ASSERT_EQ(midiOutReset(h), MMSYSERR_NOERROR);
    // All three are back, with their callbacks made, when reset returns.
    EXPECT_EQ(rec.callsOf(MOM_DONE).size(), 3u);
    for (auto& m : msgs) {
        EXPECT_EQ(m->hdr.dwFlags, DWORD(MHDR_PREPARED | MHDR_DONE));
        EXPECT_EQ(midiOutUnprepareHeader(h, &m->hdr, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    }
    // Lets the held send finish. Its header has already gone back to the application, so the late
    // end must not report it again.
    p->holdLongMessages(false);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // Only the message the device had already taken reached it.
    ASSERT_EQ(p->arrivals().size(), 1u);
    EXPECT_EQ(p->arrivals()[0].bytes, msgs[0]->data);
    EXPECT_EQ(rec.callsOf(MOM_DONE).size(), 3u); // no second done for the first one
}

TEST_F(MmeOutput, FailedSendLeavesTheHeaderUnqueued)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Set after the open, so the handle is good and just the sends fail.
    plat::mme::setOutputFault(0, plat::mme::Fault::FailSend);
    PreparedHeader m(sysex(9));
    ASSERT_EQ(midiOutPrepareHeader(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(h, &m.hdr, sizeof m.hdr), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsg(h, 0x90), MMSYSERR_ERROR);
    // Neither queued nor done: after a failed send the header is still the application's, and no
    // MOM_DONE is owed for it.
    EXPECT_EQ(m.hdr.dwFlags, DWORD(MHDR_PREPARED));
    plat::mme::clearFaults();
    EXPECT_EQ(midiOutShortMsg(h, 0x90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    // The single arrival is the short message sent after the faults were cleared.
    EXPECT_EQ(p->arrivals().size(), 1u);
}

TEST_F(MmeOutput, EventCallbackIsSetForEveryMessage)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    // An auto-reset event: each successful wait uses up one signal. The wait for the open must
    // therefore come before the send, or its signal could be taken for the one that means done.
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(ev), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0); // MOM_OPEN
    PreparedHeader m(sysex(9));
    midiOutPrepareHeader(h, &m.hdr, sizeof m.hdr);
    midiOutLongMsg(h, &m.hdr, sizeof m.hdr);
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0); // MOM_DONE
    // An event carries no message or parameter, so the header's own flag has to tell what
    // happened.
    EXPECT_TRUE(m.hdr.dwFlags & MHDR_DONE);
    midiOutUnprepareHeader(h, &m.hdr, sizeof m.hdr);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
    CloseHandle(ev);
}

TEST_F(MmeOutput, VanishedDeviceFailsEveryCallAndStillReleasesTheHandle)
{
    // Two ports, so that the list can be seen to close up when the first one vanishes.
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out", u"Other"});
    plat::mme::attachProvider(p);
    Recorder rec;
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, DWORD_PTR(&Recorder::outProc), DWORD_PTR(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    p->holdLongMessages(true);
    PreparedHeader m(sysex(9));
    ASSERT_EQ(midiOutPrepareHeader(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(h, &m.hdr, sizeof m.hdr), MMSYSERR_NOERROR);
    ASSERT_TRUE(p->waitUntilHolding());

    // The device goes while a message is held inside it, which is the hardest moment for the
    // header and the handle.
    plat::mme::setOutputFault(0, plat::mme::Fault::DeviceGone);
    // Other moves down to id 0, while the open handle stays tied to the port that vanished.
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    MIDIOUTCAPSW caps{};
    midiOutGetDevCapsW(0, &caps, sizeof caps);
    EXPECT_EQ(std::u16string(caps.szPname), u"Other");
    EXPECT_EQ(midiOutShortMsg(h, 0x90), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutReset(h), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutUnprepareHeader(h, &m.hdr, sizeof m.hdr), MMSYSERR_NODRIVER);
    p->holdLongMessages(false);
    // The error reports the missing device, but the handle is released all the same: the next
    // close finds no such handle, and the provider has seen exactly one close.
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(p->outputCloses, 1);
    EXPECT_TRUE(rec.callsOf(MOM_DONE).empty()); // the header is never touched again
    EXPECT_TRUE(rec.callsOf(MOM_CLOSE).empty());

    // The fault only hid the port, so clearing it brings the list back to two.
    plat::mme::clearFaults();
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
}

TEST_F(MmeOutput, DetachedProviderLeavesOpenHandlesDead)
{
    auto p = std::make_shared<TestProvider>(std::vector<std::u16string>{}, std::vector<std::u16string>{u"Out"});
    plat::mme::attachProvider(p);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Detached with a handle still open: later calls on it answer MMSYSERR_NODRIVER and do not
    // fail as a bad handle.
    plat::mme::detachProvider(p);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(midiOutShortMsg(h, 0x90), MMSYSERR_NODRIVER);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NODRIVER);
    // The provider's port is closed once in all, even though detaching and midiOutClose both end
    // its use.
    EXPECT_EQ(p->outputCloses, 1);
}
