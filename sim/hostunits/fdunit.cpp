/*
 * Plays the unit's side of the ID exchange and decodes what the host sent. Each ID request is
 * counted and answered as the answer setting says, with late replies parked until
 * sendHeldReplies(). The query methods keep no state of their own: they filter the recorded
 * messages anew on each call.
 */
#include "fdunit.h"

#include "sim/fdunit/fdcodec.h"

namespace sim::hostunits {

namespace {

bool startsWith(const Bytes& b, std::initializer_list<uint8_t> prefix)
{
    if (b.size() < prefix.size())
        return false;
    size_t i = 0;
    for (uint8_t p : prefix)
        if (b[i++] != p)
            return false;
    return true;
}

} // namespace

FaderUnit::FaderUnit(host::SimHost& host, const std::string& id, int unit)
    : UnitBase(host, "Corvale VRX-FD", unit, 1, 1), m_id(idFromText(id))
{
}

FaderUnit::~FaderUnit()
{
    detach();
}

FaderUnit::Id FaderUnit::idFromText(const std::string& hex) { return fd::idFromText(hex); }

Bytes FaderUnit::reply() const { return fd::idReply(m_id, answer == Answer::Short ? 23 : 24); }

void FaderUnit::moveFader(int fader, int position)
{
    // The fader number becomes the channel and the position goes low seven bits first: fader 2 at
    // 8192 sends E2 00 40.
    send({uint8_t(0xE0 | fader), uint8_t(position & 0x7F), uint8_t((position >> 7) & 0x7F)});
}

void FaderUnit::touch(int fader, bool on) { send({0x90, uint8_t(kTouch1 + fader), uint8_t(on ? 127 : 0)}); }

void FaderUnit::sendHeldReplies()
{
    std::vector<Bytes> held;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Swapped out under the lock and sent after it is released, so each held reply goes out
        // once and no send runs with the mutex held.
        held.swap(m_held);
    }
    for (const Bytes& b : held)
        send(b);
}

int FaderUnit::idRequests() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_requests;
}

void FaderUnit::onSysEx(const Bytes& bytes)
{
    if (bytes != fd::idRequest())
        return;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_requests;
        if (answer == Answer::Late)
            m_held.push_back(reply());
    }
    switch (answer) {
    case Answer::Now:
    case Answer::Short:
        send(reply());
        break;
    case Answer::Twice:
        send(reply());
        send(reply());
        break;
    case Answer::Late:
    case Answer::Never:
        break;
    }
}

std::vector<FaderUnit::FaderPosition> FaderUnit::positionMessages() const
{
    std::vector<FaderPosition> r;
    // Here the high seven bits come first, the reverse of pitch bend: b[10] = 0x40 and b[11] = 0
    // give 8192.
    for (const Bytes& b : received())
        if (b.size() == 13 && startsWith(b, {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0x01, 0x00}) && b[12] == 0xF7)
            r.push_back({b[8], (b[10] << 7) | b[11]});
    return r;
}

std::vector<FaderUnit::FaderPosition> FaderUnit::pitchBends() const
{
    std::vector<FaderPosition> r;
    for (const Bytes& b : received())
        if (b.size() == 3 && (b[0] & 0xF0) == 0xE0 && (b[0] & 0x0F) < 4) // E9 carries the meters
            r.push_back({b[0] & 0x0F, (b[2] << 7) | b[1]});
    return r;
}

std::vector<FaderUnit::Meter> FaderUnit::meters() const
{
    std::vector<Meter> r;
    // The second byte carries the fader in its high half and must have 3 in its low half: E9 23 50
    // is fader 2 at level 0x50.
    for (const Bytes& b : received())
        if (b.size() == 3 && b[0] == 0xE9 && (b[1] & 0x0F) == 3)
            r.push_back({b[1] >> 4, b[2]});
    return r;
}

std::vector<int> FaderUnit::sliderTypeMessages() const
{
    std::vector<int> r;
    // Any type value is returned, without a range check.
    for (const Bytes& b : received())
        if (b.size() == 10 && startsWith(b, {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01}) && b[9] == 0xF7)
            r.push_back(b[8]);
    return r;
}

} // namespace sim::hostunits
