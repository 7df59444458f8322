// Several processes using the driver at once, as real processes: this test
// program started again as a child that runs one of the steps below.
#include "wiremm_fixture.h"

#include <barrier>
#include <csignal>
#include <cstdio>
#include <future>

namespace {

using namespace wiremmtest;

int ownedRecords()
{
    int n = 0;
    for (const auto& r : shared().ports)
        n += r.inUse && r.ownerPid == GetCurrentProcessId();
    return n;
}

// Opens and closes output ports over and over; every record it was given
// must be its own alone.
int churn()
{
    std::vector<HMIDIOUT> held;
    for (int i = 0; i < 300; ++i) {
        HMIDIOUT h = nullptr;
        const MMRESULT r = midiOutOpen(&h, UINT(i % 2), 0, 0, CALLBACK_NULL);
        if (r == MMSYSERR_NOERROR)
            held.push_back(h);
        else if (r != MMSYSERR_ALLOCATED && r != MMSYSERR_NOMEM)
            return 2;
        if (ownedRecords() != int(held.size()))
            return 1;
        if (held.size() > 3 || (i % 3 == 0 && !held.empty())) {
            midiOutClose(held.front());
            held.erase(held.begin());
        }
    }
    for (auto h : held)
        midiOutClose(h);
    return ownedRecords() == 0 ? 0 : 3;
}

// Port records in use with an owner: with one unit of one output cable and
// only output opened, the records of output port 0.
int heldRecords()
{
    int n = 0;
    for (auto& r : shared().ports)
        n += peek(r.inUse) != 0 && peek(r.ownerPid) != 0;
    return n;
}

// Eight threads open output port 0 at one moment and hold what they got
// until all have tried, round after round (another process may be doing
// the same): 0 when no round got more than four, in this process or in
// all.
int openRace()
{
    constexpr int kThreads = 8;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::barrier sync(kThreads + 1);
    std::atomic<int> opened{0}, strange{0}, rounds{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (;;) {
                sync.arrive_and_wait();
                if (stop)
                    return;
                HMIDIOUT h = nullptr;
                const MMRESULT r = midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL);
                opened += r == MMSYSERR_NOERROR;
                strange += r != MMSYSERR_NOERROR && r != MMSYSERR_ALLOCATED;
                sync.arrive_and_wait(); // all tried; the counts are looked at
                sync.arrive_and_wait();
                if (h)
                    midiOutClose(h);
            }
        });
    int code = 0;
    for (; code == 0 && rounds < 150 && std::chrono::steady_clock::now() < until; ++rounds) {
        opened = 0;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        if (opened > 4 || heldRecords() > 4)
            code = 1;
        else if (strange)
            code = 2;
        sync.arrive_and_wait();
    }
    stop = true;
    sync.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    return code == 0 && rounds < 10 ? 3 : code; // too few rounds to tell
}

std::string sessionFile(const char* name) { return std::string(std::getenv("VRX_SESSION_DIR")) + "/" + name; }
bool exists(const char* name) { return std::filesystem::exists(sessionFile(name)); }
void touch(const char* name) { std::FILE* f = std::fopen(sessionFile(name).c_str(), "w"); if (f) std::fclose(f); }

// An application whose callback, at its first data, stays in the
// application while the file "hold" is there (10 s at most), as a frozen
// program or one stopped at a breakpoint does.
struct StuckApp {
    static void CALLBACK proc(HANDLE, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR)
    {
        static bool stuck = false;
        if (message != MIM_DATA || stuck)
            return;
        stuck = true;
        touch("stuck");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (exists("hold") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

int stuckInput()
{
    HMIDIIN in = nullptr;
    if (midiInOpen(&in, 0, DWORD_PTR(&StuckApp::proc), 0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR
        || midiInStart(in) != MMSYSERR_NOERROR)
        return 94;
    touch("ready");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (exists("hold") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return midiInReset(in) == MMSYSERR_NOERROR && midiInClose(in) == MMSYSERR_NOERROR ? 0 : 95;
}

int childMain(const std::string& mode)
{
    sim::wirekrn::install();
    if (mode == "holdscan") {
        shared().scanLock = GetCurrentProcessId();
        std::raise(SIGKILL);
    }
    if (mode == "holdflags") {
        shared().readerBusy[0] = GetCurrentProcessId();
        shared().inputFlag = GetCurrentProcessId();
        std::raise(SIGKILL);
    }
    if (!plat::mme::loadDriver(WIREMM_PATH))
        return 90;
    if (mode == "open4die") {
        HMIDIOUT h[4] = {};
        for (auto& x : h)
            if (midiOutOpen(&x, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
                return 93;
        std::raise(SIGKILL);
    }
    int code = 0;
    if (mode == "open2") {
        int ok = 0, allocated = 0;
        HMIDIOUT h[2] = {};
        for (auto& x : h) {
            const MMRESULT r = midiOutOpen(&x, 0, 0, 0, CALLBACK_NULL);
            ok += r == MMSYSERR_NOERROR;
            allocated += r == MMSYSERR_ALLOCATED;
        }
        for (auto x : h)
            if (x)
                midiOutClose(x);
        code = 10 * ok + allocated;
    } else if (mode == "race") {
        code = openRace();
    } else if (mode == "stuck") {
        code = stuckInput();
    } else if (mode == "churn") {
        code = churn();
    } else if (mode == "sysex") {
        HMIDIOUT h = nullptr;
        if (midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
            return 91;
        std::vector<char> m(5000, 0x11);
        m.front() = char(0xF0);
        m.back() = char(0xF7);
        MIDIHDR hdr{};
        hdr.lpData = m.data();
        hdr.dwBufferLength = DWORD(m.size());
        midiOutPrepareHeader(h, &hdr, sizeof hdr);
        code = midiOutLongMsg(h, &hdr, sizeof hdr) == MMSYSERR_NOERROR ? 0 : 92;
        midiOutUnprepareHeader(h, &hdr, sizeof hdr);
        midiOutClose(h);
    }
    plat::mme::unloadDrivers();
    return code;
}

const bool childRan = [] {
    if (const char* mode = std::getenv(kChildVariable))
        std::exit(childMain(mode));
    return false;
}();

class Processes : public Driver {};

TEST_F(Processes, FiveOpensOfOnePortInTwoProcessesGiveExactlyOneRefusal)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    HMIDIOUT h[3] = {};
    for (auto& x : h)
        ASSERT_EQ(midiOutOpen(&x, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waitChild(spawnChild("open2")), 11); // one open, one MMSYSERR_ALLOCATED
    for (auto x : h)
        EXPECT_EQ(midiOutClose(x), MMSYSERR_NOERROR);
}

TEST_F(Processes, TwoProcessesChurningPortRecordsLoseNoUpdate)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 2, 1});
    load();
    const uint32_t before = shared().processCounter;
    const pid_t a = spawnChild("churn");
    const pid_t b = spawnChild("churn");
    EXPECT_EQ(churn(), 0);
    EXPECT_EQ(waitChild(a), 0);
    EXPECT_EQ(waitChild(b), 0);
    EXPECT_EQ(shared().processCounter, before + 2);
    for (const auto& r : shared().ports)
        EXPECT_EQ(r.inUse, 0u);
}

TEST_F(Processes, OpensOfOnePortAtOneMomentFromThreadsAndProcessesNeverPassTheLimit)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    const uint32_t before = peek(shared().processCounter);
    const pid_t child = spawnChild("race");
    // Both race at once: the child has loaded the driver.
    ASSERT_TRUE(waitUntil([&] { return peek(shared().processCounter) > before; }, 10000));
    EXPECT_EQ(openRace(), 0);
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(heldRecords(), 0);
}

TEST_F(Processes, AKilledProcessHoldingTheScanLockDoesNotStallAnOpen)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    EXPECT_EQ(waitChild(spawnChild("holdscan")), 1000 + SIGKILL);
    ASSERT_NE(shared().scanLock, 0u);
    auto loaded = std::async(std::launch::async, [] { return plat::mme::loadDriver(WIREMM_PATH); });
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(loaded.get());
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    const uint32_t holder = peek(shared().scanLock); // free, or this process's watcher scanning
    EXPECT_TRUE(holder == 0 || holder == GetCurrentProcessId()) << holder;
}

TEST_F(Processes, PortsLeftOpenByAKilledProcessAreFreeAgain)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    EXPECT_EQ(waitChild(spawnChild("open4die")), 1000 + SIGKILL);
    int held = 0;
    for (auto& r : shared().ports)
        held += peek(r.inUse) != 0;
    EXPECT_EQ(held, 4);
    HMIDIOUT h = nullptr;
    ASSERT_EQ(midiOutOpen(&h, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // With every record taken, those of the ended process are taken over.
    for (auto& r : shared().ports)
        if (!peek(r.inUse)) {
            r.slot = 15; // another device's port
            poke(r.ownerPid, 1u); // pid 1 never ends
            poke(r.inUse, 1u);
        }
    HMIDIOUT more = nullptr;
    EXPECT_EQ(midiOutOpen(&more, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(more), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(Processes, InputFlowsPastFlagsLeftByAKilledProcess)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    EXPECT_EQ(waitChild(spawnChild("holdflags")), 1000 + SIGKILL);
    Calls calls;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 0, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    sim::wirekrn::inject(0, 1, {0x09403C90u});
    EXPECT_TRUE(calls.waitFor(MIM_DATA));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Processes, ACallbackStuckInOneProcessHoldsUpNoOtherProcesssInput)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    load();
    std::filesystem::remove(sessionFile("ready"));
    std::filesystem::remove(sessionFile("stuck"));
    touch("hold");
    Calls calls;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 0, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    const pid_t child = spawnChild("stuck");
    ASSERT_TRUE(waitUntil([] { return exists("ready"); }, 10000));
    sim::wirekrn::inject(0, 1, {0x09403C90u}); // both ports get it; the child's callback stays away
    ASSERT_TRUE(waitUntil([] { return exists("stuck"); }, 5000));
    ASSERT_TRUE(calls.waitFor(MIM_DATA, 1, 5000));

    sim::wirekrn::inject(0, 2, {0x09403E90u});
    EXPECT_TRUE(calls.waitFor(MIM_DATA, 2, 1000)); // at once, not when the other callback returns
    char data[8];
    MIDIHDR hdr{};
    hdr.lpData = data;
    hdr.dwBufferLength = sizeof data;
    ASSERT_EQ(midiInPrepareHeader(in, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &hdr, sizeof hdr), MMSYSERR_NOERROR);
    auto reset = std::async(std::launch::async, [&] { return midiInReset(in); });
    EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(1000)), std::future_status::ready);

    std::filesystem::remove(sessionFile("hold"));
    EXPECT_EQ(reset.get(), MMSYSERR_NOERROR);
    EXPECT_TRUE(hdr.dwFlags & MHDR_DONE);
    EXPECT_EQ(waitChild(child), 0);
    midiInUnprepareHeader(in, &hdr, sizeof hdr);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

// A record left by a process that ended, with events still in its ring,
// taken over by an input opened here while this process's callback thread
// is busy delivering: the new port never sees the old events.
TEST_F(Processes, AnInputTakingOverARecordOfAnEndedProcessGetsNoneOfItsEvents)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 2});
    load();
    const pid_t ended = spawnChild("open2"); // a pid that is no process any more
    ASSERT_GE(waitChild(ended), 0);
    // Another input of this process keeps its callback thread going round.
    Calls busyCalls;
    HMIDIIN busy = nullptr;
    ASSERT_EQ(midiInOpen(&busy, 1, DWORD_PTR(&Calls::proc), DWORD_PTR(&busyCalls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(busy), MMSYSERR_NOERROR);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        while (!stop) {
            sim::wirekrn::inject(0, 1, {0x19403C90u});
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Every record but one is held by a live process.
    int left = -1;
    for (int i = 0; i < wiremm::kPortRecords; ++i) {
        auto& r = shared().ports[i];
        if (peek(r.inUse))
            continue;
        if (left < 0) {
            left = i;
            continue;
        }
        poke(r.slot, uint16_t(15));
        poke(r.ownerPid, 1u);
        poke(r.inUse, 1u);
    }
    ASSERT_GE(left, 0);
    auto& r = shared().ports[left];
    constexpr uint32_t kStale = 0x7F7E9Fu;
    int stale = 0, rounds = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (; rounds < 3000 && std::chrono::steady_clock::now() < until && stale == 0; ++rounds) {
        // The ended process's open and started input, with events not delivered.
        // Written as the driver's threads read them: they may still be
        // looking at the record's last port.
        poke(r.kind, uint16_t(wiremm::KindInput));
        poke(r.slot, uint16_t(0));
        poke(r.cable, uint16_t(0));
        poke(r.startTime, 0u);
        for (int n = 0; n < 1000; ++n)
            r.ring[n] = wiremm::RingEntry{1, 2u << 24 | kStale};
        poke(r.readIndex, 0u);
        poke(r.writeIndex, 1000u);
        poke(r.state, uint8_t(wiremm::PortOpen | wiremm::PortStarted));
        poke(r.ownerPid, uint32_t(ended));
        poke(r.inUse, 1u);
        Calls calls;
        HMIDIIN in = nullptr;
        ASSERT_EQ(midiInOpen(&in, 0, DWORD_PTR(&Calls::proc), DWORD_PTR(&calls), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        ASSERT_EQ(peek(r.ownerPid), GetCurrentProcessId());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        stale += int(calls.of(MIM_DATA).size());
        ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
        stale += int(calls.of(MIM_DATA).size());
    }
    stop = true;
    feeder.join();
    EXPECT_EQ(stale, 0) << "after " << rounds << " rounds";
    EXPECT_EQ(midiInClose(busy), MMSYSERR_NOERROR);
}

TEST_F(Processes, SystemExclusiveOfAnotherProcessReachesTheDriverWhole)
{
    sim::wirekrn::plug(0, {0x0101, 0, u"ABC", 1, 1});
    sim::wirekrn::clearSent();
    EXPECT_EQ(waitChild(spawnChild("sysex")), 0);
    const auto sent = sim::wirekrn::sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].sysex);
    ASSERT_EQ(sent[0].bytes.size(), 5000u);
    EXPECT_EQ(sent[0].bytes.front(), 0xF0);
    EXPECT_EQ(sent[0].bytes.back(), 0xF7);
}

} // namespace
