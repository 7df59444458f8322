/*
 * Assembles the raw USB descriptors of a simulated device from its Options: device, configuration
 * and strings. The interfaces are built first in body, numbered through nextInterface, because the
 * configuration header needs their final count and total size. Odd options change single fields or
 * lengths so that a driver can be tried against unusual devices.
 */
#include "usbmidi/fixture.h"

namespace sim::usbmidi {

namespace {

using Bytes = std::vector<uint8_t>;

// USB descriptors store 16-bit values low byte first: 0x0499 becomes 99 04.
void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

Bytes interfaceDesc(uint8_t number, uint8_t endpoints, uint8_t cls, uint8_t sub, uint8_t proto = 0)
{
    return {9, 4, number, 0, endpoints, cls, sub, proto, 0};
}

Bytes endpointDesc(uint8_t address, uint16_t maxPacket, bool audio)
{
    // Endpoints of the audio class have two more bytes than the standard 7, for refresh and synch
    // address. The 2 after the address marks a bulk endpoint.
    Bytes b{uint8_t(audio ? 9 : 7), 5, address, 2};
    put16(b, maxPacket);
    b.push_back(0);
    if (audio) {
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

Bytes stringDesc(const std::u16string& text, int lengthOverride, bool odd)
{
    Bytes b{0, 3};
    for (char16_t c : text)
        put16(b, uint16_t(c));
    if (odd)
        b.push_back(0);
    // Written last, once the size is known: "VRX-PD" gives 2 + 6 * 2 = 14, or 15 with the odd
    // extra byte. An override changes this byte alone, so the reported length can differ from the
    // real one.
    b[0] = uint8_t(lengthOverride >= 0 ? lengthOverride : int(b.size()));
    return b;
}

} // namespace

plat::kernel::usb::Fixture build(const Options& o)
{
    plat::kernel::usb::Fixture f;
    const bool named = !o.productName.empty();
    f.device = {18, 1, 0x10, 0x01};
    if (o.composite) {
        f.device.insert(f.device.end(), {0xEF, 0x02, 0x01});
    } else {
        f.device.insert(f.device.end(), {0, 0, 0});
    }
    f.device.push_back(64);
    put16(f.device, o.vendor);
    put16(f.device, o.product);
    put16(f.device, o.release);
    // Manufacturer is string 1, product is string 2 or 0 for none, there is no serial number, and
    // one configuration follows. The indexes must match the keys in f.strings below.
    f.device.insert(f.device.end(), {1, uint8_t(named ? 2 : 0), 0, 1});

    Bytes body;
    uint8_t nextInterface = 0;
    if (o.leadingBytes > 0) {
        // A vendor interface whose own class descriptors fill the space.
        Bytes lead = interfaceDesc(nextInterface++, 0, 0xFE, 0x01);
        int left = o.leadingBytes - 9;
        while (left > 0) {
            // At most 250 so that the length fits its byte, and at least 3, which can overshoot a
            // little. For leadingBytes 300 the pieces are 9, 250 and 41; for 260 they are 9, 250
            // and 3, 262 in all.
            const uint8_t len = uint8_t(left > 250 ? 250 : (left < 3 ? 3 : left));
            Bytes d(len, 0);
            d[0] = len;
            d[1] = 0x21;
            lead.insert(lead.end(), d.begin(), d.end());
            left -= len;
        }
        body.insert(body.end(), lead.begin(), lead.end());
    }
    // The interface descriptor must announce as many endpoints as are appended below: one out, one
    // in and the extras.
    const uint8_t endpoints = uint8_t(2 + o.extraEndpoints);
    switch (o.layout) {
    case Layout::ClassCompliant: {
        // The association comes before the two interfaces it groups, so nextInterface is still the
        // number of the first one.
        if (o.composite)
            body.insert(body.end(), {8, 0x0B, nextInterface, 2, 1, 3, 0, 0});
        Bytes ac = interfaceDesc(nextInterface++, 0, 1, 1);
        // nextInterface has moved on by now, so the last byte names the MIDI streaming interface
        // created next.
        ac.insert(ac.end(), {9, 0x24, 1, 0, 1, 9, 0, 1, uint8_t(nextInterface)});
        body.insert(body.end(), ac.begin(), ac.end());
        Bytes ms = interfaceDesc(nextInterface++, endpoints, 1, 3);
        ms.insert(ms.end(), {7, 0x24, 1, 0, 1, 0, 0});
        uint8_t jack = 1;
        for (int i = 0; i < o.outCables + o.inCables; ++i)
            ms.insert(ms.end(), {6, 0x24, 2, 1, jack++, 0});
        Bytes out = endpointDesc(0x01, o.maxPacket, true);
        // The length is 4 plus one jack number per cable. Jacks are numbered with the out cables
        // first: with 6 out and 2 in, this lists 1 to 6 in 10 bytes and the in endpoint lists 7
        // and 8 in 6 bytes.
        out.insert(out.end(), {uint8_t(4 + o.outCables), 0x25, 1, uint8_t(o.outCables)});
        for (int i = 0; i < o.outCables; ++i)
            out.push_back(uint8_t(i + 1));
        Bytes in = endpointDesc(0x81, o.maxPacket, true);
        in.insert(in.end(), {uint8_t(4 + o.inCables), 0x25, 1, uint8_t(o.inCables)});
        for (int i = 0; i < o.inCables; ++i)
            in.push_back(uint8_t(o.outCables + i + 1));
        ms.insert(ms.end(), out.begin(), out.end());
        ms.insert(ms.end(), in.begin(), in.end());
        for (int i = 0; i < o.extraEndpoints; ++i) {
            Bytes e = endpointDesc(uint8_t(0x02 + i), o.maxPacket, true);
            ms.insert(ms.end(), e.begin(), e.end());
        }
        body.insert(body.end(), ms.begin(), ms.end());
        break;
    }
    case Layout::VendorSpecific: {
        // These endpoints have no class-specific descriptors, so the cable counts show only in the
        // number of jack descriptors: subtype 2 for each in cable, subtype 3 for each out cable.
        Bytes v = interfaceDesc(nextInterface++, endpoints, 0xFF, 0);
        uint8_t jack = 1;
        for (int i = 0; i < o.inCables; ++i)
            v.insert(v.end(), {6, 0x24, 2, 1, jack++, 0});
        for (int i = 0; i < o.outCables; ++i)
            v.insert(v.end(), {9, 0x24, 3, 1, jack++, 1, 1, 1, 0});
        Bytes out = endpointDesc(0x02, o.maxPacket, false);
        Bytes in = endpointDesc(0x82, o.maxPacket, false);
        v.insert(v.end(), out.begin(), out.end());
        v.insert(v.end(), in.begin(), in.end());
        for (int i = 0; i < o.extraEndpoints; ++i) {
            Bytes e = endpointDesc(uint8_t(0x03 + i), o.maxPacket, false);
            v.insert(v.end(), e.begin(), e.end());
        }
        body.insert(body.end(), v.begin(), v.end());
        break;
    }
    case Layout::NoMidi: {
        Bytes h = interfaceDesc(nextInterface++, 1, 3, 0);
        Bytes e = endpointDesc(0x81, 8, false);
        // endpointDesc writes a bulk endpoint; 3 turns it into an interrupt one, as a HID
        // interface uses.
        e[3] = 3;
        h.insert(h.end(), e.begin(), e.end());
        body.insert(body.end(), h.begin(), h.end());
        break;
    }
    }
    // Bytes 2 and 3 are placeholders for the total length, which counts this 9-byte header too and
    // is filled in after the body is appended.
    f.configuration = {9, 2, 0, 0, nextInterface, 1, 0, 0x80, 50};
    f.configuration.insert(f.configuration.end(), body.begin(), body.end());
    const uint16_t total = uint16_t(f.configuration.size());
    f.configuration[2] = uint8_t(total);
    f.configuration[3] = uint8_t(total >> 8);

    // The bare two-byte header lists no language; otherwise the list holds 0x0409, the language
    // the strings below are stored under.
    if (o.noLanguages)
        f.strings[{0, 0}] = {2, 3};
    else
        f.strings[{0, 0}] = {4, 3, 0x09, 0x04};
    f.strings[{1, 0x0409}] = stringDesc(u"Norvane", -1, false);
    if (named)
        f.strings[{2, 0x0409}] = stringDesc(o.productName, o.productLengthOverride, o.oddProductLength);
    return f;
}

} // namespace sim::usbmidi
