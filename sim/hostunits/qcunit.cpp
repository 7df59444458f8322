/*
 * Gives the host an input and an output port for each of three cables and registers this object
 * with each output. Dial turns, key presses and editor messages all go through send, which hands
 * them to the host on one input. In the other direction fromHost appends to a list, and the ring,
 * LED and ready queries are answered by searching that list. The list is shared, so its readers
 * and writers take the mutex.
 */
#include "qcunit.h"

namespace sim::hostunits {

namespace {
const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
} // namespace

QuickControlUnit::QuickControlUnit(host::SimHost& host, int unit) : m_host(host)
{
    for (int cable = 1; cable <= 3; ++cable) {
        const std::u16string name = driverPortName("Corvale VRX-QC", unit, cable);
        host::MidiPort* in = host.addPort(name, Corvale::IMidiPort::kInput);
        host::MidiPort* out = host.addPort(name, Corvale::IMidiPort::kOutput);
        in->addRef();
        out->addRef();
        m_in[cable - 1] = host::Ref<host::MidiPort>(in);
        m_out[cable - 1] = host::Ref<host::MidiPort>(out);
        out->setUnit(this);
    }
}

QuickControlUnit::~QuickControlUnit()
{
    // The outputs were given a raw pointer to this object, so it is taken back before the object
    // is gone.
    for (auto& p : m_out)
        p->setUnit(nullptr);
}

// The array counts from 0, so index 1 is cable 2.
void QuickControlUnit::send(const Bytes& bytes) { m_host.fromUnit(m_in[1].get(), bytes); }

void QuickControlUnit::turn(int dial, int steps)
{
    // Steps from -63 to 63 keep the directions apart: 3 is sent as 3, -3 as 67.
    const int value = steps >= 0 ? steps : 64 - steps;
    send({0xB0, uint8_t(16 + dial - 1), uint8_t(value & 0x7F)});
}

void QuickControlUnit::press(Key key) { send({0x90, uint8_t(key), 127}); }
void QuickControlUnit::release(Key key) { send({0x90, uint8_t(key), 0}); }

void QuickControlUnit::editorMessage(int type) { send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, uint8_t(type), 0xF7}); }

void QuickControlUnit::fromHost(const Bytes& bytes)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.push_back(bytes);
}

std::vector<int> QuickControlUnit::rings(int dial) const
{
    std::vector<int> r;
    std::lock_guard<std::mutex> g(m_mutex);
    for (const Bytes& b : m_received)
        if (b.size() == 3 && b[0] == 0xB0 && b[1] == 0x30 + dial - 1)
            r.push_back(b[2]);
    return r;
}

int QuickControlUnit::ring(int dial) const
{
    const auto r = rings(dial);
    // Data bytes are not negative, so -1 cannot be mistaken for a ring value.
    return r.empty() ? -1 : r.back();
}

int QuickControlUnit::led(Key key) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Searched from the newest message, so the first match is the LED's present value.
    for (auto it = m_received.rbegin(); it != m_received.rend(); ++it)
        if (it->size() == 3 && (*it)[0] == 0x90 && (*it)[1] == key)
            return (*it)[2];
    return -1;
}

int QuickControlUnit::readyMessages() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    int n = 0;
    for (const Bytes& b : m_received)
        n += b == kReady;
    return n;
}

std::vector<Bytes> QuickControlUnit::received() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_received;
}

void QuickControlUnit::clearReceived()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_received.clear();
}

} // namespace sim::hostunits
