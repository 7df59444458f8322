// The VRX-FD's own System Exclusive: the fader installer asks a unit for its
// 96-bit unit ID, and the unit answers with the ID as 24 hexadecimal digits,
// one per byte. Header only: both the host-level unit and the multimedia-level
// one use it, and they link different runtimes.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::fd {

using Bytes = std::vector<uint8_t>;
using Id = std::array<uint8_t, 24>;

inline Bytes idRequest() { return {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7}; }

// The answer to idRequest(); `digits` of the ID (a short answer has fewer).
inline Bytes idReply(const Id& id, size_t digits = 24)
{
    Bytes r = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04};
    for (size_t i = 0; i < digits && i < id.size(); ++i)
        r.push_back(id[i]);
    r.push_back(0xF7);
    return r;
}

// 24 hexadecimal characters; throws std::invalid_argument otherwise.
inline Id idFromText(const std::string& hex)
{
    if (hex.size() != 24)
        throw std::invalid_argument("a unit ID has 24 digits");
    Id id{};
    for (size_t i = 0; i < 24; ++i) {
        const char c = hex[i];
        if (c >= '0' && c <= '9')
            id[i] = uint8_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            id[i] = uint8_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            id[i] = uint8_t(c - 'A' + 10);
        else
            throw std::invalid_argument("a unit ID has hexadecimal digits only");
    }
    return id;
}

} // namespace sim::fd
