// A simulated VRX-QC at the MIDI level: a multimedia provider with the
// unit's three cables ("Corvale VRX-QC-1/2/3") as input and output ports.
// It answers the editor's system messages, answers the data request with
// its eight knob records, stores the records the editor sends, and sends a
// knob's value as if the knob were turned. Tests talk to it through the
// multimedia API; the controls below stand in for a person at the unit.
// (The unit as the host extension sees it is sim/hostunits'.)
#pragma once

#include "midiunit/midiunit.h"
#include "qccodec.h"

#include <string>

namespace sim {

class QcUnit : public MidiUnit {
public:
    explicit QcUnit(int instance = 0);
    ~QcUnit() override;
    static std::u16string portName(int port, int instance = 0);

    // Knob memory (factory data at construction).
    qc::Memory memory() const;
    void setMemory(const qc::Memory& memory);

    // A knob turned on the unit: its position changes and a type-4 message
    // goes out on "-3". False for a knob outside 0-7 or a value outside
    // 0-127, else whether the "-3" input port was open to take it.
    bool turnKnob(int knob, int value);
    // The unit's record of one knob, sent on "-3" as if it reported it.
    bool sendKnobRecord(int knob);

protected:
    int messageType(const uint8_t* data, size_t length) const override;
    void onFrame(int port, const Bytes& frame) override;

private:
    qc::Memory m_memory;
};

} // namespace sim
