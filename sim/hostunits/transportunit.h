// A VRX-TP as the host sees it at the MIDI level: one cable; the keys send
// notes on channel 1, the touch-sensitive fader 14-bit pitch bend on
// channel 10 with a touch note, the pinch strip pitch bend on channel 11.
// The host drives the fader's 13-LED bar with 0xE9 mode LED messages, which
// the unit records.
#pragma once

#include "unitbase.h"

#include <utility>

namespace sim::hostunits {

class TransportUnit final : public UnitBase {
public:
    ~TransportUnit() override { detach(); }
    enum Key {
        kInsertMarker = 87,
        kPreviousMajor = 96,
        kNextMajor = 97,
        kLocatorsToSelection = 88,
        kLeftFrame = 98,
        kRewind = 91,
        kForward = 92,
        kRightFrame = 99,
        kShift = 70,
        kPreviousMarker = 84,
        kNextMarker = 85,
        kNewTrack = 89,
        kTouch = 113,
        kFaderFunction = 90,
        kCycle = 86,
        kStop = 93,
        kPlay = 94,
        kRecord = 95,
    };

    explicit TransportUnit(host::SimHost& host, int unit = 1);

    void fader(int value) { send({0xE9, uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F)}); }
    void pinch(int value) { send({0xEA, uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F)}); }

    // The LED-bar messages received, as (mode, LED), in order.
    std::vector<std::pair<int, int>> ledBar() const;
};

} // namespace sim::hostunits
