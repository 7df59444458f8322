// The VRX-PD's System Exclusive messages, for the simulated unit and the
// tests that talk to it: F0 43 <10|30> 3E 18 06 02 <command> ... F7.
// Message types are numbered as the editor numbers them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::pd {

using Bytes = std::vector<uint8_t>;

enum MessageType : int {
    Unknown = -1,
    StartRequest = 0,
    KeepAlive = 1,
    Closing = 2,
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

constexpr int kBanks = 8;
constexpr int kPads = 16;
constexpr int kLines = 4;

struct NormalBankData {
    std::array<uint8_t, kPads> notes{};
    bool operator==(const NormalBankData&) const = default;
};

// Line k is made of the pads k, k+4, k+8 and k+12.
struct FourVeloBankData {
    uint8_t editType = 0;
    std::array<uint8_t, kLines> lineNotes{};
    std::array<uint8_t, kPads> velocities{};
    bool operator==(const FourVeloBankData&) const = default;
};

struct State {
    uint8_t mode = 0;         // 0 normal, 1 four-velocity
    uint8_t pad = 0;          // 0-15
    uint8_t normalBank = 0;   // 0-15
    uint8_t fourVeloBank = 0; // 0-7
    uint8_t curve = 0;        // 0-15
    bool operator==(const State&) const = default;
};

struct Memory {
    std::array<NormalBankData, kBanks> normal{};
    std::array<FourVeloBankData, kBanks> fourVelo{};
    State state{};
    bool operator==(const Memory&) const = default;
    // What a unit holds as it leaves the factory.
    static Memory factory();
};

// Builders. Values travel as one byte each.
Bytes systemMessage(int type); // 0, 1 or 2
Bytes normalBank(int bank, const NormalBankData& data);         // type 4, mode 0
Bytes fourVeloBank(int bank, const FourVeloBankData& data);     // type 5, mode 1
Bytes allBanks(const Memory& memory);                           // type 6
Bytes normalNote(int mode, int bank, int pad, int note);        // type 7
Bytes lineNote(int mode, int bank, int line, int note);         // type 8
Bytes padVelocity(int mode, int bank, int pad, int velocity);   // type 9
Bytes editType(int mode, int bank, int value);                  // type 10
Bytes editTypeAllBanks(int mode, const std::array<uint8_t, kBanks>& values); // type 11
Bytes currentState(const State& state);                         // type 12
Bytes bankRequest(int mode, int bank);                          // type 13
Bytes currentStateRequest();                                    // type 14
// The unit's report of a pad hit on its second port.
Bytes padHitReport(int pad, int velocity);

// The type of one complete frame, or Unknown.
int frameType(const uint8_t* data, size_t length);
inline int frameType(const Bytes& b) { return frameType(b.data(), b.size()); }
// Splits a long message into its F0 ... F7 frames (bytes outside a frame
// and an unfinished last frame are left out).
std::vector<Bytes> splitFrames(const uint8_t* data, size_t length);
// The type of a whole long message as the editor sends it: a single frame's
// type, AllBanks for several bank frames, EditTypeAllBanks for several
// edit-type frames, else Unknown.
int messageType(const uint8_t* data, size_t length);
inline int messageType(const Bytes& b) { return messageType(b.data(), b.size()); }

} // namespace sim::pd
