// The VRX-QC as the editor sees it: eight knobs, the parameters of each,
// their ids and ranges, the factory settings and the unit's messages.
#pragma once

#include <QtGlobal>

namespace qc {

constexpr int Knobs = 8;

// What a knob parameter is; its id is 1000 + 100 x kind + knob, so that
// id % 100 is always the knob.
enum Kind : int {
    KnobValue = 0,   // the physical knob's position, reported by the unit
    CCNumber = 1,
    MIDIChannel = 2, // 0-15, shown 1-16
    Maximum = 3,
    Minimum = 4,
    LEDType = 5,     // 0-3: which pattern the LED ring shows
};
constexpr int FirstSetting = CCNumber;
constexpr int LastSetting = LEDType;
constexpr int Settings = LastSetting - FirstSetting + 1; // five per knob

constexpr int BaseId = 1000;
constexpr int parameterId(int kind, int knob) { return BaseId + 100 * kind + knob; }
constexpr int knobOf(int id) { return id % 100; }
constexpr int kindOf(int id) { return (id - BaseId) / 100; }
constexpr bool isKnob(int knob) { return knob >= 0 && knob < Knobs; }
// One of the five settings of one of the eight knobs (1100-1507).
constexpr bool isSettingId(int id)
{
    return id >= parameterId(FirstSetting, 0) && id < parameterId(LastSetting + 1, 0) && isKnob(knobOf(id));
}
constexpr bool isKnobValueId(int id) { return id >= BaseId && id < BaseId + Knobs; }

struct Range {
    int minimum;
    int maximum;
};
// By kind.
constexpr Range ranges[LastSetting + 1] = {{0, 127}, {0, 127}, {0, 15}, {0, 127}, {0, 127}, {0, 3}};
constexpr bool inRange(int kind, int value)
{
    return kind >= 0 && kind <= LastSetting && value >= ranges[kind].minimum && value <= ranges[kind].maximum;
}
// Into the kind's range: what the unit sends is stored only as the panel
// can show it and a document can hold it.
constexpr int clampedToRange(int kind, int value)
{
    if (kind < 0 || kind > LastSetting)
        return value;
    return value < ranges[kind].minimum ? ranges[kind].minimum
           : value > ranges[kind].maximum ? ranges[kind].maximum
                                          : value;
}

// Factory settings by knob, in kind order: CC number, channel, maximum,
// minimum, LED type.
constexpr int factory[Knobs][Settings] = {
    {74, 0, 127, 0, 0}, {71, 0, 127, 0, 0}, {10, 0, 127, 0, 2}, {7, 0, 127, 0, 0},
    {73, 0, 127, 0, 0}, {72, 0, 127, 0, 0}, {91, 0, 127, 0, 0}, {93, 0, 127, 0, 0},
};
constexpr int factorySetting(int knob, int kind)
{
    return isKnob(knob) && kind >= FirstSetting && kind <= LastSetting ? factory[knob][kind - FirstSetting] : 0;
}

// Messages: F0 43 (10|30) 3E 18 05 02 <command> ... F7.
enum MessageType : int {
    StartRequest = 0,   // to the unit; it answers with the same
    KeepAlive = 1,      // both ways
    Closing = 2,        // to the unit
    KnobRecord = 3,     // both ways: F0 43 10 3E 18 05 02 03 kk cc ch mx mn lt F7
    KnobValueReport = 4, // from the unit: F0 43 10 3E 18 05 02 04 kk vv ... F7
    DataRequest = 5,    // to the unit: F0 43 30 3E 18 05 02 00 7F F7
};
constexpr uchar header[7] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02};
constexpr int HeaderSize = 7;
constexpr uchar RequestByte = 0x30; // byte 2 of the data request
constexpr int SystemMessageSize = 9;
constexpr int KnobRecordSize = 15;
constexpr int KnobValueMinimumSize = 11;
constexpr int DataRequestSize = 10;

} // namespace qc
