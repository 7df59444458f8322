// A provider whose ports a test names, with a sink that records what
// arrives, and a recorder for the application callbacks.
#pragma once

#include <mmprovider.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mmetest {

// A short message fills packed and leaves bytes empty, a long one the reverse. The thread is the
// one that called the sink.
struct Arrival {
    bool isLong;
    uint32_t packed;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

// One mutex guards the open sources, the arrivals and the hold flags, since the code under test
// may call in from its own threads. Output travels from a sink into the arrivals list; input goes
// from the emit methods to the source registered for the port.
class TestProvider : public plat::mme::Provider {
public:
    TestProvider(std::vector<std::u16string> ins, std::vector<std::u16string> outs)
        : m_ins(std::move(ins)), m_outs(std::move(outs)), m_sources(m_ins.size(), nullptr)
    {
        // All sinks are created here because openOutput hands out their addresses; adding one
        // later could move them.
        for (size_t i = 0; i < m_outs.size(); ++i)
            m_sinks.emplace_back(this);
    }

    std::vector<plat::mme::PortInfo> inputPorts() override { return infos(m_ins); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return infos(m_outs); }

    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A refusal leaves the sink pointer and the counter untouched, so outputOpens counts
        // successful opens only.
        if (refuseOpen)
            return false;
        ++outputOpens;
        *sink = &m_sinks[port];
        return true;
    }
    void closeOutput(int) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++outputCloses;
    }
    bool openInput(int port, plat::mme::InputSource* source) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (refuseOpen)
            return false;
        // The source stays registered, and receives what a test emits, until closeInput clears it.
        m_sources[port] = source;
        return true;
    }
    void closeInput(int port) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Cleared under the lock that the emit methods hold while they use the source, so once
        // this returns no emit can still be using it.
        m_sources[port] = nullptr;
        ++inputCloses;
    }

    // Does nothing while the port is closed. The lock stays held during the call into the source,
    // so that call must not come back into this provider on the same thread: the mutex is not
    // recursive.
    void emitShort(int port, uint32_t packed)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_sources[port])
            m_sources[port]->emitShort(packed);
    }
    void emitLong(int port, const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_sources[port])
            m_sources[port]->emitLong(bytes.data(), bytes.size());
    }

    // Returns a copy, so a test can inspect it while more messages arrive.
    std::vector<Arrival> arrivals()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_arrivals;
    }

    // While closed, long messages stay in the device (the sink blocks).
    void holdLongMessages(bool hold)
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_hold = hold;
        }
        // Wakes a sink blocked in longMessage, which then sees the new flag and goes on.
        m_cv.notify_all();
    }
    // True once a long message is really blocked in the sink, which is the point where a test can
    // act on a transfer in progress; false after five seconds.
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::seconds(5), [&] { return m_holding; });
    }

    // Set by tests without the lock, so change it only while no other thread is opening a port.
    bool refuseOpen = false;
    int outputOpens = 0;
    int outputCloses = 0;
    int inputCloses = 0;

private:
    // Holds a plain pointer back to the provider, which must therefore outlive each use of the
    // sink.
    struct Sink : plat::mme::OutputSink {
        explicit Sink(TestProvider* p) : p(p) {}
        void shortMessage(uint32_t packed) override
        {
            std::lock_guard<std::mutex> g(p->m_mutex);
            p->m_arrivals.push_back({false, packed, {}, std::this_thread::get_id()});
        }
        void longMessage(const uint8_t* data, size_t length) override
        {
            std::unique_lock<std::mutex> lk(p->m_mutex);
            // Published before blocking, so that waitUntilHolding can see it. The wait gives up
            // the mutex, so short messages still get through during a hold. The bytes are recorded
            // after the release, and data has to stay valid until then.
            p->m_holding = p->m_hold;
            p->m_cv.notify_all();
            p->m_cv.wait(lk, [&] { return !p->m_hold; });
            p->m_holding = false;
            p->m_arrivals.push_back({true, 0, std::vector<uint8_t>(data, data + length), std::this_thread::get_id()});
        }
        TestProvider* p;
    };

    static std::vector<plat::mme::PortInfo> infos(const std::vector<std::u16string>& names)
    {
        std::vector<plat::mme::PortInfo> r;
        for (const auto& n : names)
            r.push_back({n, 0x0499, 0x1000});
        return r;
    }

    std::vector<std::u16string> m_ins, m_outs;
    std::vector<Sink> m_sinks;
    std::vector<plat::mme::InputSource*> m_sources;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Arrival> m_arrivals;
    bool m_hold = false;
    bool m_holding = false;
};

// Flags, length and bytes are copied during the callback because the header belongs to the
// application and may change or be reused afterwards.
struct Call {
    UINT message;
    DWORD_PTR param1;
    DWORD_PTR param2;
    std::thread::id thread;
    // Header contents at callback time, for long data.
    DWORD flags = 0;
    DWORD recorded = 0;
    std::vector<uint8_t> bytes;
};

// The address of a Recorder has to be passed as the callback instance when the device is opened;
// both callbacks cast it back and store the call.
class Recorder {
public:
    static void CALLBACK outProc(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
    {
        reinterpret_cast<Recorder*>(instance)->add(message, p1, p2);
    }
    static void CALLBACK inProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
    {
        reinterpret_cast<Recorder*>(instance)->add(message, p1, p2);
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }
    std::vector<Call> callsOf(UINT message)
    {
        std::vector<Call> r;
        for (auto& c : calls())
            if (c.message == message)
                r.push_back(c);
        return r;
    }
    // Succeeds as soon as at least n such calls are recorded, so a test that needs an exact number
    // must still count them. Gives up after five seconds.
    bool waitFor(UINT message, size_t n)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::seconds(5), [&] {
            size_t k = 0;
            for (auto& c : m_calls)
                k += c.message == message;
            return k >= n;
        });
    }

private:
    void add(UINT message, DWORD_PTR p1, DWORD_PTR p2)
    {
        Call c{message, p1, p2, std::this_thread::get_id(), 0, 0, {}};
        // These messages carry a header in the first parameter, which may be null. For MOM_DONE
        // only the flags and the length field are kept, since the bytes copied here are received
        // data.
        if ((message == MIM_LONGDATA || message == MIM_LONGERROR || message == MOM_DONE) && p1) {
            auto* h = reinterpret_cast<MIDIHDR*>(p1);
            c.flags = h->dwFlags;
            c.recorded = h->dwBytesRecorded;
            if (message != MOM_DONE)
                c.bytes.assign(h->lpData, h->lpData + h->dwBytesRecorded);
        }
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_calls.push_back(std::move(c));
        }
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
};

// A derived fixture with its own TearDown must call this one last. Callbacks are flushed first,
// while the providers are still attached.
class MmeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        plat::mme::flushCallbacks();
        plat::mme::clearFaults();
        plat::mme::detachAllProviders();
    }
};

// Builds F0, a counting pattern and F7: length 4 with seed 0 gives F0 01 02 F7. The mask keeps the
// inner bytes below 0x80, so none looks like a status byte. The length must be at least 2 to hold
// both ends.
inline std::vector<uint8_t> sysex(size_t length, uint8_t seed = 0)
{
    std::vector<uint8_t> v(length);
    for (size_t i = 0; i < length; ++i)
        v[i] = uint8_t((i + seed) & 0x7F);
    v.front() = 0xF0;
    v.back() = 0xF7;
    return v;
}

} // namespace mmetest
