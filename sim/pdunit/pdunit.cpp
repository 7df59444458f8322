/*
 * Keeps the unit's parameter memory and turns it into System Exclusive messages and back. The edit
 * methods take m_mutex, change the memory and then send the change; onFrame works the other way,
 * storing what a frame carries or answering it from the memory. onFrame takes no lock itself and
 * replies through answerLocked, so it relies on m_mutex being held already.
 */
#include "pdunit.h"

namespace sim {

namespace {

constexpr std::u16string_view kProductName = u"Corvale VRX-PD";

} // namespace

std::u16string PdUnit::portName(int port, int instance) { return MidiUnit::portName(kProductName, port, instance); }

PdUnit::PdUnit(int instance) : MidiUnit(kProductName, instance), m_memory(pd::Memory::factory()) {}

PdUnit::~PdUnit() = default;

int PdUnit::messageType(const uint8_t* data, size_t length) const { return pd::messageType(data, length); }

pd::Memory PdUnit::memory() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_memory;
}

void PdUnit::setMemory(const pd::Memory& memory)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Replaces everything silently: unlike the edit methods, nothing is sent to the host.
    m_memory = memory;
}

bool PdUnit::editNote(int bank, int pad, int note)
{
    // Checked before the casts and array indexes below. 127 is the largest value a MIDI data byte
    // can carry. A refused edit neither changes the memory nor sends.
    if (bank < 0 || bank >= pd::kBanks || pad < 0 || pad >= pd::kPads || note < 0 || note > 127)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    // Stored before sending, so the edit stays in the memory even when emitLocked returns false.
    m_memory.normal[bank].notes[pad] = uint8_t(note);
    return emitLocked(kSysExPort, pd::normalNote(0, bank, pad, note));
}

bool PdUnit::editVelocity(int bank, int pad, int velocity)
{
    if (bank < 0 || bank >= pd::kBanks || pad < 0 || pad >= pd::kPads || velocity < 0 || velocity > 127)
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory.fourVelo[bank].velocities[pad] = uint8_t(velocity);
    // Mode 1, because velocities belong to the four-velocity banks; editNote sends mode 0.
    return emitLocked(kSysExPort, pd::padVelocity(1, bank, pad, velocity));
}

bool PdUnit::editState(const pd::State& state)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_memory.state = state;
    return emitLocked(kSysExPort, pd::currentState(state));
}

bool PdUnit::sendCurrentState()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return emitLocked(kSysExPort, pd::currentState(m_memory.state));
}

bool PdUnit::sendPadHit(int pad, int velocity)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A pad hit goes out on the host port, not the System Exclusive port, and leaves the memory
    // alone.
    return emitLocked(kHostPort, pd::padHitReport(pad, velocity));
}

void PdUnit::onFrame(int port, const Bytes& f)
{
    pd::Memory& m = m_memory;
    auto bankOk = [](int b) { return b >= 0 && b < pd::kBanks; };
    // The cases below read f at fixed offsets without checking its size, so they depend on
    // frameType naming a type only for a frame that is long enough.
    const int type = pd::frameType(f);
    switch (type) {
    case pd::StartRequest:
    case pd::KeepAlive:
    case pd::Closing:
        echoSystemMessage(port, type, pd::systemMessage(type));
        return;
    case pd::NormalBank:
        if (bankOk(f[9]))
            std::copy(f.begin() + 10, f.begin() + 26, m.normal[f[9]].notes.begin());
        return;
    case pd::FourVeloBank:
        if (bankOk(f[9])) {
            pd::FourVeloBankData& fv = m.fourVelo[f[9]];
            fv.editType = f[10];
            // Each line takes five bytes: its note, then the velocities of its four pads. For k =
            // 2 the note is f[21], and row 1 reads f[23] into pad 6.
            for (int k = 0; k < pd::kLines; ++k) {
                fv.lineNotes[k] = f[11 + 5 * k];
                for (int row = 0; row < 4; ++row)
                    fv.velocities[k + 4 * row] = f[12 + 5 * k + row];
            }
        }
        return;
    case pd::NormalNote:
        if (bankOk(f[9]) && f[10] < pd::kPads)
            m.normal[f[9]].notes[f[10]] = f[11];
        return;
    // The bank is at f[10] in this and the next two cases, one byte later than in NormalNote.
    case pd::LineNote:
        if (bankOk(f[10]) && f[11] < pd::kLines)
            m.fourVelo[f[10]].lineNotes[f[11]] = f[12];
        return;
    case pd::PadVelocity:
        if (bankOk(f[10]) && f[11] < pd::kPads)
            m.fourVelo[f[10]].velocities[f[11]] = f[12];
        return;
    case pd::EditType:
        if (bankOk(f[10]))
            m.fourVelo[f[10]].editType = f[11];
        return;
    case pd::CurrentState:
        // All five fields must be in range before any is stored, so a bad frame leaves the old
        // state whole.
        if (f[8] <= 1 && f[9] < 16 && f[10] < 16 && f[11] < pd::kBanks && f[12] < 16)
            m.state = pd::State{f[8], f[9], f[10], f[11], f[12]};
        return;
    case pd::BankRequest:
        if (!bankOk(f[9]))
            return;
        // The mode picks which kind of bank is sent; a mode other than 0 or 1 gets no answer.
        if (f[8] == 0)
            answerLocked(port, pd::normalBank(f[9], m.normal[f[9]]));
        else if (f[8] == 1)
            answerLocked(port, pd::fourVeloBank(f[9], m.fourVelo[f[9]]));
        return;
    case pd::CurrentStateRequest:
        answerLocked(port, pd::currentState(m.state));
        return;
    default:
        return;
    }
}

} // namespace sim
