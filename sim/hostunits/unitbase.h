// A unit whose controls all send on one cable: keys as notes, relative
// encoders as control changes; what the host lit is read back per note or
// controller.
#pragma once

#include "hostunit.h"

#include <vector>

namespace sim::hostunits {

class UnitBase : public HostUnit {
public:
    UnitBase(host::SimHost& host, const std::string& product, int unit, int cables, int controlCable)
        : HostUnit(host, product, unit, cables), m_controlCable(controlCable)
    {
    }

    using HostUnit::send;
    void send(const Bytes& bytes) { HostUnit::send(m_controlCable, bytes); } // raw, on the control cable
    void press(int note) { send({0x90, uint8_t(note), 127}); }
    void release(int note) { send({0x90, uint8_t(note), 0}); }
    void tap(int note)
    {
        press(note);
        release(note);
    }
    // A relative encoder on a controller: steps up as n, down as 64 + n.
    void turn(int controller, int steps);

    // Last value the host sent for a note (key LED) or a controller, -1 for
    // none.
    int led(int note) const;
    int controller(int number) const;
    std::vector<int> controllers(int number) const;
    // System Exclusive from the host other than the ready message.
    std::vector<Bytes> sysExReceived() const;

private:
    int m_controlCable;
};

} // namespace sim::hostunits
