// A plain USB-MIDI converter to measure the driver against: one switch per
// byte with running status, System Exclusive in 3-byte packets (code indexes
// 4 to 7), real-time bytes as single-byte packets; one table lookup per
// packet on the way back. No locks, no rings, one cable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plain {

// Packets are b0 | b1 << 8 | b2 << 16 | b3 << 24, as they lie in a buffer.
class Packetizer {
public:
    explicit Packetizer(uint8_t cable) : m_cable(uint32_t(cable) << 4) {}

    // Appends the packets of the bytes to out; returns how many.
    size_t convert(const uint8_t* bytes, size_t n, uint32_t* out)
    {
        uint32_t* const start = out;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[i];
            switch (b >> 4) {
            case 0x8: case 0x9: case 0xA: case 0xB: case 0xE:
                m_sysEx = false;
                m_status = b;
                m_want = 2;
                m_have = 0;
                break;
            case 0xC: case 0xD:
                m_sysEx = false;
                m_status = b;
                m_want = 1;
                m_have = 0;
                break;
            case 0xF:
                if (b >= 0xF8) {
                    *out++ = m_cable | 0xF | uint32_t(b) << 8;
                    break;
                }
                out = system(b, out);
                break;
            default:  // data
                if (m_sysEx) {
                    m_data[m_have++] = b;
                    if (m_have == 3) {
                        *out++ = m_cable | 0x4 | uint32_t(m_data[0]) << 8 | uint32_t(m_data[1]) << 16 |
                                 uint32_t(m_data[2]) << 24;
                        m_have = 0;
                    }
                } else if (m_status) {
                    m_data[m_have++] = b;
                    if (m_have == m_want) {
                        const uint32_t cin = m_status < 0xF0 ? uint32_t(m_status >> 4) : m_want == 1 ? 0x2 : 0x3;
                        *out++ = m_cable | cin | uint32_t(m_status) << 8 | uint32_t(m_data[0]) << 16 |
                                 (m_want == 2 ? uint32_t(m_data[1]) << 24 : 0);
                        m_have = 0;
                        if (m_status >= 0xF0)
                            m_status = 0;  // no running status for system messages
                    }
                }
                break;
            }
        }
        return size_t(out - start);
    }

private:
    uint32_t* system(uint8_t b, uint32_t* out)
    {
        switch (b) {
        case 0xF0:
            m_sysEx = true;
            m_status = 0;
            m_data[0] = 0xF0;
            m_have = 1;
            break;
        case 0xF7:
            if (m_sysEx) {
                m_data[m_have++] = 0xF7;
                uint32_t p = m_cable | (0x4 + m_have) | uint32_t(m_data[0]) << 8;
                if (m_have > 1)
                    p |= uint32_t(m_data[1]) << 16;
                if (m_have > 2)
                    p |= uint32_t(m_data[2]) << 24;
                *out++ = p;
            }
            m_sysEx = false;
            m_status = 0;
            m_have = 0;
            break;
        case 0xF1: case 0xF3: case 0xF5:
            m_sysEx = false;
            m_status = b;
            m_want = 1;
            m_have = 0;
            break;
        case 0xF2:
            m_sysEx = false;
            m_status = b;
            m_want = 2;
            m_have = 0;
            break;
        default:  // F4, F6
            m_sysEx = false;
            m_status = 0;
            m_have = 0;
            *out++ = m_cable | 0xF | uint32_t(b) << 8;
            break;
        }
        return out;
    }

    uint32_t m_cable;
    bool m_sysEx = false;
    uint8_t m_status = 0;
    uint8_t m_want = 0;
    uint8_t m_have = 0;
    uint8_t m_data[3] = {};
};

// MIDI bytes of the packets (as they lie in a buffer) into out; returns how
// many.
inline size_t depacketize(const uint8_t* packets, size_t count, uint8_t* out)
{
    static const uint8_t kBytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    uint8_t* const start = out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = packets + 4 * i;
        const uint8_t n = kBytes[p[0] & 0x0F];
        for (uint8_t k = 0; k < n; ++k)
            *out++ = p[1 + k];
    }
    return size_t(out - start);
}

} // namespace plain
