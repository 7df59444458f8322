/*
 * Holds the knobs' settings and positions and exchanges them with the editor. turnKnob and
 * sendKnobRecord take m_mutex and send on the System Exclusive port; onFrame stores or answers
 * incoming frames without locking, so it needs the mutex held already.
 */
#include "qcunit.h"

namespace sim {

namespace {

constexpr std::u16string_view kProductName = u"Corvale VRX-QC";

bool knobOk(int knob) { return knob >= 0 && knob < qc::kKnobs; }

} // namespace

std::u16string QcUnit::portName(int port, int instance) { return MidiUnit::portName(kProductName, port, instance); }

QcUnit::QcUnit(int instance) : MidiUnit(kProductName, instance), m_memory(qc::Memory::factory()) {}

QcUnit::~QcUnit() = default;

int QcUnit::messageType(const uint8_t* data, size_t length) const { return qc::messageType(data, length); }

qc::Memory QcUnit::memory() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_memory;
}

void QcUnit::setMemory(const qc::Memory& memory)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory = memory;
}

bool QcUnit::turnKnob(int knob, int value)
{
    if (!knobOk(knob) || value < 0 || value > 127)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    // The position lives apart from the knob's settings: a knob record does not carry it, and a
    // record from the editor does not move it.
    m_memory.values[size_t(knob)] = uint8_t(value);
    return emitLocked(kSysExPort, qc::knobValue(knob, value));
}

bool QcUnit::sendKnobRecord(int knob)
{
    if (!knobOk(knob))
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(kSysExPort, qc::knobRecord(knob, m_memory.knobs[size_t(knob)]));
}

void QcUnit::onFrame(int port, const Bytes& f)
{
    const int type = qc::frameType(f);
    switch (type) {
    case qc::StartRequest:
    case qc::KeepAlive:
    case qc::Closing:
        echoSystemMessage(port, type, qc::systemMessage(type));
        return;
    case qc::KnobRecord: {
        int knob = 0;
        qc::KnobData data;
        // A well-formed record can name a knob from 0 to 127, so the number is checked before it
        // is used as an index. Records for knobs above 7 are dropped.
        if (qc::parseKnobRecord(f, &knob, &data) && knobOk(knob))
            m_memory.knobs[size_t(knob)] = data;
        return;
    }
    case qc::DataRequest:
        // The answer is eight separate frames, in order from knob 0 to knob 7, not one long
        // message.
        for (int k = 0; k < qc::kKnobs; ++k)
            answerLocked(port, qc::knobRecord(k, m_memory.knobs[size_t(k)]));
        return;
    default:
        return;
    }
}

} // namespace sim
