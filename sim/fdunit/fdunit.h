// A simulated VRX-FD at the MIDI level: a multimedia provider with the
// unit's three cables ("Corvale VRX-FD-1/2/3"). It answers the fader
// installer's unit-ID request on the cable it came on and records the rest
// (fader positions, meters). The unit as the simulated host meets it, with
// its faders and keys, is sim/hostunits' FaderUnit; this one stands behind
// the USB side, where only the driver's names and bytes matter.
#pragma once

#include "fdcodec.h"
#include "midiunit/midiunit.h"

#include <string>

namespace sim {

class FdUnit : public MidiUnit {
public:
    static constexpr const char* kDefaultId = "0123456789ABCDEF01234567";

    explicit FdUnit(int instance = 0, const std::string& id = kDefaultId);
    ~FdUnit() override;

    const fd::Id& id() const { return m_id; }

protected:
    int messageType(const uint8_t* data, size_t length) const override;
    void onFrame(int port, const Bytes& frame) override;

private:
    const fd::Id m_id;
};

} // namespace sim
