#include "fdunit.h"

namespace sim {

FdUnit::FdUnit(int instance, const std::string& id) : MidiUnit(u"Corvale VRX-FD", instance), m_id(fd::idFromText(id)) {}

FdUnit::~FdUnit() = default;

int FdUnit::messageType(const uint8_t* data, size_t length) const
{
    // Type 0: the unit-ID request; the unit knows no other long message.
    const Bytes request = fd::idRequest();
    return Bytes(data, data + length) == request ? 0 : -1;
}

void FdUnit::onFrame(int port, const Bytes& frame)
{
    if (frame == fd::idRequest())
        answerLocked(port, fd::idReply(m_id));
}

} // namespace sim
