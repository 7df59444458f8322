#include "taptempo.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvale {

NTapTempo::NTapTempo() : m_slots(new int32[kSlotCount]()) {}

NTapTempo::~NTapTempo() { delete[] m_slots; }

bool NTapTempo::tap(double currentTempo)
{
    const uint32 now = timeGetTime();
    if (now - m_lastTap > m_resetTime)
        m_tapCount = 0;
    if (m_tapCount == 0) {
        // Without a usable tempo there is nothing to start from.
        if (!std::isfinite(currentTempo) || currentTempo <= 0.0)
            return false;
        m_tempo = currentTempo;
        m_tapCount = 1;
        const double interval = std::min(60000.0 / currentTempo, double(std::numeric_limits<int32>::max()));
        std::fill(m_slots, m_slots + m_slotCount, int32(interval));
        m_lastTap = now;
        return false;
    }
    ++m_tapCount;
    const uint32 newest = now - m_lastTap; // at most the reset time here
    m_slots[m_tapCount % m_slotCount] = int32(newest);
    if (m_tapCount < m_slotCount) {
        m_lastTap = now;
        return false;
    }
    // The newest interval counts twice: in its slot and once more.
    double total = newest;
    for (uint8 i = 0; i < m_slotCount; ++i)
        total += m_slots[i];
    const double tempo = total > 0.0 ? (m_slotCount + 1) * 60000.0 / total : kMaximumTempo;
    m_tempo = std::clamp(tempo, kMinimumTempo, kMaximumTempo);
    m_lastTap = now;
    return true;
}

} // namespace Corvale
