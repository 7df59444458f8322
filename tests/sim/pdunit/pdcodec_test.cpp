/*
 * Checks the codec for the pad unit's System Exclusive messages byte for byte, in both directions.
 * Builders turn values, banks and states into frames; frameType names a single frame, and
 * messageType a whole message that may consist of several. The factory memory supplies the
 * contents for the bank tests, and damaged or mixed input must come out as Unknown.
 */
#include "pdunit/pdcodec.h"

#include <gtest/gtest.h>

using namespace sim::pd;

TEST(PdCodec, BuildsTheUnitsExactBytes)
{
    // In requests the third byte is 0x30 in place of 0x10, and this changes the meaning of what
    // follows: 0x00 after 06 02 is a start in one and a bank request in the other. In the
    // velocity, line and edit type rows, the byte after 04 01 tells them apart: 0x01, 0x00 and
    // 0x02.
    struct Case {
        const char* what;
        Bytes built;
        Bytes expected;
        int type;
    } cases[] = {
        {"start", systemMessage(0), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x00, 0xF7}, StartRequest},
        {"keep-alive", systemMessage(1), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7}, KeepAlive},
        {"closing", systemMessage(2), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x02, 0xF7}, Closing},
        {"note", normalNote(0, 2, 5, 60),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x02, 0x05, 0x3C, 0xF7}, NormalNote},
        {"velocity", padVelocity(1, 4, 13, 100),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x01, 0x01, 0x04, 0x0D, 0x64, 0xF7}, PadVelocity},
        {"line", lineNote(1, 3, 2, 50),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x01, 0x00, 0x03, 0x02, 0x32, 0xF7}, LineNote},
        {"edit type", editType(1, 6, 0),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x01, 0x02, 0x06, 0x00, 0xF7}, EditType},
        {"state", currentState(State{1, 3, 2, 4, 7}),
         {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x05, 0x01, 0x03, 0x02, 0x04, 0x07, 0xF7}, CurrentState},
        {"bank request", bankRequest(1, 6), {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x06, 0x02, 0x00, 0x01, 0x06, 0xF7},
         BankRequest},
        {"state request", currentStateRequest(), {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7},
         CurrentStateRequest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.what;
        // A single frame is also a whole message, so both functions must give the same type.
        EXPECT_EQ(frameType(c.built), c.type) << c.what;
        EXPECT_EQ(messageType(c.built), c.type) << c.what;
    }
}

TEST(PdCodec, FactoryBanksInTheUnitsLayout)
{
    const Memory m = Memory::factory();
    const Bytes normal0 = normalBank(0, m.normal[0]);
    // Ten header bytes, the last being the bank number, then sixteen notes and the F7: 27 bytes.
    const Bytes expected0 = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x03, 0x00, 0x00, 35, 36, 38, 40,
                             39,   44,   42,   46,   41,   45,   47,   48,   51,   55,   49,   56,   0xF7};
    EXPECT_EQ(normal0, expected0);
    // These banks count up from bank * 16 - 12: 4 for bank 1 and 100 for bank 7. Bank 0 would
    // start below zero by that rule, and has a list of its own.
    EXPECT_EQ(m.normal[1].notes[0], 4);
    EXPECT_EQ(m.normal[7].notes[0], 100);
    EXPECT_EQ(m.normal[7].notes[15], 115);

    const Bytes fv7 = fourVeloBank(7, m.fourVelo[7]);
    // After the eleven header bytes come four groups of five, a line's note and its four
    // velocities. The notes go on from bank to bank: 35 + 7 * 4 = 63. With the F7 that makes 32
    // bytes.
    const Bytes expected7 = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x03, 0x01, 0x07, 0x01,
                             63,   31,   63,   95,   127,  64,   31,   63,   95,   127,  65,
                             31,   63,   95,   127,  66,   31,   63,   95,   127,  0xF7};
    EXPECT_EQ(fv7, expected7);
    EXPECT_EQ(frameType(fv7), FourVeloBank);
    EXPECT_EQ(m.fourVelo[0].lineNotes, (std::array<uint8_t, 4>{35, 36, 37, 38}));
    EXPECT_EQ(m.state, (State{0, 0, 3, 0, 0}));
}

TEST(PdCodec, MultiFrameMessagesAndRejects)
{
    const Bytes all = allBanks(Memory::factory());
    // Eight normal banks of 27 bytes and eight four-velocity banks of 32: 216 + 256 = 472, in 16
    // frames.
    EXPECT_EQ(all.size(), 472u);
    EXPECT_EQ(messageType(all), AllBanks);
    EXPECT_EQ(splitFrames(all.data(), all.size()).size(), 16u);
    const Bytes types = editTypeAllBanks(1, {1, 1, 1, 1, 0, 0, 0, 0});
    // Eight edit type frames of 13 bytes each, one for each bank.
    EXPECT_EQ(types.size(), 104u);
    EXPECT_EQ(messageType(types), EditTypeAllBanks);

    Bytes mixed = systemMessage(1);
    const Bytes note = normalNote(0, 0, 0, 1);
    mixed.insert(mixed.end(), note.begin(), note.end());
    // Both frames are valid by themselves, but a keep-alive followed by a note is no known
    // message.
    EXPECT_EQ(messageType(mixed), Unknown);

    Bytes noEnd = systemMessage(1);
    // A frame must end with F7, even if all the bytes before it are right.
    noEnd.back() = 0x00;
    EXPECT_EQ(frameType(noEnd), Unknown);
    Bytes otherProduct = systemMessage(1);
    otherProduct[5] = 0x05;
    EXPECT_EQ(frameType(otherProduct), Unknown);
    Bytes request = systemMessage(1);
    request[2] = 0x30;
    EXPECT_EQ(frameType(request), CurrentStateRequest); // 30 ... 01 is the state request
    EXPECT_EQ(frameType(padHitReport(3, 100)), Unknown); // not a 06 02 message
}
