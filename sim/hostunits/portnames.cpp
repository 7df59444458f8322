/*
 * Forms the port name for a unit and cable as a byte string and widens it last.
 */
#include "portnames.h"

namespace sim::hostunits {

std::u16string widen(const std::string& s)
{
    std::u16string r;
    // Through unsigned char, so that a byte above 0x7F is not sign-extended.
    for (char c : s)
        r += char16_t(static_cast<unsigned char>(c));
    return r;
}

std::u16string driverPortName(const std::string& product, int unit, int cable)
{
    const std::string base = product + "-" + std::to_string(cable);
    return widen(unit <= 1 ? base : std::to_string(unit) + "- " + base);
}

} // namespace sim::hostunits
