// The host's transport: displays that follow the song position and the
// transport's own parameters ("jog", "shuttleSpeed", "start", "stop", ...).
#pragma once

#include "funknown.h"

namespace Corvale {

class IHostParameter;

// Implemented by whoever wants to follow the song position.
class ITransportDisplay : public FUnknown {
public:
    // slot 3: the current song position in seconds, as the host shows it.
    virtual tresult displayTime(double seconds) = 0;

    CORVALE_DECLARE_IID(0x35749C1F, 0x8A61, 0x446F, 0x80, 0x81, 0x5B, 0x75, 0x4B, 0xD7, 0xC5, 0xB0);
};

class ITransportControl : public FUnknown {
public:
    virtual tresult addTransportDisplay(ITransportDisplay* display) = 0;    // slot 3
    virtual tresult removeTransportDisplay(ITransportDisplay* display) = 0; // slot 4
    // slot 5: the transport parameter of that name, referenced, or null.
    virtual IHostParameter* findParameter(const char8* name) = 0;

    CORVALE_DECLARE_IID(0xE1A6A31A, 0x0DBA, 0x409F, 0xB1, 0xEF, 0x83, 0x74, 0xC3, 0x75, 0x71, 0xDE);
};

} // namespace Corvale
