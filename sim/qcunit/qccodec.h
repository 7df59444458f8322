// The VRX-QC's System Exclusive messages, for the simulated unit and the
// tests that talk to it: F0 43 <10|30> 3E 18 05 02 <command> ... F7.
// Message types are numbered as the editor numbers them.
#pragma once

#include "midiunit/midiunit.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::qc {

enum MessageType : int {
    Unknown = -1,
    StartRequest = 0,
    KeepAlive = 1,
    Closing = 2,
    KnobRecord = 3,   // both ways: one knob's five settings
    KnobValue = 4,    // from the unit: a knob was turned
    DataRequest = 5,  // to the unit: send every knob's record
};

constexpr int kKnobs = 8;

struct KnobData {
    uint8_t cc = 0;
    uint8_t channel = 0;  // 0-15
    uint8_t maximum = 127;
    uint8_t minimum = 0;
    uint8_t ledType = 0;  // 0-3
    bool operator==(const KnobData&) const = default;
};

struct Memory {
    std::array<KnobData, kKnobs> knobs{};
    std::array<uint8_t, kKnobs> values{}; // the knobs' positions
    bool operator==(const Memory&) const = default;
    // What a unit holds as it leaves the factory.
    static Memory factory();
};

// Builders. Values travel as one byte each.
Bytes systemMessage(int type);                     // 0, 1 or 2
Bytes knobRecord(int knob, const KnobData& data);  // type 3
Bytes knobValue(int knob, int value);              // type 4
Bytes dataRequest();                               // type 5

// The type of one complete frame, or Unknown.
int frameType(const uint8_t* data, size_t length);
inline int frameType(const Bytes& b) { return frameType(b.data(), b.size()); }
// The type of a long message that is exactly one frame, or Unknown.
int messageType(const uint8_t* data, size_t length);
inline int messageType(const Bytes& b) { return messageType(b.data(), b.size()); }
// A type-3 frame's knob and settings; false for any other frame.
bool parseKnobRecord(const Bytes& frame, int* knob, KnobData* data);

} // namespace sim::qc
