// The whole path between an editor's port and a VRX-QC behind the user-mode
// driver: the multimedia API hands the keep-alive to `wiremm` (loaded as a
// MIDI driver), wiremm sends it through the older driver's send control,
// the pump hands it to the unit, the unit's answer becomes an input record
// that wiremm's reader takes and its callback thread delivers into the
// port's queued buffer. wiremm's reader and callback thread look every
// millisecond when idle, by design.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <mmddk.h>
#include <mmprovider.h>
#include <win32/winsection.h>
#include <windows.h>

#include "qcunit/qcunit.h"
#include "wirekrn/unitrack.h"

namespace {

struct Answers {
    std::mutex m;
    std::condition_variable cv;
    size_t longs = 0;
    static void CALLBACK proc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR)
    {
        if (message != MIM_LONGDATA)
            return;
        auto* self = reinterpret_cast<Answers*>(instance);
        std::lock_guard<std::mutex> g(self->m);
        ++self->longs;
        self->cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return longs >= n; });
    }
};

template <class Caps, class Get>
int portNamed(UINT count, Get get, const std::u16string& name)
{
    for (UINT i = 0; i < count; ++i) {
        Caps caps{};
        if (get(i, &caps, sizeof caps) == MMSYSERR_NOERROR && caps.szPname == name)
            return int(i);
    }
    return -1;
}

struct Stack {
    Stack()
    {
        char pattern[] = "/tmp/vrx-session-wiremmbench-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            folder = made;
            ::setenv("VRX_SESSION_DIR", made, 1);
        }
        sim::wirekrn::install();
        sim::wirekrn::reset();
        rack = std::make_unique<sim::wirekrn::UnitRack>();
        rack->add(0, unit, {0x1001, 0, u"Corvale VRX-QC", 3, 3});
        rack->plug(0);
        if (!plat::mme::loadDriver(WIREMM_PATH))
            return;
        const std::u16string name = sim::QcUnit::portName(2);
        const int inPort = portNamed<MIDIINCAPSW>(midiInGetNumDevs(), midiInGetDevCapsW, name);
        const int outPort = portNamed<MIDIOUTCAPSW>(midiOutGetNumDevs(), midiOutGetDevCapsW, name);
        if (inPort < 0 || outPort < 0)
            return;
        midiInOpen(&in, UINT(inPort), DWORD_PTR(&Answers::proc), DWORD_PTR(&answers), CALLBACK_FUNCTION);
        midiOutOpen(&out, UINT(outPort), 0, 0, CALLBACK_NULL);
        for (auto& b : buffers) {
            b.header.lpData = b.data;
            b.header.dwBufferLength = sizeof b.data;
            midiInPrepareHeader(in, &b.header, sizeof b.header);
            midiInAddBuffer(in, &b.header, sizeof b.header);
        }
        midiInStart(in);
        ready = in && out;
    }
    ~Stack()
    {
        if (in) {
            midiInReset(in);
            for (auto& b : buffers)
                midiInUnprepareHeader(in, &b.header, sizeof b.header);
            midiInClose(in);
        }
        if (out)
            midiOutClose(out);
        plat::mme::unloadDrivers();
        rack.reset();
        plat::win32::removeSharedSection("wiremm.shdata");
        plat::win32::removeSharedSection("wirekrn-sim");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Gives the buffer that came back to the driver again.
    void requeue()
    {
        for (auto& b : buffers)
            if (b.header.dwFlags & MHDR_DONE)
                midiInAddBuffer(in, &b.header, sizeof b.header);
    }

    struct Buffer {
        MIDIHDR header{};
        char data[64];
    };
    std::string folder;
    std::shared_ptr<sim::QcUnit> unit = std::make_shared<sim::QcUnit>();
    std::unique_ptr<sim::wirekrn::UnitRack> rack;
    HMIDIIN in = nullptr;
    HMIDIOUT out = nullptr;
    Buffer buffers[4];
    Answers answers;
    bool ready = false;
};

// A keep-alive from the editor's port to the unit and its answer back.
void BM_KeepAliveRoundTripOverWiremm(benchmark::State& state)
{
    Stack s;
    if (!s.ready) {
        state.SkipWithError("no VRX-QC ports from wiremm");
        return;
    }
    sim::Bytes keepAlive = sim::qc::systemMessage(sim::qc::KeepAlive);
    MIDIHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(keepAlive.data());
    header.dwBufferLength = DWORD(keepAlive.size());
    midiOutPrepareHeader(s.out, &header, sizeof header);
    size_t n = 0;
    for (auto _ : state) {
        midiOutLongMsg(s.out, &header, sizeof header);
        if (!s.answers.waitFor(++n)) {
            state.SkipWithError("no answer");
            break;
        }
        s.requeue();
    }
    midiOutUnprepareHeader(s.out, &header, sizeof header);
}
BENCHMARK(BM_KeepAliveRoundTripOverWiremm)->UseRealTime();

} // namespace
