// Turns the relative steps of a unit's endless encoders into larger steps
// when an encoder is turned quickly, from a short time-stamped history per
// encoder and a table of step sizes by run length.
#pragma once

#include <hostsdk/ftypes.h>

namespace Corvale {

class NEncoderAccelerator {
public:
    enum : uint8 { kHistoryLength = 20, kMinimumRun = 2 };
    enum : uint32 { kWindowMs = 60 };
    enum : int32 { kDefaultTableLength = 16 };
    static const int32 kDefaultTable[kDefaultTableLength];

    struct Entry {
        uint32 time;
        int32 magnitude;
        bool positive;
    };

    NEncoderAccelerator(uint8 encoderCount, uint32 bigStepThreshold);
    NEncoderAccelerator(const NEncoderAccelerator&) = delete;
    NEncoderAccelerator& operator=(const NEncoderAccelerator&) = delete;
    virtual ~NEncoderAccelerator();

    // value in: as the unit sends it (below 64 up, 64 + n down); out: n up
    // or 128 - n down. A null table or a length of 0 or less selects the
    // default table. False (value kept) for an encoder out of range or
    // without the host clock.
    virtual bool step(int32& value, uint8 encoder, const int32* table = nullptr, int32 tableLength = 0);
    virtual bool resetEncoder(uint8 encoder);
    virtual bool resetAll();

    uint8 encoderCount() const { return m_encoderCount; }

private:
    uint8 m_encoderCount;
    uint8 m_historyLength = kHistoryLength;
    uint32 m_window = kWindowMs;
    uint32 m_bigStepThreshold;
    uint8 m_minimumRun = kMinimumRun;
    Entry* m_histories;   // encoderCount x historyLength
    uint8* m_positions;   // newest entry per encoder
};

} // namespace Corvale
