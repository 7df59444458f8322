/*
 * Gives a unit one input and one output port per cable, sends its bytes into the host's input
 * queue and records what the host sends back before handing it to onHostMessage().
 */
#include "hostunit.h"

namespace sim::hostunits {

namespace {
const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
} // namespace

HostUnit::HostUnit(host::SimHost& host, const std::string& product, int unit, int cables) : m_host(host)
{
    for (int cable = 1; cable <= cables; ++cable) {
        const std::u16string name = driverPortName(product, unit, cable);
        host::MidiPort* in = host.addPort(name, Corvale::IMidiPort::kInput);
        host::MidiPort* out = host.addPort(name, Corvale::IMidiPort::kOutput);
        in->addRef();
        out->addRef();
        m_in.emplace_back(in);
        m_out.emplace_back(out);
        out->setUnit(this);
    }
}

HostUnit::~HostUnit()
{
    // The output ports point at this object and can outlive it, so they must let go of it here.
    for (auto& p : m_out)
        p->setUnit(nullptr);
}

void HostUnit::send(int cable, const Bytes& bytes) { m_host.fromUnit(input(cable), bytes); }

void HostUnit::fromHost(const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.push_back(bytes);
    }
    // Called with the mutex released, so an override may itself call received() or
    // clearReceived().
    onHostMessage(bytes);
}

std::vector<Bytes> HostUnit::received() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

void HostUnit::clearReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
}

int HostUnit::readyMessages() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    int n = 0;
    // Only an exact match counts, since the comparison covers length and content.
    for (const Bytes& b : m_received)
        n += b == kReady;
    return n;
}

} // namespace sim::hostunits
