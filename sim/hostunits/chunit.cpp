/*
 * Reads fader positions back from the recorded host messages and answers the slider-type message.
 */
#include "chunit.h"

#include <algorithm>

namespace sim::hostunits {

ChannelUnit::ChannelUnit(host::SimHost& host, int unit) : UnitBase(host, "Corvale VRX-CH", unit, 1, 1) {}

int ChannelUnit::faderPosition() const
{
    const auto all = received();
    // Searches from the newest message back; E0 00 40 gives 0 | (0x40 << 7) = 8192.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->size() == 3 && (*it)[0] == 0xE0)
            return (*it)[1] | ((*it)[2] << 7);
    return -1;
}

void ChannelUnit::onSysEx(const Bytes& b)
{
    // F0 43 10 3E 18 00 01 01 t F7: the unit takes the type and reports it.
    const Bytes prefix = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01};
    if (b.size() != 10 || !std::equal(prefix.begin(), prefix.end(), b.begin()) || b[8] > 1 || b[9] != 0xF7)
        return;
    // Stored even when the unit is silent; only the echo is held back.
    m_sliderType = b[8];
    if (!silent)
        send(b);
}

} // namespace sim::hostunits
