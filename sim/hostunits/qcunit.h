// A VRX-QC as the host sees it at the MIDI level: three cables with an input
// and an output port each, named as the USB-MIDI driver names them; eight
// endless dials that send relative control changes on cable 2, keys that
// send notes, the editor's connection messages as the unit reports them, and
// the LED rings and key LEDs that the host drives.
#pragma once

#include "unitbase.h"

#include <vector>

namespace sim::hostunits {

class QuickControlUnit final : public UnitBase {
public:
    enum Key {
        kSelectChannel = 100,
        kQCMode = 42,
        kLearn = 50,
        kEQMode = 44,
        kMidiMode = 116,
        kF1 = 54,
        kShift = 70,
        kTrackLeft = 48,
        kTrackRight = 49,
        kRead = 81,
        kWrite = 78,
    };

    // Adds the unit's ports to the host (cables 1 to 3, input then output).
    // The unit sends on cable 2.
    explicit QuickControlUnit(host::SimHost& host, int unit = 1) : UnitBase(host, "Corvale VRX-QC", unit, 3, 2) {}

    // Turns dial 1..8 by steps (negative: down), as one message.
    void turn(int dial, int steps) { UnitBase::turn(16 + dial - 1, steps); }
    // What the unit reports of a running editor: 0 connection request,
    // 1 keep-alive, 2 closing message.
    void editorMessage(int type) { send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, uint8_t(type), 0xF7}); }

    // What the host sent to the unit.
    int ring(int dial) const { return controller(0x30 + dial - 1); }              // last ring value, -1 for none
    std::vector<int> rings(int dial) const { return controllers(0x30 + dial - 1); } // all ring values in order
};

} // namespace sim::hostunits
