// A VRX-QC as the host sees it at the MIDI level: three cables with an input
// and an output port each, named as the USB-MIDI driver names them; eight
// endless dials that send relative control changes on cable 2, keys that
// send notes, the editor's connection messages as the unit reports them, and
// the LED rings and key LEDs that the host drives.
#pragma once

#include "portnames.h"

#include "sim/host/simhost.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim::hostunits {

using host::Bytes;

class QuickControlUnit final : public host::UnitEndpoint {
public:
    enum Key {
        kSelectChannel = 100,
        kQCMode = 42,
        kLearn = 50,
        kEQMode = 44,
        kMidiMode = 116,
        kF1 = 54,
        kShift = 70,
        kTrackLeft = 48,
        kTrackRight = 49,
        kRead = 81,
        kWrite = 78,
    };

    // Adds the unit's ports to the host (cables 1 to 3, input then output).
    QuickControlUnit(host::SimHost& host, int unit = 1);
    ~QuickControlUnit() override;

    // Turns dial 1..8 by steps (negative: down), as one message.
    void turn(int dial, int steps);
    void press(Key key);
    void release(Key key);
    void tap(Key key)
    {
        press(key);
        release(key);
    }
    // What the unit reports of a running editor: 0 connection request,
    // 1 keep-alive, 2 closing message.
    void editorMessage(int type);
    void send(const Bytes& bytes); // raw, on cable 2

    // What the host sent to the unit.
    void fromHost(const Bytes& bytes) override;
    int ring(int dial) const;              // last ring value, -1 for none
    std::vector<int> rings(int dial) const; // all ring values in order
    int led(Key key) const;                // last key LED value, -1 for none
    int readyMessages() const;
    std::vector<Bytes> received() const;
    void clearReceived();

    host::MidiPort* input(int cable) const { return m_in[cable - 1].get(); }
    host::MidiPort* output(int cable) const { return m_out[cable - 1].get(); }

private:
    host::SimHost& m_host;
    // Referenced: the unit may outlive the host that listed its ports.
    host::Ref<host::MidiPort> m_in[3];
    host::Ref<host::MidiPort> m_out[3];
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_received;
};

} // namespace sim::hostunits
