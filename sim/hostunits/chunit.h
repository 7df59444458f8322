// A VRX-CH as the host sees it at the MIDI level: one cable; a touch motor
// fader (pitch bend and a touch note), a pan encoder with an LED ring
// (controller 16 in, controller 48 out), keys with LEDs, and the slider
// type, which the unit takes from the host's message and reports back.
#pragma once

#include "unitbase.h"

#include <atomic>

namespace sim::hostunits {

class ChannelUnit final : public UnitBase {
public:
    ~ChannelUnit() override { detach(); }
    enum Key {
        kSelectChannel = 100,
        kFaderTouch = 104,
        kNextCH = 49,
        kPrevCH = 48,
        kFolder = 71,
        kFreeze = 76,
        kInsert = 43,
        kAutoR = 74,
        kEditCH = 51,
        kEQType = 40,
        kAutoW = 75,
        kEditNTXi = 45,
        kSends = 41,
        kShift = 70,
        kMute = 16,
        kSolo = 8,
        kMonitor = 120,
        kRecReady = 0,
    };
    enum { kPanIn = 16, kPanRing = 48 };

    explicit ChannelUnit(host::SimHost& host, int unit = 1);

    void turnPan(int steps) { turn(kPanIn, steps); }
    void moveFader(int position) { send({0xE0, uint8_t(position & 0x7F), uint8_t((position >> 7) & 0x7F)}); }
    // Last fader position the host sent, -1 for none.
    int faderPosition() const;
    // Last pan ring LED (the value of controller 48), -1 for none.
    int panRing() const { return controller(kPanRing); }

    int sliderType() const { return m_sliderType; }
    // A unit that does not answer the slider-type message.
    std::atomic<bool> silent{false};

private:
    void onSysEx(const Bytes& bytes) override;
    std::atomic<int> m_sliderType{0};
};

} // namespace sim::hostunits
