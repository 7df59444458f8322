// A small MIDI device for the framework's tests: named input and output
// ports; what the application sends is recorded per output port, and a test
// can hold the device busy (a gate) to keep output buffers queued.
#pragma once

#include "testwait.h"

#include <mmprovider.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testunit {

using Bytes = std::vector<uint8_t>;

// One condition variable serves two purposes: it tells a waiting test that a message arrived, and
// it tells a held longMessage that the gate opened. That is why every change uses notify_all.
class Recorder : public plat::mme::OutputSink {
public:
    void shortMessage(uint32_t packed) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_shorts.push_back(packed);
        m_cv.notify_all();
    }
    void longMessage(const uint8_t* data, size_t length) override
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        // The message is recorded before the gate is checked, so waitLongs can see one that the
        // device is still holding. Waiting releases the mutex, which lets the test read the lists
        // and open the gate meanwhile.
        m_longs.emplace_back(data, data + length);
        m_cv.notify_all();
        m_cv.wait(lk, [&] { return m_open; });
    }
    // Closing the gate holds long messages only; short ones still pass. A held call returns only
    // after the gate is opened again.
    void setGateOpen(bool open)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_open = open;
        m_cv.notify_all();
    }
    // n is the total since the last clear(), not the number of new messages, so it returns at once
    // when enough are already there.
    bool waitLongs(size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_longs.size() >= n; });
    }
    bool waitShorts(size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_shorts.size() >= n; });
    }
    std::vector<Bytes> longs()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_longs;
    }
    std::vector<uint32_t> shorts()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_shorts;
    }
    // Empties both lists but leaves the gate as it is.
    void clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_longs.clear();
        m_shorts.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Bytes> m_longs;
    std::vector<uint32_t> m_shorts;
    bool m_open = true;
};

// A port number is an index into the name lists. Each output has its own recorder for the unit's
// whole life; each input has a slot that is null while the port is closed.
class TestUnit : public plat::mme::Provider {
public:
    TestUnit(std::vector<std::u16string> inputs, std::vector<std::u16string> outputs)
        : m_inputs(std::move(inputs)), m_outputs(std::move(outputs)), m_sources(m_inputs.size(), nullptr)
    {
        // A Recorder holds a mutex and can't be moved, so each is allocated on its own and its
        // address stays valid.
        for (size_t i = 0; i < m_outputs.size(); ++i)
            m_recorders.push_back(std::make_unique<Recorder>());
    }

    std::vector<plat::mme::PortInfo> inputPorts() override { return infos(m_inputs); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return infos(m_outputs); }
    // The sink handed out still belongs to the unit. A port number outside the list throws from
    // at().
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        *sink = m_recorders.at(size_t(port)).get();
        return true;
    }
    // Nothing is dropped on closing, so a test can still read what was recorded.
    void closeOutput(int) override {}
    bool openInput(int port, plat::mme::InputSource* source) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sources.at(size_t(port)) = source;
        return true;
    }
    void closeInput(int port) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sources.at(size_t(port)) = nullptr;
    }

    Recorder& output(int port) { return *m_recorders.at(size_t(port)); }

    // What the unit sends on one of its input ports (the application's
    // input).
    void emitShort(int port, uint32_t packed)
    {
        // The lock is held during the call into the source, so closeInput can't clear the slot
        // halfway through. On a closed port the message is dropped.
        std::lock_guard<std::mutex> g(m_mutex);
        if (auto* s = m_sources.at(size_t(port)))
            s->emitShort(packed);
    }
    void emitLong(int port, const Bytes& data)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (auto* s = m_sources.at(size_t(port)))
            s->emitLong(data.data(), data.size());
    }

private:
    // All ports carry the same two numbers and differ by name only.
    static std::vector<plat::mme::PortInfo> infos(const std::vector<std::u16string>& names)
    {
        std::vector<plat::mme::PortInfo> out;
        for (const auto& n : names)
            out.push_back(plat::mme::PortInfo{n, 0x0499, 0x1000});
        return out;
    }

    std::vector<std::u16string> m_inputs;
    std::vector<std::u16string> m_outputs;
    std::mutex m_mutex;
    std::vector<plat::mme::InputSource*> m_sources;
    std::vector<std::unique_ptr<Recorder>> m_recorders;
};

// Attaches a unit for a test's scope and detaches every provider after.
class ScopedUnit {
public:
    ScopedUnit(std::vector<std::u16string> inputs, std::vector<std::u16string> outputs)
        : m_unit(std::make_shared<TestUnit>(std::move(inputs), std::move(outputs)))
    {
        plat::mme::attachProvider(m_unit);
    }
    ~ScopedUnit()
    {
        // Providers and faults outlive this object unless removed here, and would then reach the
        // next test. This also detaches units that the test attached itself.
        plat::mme::clearFaults();
        plat::mme::detachAllProviders();
    }
    TestUnit* operator->() { return m_unit.get(); }
    TestUnit& operator*() { return *m_unit; }

private:
    std::shared_ptr<TestUnit> m_unit;
};

// Bytes of a System Exclusive message of n bytes: F0, a counting body, F7.
inline Bytes sysex(size_t n)
{
    // n must be at least 1, since front() needs an element. The body stays below 0x70 and so never
    // looks like a status byte: n = 5 gives F0 01 02 03 F7, and n = 1 gives F0 alone.
    Bytes b(n, 0);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i % 0x70);
    b.front() = 0xF0;
    if (n > 1)
        b.back() = 0xF7;
    return b;
}

using testsupport::waitFor;

} // namespace testunit
