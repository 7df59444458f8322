// A unit that goes away and comes back before this process scans again:
// the handle held from before reaches nothing any more, and the ports
// opened before must reach the unit again through a new one.
#include "wiremm_fixture.h"

namespace {

using namespace wiremmtest;
using sim::wirekrn::Sent;

const sim::wirekrn::Unit kUnit{0x0101, 0, u"ABC", 1, 1};

std::u16string outName(UINT port)
{
    MIDIOUTCAPSW caps{};
    EXPECT_EQ(midiOutGetDevCapsW(port, &caps, sizeof caps), MMSYSERR_NOERROR);
    return caps.szPname;
}

class Replug : public Driver {
protected:
    // No scan from here on unless a case asks for one.
    void stopWatcher() { e.driverProc(0, nullptr, DRV_FREE, 0, 0); }
    // A scan of the test's own waits for one of the driver's threads to
    // end: what that one wrote when it opened the unit again is seen here.
    void scanEnded() { e.driverProc(0, nullptr, DRV_OPEN, 0, 0); }
    // A case from the start: the unit in slot 0, the driver loaded, an
    // output port of it open.
    void begin()
    {
        SetUp();
        sim::wirekrn::plug(0, kUnit);
        load();
        e = entries();
        ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    }
    void end()
    {
        EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
        FreeLibrary(e.module);
        e = Entries{};
        ASSERT_TRUE(plat::mme::unloadDrivers());
    }
    void TearDown() override
    {
        if (e.module)
            FreeLibrary(e.module);
        Driver::TearDown();
    }
    Entries e;
    HMIDIOUT out = nullptr;
};

TEST_F(Replug, PortsOpenedBeforeReachTheUnitBackBetweenTwoScans)
{
    enum class Next { Scan, Watcher, Send, Reader };
    struct Case {
        const char* name;
        bool input; // an input port open and started as well
        Next next;  // what comes upon the dead handle first
    };
    const Case cases[] = {
        {"the next scan", false, Next::Scan},
        {"the next scan, input open", true, Next::Scan},
        {"the watcher started again", false, Next::Watcher},
        {"the next short message, no scan", false, Next::Send},
        {"the next short message, no scan, input open", true, Next::Send},
        {"the reader's next read, no scan", true, Next::Reader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        HMIDIIN in = nullptr;
        Calls calls;
        if (c.input) {
            ASSERT_EQ(midiInOpen(&in, 0, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION),
                      MMSYSERR_NOERROR);
            ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
        }
        stopWatcher();
        ASSERT_EQ(sim::wirekrn::openRequests(0), 1);

        sim::wirekrn::unplug(0);
        sim::wirekrn::plug(0, kUnit);
        switch (c.next) {
        case Next::Scan:
            e.driverProc(0, nullptr, DRV_OPEN, 0, 0);
            EXPECT_EQ(sim::wirekrn::openRequests(0), 2);
            break;
        case Next::Watcher:
            EXPECT_EQ(midiOutGetNumDevs(), 1u); // starts it
            EXPECT_TRUE(waitUntil([] { return sim::wirekrn::openRequests(0) == 2; }, 2000));
            scanEnded();
            break;
        case Next::Reader:
            EXPECT_TRUE(waitUntil([] { return sim::wirekrn::openRequests(0) == 2; }, 2000));
            scanEnded();
            break;
        case Next::Send:
            break;
        }
        sim::wirekrn::clearSent();
        EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
        EXPECT_EQ(sim::wirekrn::sent(), (std::vector<Sent>{{0, 1, false, 3, {0x90, 0x3C, 0x40}}}));
        if (c.input) {
            sim::wirekrn::inject(0, 1, {0x09403C90u});
            EXPECT_TRUE(calls.waitFor(MIM_DATA, 1, 2000));
        }
        EXPECT_EQ(outName(0), u"ABC-1");
        EXPECT_EQ(peek(shared().devices[0].present), 1u);
        EXPECT_EQ(sim::wirekrn::openRequests(0), 2);
        if (in) {
            EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
            EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        }
        end();
    }
}

// While the unit is away an output answers an error for what it cannot
// deliver, never success; once the unit is back it delivers again.
TEST_F(Replug, AnOutputAnswersAnErrorWhileItsUnitIsAwayAndWorksOnceItIsBack)
{
    for (bool watcher : {false, true}) {
        SCOPED_TRACE(watcher ? "the watcher running" : "the watcher stopped");
        begin();
        if (!watcher)
            stopWatcher();
        sim::wirekrn::unplug(0);
        if (watcher) { // it drops the dead handle
            ASSERT_TRUE(waitUntil([] { return peek(shared().devices[0].present) == 0; }, 2000));
        }
        sim::wirekrn::clearSent();
        std::vector<uint8_t> sysex = {0xF0, 0x11, 0x22, 0xF7};
        MIDIHDR hdr{};
        hdr.lpData = reinterpret_cast<LPSTR>(sysex.data());
        hdr.dwBufferLength = DWORD(sysex.size());
        ASSERT_EQ(midiOutPrepareHeader(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
        for (int i = 0; i < 2; ++i) { // the first finds the dead handle, the second none
            EXPECT_EQ(midiOutShortMsg(out, 0x403C90), DWORD(MMSYSERR_NODRIVER)) << i;
            EXPECT_EQ(midiOutLongMsg(out, &hdr, sizeof hdr), DWORD(MMSYSERR_NODRIVER)) << i;
            EXPECT_FALSE(hdr.dwFlags & MHDR_DONE);
            EXPECT_EQ(midiOutReset(out), DWORD(MMSYSERR_NODRIVER)) << i;
        }
        EXPECT_EQ(peek(shared().devices[0].present), 0u);

        sim::wirekrn::plug(0, kUnit);
        if (watcher) {
            ASSERT_TRUE(waitUntil([] { return peek(shared().devices[0].present) == 1; }, 2000));
            scanEnded();
        }
        EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MMSYSERR_NOERROR);
        EXPECT_EQ(midiOutLongMsg(out, &hdr, sizeof hdr), MMSYSERR_NOERROR);
        EXPECT_TRUE(hdr.dwFlags & MHDR_DONE);
        EXPECT_EQ(sim::wirekrn::sent(),
                  (std::vector<Sent>{{0, 1, false, 3, {0x90, 0x3C, 0x40}}, {0, 1, true, 0, sysex}}));
        midiOutUnprepareHeader(out, &hdr, sizeof hdr);
        end();
    }
}

} // namespace
