// Descriptor fixtures of simulated USB-MIDI devices: the descriptors a unit
// of the family (or a foreign or odd device) answers with.
#pragma once

#include <string>

#include <kernel/usbbus.h>

namespace sim::usbmidi {

enum class Layout {
    ClassCompliant,  // audio control + MIDI streaming with MS_GENERAL endpoints
    VendorSpecific,  // one class 0xFF interface with MIDI jack descriptors
    NoMidi,          // a device without a MIDI interface
};

struct Options {
    uint16_t vendor = 0x0499;
    uint16_t product = 0x1000;
    uint16_t release = 0x0100;
    Layout layout = Layout::ClassCompliant;
    int outCables = 1;
    int inCables = 1;
    uint16_t maxPacket = 64;
    bool composite = false;          // device class EF/02/01 with an interface association
    int extraEndpoints = 0;          // more bulk endpoints on the MIDI interface
    int leadingBytes = 0;            // a vendor interface of about this size before the MIDI one
    std::u16string productName = u"VRX-PD";  // empty: iProduct 0
    bool oddProductLength = false;   // the product string's bLength is odd
    int productLengthOverride = -1;  // bLength to report (0..255), -1: the real one
    bool noLanguages = false;        // string 0 lists no language
};

plat::kernel::usb::Fixture build(const Options& options = {});

} // namespace sim::usbmidi
