// A simulated VRX-PD at the MIDI level: a multimedia provider with the
// unit's three cables as input and output ports. It answers the editor's
// system messages and requests from its own parameter memory, stores what
// the editor sends, and can send changes of its own as if its controls were
// used. Tests talk to it through the multimedia API; the controls below
// stand in for a person at the unit.
#pragma once

#include "midiunit/midiunit.h"
#include "pdcodec.h"

#include <string>

namespace sim {

using PdReceived = UnitReceived;
using PdSent = UnitSent;

class PdUnit : public MidiUnit {
public:
    explicit PdUnit(int instance = 0);
    ~PdUnit() override;
    static std::u16string portName(int port, int instance = 0);

    // Parameter memory (factory data at construction).
    pd::Memory memory() const;
    void setMemory(const pd::Memory& memory);

    // The unit's own controls: each changes the memory and sends the change
    // on "-3". They return whether the "-3" input port was open to take it.
    bool editNote(int bank, int pad, int note);          // type 7
    bool editVelocity(int bank, int pad, int velocity);  // type 9
    bool editState(const pd::State& state);              // type 12
    bool sendCurrentState();                             // type 12 from memory
    // A pad hit as reported on "-2".
    bool sendPadHit(int pad, int velocity);

protected:
    int messageType(const uint8_t* data, size_t length) const override;
    void onFrame(int port, const Bytes& frame) override;

private:
    pd::Memory m_memory;
};

} // namespace sim
