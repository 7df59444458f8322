// Port names of the units as the USB-MIDI drivers form them.
#pragma once

#include <string>

namespace sim::hostunits {

// "<product>-<cable>" for the first unit, "<n>- <product>-<cable>" for unit n.
std::u16string driverPortName(const std::string& product, int unit, int cable);

// 7-bit text as UTF-16.
std::u16string widen(const std::string& s);

} // namespace sim::hostunits
