/*
 * Translates between whole MIDI messages and four-byte USB-MIDI packets. Encoding keeps no state,
 * while the decoder holds one System Exclusive buffer per cable, so a message may span several
 * feeds and be interleaved with other cables' packets.
 */
#include "usbunit/packets.h"

#include "midiunit/midiunit.h"

namespace sim::usbmidi {

namespace {

void put(Bytes& out, int cable, uint8_t cin, const uint8_t* data, size_t n)
{
    out.push_back(uint8_t((cable & 0x0F) << 4 | cin));
    for (size_t i = 0; i < 3; ++i)
        out.push_back(i < n ? data[i] : 0);
}

} // namespace

Bytes encodeMessage(int cable, const uint8_t* data, size_t length)
{
    Bytes out;
    if (length == 0)
        return out;
    const uint8_t status = data[0];
    if (status == 0xF0) {
        size_t at = 0;
        while (length - at > 3) {
            put(out, cable, 0x4, data + at, 3);
            at += 3;
        }
        // One to three bytes are left here because the loop stops at three, so the last packet
        // always carries an end code: six bytes give code 4, then code 7.
        put(out, cable, uint8_t(0x4 + (length - at)), data + at, length - at);  // 5, 6, 7: ends here
        return out;
    }
    // Callers may pass three bytes for any short message; only the length the status calls for is
    // packed.
    const size_t n = sim::shortMessageLength(status);
    if (status < 0x80 || length < n)
        return out;
    uint8_t cin;
    if (status < 0xF0)
        cin = uint8_t(status >> 4);
    else if (status >= 0xF8)
        cin = 0xF;
    else
        cin = n == 1 ? 0x5 : uint8_t(n);  // system common of 1, 2 or 3 bytes
    put(out, cable, cin, data, n);
    return out;
}

void PacketDecoder::feed(const uint8_t* data, size_t length)
{
    static const uint8_t kLength[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (size_t at = 0; at + 4 <= length; at += 4) {
        const int cable = data[at] >> 4;
        const uint8_t cin = data[at] & 0x0F;
        const uint8_t* midi = data + at + 1;
        const size_t n = kLength[cin];
        if (n == 0)
            continue;
        Bytes& sx = m_sysex[size_t(cable)];
        // Code 5 is ambiguous: with no System Exclusive open, F6 falls through as a short message,
        // while F7 after open data ends it.
        if (cin == 0x4 || (cin >= 0x5 && cin <= 0x7 && (!sx.empty() || midi[0] == 0xF0))) {
            if (midi[0] == 0xF0)
                sx.clear();
            sx.insert(sx.end(), midi, midi + n);
            if (cin != 0x4) {
                if (!sx.empty() && sx.front() == 0xF0 && sx.back() == 0xF7)
                    m_deliver(cable, sx, true);
                sx.clear();
            }
            continue;
        }
        if (midi[0] < 0x80 || midi[0] == 0xF7)
            continue;  // a data byte or an end with nothing to belong to
        m_deliver(cable, Bytes(midi, midi + n), false);
    }
}

} // namespace sim::usbmidi
