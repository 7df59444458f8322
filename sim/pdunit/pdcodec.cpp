/*
 * Builds and recognises the System Exclusive messages of the simulated unit. The builders put a
 * command and its values between a fixed seven-byte head and F7, and frameType reads the kind back
 * from head, command and exact length, so a change to a builder's layout needs the matching length
 * changed there. Larger transfers are whole frames laid end to end, which messageType splits and
 * judges together.
 */
#include "pdcodec.h"

namespace sim::pd {

namespace {

constexpr uint8_t kMessage = 0x10;
constexpr uint8_t kRequest = 0x30;

// Values are cut to a byte, not to seven bits, so callers must keep them in 0 to 127; a larger one
// would put a status byte inside the frame. The result is the body's length plus 8.
Bytes frame(uint8_t kind, std::initializer_list<int> body)
{
    Bytes b{0xF0, 0x43, kind, 0x3E, 0x18, 0x06, 0x02};
    for (int v : body)
        b.push_back(static_cast<uint8_t>(v));
    b.push_back(0xF7);
    return b;
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace

Memory Memory::factory()
{
    static const uint8_t bank0[kPads] = {35, 36, 38, 40, 39, 44, 42, 46, 41, 45, 47, 48, 51, 55, 49, 56};
    Memory m;
    for (int b = 0; b < kBanks; ++b) {
        // Bank 0 takes the table; the later banks count upwards without a gap: bank 1 holds notes
        // 4 to 19 and bank 2 starts at 20.
        for (int j = 0; j < kPads; ++j)
            m.normal[b].notes[j] = b == 0 ? bank0[j] : uint8_t(4 + 16 * (b - 1) + j);
        FourVeloBankData& fv = m.fourVelo[b];
        fv.editType = 1;
        // Integer division gives each row of four pads one velocity: 31, 63, 95 and 127.
        for (int j = 0; j < kPads; ++j)
            fv.velocities[j] = uint8_t(31 + 32 * (j / 4));
        // Bank 0 starts at note 35, bank 1 at 39.
        for (int k = 0; k < kLines; ++k)
            fv.lineNotes[k] = uint8_t(35 + 4 * b + k);
    }
    m.state = State{0, 0, 3, 0, 0};
    return m;
}

Bytes systemMessage(int type) { return frame(kMessage, {type}); }

Bytes normalBank(int bank, const NormalBankData& data)
{
    Bytes b = frame(kMessage, {0x03, 0, bank});
    // The closing F7 comes off so that the notes can follow the header. 10 header bytes, 16 notes
    // and F7 make the 27 that frameType expects.
    b.pop_back();
    b.insert(b.end(), data.notes.begin(), data.notes.end());
    b.push_back(0xF7);
    return b;
}

Bytes fourVeloBank(int bank, const FourVeloBankData& data)
{
    Bytes b = frame(kMessage, {0x03, 1, bank, data.editType});
    b.pop_back();
    for (int k = 0; k < kLines; ++k) {
        b.push_back(data.lineNotes[k]);
        for (int row = 0; row < 4; ++row)
            b.push_back(data.velocities[k + 4 * row]);
    }
    b.push_back(0xF7);
    return b;
}

// All normal banks come first, then all four-velocity banks, each a complete frame.
Bytes allBanks(const Memory& memory)
{
    Bytes b;
    for (int bank = 0; bank < kBanks; ++bank)
        append(b, normalBank(bank, memory.normal[bank]));
    for (int bank = 0; bank < kBanks; ++bank)
        append(b, fourVeloBank(bank, memory.fourVelo[bank]));
    return b;
}

// Has no subcommand after the mode, unlike the three builders below. frameType takes mode 0 as the
// sign of this form, so only mode 0 is read back as NormalNote.
Bytes normalNote(int mode, int bank, int pad, int note) { return frame(kMessage, {0x04, mode, bank, pad, note}); }

Bytes lineNote(int mode, int bank, int line, int note) { return frame(kMessage, {0x04, mode, 0x00, bank, line, note}); }

Bytes padVelocity(int mode, int bank, int pad, int velocity)
{
    return frame(kMessage, {0x04, mode, 0x01, bank, pad, velocity});
}

// Needs a nonzero mode: with 0 the frame has the 13 bytes of a normal note and frameType would
// take it for one.
Bytes editType(int mode, int bank, int value) { return frame(kMessage, {0x04, mode, 0x02, bank, value}); }

Bytes editTypeAllBanks(int mode, const std::array<uint8_t, kBanks>& values)
{
    Bytes b;
    for (int bank = 0; bank < kBanks; ++bank)
        append(b, editType(mode, bank, values[bank]));
    return b;
}

Bytes currentState(const State& s)
{
    return frame(kMessage, {0x05, s.mode, s.pad, s.normalBank, s.fourVeloBank, s.curve});
}

Bytes bankRequest(int mode, int bank) { return frame(kRequest, {0x00, mode, bank}); }

Bytes currentStateRequest() { return frame(kRequest, {0x01}); }

// Built by hand because its seventh byte is 01 where frame() puts 02; frameType therefore answers
// Unknown for it.
Bytes padHitReport(int pad, int velocity)
{
    return Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x01, 0x00, uint8_t(pad), uint8_t(velocity), 0xF7};
}

int frameType(const uint8_t* d, size_t n)
{
    // The length test comes before the indexing and guarantees that d[7] and d[8] exist.
    if (!d || n < 9 || d[0] != 0xF0 || d[n - 1] != 0xF7 || d[1] != 0x43 || d[3] != 0x3E || d[4] != 0x18
        || d[5] != 0x06 || d[6] != 0x02)
        return Unknown;
    const uint8_t command = d[7];
    if (d[2] == kRequest) {
        if (command == 0x00 && n == 11)
            return BankRequest;
        if (command == 0x01 && n == 9)
            return CurrentStateRequest;
        return Unknown;
    }
    if (d[2] != kMessage)
        return Unknown;
    switch (command) {
    case 0x00:
    case 0x01:
    case 0x02:
        // Commands 0 to 2 are their own type numbers, matching the type argument of systemMessage.
        return n == 9 ? int(command) : int(Unknown);
    case 0x03:
        if (d[8] == 0 && n == 27)
            return NormalBank;
        if (d[8] == 1 && n == 32)
            return FourVeloBank;
        return Unknown;
    case 0x04:
        if (d[8] == 0)
            return n == 13 ? NormalNote : Unknown;
        // Keeps the read of d[9] below within the frame.
        if (n < 11)
            return Unknown;
        if (d[9] == 0x00 && n == 14)
            return LineNote;
        if (d[9] == 0x01 && n == 14)
            return PadVelocity;
        if (d[9] == 0x02 && n == 13)
            return EditType;
        return Unknown;
    case 0x05:
        return n == 14 ? CurrentState : Unknown;
    default:
        return Unknown;
    }
}

// Bytes outside a frame are dropped, as is a frame cut off by a new F0 or by the end of the data.
// Inside a frame every other byte is kept.
std::vector<Bytes> splitFrames(const uint8_t* data, size_t length)
{
    std::vector<Bytes> frames;
    Bytes current;
    bool inFrame = false;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b == 0xF0) {
            current.assign(1, b);
            inFrame = true;
        } else if (inFrame) {
            current.push_back(b);
            if (b == 0xF7) {
                frames.push_back(std::move(current));
                current.clear();
                inFrame = false;
            }
        }
    }
    return frames;
}

int messageType(const uint8_t* data, size_t length)
{
    const auto frames = splitFrames(data, length);
    if (frames.empty())
        return Unknown;
    size_t total = 0;
    for (const auto& f : frames)
        total += f.size();
    // Dropped bytes show up as a shortfall: a 9-byte frame followed by one stray byte totals 9
    // against a length of 10.
    if (total != length)
        return Unknown; // stray bytes around the frames
    if (frames.size() == 1)
        return frameType(frames[0]);
    // Several frames have a common type only if all are bank dumps, of either kind, or all are
    // edit types. A single frame was settled above and keeps its own type.
    bool banks = true, editTypes = true;
    for (const auto& f : frames) {
        const int t = frameType(f);
        banks &= t == NormalBank || t == FourVeloBank;
        editTypes &= t == EditType;
    }
    if (banks)
        return AllBanks;
    if (editTypes)
        return EditTypeAllBanks;
    return Unknown;
}

} // namespace sim::pd
