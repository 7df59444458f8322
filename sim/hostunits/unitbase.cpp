#include "unitbase.h"

namespace sim::hostunits {

void UnitBase::turn(int number, int steps)
{
    const int value = steps >= 0 ? steps : 64 - steps;
    send({0xB0, uint8_t(number), uint8_t(value & 0x7F)});
}

int UnitBase::led(int note) const
{
    const auto all = received();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->size() == 3 && ((*it)[0] & 0xF0) == 0x90 && (*it)[1] == note)
            return (*it)[2];
    return -1;
}

std::vector<int> UnitBase::controllers(int number) const
{
    std::vector<int> r;
    for (const Bytes& b : received())
        if (b.size() == 3 && (b[0] & 0xF0) == 0xB0 && b[1] == number)
            r.push_back(b[2]);
    return r;
}

int UnitBase::controller(int number) const
{
    const auto r = controllers(number);
    return r.empty() ? -1 : r.back();
}

std::vector<Bytes> UnitBase::sysExReceived() const
{
    static const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
    std::vector<Bytes> r;
    for (const Bytes& b : received())
        if (!b.empty() && b[0] == 0xF0 && b != kReady)
            r.push_back(b);
    return r;
}

} // namespace sim::hostunits
