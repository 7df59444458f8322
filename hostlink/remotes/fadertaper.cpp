#include "fadertaper.h"

namespace Corvale {

namespace {

struct TaperPair {
    int32 position;
    int32 value;
};

// Keys falling.
constexpr TaperPair kFaderTaperTable[10] = {
    {16368, 16383}, {12800, 12928}, {10720, 9790}, {8624, 7430}, {6640, 4178},
    {4624, 2350},   {2640, 1321},   {1648, 743},   {640, 418},   {0, 0},
};
constexpr int32 kPairs = 10;

// The host's top value; the unit's top stop maps onto it.
constexpr int32 kTopValue = 16383;

} // namespace

int32 faderTaper(int32 input, int32 direction)
{
    const bool toHost = direction == kTaperToHost;
    auto key = [toHost](int32 i) { return toHost ? kFaderTaperTable[i].position : kFaderTaperTable[i].value; };
    auto paired = [toHost](int32 i) { return toHost ? kFaderTaperTable[i].value : kFaderTaperTable[i].position; };

    if (input >= key(0)) {
        // The top stop: one above the top entry, which for the host side
        // would leave the 14-bit range.
        const int32 top = paired(0) + 1;
        return toHost && top > kTopValue ? kTopValue : top;
    }
    if (input <= 0)
        return 0;
    for (int32 i = 0; i < kPairs; ++i)
        if (input == key(i))
            return paired(i);

    int32 above = 0;
    while (above + 1 < kPairs && key(above + 1) > input)
        ++above;
    const int32 below = above + 1;
    const double x = toHost ? double(input) : double(input) + 1.0;
    const double t = (x - key(below)) / double(key(above) - key(below));
    return int32(t * double(paired(above) - paired(below)) + double(paired(below)));
}

} // namespace Corvale
