/*
 * Builds the unit's frames and recognises them again. Every builder goes through frame(), and
 * frameType accepts just the lengths and header those builders produce, so a change to one layout
 * must be made on both sides. parseKnobRecord rests on frameType's length check.
 */
#include "qccodec.h"

namespace sim::qc {

namespace {

constexpr uint8_t kMessage = 0x10;
constexpr uint8_t kRequest = 0x30;

Bytes frame(uint8_t kind, std::initializer_list<int> body)
{
    // Seven header bytes put the command at index 7, and a frame is 8 bytes longer than its body:
    // knobRecord's 7 values give the 15 bytes frameType expects.
    Bytes b{0xF0, 0x43, kind, 0x3E, 0x18, 0x05, 0x02};
    for (int v : body)
        b.push_back(static_cast<uint8_t>(v));
    b.push_back(0xF7);
    return b;
}

} // namespace

Memory Memory::factory()
{
    static const uint8_t cc[kKnobs] = {74, 71, 10, 7, 73, 72, 91, 93};
    Memory m;
    // The fields go in declaration order, with the maximum (127) before the minimum (0). Knob 2
    // alone gets LED type 2.
    for (int k = 0; k < kKnobs; ++k)
        m.knobs[size_t(k)] = KnobData{cc[k], 0, 127, 0, uint8_t(k == 2 ? 2 : 0)};
    return m;
}

Bytes systemMessage(int type) { return frame(kMessage, {type}); }

Bytes knobRecord(int knob, const KnobData& d)
{
    return frame(kMessage, {0x03, knob, d.cc, d.channel, d.maximum, d.minimum, d.ledType});
}

Bytes knobValue(int knob, int value) { return frame(kMessage, {0x04, knob, value}); }

Bytes dataRequest() { return frame(kRequest, {0x00, 0x7F}); }

int frameType(const uint8_t* d, size_t n)
{
    // The size test comes first so that d[n - 1] and d[7] exist; 9 bytes is the shortest frame, a
    // system message.
    if (!d || n < 9 || d[0] != 0xF0 || d[n - 1] != 0xF7 || d[1] != 0x43 || d[3] != 0x3E || d[4] != 0x18
        || d[5] != 0x05 || d[6] != 0x02)
        return Unknown;
    // Between F0 and F7 only 7-bit data bytes may stand.
    for (size_t i = 1; i + 1 < n; ++i)
        if (d[i] & 0x80)
            return Unknown;
    if (d[2] == kRequest)
        return n == 10 && d[7] == 0x00 && d[8] == 0x7F ? DataRequest : Unknown;
    if (d[2] != kMessage)
        return Unknown;
    switch (d[7]) {
    case 0x00:
    case 0x01:
    case 0x02:
        return n == 9 ? int(d[7]) : int(Unknown);
    case 0x03:
        return n == 15 ? KnobRecord : Unknown;
    case 0x04:
        return n == 11 ? KnobValue : Unknown;
    default:
        return Unknown;
    }
}

int messageType(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return Unknown;
    // One frame only: a second F0 inside is no message of this unit.
    for (size_t i = 1; i < length; ++i)
        if (data[i] == 0xF0)
            return Unknown;
    return frameType(data, length);
}

bool parseKnobRecord(const Bytes& f, int* knob, KnobData* data)
{
    // A KnobRecord is 15 bytes long, so f[13] exists. The knob number may still be up to 127; the
    // caller must check it. On false the outputs are untouched.
    if (frameType(f) != KnobRecord || !knob || !data)
        return false;
    *knob = f[8];
    *data = KnobData{f[9], f[10], f[11], f[12], f[13]};
    return true;
}

} // namespace sim::qc
