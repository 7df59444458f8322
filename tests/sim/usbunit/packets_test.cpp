/*
 * Checks how MIDI messages are packed into four-byte USB-MIDI packets and unpacked again.
 * encodeMessage turns one complete message and its cable number into packets; PacketDecoder takes
 * packets through feed() and hands finished messages to its callback with the cable and a System
 * Exclusive flag. The decoder remembers an unfinished System Exclusive between calls, so a message
 * may span several transfers.
 */
#include <gtest/gtest.h>

#include "usbunit/packets.h"

namespace {

using sim::usbmidi::Bytes;
using sim::usbmidi::encodeMessage;
using sim::usbmidi::PacketDecoder;

// The first byte of a packet holds the cable in its high half and the code index in its low half,
// so 0x2C is cable 2 with code C. Unused bytes are zero. A System Exclusive ends with code 5, 6 or
// 7 for one, two or three remaining bytes.
struct Case {
    const char* what;
    int cable;
    Bytes message;
    Bytes packets;
};

const Case kCases[] = {
    {"note on, cable 0", 0, {0x90, 0x3C, 0x7F}, {0x09, 0x90, 0x3C, 0x7F}},
    {"program change, cable 2", 2, {0xC1, 0x05}, {0x2C, 0xC1, 0x05, 0x00}},
    {"clock", 1, {0xF8}, {0x1F, 0xF8, 0x00, 0x00}},
    {"song position", 0, {0xF2, 0x01, 0x02}, {0x03, 0xF2, 0x01, 0x02}},
    {"tune request", 0, {0xF6}, {0x05, 0xF6, 0x00, 0x00}},
    {"System Exclusive of 3", 2, {0xF0, 0x01, 0xF7}, {0x27, 0xF0, 0x01, 0xF7}},
    {"System Exclusive of 4", 2, {0xF0, 0x01, 0x02, 0xF7}, {0x24, 0xF0, 0x01, 0x02, 0x25, 0xF7, 0x00, 0x00}},
    {"System Exclusive of 5", 0, {0xF0, 1, 2, 3, 0xF7}, {0x04, 0xF0, 1, 2, 0x06, 3, 0xF7, 0x00}},
    {"System Exclusive of 2", 0, {0xF0, 0xF7}, {0x06, 0xF0, 0xF7, 0x00}},
};

TEST(UsbMidiPackets, MessagesEncodeAndDecodeAsTheCableCarriesThem)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeMessage(c.cable, c.message), c.packets);
        std::vector<std::tuple<int, Bytes, bool>> got;
        PacketDecoder d([&](int cable, const Bytes& m, bool sx) { got.emplace_back(cable, m, sx); });
        d.feed(c.packets);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::get<0>(got[0]), c.cable);
        EXPECT_EQ(std::get<1>(got[0]), c.message);
        // The flag marks System Exclusive alone; song position and tune request are system
        // messages too but come without it.
        EXPECT_EQ(std::get<2>(got[0]), c.message[0] == 0xF0);
    }
}

TEST(UsbMidiPackets, LongSystemExclusiveIsReassembledAcrossTransfersAndCables)
{
    Bytes big{0xF0};
    for (int i = 0; i < 470; ++i)
        big.push_back(uint8_t(i & 0x7F));
    big.push_back(0xF7);
    ASSERT_EQ(big.size(), 472u);
    const Bytes packets = encodeMessage(2, big);
    EXPECT_EQ(packets.size(), 158u * 4);  // 157 packets of 3, one end packet of 1
    EXPECT_EQ(packets[packets.size() - 4], 0x25);

    std::vector<std::pair<int, Bytes>> got;
    PacketDecoder d([&](int cable, const Bytes& m, bool) { got.emplace_back(cable, m); });
    // 64-byte transfers, with a note on another cable between two of them,
    // and an empty packet the driver pads with.
    for (size_t at = 0; at < packets.size(); at += 64) {
        // The 632 bytes make nine full transfers and one of 56. As 64 is a multiple of four, no
        // packet is split.
        d.feed(Bytes(packets.begin() + long(at), packets.begin() + long(std::min(at + 64, packets.size()))));
        if (at == 64)
            d.feed(Bytes{0x09, 0x90, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00});
    }
    ASSERT_EQ(got.size(), 2u);
    // The note comes first although it was sent later, because it is complete while the long
    // message is still open.
    EXPECT_EQ(got[0], (std::pair<int, Bytes>{0, {0x90, 0x40, 0x40}}));
    EXPECT_EQ(got[1].first, 2);
    EXPECT_EQ(got[1].second, big);
}

TEST(UsbMidiPackets, StrayEndsAndDataWithoutStatusAreDropped)
{
    std::vector<Bytes> got;
    PacketDecoder d([&](int, const Bytes& m, bool) { got.push_back(m); });
    // In turn: an end without a start, another with one data byte, a single data byte, and a
    // packet with code 1 and no status.
    d.feed(Bytes{0x05, 0xF7, 0, 0, 0x06, 0x01, 0xF7, 0, 0x0F, 0x10, 0, 0, 0x01, 1, 2, 3});
    EXPECT_TRUE(got.empty());
    // A System Exclusive cut by a new start is forgotten, the new one kept.
    d.feed(Bytes{0x04, 0xF0, 1, 2, 0x04, 0xF0, 3, 4, 0x05, 0xF7, 0, 0});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Bytes{0xF0, 3, 4, 0xF7}));
}

} // namespace
