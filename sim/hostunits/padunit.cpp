/*
 * Sends pad hits, editor messages and state reports as System Exclusive, and answers the host's
 * state request from the stored state.
 */
#include "padunit.h"

namespace sim::hostunits {

namespace {
const Bytes kStateRequest = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7};
} // namespace

PadUnit::PadUnit(host::SimHost& host, int unit) : UnitBase(host, "Corvale VRX-PD", unit, 3, 2) {}

void PadUnit::hit(int pad, int velocity)
{
    send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, uint8_t(pad), uint8_t(velocity), 0xF7});
}

void PadUnit::editorMessage(int type) { send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, uint8_t(type), 0xF7}); }

void PadUnit::report()
{
    // Works on a copy taken under the lock, so a concurrent setState() cannot mix two states in
    // one report.
    const State s = state();
    send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, uint8_t(s.mode), uint8_t(s.pad), uint8_t(s.bank),
             uint8_t(s.veloBank), uint8_t(s.curve), 0xF7});
}

void PadUnit::setState(const State& s)
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    m_state = s;
}

PadUnit::State PadUnit::state() const
{
    std::lock_guard<std::mutex> g(m_stateMutex);
    return m_state;
}

int PadUnit::stateRequests() const
{
    int n = 0;
    // Counts from the record, so requests a silent unit left unanswered are included, while
    // clearReceived() resets the count.
    for (const Bytes& b : received())
        n += b == kStateRequest;
    return n;
}

void PadUnit::onSysEx(const Bytes& bytes)
{
    if (bytes == kStateRequest && !silent)
        report();
}

} // namespace sim::hostunits
