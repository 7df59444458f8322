// What every unit as the host meets it shares: its cables' input and output
// ports, named as the USB-MIDI driver names them, and a record of what the
// host sent it.
#pragma once

#include "portnames.h"

#include "sim/host/simhost.h"

#include <mutex>
#include <string>
#include <vector>

namespace sim::hostunits {

using host::Bytes;

class HostUnit : public host::UnitEndpoint {
public:
    // Adds the unit's ports to the host (cables 1 to cables, input then
    // output each).
    HostUnit(host::SimHost& host, const std::string& product, int unit, int cables);
    ~HostUnit() override;

    // Raw bytes from the unit on a cable.
    void send(int cable, const Bytes& bytes);

    void fromHost(const Bytes& bytes) override;
    std::vector<Bytes> received() const;
    void clearReceived();
    // Count of the host extension's ready messages received.
    int readyMessages() const;

    host::MidiPort* input(int cable) const { return m_in[size_t(cable - 1)].get(); }
    host::MidiPort* output(int cable) const { return m_out[size_t(cable - 1)].get(); }

protected:
    // Called for each message from the host after it was recorded (on the
    // sender's thread).
    virtual void onHostMessage(const Bytes&) {}
    host::SimHost& m_host;

private:
    // Referenced: the unit may outlive the host that listed its ports.
    std::vector<host::Ref<host::MidiPort>> m_in;
    std::vector<host::Ref<host::MidiPort>> m_out;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_received;
};

} // namespace sim::hostunits
