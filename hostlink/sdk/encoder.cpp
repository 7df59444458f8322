/*
 * Turns raw encoder readings into output steps that grow while an encoder keeps turning the same
 * way. One entry array is split into a ring per encoder, with a position marking the newest entry.
 * step records the reading first, then checks for no movement, for a big single step, and finally
 * for a run of recent steps.
 */
#include "encoder.h"

#include "nhwremote.h"

namespace Corvale {

const int32 NEncoderAccelerator::kDefaultTable[kDefaultTableLength] = {1,  1,  4,  8,  12, 13, 33, 38,
                                                                         44, 52, 63, 63, 63, 63, 63, 63};

NEncoderAccelerator::NEncoderAccelerator(uint8 encoderCount, uint32 bigStepThreshold)
    : m_encoderCount(encoderCount), m_bigStepThreshold(bigStepThreshold),
      m_histories(new Entry[size_t(encoderCount) * kHistoryLength]), m_positions(new uint8[encoderCount])
{
    for (uint8 e = 0; e < encoderCount; ++e)
        resetEncoder(e);
}

NEncoderAccelerator::~NEncoderAccelerator()
{
    delete[] m_histories;
    delete[] m_positions;
}

bool NEncoderAccelerator::resetEncoder(uint8 encoder)
{
    if (encoder >= m_encoderCount)
        return false;
    Entry* history = m_histories + size_t(encoder) * m_historyLength;
    for (uint8 i = 0; i < m_historyLength; ++i)
        history[i] = Entry{0, 0, true};
    m_positions[encoder] = 0;
    return true;
}

bool NEncoderAccelerator::resetAll()
{
    bool result = true;
    for (uint8 e = 0; e < m_encoderCount; ++e) {
        result = resetEncoder(e);
        if (!result)
            break;
    }
    return result;
}

bool NEncoderAccelerator::step(int32& value, uint8 encoder, const int32* table, int32 tableLength)
{
    if (encoder >= m_encoderCount)
        return false;
    const bool up = value < 64;
    const int32 n = up ? value : value - 64;

    IHostClock* clock = queryHostClock();
    if (!clock)
        return false;
    const uint32 now = clock->milliseconds();
    clock->release();

    Entry* history = m_histories + size_t(encoder) * m_historyLength;
    uint8& position = m_positions[encoder];
    position = uint8((position + 1) % m_historyLength);
    history[position] = Entry{now, n, up};

    // 0 and 64 carry no movement in either direction; 128 - 0 would read as
    // a full-range step.
    if (n == 0) {
        value = 0;
        return true;
    }
    // A step from the threshold up to 15 skips the run count and gives full range, 63 up or 65
    // (128 - 63) down.
    if (uint32(n) >= m_bigStepThreshold && n <= 15) {
        value = up ? 63 : 65;
        return true;
    }

    // The walk starts at the current step, so run is at least 1 here. With the default table, a
    // third small step down within 60 ms gives 128 - 8 = 120; a run of 16 or more gives 65.
    int32 run = 0;
    for (uint8 i = 0, at = position; i < m_historyLength; ++i) {
        const Entry& e = history[at];
        // Reset entries have magnitude 0 and so end the run. The check for a time ahead of now
        // keeps the unsigned difference from wrapping.
        if (e.time > now || now - e.time > m_window || e.magnitude == 0 || e.positive != up)
            break;
        ++run;
        at = uint8(at == 0 ? m_historyLength - 1 : at - 1);
    }

    if (!table || tableLength <= 0) {
        table = kDefaultTable;
        tableLength = kDefaultTableLength;
    }
    if (run >= tableLength)
        value = up ? 63 : 65;
    else if (run >= m_minimumRun)
        value = up ? table[run] : 128 - table[run];
    else
        value = up ? n : 128 - n;
    return true;
}

} // namespace Corvale
