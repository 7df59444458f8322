// What every simulated unit shares at the MIDI level: an input and an output
// port per cable, named as the USB-MIDI driver names them, the messages the
// unit sends on its control cable and a record of what the host sent it.
#pragma once

#include "portnames.h"

#include "sim/host/simhost.h"

#include <mutex>
#include <string>
#include <vector>

namespace sim::hostunits {

using host::Bytes;

class UnitBase : public host::UnitEndpoint {
public:
    // Adds the unit's ports to the host (cable 1 first, input then output);
    // the unit sends on controlCable.
    UnitBase(host::SimHost& host, const std::string& product, int unit, int cables, int controlCable);
    ~UnitBase() override;

    void send(const Bytes& bytes); // raw, on the control cable
    // Everything the unit sent, in order.
    std::vector<Bytes> sent() const;
    void press(int note) { send({0x90, uint8_t(note), 127}); }
    void release(int note) { send({0x90, uint8_t(note), 0}); }
    void tap(int note)
    {
        press(note);
        release(note);
    }
    // A relative encoder on a controller: steps up as n, down as 64 + n.
    void turn(int controller, int steps);

    void fromHost(const Bytes& bytes) override;
    // Last value the host sent for a note (key LED) or a controller, -1 for
    // none.
    int led(int note) const;
    int controller(int number) const;
    std::vector<int> controllers(int number) const;
    int readyMessages() const;
    std::vector<Bytes> received() const;
    std::vector<Bytes> sysExReceived() const;
    void clearReceived();

    host::MidiPort* input(int cable) const { return m_in[size_t(cable - 1)].get(); }
    host::MidiPort* output(int cable) const { return m_out[size_t(cable - 1)].get(); }

protected:
    // Called for each System Exclusive message the host sent (lock not held).
    virtual void onSysEx(const Bytes&) {}

private:
    host::SimHost& m_host;
    int m_controlCable;
    // Referenced: the unit may outlive the host that listed its ports.
    std::vector<host::Ref<host::MidiPort>> m_in;
    std::vector<host::Ref<host::MidiPort>> m_out;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_received;
    std::vector<Bytes> m_sent;
};

} // namespace sim::hostunits
