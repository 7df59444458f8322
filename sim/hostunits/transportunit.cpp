/*
 * Sets up one cable, which also carries what the unit sends, and picks the LED-bar messages out of
 * the record.
 */
#include "transportunit.h"

namespace sim::hostunits {

TransportUnit::TransportUnit(host::SimHost& host, int unit) : UnitBase(host, "Corvale VRX-TP", unit, 1, 1) {}

std::vector<std::pair<int, int>> TransportUnit::ledBar() const
{
    std::vector<std::pair<int, int>> r;
    for (const Bytes& b : received())
        if (b.size() == 3 && b[0] == 0xE9)
            r.emplace_back(b[1], b[2]);
    return r;
}

} // namespace sim::hostunits
