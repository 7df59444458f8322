// The MIDI devices the editor sees: only those whose product name contains
// the program's port filter text, letter case counting. Every cable of every
// unit of the model is listed; the editor opens only its System Exclusive
// port by exact name.
//
// Both editor programs build this source, each with its own product
// constants.
#pragma once

#include "CMIDIPort.h"

class CMIDIPortWrapper : public CMIDIPort {
public:
    CMIDIPortWrapper();
    ~CMIDIPortWrapper() override;
    void updateInputPorts() override;
    void updateOutputPorts() override;
};
