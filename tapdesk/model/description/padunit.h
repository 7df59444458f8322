// The VRX-PD as the editor sees it: its modes, banks, pads and lines, the
// parameter ids, and the unit's messages with their sizes.
#pragma once

#include <QtGlobal>

namespace pad {

constexpr int NormalMode = 0;
constexpr int FourVeloMode = 1;
constexpr int BanksPerMode = 8;
constexpr int NormalBanks = 16; // user banks 0-7, fixed banks 8-15
constexpr int Pads = 16;
constexpr int Lines = 4;        // line k: pads k, k+4, k+8, k+12
constexpr int Curves = 16;
constexpr int Modes = 2;
constexpr int EditTypes = 2;    // off, on
constexpr int MaxDataByte = 0x7F;

// Parameter ids.
constexpr int ModeId = 1000;
constexpr int PadId = 1100;
constexpr int FourVeloVelocityId = 2000; // + pad 0-15
constexpr int LineNoteId = 2100;         // + line 0-3
constexpr int FourVeloBankId = 2200;
constexpr int EditTypeId = 2300;
constexpr int NormalNoteId = 3000;       // + pad 0-15
constexpr int NormalBankId = 3100;
constexpr int CurveId = 4000;

// What a parameter of the tree may hold, for the unit's data and the
// document alike: a data byte, but the four-velocity edit type off or on.
struct Range {
    int minimum;
    int maximum;
};
constexpr Range valueRange(int mode, int id)
{
    return mode == FourVeloMode && id == EditTypeId ? Range{0, EditTypes - 1} : Range{0, MaxDataByte};
}
// What the unit sends is stored only as a document can hold it.
constexpr int clampedToRange(int mode, int id, int value)
{
    const Range range = valueRange(mode, id);
    return value < range.minimum ? range.minimum : value > range.maximum ? range.maximum : value;
}

// Messages: F0 43 (10|30) 3E 18 06 02 <command> ... F7; types 0-2 are the
// system messages every unit has.
enum MessageType : int {
    NormalBank = 4,
    FourVeloBank = 5,
    AllBanks = 6,
    NormalNote = 7,
    LineNote = 8,
    PadVelocity = 9,
    EditType = 10,
    EditTypeAllBanks = 11,
    CurrentState = 12,
    BankRequest = 13,
    CurrentStateRequest = 14,
};
constexpr uchar ProductByte = 0x06; // byte 5 of every message

constexpr int SystemSize = 9;
constexpr int NormalBankSize = 27;
constexpr int FourVeloBankSize = 32;
constexpr int AllBanksSize = BanksPerMode * (NormalBankSize + FourVeloBankSize); // 472
constexpr int NormalNoteSize = 13;
constexpr int LineNoteSize = 14;
constexpr int PadVelocitySize = 14;
constexpr int EditTypeSize = 13;
constexpr int EditTypeAllBanksSize = BanksPerMode * EditTypeSize; // 104
constexpr int CurrentStateSize = 14;
constexpr int BankRequestSize = 11;
constexpr int CurrentStateRequestSize = 9;

} // namespace pad
