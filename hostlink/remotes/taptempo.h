// Tap tempo: the tempo from the intervals between taps, averaged over the
// last few, starting over after a pause.
#pragma once

#include <hostsdk/ftypes.h>

namespace Corvale {

class NTapTempo {
public:
    enum : uint8 { kSlotCount = 3 };
    enum : uint32 { kResetTime = 2000 };
    static constexpr double kMinimumTempo = 30.0;
    static constexpr double kMaximumTempo = 300.0;

    NTapTempo();
    NTapTempo(const NTapTempo&) = delete;
    NTapTempo& operator=(const NTapTempo&) = delete;
    virtual ~NTapTempo();

    // One tap now (multimedia time), with the project's tempo to start
    // from. True when a new tempo was computed (then in tempo()).
    bool tap(double currentTempo);
    double tempo() const { return m_tempo; }

private:
    double m_tempo = 0.0;
    uint8 m_slotCount = kSlotCount;
    uint32 m_resetTime = kResetTime;
    int32* m_slots;
    uint8 m_tapCount = 0;
    uint32 m_lastTap = 0;
};

} // namespace Corvale
