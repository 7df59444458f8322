/*
 * Connects a unit to the simulated host and keeps two records, one of what the unit sent and one
 * of what the host sent it. Dial turns are encoded here and go out through send on the control
 * cable. fromHost stores each message before a derived class sees it, and the queries work out LED
 * and controller values from that store on demand. One mutex guards both records and is not held
 * during calls into the host or into onSysEx.
 */
#include "unitbase.h"

namespace sim::hostunits {

namespace {
const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
} // namespace

UnitBase::UnitBase(host::SimHost& host, const std::string& product, int unit, int cables, int controlCable)
    : m_host(host), m_controlCable(controlCable)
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

UnitBase::~UnitBase()
{
    // Takes back the raw pointer that the constructor gave each output port.
    for (auto& p : m_out)
        p->setUnit(nullptr);
}

void UnitBase::send(const Bytes& bytes)
{
    {
        // The lock ends before the host is called: if the host answers at once through fromHost,
        // the non-recursive mutex must be free.
        std::lock_guard<std::mutex> g(m_mutex);
        m_sent.push_back(bytes);
    }
    m_host.fromUnit(input(m_controlCable), bytes);
}

std::vector<Bytes> UnitBase::sent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

void UnitBase::turn(int number, int steps)
{
    // For example, 2 steps up are sent as 2 and 2 down as 66; sizes up to 63 fit.
    const int value = steps >= 0 ? steps : 64 - steps;
    send({0xB0, uint8_t(number), uint8_t(value & 0x7F)});
}

void UnitBase::fromHost(const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_received.push_back(bytes);
    }
    // By now the message is recorded and the lock released, so an override may call received() or
    // send().
    if (!bytes.empty() && bytes[0] == 0xF0)
        onSysEx(bytes);
}

int UnitBase::led(int note) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The newest match wins on any channel, since the mask drops the channel bits. A value of 0 is
    // a result, unlike -1.
    for (auto it = m_received.rbegin(); it != m_received.rend(); ++it)
        if (it->size() == 3 && ((*it)[0] & 0xF0) == 0x90 && (*it)[1] == note)
            return (*it)[2];
    return -1;
}

std::vector<int> UnitBase::controllers(int number) const
{
    std::vector<int> r;
    std::lock_guard<std::mutex> g(m_mutex);
    for (const Bytes& b : m_received)
        if (b.size() == 3 && (b[0] & 0xF0) == 0xB0 && b[1] == number)
            r.push_back(b[2]);
    return r;
}

int UnitBase::controller(int number) const
{
    const auto r = controllers(number);
    return r.empty() ? -1 : r.back();
}

int UnitBase::readyMessages() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    int n = 0;
    for (const Bytes& b : m_received)
        n += b == kReady;
    return n;
}

std::vector<Bytes> UnitBase::received() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

std::vector<Bytes> UnitBase::sysExReceived() const
{
    std::vector<Bytes> r;
    // received() locks and returns a copy; taking the mutex here as well would deadlock.
    for (const Bytes& b : received())
        if (!b.empty() && b[0] == 0xF0 && b != kReady)
            r.push_back(b);
    return r;
}

void UnitBase::clearReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
}

} // namespace sim::hostunits
