// The system below the kernel driver's control panel: the driver module
// loaded by the kernel stand-in, units of the family plugged into the
// simulated USB bus, and what went out to them. Plain types only: the kernel's headers and the Win32
// ones do not meet in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::usbsystem {

// Loads the driver module (and connects the device namespace to the
// kernel-streaming filters); true when it loaded.
bool loadDriver(const char* path);
void unloadDriver();

// Plugs a unit of the family with these cables and product string; returns
// its number for the calls below (-1 when it did not start).
int plug(uint16_t product, const std::u16string& productName, int outs, int ins);
void unplug(int unit);
void unplugAll();
std::u16string instanceId(int unit);

// Bulk transfers complete on the bus's own threads (a person's session)
// or only in settle() (tests, the default).
void setFreeRunning(bool on);
// Lets the bus and the driver's deferred work run until nothing moves.
void settle();
// USB-MIDI packets (4 bytes each) that went out to the unit since last taken.
std::vector<std::vector<uint8_t>> takePackets(int unit);
// MIDI bytes played on the render pin of a port (the filter of that cable
// index), as a MIDI program plays them; false when the pin does not open.
bool playOnPort(int unit, int port, const std::vector<uint8_t>& bytes);
// A packet from the unit.
void feedIn(int unit, const std::vector<uint8_t>& packet);

} // namespace sim::usbsystem
