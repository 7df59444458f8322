/*
 * Drives the MIDI conversion both ways through a TestDevice. Bytes written to cables are parsed
 * into four-byte event packets in the output ring, from which dev.drain() takes them; received
 * packets are routed by cable to the capture rings of ports and read back as bytes, or sent out
 * again by thru. Route masks, parser states and thru buffers live in the device, so messages may
 * span several calls. Short tables of cases fix single rules, and longer random streams with fixed
 * seeds are compared with a model in the test, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>

#include <clock/clock.h>
#include <kernel/standin.h>

#include "test_device.h"

namespace {

// Turns packets into text such as "09 90 3C 40, 0F F8 00 00", so one comparison covers number,
// order and content, and a failure shows the bytes.
std::string hex(const std::vector<Packet>& ps)
{
    std::string s;
    char buf[16];
    for (auto& p : ps) {
        snprintf(buf, sizeof buf, "%s%02X %02X %02X %02X", s.empty() ? "" : ", ", p[0], p[1], p[2], p[3]);
        s += buf;
    }
    return s;
}

// The same for plain bytes, separated by spaces; no bytes give an empty string.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char buf[8];
    for (auto b : bytes) {
        snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

// --- Bytes to packets -------------------------------------------------------

struct PacketCase {
    // Also becomes the last part of the test's name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    const char* name;
    std::vector<uint8_t> bytes;
    // Bit n stands for output cable n.
    USHORT mask;
    // The first byte of a packet holds the cable in its high nibble and the code index, which
    // tells the kind of message, in its low one.
    std::vector<Packet> expected;
};

// GoogleTest finds this by the parameter's type and prints the name where it would otherwise dump
// the structure's bytes.
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

class Packetisation : public ::testing::TestWithParam<PacketCase> {};

TEST_P(Packetisation, BytesBecomeTheseEventPackets)
{
    const PacketCase& c = GetParam();
    // Four output cables: mask 0x0008 reaches the last of them, while bit 4 of mask 0x0011 names a
    // cable that has no parser.
    TestDevice dev({.outCables = 4, .inCables = 1});
    // No case has 99 bytes, so the check below passes only if the call sets the value.
    ULONG accepted = 99;
    EXPECT_EQ(WriteToCables(dev.get(), c.mask, ULONG(c.bytes.size()), c.bytes.data(), &accepted), 0);
    // Counts the bytes taken from the caller, not packets or copies: three bytes sent to two
    // cables still give 3.
    EXPECT_EQ(accepted, c.bytes.size());
    EXPECT_EQ(hex(dev.drain()), hex(c.expected));
}

// System Exclusive goes out in threes with code index 4, and its last packet has 5, 6 or 7 for
// one, two or three remaining bytes: F0 1 2 | 3 4 5 | 6 7 F7 in LongSysEx. A real-time byte gets a
// packet of its own at once, even ahead of the message it interrupts, and disturbs neither that
// message nor running status. Any other status drops what is unfinished: in
// UnfinishedSysExIsDropped F0 01 had not yet filled a packet, so nothing of it is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Packetisation,
    ::testing::Values(
        PacketCase{"SysExEndsWithThreeBytes", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0x1,
                   {{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x09, 0x01, 0xF7}}},
        PacketCase{"SysExEndsWithOneByte", {0xF0, 0x01, 0x02, 0xF7}, 0x1,
                   {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0x00, 0x00}}},
        PacketCase{"SysExEndsWithTwoBytes", {0xF0, 0x01, 0x02, 0x03, 0xF7}, 0x1,
                   {{0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0x00}}},
        PacketCase{"EmptySysEx", {0xF0, 0xF7}, 0x1, {{0x06, 0xF0, 0xF7, 0x00}}},
        PacketCase{"ShortSysEx", {0xF0, 0x01, 0xF7}, 0x1, {{0x07, 0xF0, 0x01, 0xF7}}},
        PacketCase{"LongSysEx", {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}, 0x1,
                   {{0x04, 0xF0, 1, 2}, {0x04, 3, 4, 5}, {0x07, 6, 7, 0xF7}}},
        PacketCase{"SongPosition", {0xF2, 0x10, 0x20}, 0x1, {{0x03, 0xF2, 0x10, 0x20}}},
        PacketCase{"TuneRequest", {0xF6}, 0x1, {{0x0F, 0xF6, 0x00, 0x00}}},
        PacketCase{"UndefinedSingleByte", {0xF4}, 0x1, {{0x0F, 0xF4, 0x00, 0x00}}},
        PacketCase{"TimeCode", {0xF1, 0x05}, 0x1, {{0x02, 0xF1, 0x05, 0x00}}},
        PacketCase{"SongSelect", {0xF3, 0x07}, 0x1, {{0x02, 0xF3, 0x07, 0x00}}},
        PacketCase{"Clock", {0xF8}, 0x1, {{0x0F, 0xF8, 0x00, 0x00}}},
        PacketCase{"RunningStatus", {0x90, 0x3C, 0x40, 0x3E, 0x40}, 0x1,
                   {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3E, 0x40}}},
        PacketCase{"RunningStatusTwoByteMessage", {0xC0, 0x05, 0x06}, 0x1,
                   {{0x0C, 0xC0, 0x05, 0x00}, {0x0C, 0xC0, 0x06, 0x00}}},
        PacketCase{"PitchBendAndPressure", {0xE1, 0x00, 0x40, 0xD2, 0x33, 0xA3, 0x3C, 0x10}, 0x1,
                   {{0x0E, 0xE1, 0x00, 0x40}, {0x0D, 0xD2, 0x33, 0x00}, {0x0A, 0xA3, 0x3C, 0x10}}},
        PacketCase{"ControlChange", {0xB5, 0x07, 0x64}, 0x1, {{0x0B, 0xB5, 0x07, 0x64}}},
        PacketCase{"ClockInsideANote", {0x90, 0xF8, 0x3C, 0x40}, 0x1,
                   {{0x0F, 0xF8, 0x00, 0x00}, {0x09, 0x90, 0x3C, 0x40}}},
        PacketCase{"ClockInsideSysEx", {0xF0, 0x01, 0xF8, 0x02, 0x03, 0xF7}, 0x1,
                   {{0x0F, 0xF8, 0x00, 0x00}, {0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0x00}}},
        PacketCase{"UnfinishedSysExIsDropped", {0xF0, 0x01, 0x90, 0x3C, 0x40}, 0x1, {{0x09, 0x90, 0x3C, 0x40}}},
        PacketCase{"StrayDataBytes", {0x3C, 0x40, 0x12}, 0x1, {}},
        PacketCase{"LoneEndOfExclusiveAndTheDataAfterIt", {0xF7, 0x3C, 0x40, 0x90, 0x3C, 0x40}, 0x1,
                   {{0x09, 0x90, 0x3C, 0x40}}},
        PacketCase{"NewStatusDropsAnUnfinishedMessage", {0x90, 0x3C, 0x80, 0x3C, 0x40}, 0x1,
                   {{0x08, 0x80, 0x3C, 0x40}}},
        PacketCase{"SystemCommonEndsRunningStatus", {0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40}, 0x1,
                   {{0x09, 0x90, 0x3C, 0x40}, {0x0F, 0xF6, 0x00, 0x00}}},
        PacketCase{"SysExEndsRunningStatus", {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40}, 0x1,
                   {{0x09, 0x90, 0x3C, 0x40}, {0x07, 0xF0, 0x01, 0xF7}}},
        PacketCase{"CablesInAscendingOrder", {0x90, 0x3C, 0x40}, 0x0005,
                   {{0x09, 0x90, 0x3C, 0x40}, {0x29, 0x90, 0x3C, 0x40}}},
        PacketCase{"CableNumberInTheHighNibble", {0xF8}, 0x0008, {{0x3F, 0xF8, 0x00, 0x00}}},
        PacketCase{"CableWithoutAParserIsSkipped", {0xF8}, 0x0011, {{0x0F, 0xF8, 0x00, 0x00}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Packetisation, AMessageSplitOverTwoWritesCompletes)
{
    TestDevice dev;
    ULONG accepted;
    const UCHAR first[] = {0xF0, 0x43, 0x10, 0x3E};
    const UCHAR second[] = {0x18, 0xF7, 0x90};
    const UCHAR third[] = {0x3C, 0x7F};
    // The parser keeps its state between calls. This write sends F0 43 10 and holds 3E; the second
    // completes 3E 18 F7 and holds the status 90; the third brings the two data bytes of that
    // note.
    WriteToCables(dev.get(), 1, 4, first, &accepted);
    WriteToCables(dev.get(), 1, 3, second, &accepted);
    WriteToCables(dev.get(), 1, 2, third, &accepted);
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x04, 0xF0, 0x43, 0x10}, {0x07, 0x3E, 0x18, 0xF7}, {0x09, 0x90, 0x3C, 0x7F}})));
}

TEST(Packetisation, PortWritesGoToTheCablesOfItsRoute)
{
    TestDevice dev({.outCables = 3});
    // Port 1 goes to cables 1 and 2, so the same note comes out with headers 0x19 and 0x29.
    dev->Route.OutRoute[1] = 0x0006;
    const UCHAR note[] = {0x91, 0x40, 0x7F};
    ULONG accepted;
    EXPECT_EQ(WriteToPortCables(dev.get(), 1, 3, note, &accepted), 0);
    EXPECT_EQ(accepted, 3u);
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x19, 0x91, 0x40, 0x7F}, {0x29, 0x91, 0x40, 0x7F}})));
    // Activity has one bit for each cable written to; the exchange reads and clears it in one
    // step.
    EXPECT_EQ(InterlockedExchange(&dev->OutputActivity, 0), 0x0006);
}

// A route loaded from the registry may name cables the unit lacks: they stay
// in the route, but nothing goes to them and they light no activity.
TEST(Packetisation, PortRouteCablesTheUnitLacksGetNothing)
{
    TestDevice dev({.outCables = 3});
    // 0x8009 names cables 0, 3 and 15, of which this unit has only 0. The mask 0x0010 for port 1
    // names cable 4 alone, so that write succeeds without producing a packet.
    dev->Route.OutRoute[0] = 0x8009;
    dev->Route.OutRoute[1] = 0x0010;
    const UCHAR note[] = {0x90, 0x40, 0x7F};
    ULONG accepted;
    EXPECT_EQ(WriteToPortCables(dev.get(), 0, 3, note, &accepted), 0);
    EXPECT_EQ(WriteToPortCables(dev.get(), 1, 3, note, &accepted), 0);
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x09, 0x90, 0x40, 0x7F}})));
    EXPECT_EQ(InterlockedExchange(&dev->OutputActivity, 0), 0x0001);
    EXPECT_EQ(dev->Route.OutRoute[0], 0x8009);
}

TEST(Packetisation, AFullGroupMovesOnToTheNextOne)
{
    TestDevice dev({.outMaxPacket = 64});
    // Each clock byte makes a packet of its own, so the number of packets is easy to set: 20
    // packets are 80 bytes, 64 in the first group and 16 in the second.
    std::vector<UCHAR> clocks(20, 0xF8);
    ULONG accepted;
    ASSERT_EQ(WriteToCables(dev.get(), 1, ULONG(clocks.size()), clocks.data(), &accepted), 0);
    // 16 packets fill one 64-byte group; the other 4 start the next.
    EXPECT_EQ(dev->OutContext.PendingSlots, 2);
    EXPECT_EQ(dev->OutContext.FillCount[0], 64u);
    EXPECT_EQ(dev->OutContext.FillCount[1], 16u);
    EXPECT_EQ(dev.drain().size(), 20u);
}

TEST(Packetisation, LargeEndpointGroupsSpanSlots)
{
    TestDevice dev({.outMaxPacket = 512});
    // A ring slot holds 64 bytes, so one 512-byte packet takes 8 slots in a row.
    EXPECT_EQ(dev->OutSlotsPerPacket, 8u);
    std::vector<UCHAR> clocks(129, 0xF8);
    ULONG accepted;
    ASSERT_EQ(WriteToCables(dev.get(), 1, ULONG(clocks.size()), clocks.data(), &accepted), 0);
    // 129 packets are 516 bytes. The first 512 fill the group at slot 0, and the last packet opens
    // the next group at slot 8. Both groups count with all their slots, hence 16 pending.
    EXPECT_EQ(dev->OutContext.FillCount[0], 512u);
    EXPECT_EQ(dev->OutContext.TailIndex, 8u);
    EXPECT_EQ(dev->OutContext.PendingSlots, 16);
    EXPECT_EQ(dev.drain().size(), 129u);
}

std::atomic<int> g_transferDpcRuns{0};

// Takes the place of the transfer routine: it counts its runs and sends nothing, so the packets
// stay in the ring for drain(). It clears DpcQueued as it runs, so that a later write may queue
// the DPC again.
VOID countingTransferDpc(PKDPC, PVOID Context, PVOID, PVOID)
{
    auto* dev = static_cast<UsbMidiDevice*>(Context);
    ++g_transferDpcRuns;
    InterlockedExchange(&dev->DpcQueued, 0);
}

TEST(Packetisation, WriteQueuesTheTransferDpcOfAStartedDevice)
{
    TestDevice dev;
    KeInitializeDpc(&dev->TransferDpc, countingTransferDpc, dev.get());
    g_transferDpcRuns = 0;
    const UCHAR clock[] = {0xF8};
    ULONG accepted;
    WriteToCables(dev.get(), 1, 1, clock, &accepted);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(g_transferDpcRuns.load(), 0);  // not started

    dev->Started = 1;
    WriteToCables(dev.get(), 1, 1, clock, &accepted);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(g_transferDpcRuns.load(), 1);

    dev->OutContext.Outstanding = 1;  // a transfer is under way: its completion queues it
    WriteToCables(dev.get(), 1, 1, clock, &accepted);
    dev->OutContext.Outstanding = 0;
    // Outstanding is back at 0, so now the stop flag alone must keep the DPC from being queued.
    dev->StopFlag = 1;
    WriteToCables(dev.get(), 1, 1, clock, &accepted);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(g_transferDpcRuns.load(), 1);
    // All four writes left their packet in the ring, whether or not they queued the DPC.
    EXPECT_EQ(dev.drain().size(), 4u);
}

// Streams of every kind of byte: channel messages with and without running
// status, system common, real time, System Exclusive (some unfinished), stray
// data bytes and lone ends of exclusive.
std::vector<UCHAR> randomMidiStream(std::mt19937& rng, size_t length)
{
    std::vector<UCHAR> s;
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // The length is a minimum: the item chosen last is written out in full and may run past it.
    while (s.size() < length) {
        switch (pick(8)) {
        case 0: case 1: {  // a channel message, then more under running status
            // Gives a status from 0x80 to 0xEF: seven kinds of message on 16 channels.
            const UCHAR status = UCHAR(0x80 + pick(7) * 0x10 + pick(16));
            s.push_back(status);
            // One to six data bytes whatever the status needs, so some streams leave a message
            // incomplete and others go on under running status.
            for (int k = pick(6) + 1; k > 0; --k)
                s.push_back(UCHAR(pick(128)));
            break;
        }
        case 2: {  // System Exclusive, maybe cut short by another status
            s.push_back(0xF0);
            for (int k = pick(12); k > 0; --k)
                s.push_back(UCHAR(pick(128)));
            // Three times out of four the message gets its end; otherwise the next item cuts it
            // short, or its data bytes simply lengthen it.
            if (pick(4))
                s.push_back(0xF7);
            break;
        }
        case 3: s.push_back(UCHAR(0xF8 + pick(8))); break;
        case 4: {  // system common with its data bytes, or too few
            // Statuses 0xF1 to 0xF6, including the undefined 0xF4 and 0xF5, followed by zero to
            // two data bytes without regard to how many belong to them.
            const UCHAR status = UCHAR(0xF1 + pick(6));
            s.push_back(status);
            for (int k = pick(3); k > 0; --k)
                s.push_back(UCHAR(pick(128)));
            break;
        }
        case 5: s.push_back(0xF7); break;
        default: s.push_back(UCHAR(pick(128))); break;  // data
        }
    }
    return s;
}

TEST(Packetisation, HowAStreamIsCutIntoWritesDoesNotChangeItsPackets)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 40; ++round) {
        const std::vector<UCHAR> stream = randomMidiStream(rng, 600);
        std::vector<Packet> whole, pieces, single;
        ULONG accepted;
        {
            // Each of the three ways gets a new device, because parser state left by one would
            // change the packets of the next.
            TestDevice dev({.outCables = 2});
            ASSERT_EQ(WriteToCables(dev.get(), 0x3, ULONG(stream.size()), stream.data(), &accepted), 0);
            whole = dev.drain();
        }
        {
            TestDevice dev({.outCables = 2});
            for (size_t at = 0; at < stream.size();) {
                // Pieces have 0 to 8 bytes, so empty writes occur in the middle of messages too
                // and must change nothing.
                const size_t n = std::min(stream.size() - at, size_t(rng() % 9));
                ASSERT_EQ(WriteToCables(dev.get(), 0x3, ULONG(n), stream.data() + at, &accepted), 0);
                at += n;
            }
            pieces = dev.drain();
        }
        {
            TestDevice dev({.outCables = 2});
            for (int cable = 0; cable < 2; ++cable) {
                // Feeds the parser directly, without WriteToCables, one cable after the other.
                for (UCHAR b : stream)
                    ParseMidiStream(dev.get(), b, ULONG(cable));
            }
            single = dev.drain();
        }
        // One write sends cable 0's packets, then cable 1's; so do the
        // single bytes here. Written in pieces they interleave per piece.
        EXPECT_EQ(hex(whole), hex(single)) << "round " << round;
        // Sorting the packets by their cable nibble undoes the interleaving. The order within a
        // cable is kept, so joining cable 0 and cable 1 must give the sequence of the single
        // write.
        std::vector<Packet> perCable[2];
        for (auto& p : pieces) {
            ASSERT_LT(p[0] >> 4, 2) << "round " << round;
            perCable[p[0] >> 4].push_back(p);
        }
        std::vector<Packet> regrouped = perCable[0];
        regrouped.insert(regrouped.end(), perCable[1].begin(), perCable[1].end());
        EXPECT_EQ(hex(regrouped), hex(whole)) << "round " << round;
    }
}

// --- Room in the output ring ------------------------------------------------

struct RoomCase {
    const char* name;
    // Bytes in one packet of the output endpoint, and so the most that one group in the ring
    // holds.
    ULONG maxPacket;
    // 2047 leaves one slot free and 2048 none.
    LONG inFlight;     // slots taken by transfers
    USHORT mask;
    ULONG length;      // clock bytes: one packet each
    // Whether the whole write must be taken; a write is never taken in part.
    bool accepted;
};

class OutputRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(OutputRoom, AcceptedBytesAreNeverDropped)
{
    const RoomCase& c = GetParam();
    TestDevice dev({.outCables = 2, .outMaxPacket = c.maxPacket});
    dev.setSlotsInFlight(c.inFlight);
    std::vector<UCHAR> clocks(c.length, 0xF8);
    ULONG accepted = 99;
    const SHORT result = WriteToCables(dev.get(), c.mask, c.length, clocks.data(), &accepted);
    if (c.accepted) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(accepted, c.length);
        // One packet per byte for each cable that exists; bits of the mask beyond cables 0 and 1
        // add nothing.
        EXPECT_EQ(dev.drain().size(), size_t(c.length) * CountBits16(c.mask & 0x3));
    } else {
        // A refused write must leave no trace: no bytes accepted, no packets for any cable and no
        // activity, so the caller can offer the same bytes again later.
        EXPECT_EQ(result, WRITE_NO_ROOM);
        EXPECT_EQ(accepted, 0u);
        EXPECT_TRUE(dev.drain().empty());
        EXPECT_EQ(dev->OutputActivity, 0);
    }
}

// Room is counted in packets of four bytes. One free 64-byte slot takes 16, so 17 bytes for one
// cable fail, and so do 9 bytes for two cables (18 packets). With a 512-byte endpoint, 2040 slots
// in flight leave one group of 8 slots, or 128 packets. With a 32-byte endpoint a slot is used
// only up to 32 bytes, or 8 packets. Mask 0x8005 names cables 0, 2 and 15; only cable 0 exists, so
// 16 bytes still fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRoom,
    ::testing::Values(RoomCase{"OneSlotHoldsSixteen", 64, 2047, 0x1, 16, true},
                      RoomCase{"SeventeenDoNotFitOneSlot", 64, 2047, 0x1, 17, false},
                      RoomCase{"EachCableCounts", 64, 2047, 0x3, 9, false},
                      RoomCase{"TwoCablesInOneSlot", 64, 2047, 0x3, 8, true},
                      RoomCase{"OneGroupOfALargeEndpoint", 512, 2040, 0x1, 128, true},
                      RoomCase{"PastOneGroupOfALargeEndpoint", 512, 2040, 0x1, 129, false},
                      RoomCase{"FullRing", 64, 2048, 0x1, 1, false},
                      RoomCase{"SmallEndpoint", 32, 2047, 0x1, 8, true},
                      RoomCase{"PastASmallEndpoint", 32, 2047, 0x1, 9, false},
                      // The unit has cables 0 and 1 only.
                      RoomCase{"MissingCablesTakeNoRoom", 64, 2047, 0x8005, 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputRoom, EmptyWriteAcceptsNothingAndSucceeds)
{
    TestDevice dev;
    ULONG accepted = 7;
    // With a length of 0 the null data pointer must not be read, and accepted must still be set.
    EXPECT_EQ(WriteToCables(dev.get(), 1, 0, nullptr, &accepted), 0);
    EXPECT_EQ(accepted, 0u);
}

// --- Input, routing and capture --------------------------------------------

class InputRouting : public ::testing::Test {
protected:
    // The list of notified captures is shared by the tests, so it is emptied here to hold only
    // what this test causes.
    InputRouting() : dev({.outCables = 2, .inCables = 2}) { notifiedCaptures().clear(); }
    // The rings were allocated by the tests, so the fixture frees them from its own list.
    ~InputRouting() override
    {
        for (auto* r : rings)
            FreeTagged(&r);
    }

    // Puts a ring in place as stream number index of a port. AllocTagged returns zeroed memory, so
    // the ring starts out empty; with running set to false it stands for a paused stream.
    CaptureRing* openRing(ULONG port, ULONG index, bool running = true)
    {
        auto* ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
        ring->Running = running ? 1 : 0;
        dev->CaptureRings[port][index] = ring;
        rings.push_back(ring);
        return ring;
    }

    // Joins the packets into one buffer and hands it over as a single input transfer with the
    // given arrival time.
    void receive(const std::vector<Packet>& ps, ULONG time = 1000)
    {
        std::vector<UCHAR> buffer;
        for (auto& p : ps)
            buffer.insert(buffer.end(), p.begin(), p.end());
        ProcessInputBuffer(dev.get(), buffer.data(), ULONG(buffer.size()), time);
    }

    // Reads in pieces of chunk bytes until the ring reports no more. The stop at 0 bytes keeps a
    // ring that wrongly goes on reporting more from looping forever.
    static std::vector<uint8_t> readAll(CaptureRing* ring, ULONG chunk = 64)
    {
        std::vector<uint8_t> out;
        std::vector<UCHAR> buf(chunk);
        BOOLEAN more = TRUE;
        while (more) {
            const ULONG n = ReadCaptureStream(ring, chunk, buf.data(), &more);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            if (n == 0)
                break;
        }
        return out;
    }

    TestDevice dev;
    std::vector<CaptureRing*> rings;
};

TEST_F(InputRouting, PacketReachesThePortsOfItsRouteAndTheirMiniportsAreTold)
{
    // A made-up address which the test only compares and never follows.
    auto* fakeMiniport = reinterpret_cast<CMiniportMidiUsb*>(0x1234);
    dev->Miniports[0] = fakeMiniport;
    // For input, the index is the cable and the bits are ports: cable 0 goes to ports 0 and 1.
    dev->Route.InRoute[0] = 0x0003;
    CaptureRing* a = openRing(0, 0);
    CaptureRing* b = openRing(1, 2);
    receive(packets({{0x09, 0x90, 0x3C, 0x40}}), 4321);

    EXPECT_EQ(a->Entries[0].Time, 4321u);
    // The received bytes 09 90 3C 40 are stored with the header in the top byte and the MIDI bytes
    // below it, the first one lowest, so reading takes them from the low end upwards.
    EXPECT_EQ(a->Entries[0].Packet, 0x09403C90u);
    EXPECT_EQ(hex(readAll(a)), "90 3C 40");
    EXPECT_EQ(hex(readAll(b)), "90 3C 40");
    // Port 1 has no miniport, so only port 0 is signalled.
    ASSERT_EQ(notifiedCaptures().size(), 1u);
    EXPECT_EQ(notifiedCaptures()[0].first, fakeMiniport);
    EXPECT_EQ(notifiedCaptures()[0].second, 0u);
    EXPECT_EQ(InterlockedExchange(&dev->InputActivity, 0), 0x0001);
}

TEST_F(InputRouting, RouteMaskDecidesWhichPortsReceive)
{
    dev->Route.InRoute[1] = 0x0001;  // cable 1 to port 0 only
    CaptureRing* p0 = openRing(0, 0);
    CaptureRing* p1 = openRing(1, 0);
    InputRecord record{};
    record.Time = 5;
    record.Count = 2;
    // Records use the same order as the ring entries: header 0x19 on top, then 40 3C 90, which
    // reads back as 90 3C 40.
    record.Packets[0] = 0x19000000u | 0x403C90;  // cable 1
    record.Packets[1] = 0x0B000000u | 0x640790;  // cable 0 (code index B)
    // The result is a mask of the ports that received something. Port 1 has an open ring too, but
    // no route leads to it.
    EXPECT_EQ(RouteInputPackets(dev.get(), &record), 0x0001);
    EXPECT_EQ(hex(readAll(p0)), "90 3C 40 90 07 64");
    EXPECT_EQ(hex(readAll(p1)), "");
    // Activity is counted by cable and not by port, so both cables show although both went to port
    // 0.
    EXPECT_EQ(dev->InputActivity, 0x0003);
}

TEST_F(InputRouting, ARecordCountingMoreThanItHoldsDeliversOnlyItsPackets)
{
    CaptureRing* ring = openRing(0, 0);
    // A heap record, so AddressSanitizer sees any read past its packets.
    auto record = std::make_unique<InputRecord>();
    record->Count = 1000;
    for (ULONG i = 0; i < MAX_INPUT_PACKETS; ++i)
        record->Packets[i] = 0x0F0000F8u;  // cable 0, clock
    // The count is cut to what a record can hold. Each clock packet delivers one byte, so the
    // bytes read equal the packets taken.
    EXPECT_EQ(RouteInputPackets(dev.get(), record.get()), 0x0001);
    EXPECT_EQ(readAll(ring).size(), size_t(MAX_INPUT_PACKETS));
}

TEST_F(InputRouting, ReservedCodeIndexesAndEmptyPacketsDeliverNothing)
{
    CaptureRing* ring = openRing(0, 0);
    // Code indexes 0 and 1 carry no MIDI bytes whatever follows them in the packet; only FE from
    // the third packet comes through.
    receive(packets({{0x00, 0x90, 0x3C, 0x40}, {0x01, 0x12, 0x34, 0x56}, {0x0F, 0xFE, 0x00, 0x00}}));
    EXPECT_EQ(hex(readAll(ring)), "FE");
    receive(packets({{0x00, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(hex(readAll(ring)), "");
}

TEST_F(InputRouting, OnlyWholePacketsOfOneBulkPacketAreTaken)
{
    CaptureRing* ring = openRing(0, 0);
    std::vector<UCHAR> buffer;
    for (int i = 0; i < 130; ++i) {
        const UCHAR p[] = {0x0F, 0xF8, 0, 0};
        buffer.insert(buffer.end(), p, p + 4);
    }
    buffer.push_back(0x0F);  // a stray byte after the packets
    // The buffer has 521 bytes, but one bulk packet has at most 512, so the first 128 packets are
    // taken and the other two and the stray byte are left out.
    ProcessInputBuffer(dev.get(), buffer.data(), ULONG(buffer.size()), 0);
    EXPECT_EQ(readAll(ring).size(), 128u);
    ProcessInputBuffer(dev.get(), buffer.data(), 0, 0);
    EXPECT_EQ(readAll(ring).size(), 0u);
}

TEST_F(InputRouting, ShortReadsContinueThePacket)
{
    CaptureRing* ring = openRing(0, 0);
    // The two packets hold five bytes, 3 + 2, which the reads below take as 2 + 2 + 1. The second
    // read starts with the last byte of the first packet and goes on into the next, so the ring
    // must remember its place inside a packet.
    receive(packets({{0x09, 0x90, 0x3C, 0x40}, {0x0C, 0xC0, 0x05, 0x00}}));
    UCHAR buf[4];
    BOOLEAN more = FALSE;
    EXPECT_EQ(ReadCaptureStream(ring, 2, buf, &more), 2u);
    EXPECT_EQ(buf[0], 0x90);
    EXPECT_EQ(buf[1], 0x3C);
    EXPECT_TRUE(more);
    EXPECT_EQ(ReadCaptureStream(ring, 2, buf, &more), 2u);
    EXPECT_EQ(buf[0], 0x40);
    EXPECT_EQ(buf[1], 0xC0);
    EXPECT_TRUE(more);
    EXPECT_EQ(ReadCaptureStream(ring, 4, buf, &more), 1u);
    EXPECT_EQ(buf[0], 0x05);
    EXPECT_FALSE(more);
    // A missing ring reads as an empty one.
    EXPECT_EQ(ReadCaptureStream(nullptr, 4, buf, &more), 0u);
    EXPECT_FALSE(more);
}

TEST_F(InputRouting, PausedStreamStoresNothing)
{
    CaptureRing* ring = openRing(0, 0, false);
    receive(packets({{0x09, 0x90, 0x3C, 0x40}}));
    // Set only after the packet came, so an empty read shows that the packet was never stored, not
    // merely that a paused ring refuses to be read.
    ring->Running = 1;
    EXPECT_EQ(hex(readAll(ring)), "");
}

TEST_F(InputRouting, AFullRingDropsForItsStreamOnly)
{
    CaptureRing* full = openRing(0, 0);
    // 4095 events are all the ring takes: the next packet leaves WriteIndex where it is.
    for (int i = 0; i < 4095; ++i)
        PushCaptureEvent(dev.get(), 0, 0, 0xF, 0xF8);
    EXPECT_EQ(full->WriteIndex, 4095u);
    // The second stream of the same port is opened once the first is full, so the next packet
    // finds room in one ring and none in the other.
    CaptureRing* other = openRing(0, 1);
    receive(packets({{0x09, 0x90, 0x3C, 0x40}}));
    EXPECT_EQ(full->WriteIndex, 4095u);
    EXPECT_EQ(hex(readAll(other)), "90 3C 40");
    auto bytes = readAll(full);
    EXPECT_EQ(bytes.size(), 4095u);
    EXPECT_EQ(bytes.back(), 0xF8);
    // Read empty, it takes events again.
    receive(packets({{0x09, 0x90, 0x3C, 0x40}}));
    EXPECT_EQ(hex(readAll(full)), "90 3C 40");
}

TEST_F(InputRouting, EveryRunningStreamReadsExactlyThePacketsOfItsCables)
{
    // Several transfers of packets on three cables (empty ones and reserved
    // code indexes among them), routed to ports with one or two streams,
    // read back in short and long pieces while the rings wrap around.
    TestDevice wide({.outCables = 1, .inCables = 3});
    // Cable 0 goes to port 0, cable 1 to ports 0 and 1, cable 2 to port 2.
    wide->Route.InRoute[0] = 0x0001;
    wide->Route.InRoute[1] = 0x0003;
    wide->Route.InRoute[2] = 0x0004;
    struct Stream {
        ULONG port;
        CaptureRing* ring;
        std::vector<uint8_t> expected, read;
    };
    std::vector<Stream> streams;
    // Port 0 gets two streams, numbers 0 and 3 with a gap between them, and each must receive its
    // own full copy.
    for (auto [port, slot] : {std::pair{0u, 0u}, {0u, 3u}, {1u, 1u}, {2u, 0u}}) {
        auto* ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
        ring->Running = 1;
        wide->CaptureRings[port][slot] = ring;
        rings.push_back(ring);
        streams.push_back({port, ring, {}, {}});
    }
    std::mt19937 rng(4096);
    for (int transfer = 0; transfer < 120; ++transfer) {
        std::vector<UCHAR> buffer;
        // Every seventh transfer has a random length of 1 to 128 packets; the others are full.
        const int count = transfer % 7 == 0 ? 1 + int(rng() % 128) : 128;
        // Every third transfer uses cable 1 alone, so transfers of a single cable alternate with
        // mixed ones.
        const bool oneCable = transfer % 3 == 0;
        for (int i = 0; i < count; ++i) {
            Packet p{};
            // About one packet in 16 stays all zero. It is sent along with the others but adds
            // nothing to what the streams should read.
            if (rng() % 16 != 0) {
                const UCHAR cable = oneCable ? 1 : UCHAR(rng() % 3);
                const UCHAR cin = UCHAR(rng() % 16);
                p = {UCHAR(cable << 4 | cin), UCHAR(rng()), UCHAR(rng()), UCHAR(rng())};
                // MIDI bytes carried by each code index: none for 0 and 1, one for 5 and F, two
                // for 2, 6, C and D, three for the rest. Bytes of the packet beyond that number
                // are random here and must not be read.
                static const int bytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
                for (auto& s : streams)
                    if (wide->Route.InRoute[cable] & (1u << s.port))
                        s.expected.insert(s.expected.end(), p.begin() + 1, p.begin() + 1 + bytes[cin]);
            }
            buffer.insert(buffer.end(), p.begin(), p.end());
        }
        ProcessInputBuffer(wide.get(), buffer.data(), ULONG(buffer.size()), ULONG(transfer));
        for (auto& s : streams) {
            // Pieces of 1 to 7 bytes often end inside a packet, while 1024 takes everything at
            // once; the port number shifts the pattern, so the ports do not all read alike.
            const ULONG chunk = (transfer + s.port) % 4 == 0 ? 1024 : 1 + ULONG(rng() % 7);
            auto got = readAll(s.ring, chunk);
            s.read.insert(s.read.end(), got.begin(), got.end());
        }
    }
    for (auto& s : streams) {
        EXPECT_EQ(s.read.size(), s.expected.size()) << "port " << s.port;
        // Compared as a plain truth value, so a mismatch names the port without printing thousands
        // of bytes.
        EXPECT_TRUE(s.read == s.expected) << "port " << s.port;
    }
    // The rings belong to the fixture, which frees them after the test. wide is destroyed earlier,
    // at the end of this body, and must not refer to them by then.
    for (auto& s : streams)
        for (ULONG slot = 0; slot < MAX_STREAMS_PER_PORT; ++slot)
            if (wide->CaptureRings[s.port][slot] == s.ring)
                wide->CaptureRings[s.port][slot] = nullptr;
}

TEST_F(InputRouting, TransfersOfOneCableReadBackWholeAcrossTheRingsEnd)
{
    // Transfers of any length without empty packets, all from one cable, to
    // two ports: they go into the rings in one piece, also where a ring's end
    // cuts them. Mostly three-byte packets, so runs of them are common, with
    // every other code index among them; read in pieces of every size, now
    // and then only after several transfers.
    dev->Route.InRoute[1] = 0x0003;
    // This local array hides the fixture's member of the same name; openRing still adds both rings
    // to the member, which frees them.
    CaptureRing* rings[2] = {openRing(0, 0), openRing(1, 2)};
    std::vector<uint8_t> expected, read[2];
    std::mt19937 rng(77);
    static const int bytes[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (int transfer = 0; transfer < 300; ++transfer) {
        std::vector<UCHAR> buffer;
        const int count = 1 + int(rng() % 128);
        for (int i = 0; i < count; ++i) {
            // Three packets in four are three-byte notes; the rest have any code index, including
            // 0 and 1, which deliver nothing.
            const UCHAR cin = rng() % 4 != 0 ? UCHAR(0x9) : UCHAR(rng() % 16);
            // The header always contains cable 1, so a packet is never all zero even when its code
            // index is 0.
            const Packet p{UCHAR(0x10 | cin), UCHAR(rng()), UCHAR(rng()), UCHAR(rng())};
            expected.insert(expected.end(), p.begin() + 1, p.begin() + 1 + bytes[cin]);
            buffer.insert(buffer.end(), p.begin(), p.end());
        }
        ProcessInputBuffer(dev.get(), buffer.data(), ULONG(buffer.size()), ULONG(transfer));
        if (transfer % 11 < 5)
            continue;  // at most 5 transfers unread: the rings never fill
        for (int r = 0; r < 2; ++r) {
            const ULONG chunk = rng() % 3 == 0 ? 1024 : 1 + ULONG(rng() % 40);
            auto got = readAll(rings[r], chunk);
            read[r].insert(read[r].end(), got.begin(), got.end());
        }
    }
    // The last three transfers, 297 to 299, fall on remainders 0 to 2 and were skipped by the
    // loop, so the rest has to be read here.
    for (int r = 0; r < 2; ++r) {
        auto got = readAll(rings[r], 1024);
        read[r].insert(read[r].end(), got.begin(), got.end());
        EXPECT_EQ(read[r].size(), expected.size()) << "ring " << r;
        EXPECT_TRUE(read[r] == expected) << "ring " << r;
    }
}

TEST_F(InputRouting, ArrivalTimeIsTheClockInMilliseconds)
{
    plat::ScopedManualClock clk(0);
    clk->advanceMs(1500);
    EXPECT_EQ(MillisecondTime(), 1500u);
}

// --- Thru -------------------------------------------------------------------

class Thru : public InputRouting {
protected:
    // Thru masks are indexed by input cable and their bits are output cables: what comes in on
    // cable 1 goes out on cable 0, while cable 0 has no thru.
    Thru()
    {
        dev->Route.ThruEnable = 1;
        dev->Route.ThruRoute[1] = 0x0001;
    }
};

TEST_F(Thru, InputGoesBackOutOnTheThruCables)
{
    CaptureRing* ring = openRing(1, 0);
    receive(packets({{0x19, 0x90, 0x3C, 0x40}}));
    // Only the cable nibble changes, 0x19 to 0x09; the code index and the MIDI bytes stay as
    // received.
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x09, 0x90, 0x3C, 0x40}})));
    EXPECT_EQ(hex(readAll(ring)), "90 3C 40");  // and still reaches its port
    EXPECT_EQ(dev->OutputActivity, 0x0001);
}

TEST_F(Thru, SeveralThruCablesInAscendingOrder)
{
    dev->Route.ThruRoute[1] = 0x0003;
    receive(packets({{0x1F, 0xF8, 0x00, 0x00}}));
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x0F, 0xF8, 0x00, 0x00}, {0x1F, 0xF8, 0x00, 0x00}})));
}

TEST_F(Thru, NothingWhenThruIsOffOrHasNoCables)
{
    // Both conditions are tried on their own: first a cable with a mask while thru is off, then
    // thru on with a cable that has no mask.
    dev->Route.ThruEnable = 0;
    receive(packets({{0x19, 0x90, 0x3C, 0x40}}));
    dev->Route.ThruEnable = 1;
    receive(packets({{0x09, 0x90, 0x3C, 0x40}}));  // cable 0 has no thru cables
    EXPECT_TRUE(dev.drain().empty());
    EXPECT_EQ(dev->OutputActivity, 0);
}

// Thru masks loaded from the registry may name output cables the unit lacks
// (it has 0 and 1): they stay stored, but nothing goes out on them.
TEST_F(Thru, CablesTheUnitLacksGetNothing)
{
    // Input cable 0 has only the missing output cable 2; input cable 1 has cable 1, which exists,
    // and the missing cable 15.
    dev->Route.ThruRoute[0] = 0x0004;
    dev->Route.ThruRoute[1] = 0x8002;
    receive(packets({{0x09, 0x90, 0x3C, 0x40}, {0x19, 0x90, 0x3D, 0x40}}));
    receive(packets({{0x0F, 0xF8, 0x00, 0x00}}));
    // Two messages run side by side. The one on cable 1 is complete here and goes out whole; the
    // one on cable 0 ends in the next transfer and has nowhere to go, at its start or at its end.
    receive(packets({{0x14, 0xF0, 0x01, 0x02}, {0x16, 0x03, 0xF7, 0x00}, {0x04, 0xF0, 0x01, 0x02}}));
    receive(packets({{0x06, 0x03, 0xF7, 0x00}}));
    EXPECT_EQ(hex(dev.drain()),
              hex(packets({{0x19, 0x90, 0x3D, 0x40}, {0x14, 0xF0, 0x01, 0x02}, {0x16, 0x03, 0xF7, 0x00}})));
    EXPECT_EQ(dev->OutputActivity, 0x0002);
    EXPECT_EQ(dev->Route.ThruRoute[0], 0x0004);
    EXPECT_EQ(dev->Route.ThruRoute[1], 0x8002);
    // Single packets passed straight to MidiThru must be held to the same cables as whole
    // transfers.
    MidiThru(dev.get(), 0, 0xF, 0xF8);
    MidiThru(dev.get(), 1, 0xF, 0xF8);
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x1F, 0xF8, 0x00, 0x00}})));
}

TEST_F(Thru, SysExGoesOutWholeWhenItsEndArrives)
{
    // Nothing may leave before the end has come, since a message on the output cable must not be
    // left open; the packets are collected across transfers.
    receive(packets({{0x14, 0xF0, 0x01, 0x02}, {0x14, 0x03, 0x04, 0x05}}));
    EXPECT_TRUE(dev.drain().empty());
    receive(packets({{0x16, 0x06, 0xF7, 0x00}}));
    EXPECT_EQ(hex(dev.drain()),
              hex(packets({{0x04, 0xF0, 0x01, 0x02}, {0x04, 0x03, 0x04, 0x05}, {0x06, 0x06, 0xF7, 0x00}})));
}

TEST_F(Thru, ClockInsideSysExKeepsTheMessage)
{
    // The clock overtakes: the packet with F0 is being held when F8 arrives, F8 goes out at once,
    // and the message follows when F7 completes it.
    receive(packets({{0x14, 0xF0, 0x01, 0x02}, {0x1F, 0xF8, 0x00, 0x00}, {0x15, 0xF7, 0x00, 0x00}}));
    EXPECT_EQ(hex(dev.drain()),
              hex(packets({{0x0F, 0xF8, 0x00, 0x00}, {0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0x00, 0x00}})));
}

TEST_F(Thru, TransfersOfEveryKindGoBackOutInOrder)
{
    // Transfers of short messages, single bytes, reserved code indexes and
    // System Exclusive messages cut anywhere, many of them without System
    // Exclusive packets while a message is being collected. What goes back
    // out: a message whole at its end, everything else at once, and a
    // message being collected dropped by anything but a single byte.
    std::mt19937 rng(5);
    // held models the driver's thru buffer. It lives outside the loop because a message may start
    // in one transfer and end in a later one.
    std::vector<Packet> expected, held, sent;
    for (int transfer = 0; transfer < 400; ++transfer) {
        std::vector<Packet> in;
        const int count = 1 + int(rng() % 24);
        const bool shortOnly = rng() % 2 == 0;
        for (int i = 0; i < count; ++i) {
            static const UCHAR shortCodes[] = {0x0, 0x1, 0x2, 0x3, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0xF, 0xF};
            static const UCHAR sysExCodes[] = {0x4, 0x4, 0x4, 0x5, 0x6, 0x7};
            // Half of the transfers have no System Exclusive packets at all; in the others about
            // one packet in three is of another kind.
            const UCHAR cin = shortOnly || rng() % 3 == 0 ? shortCodes[rng() % sizeof shortCodes]
                                                          : sysExCodes[rng() % sizeof sysExCodes];
            const Packet p{UCHAR(0x10 | cin), UCHAR(rng()), UCHAR(rng()), UCHAR(rng())};
            in.push_back(p);
            Packet out = p;
            // The output cable is 0, so the new header is just the code index.
            out[0] = cin;
            // The model: code 4 is held back, 5 to 7 end the message and release all of it, and
            // everything else goes out at once. Reserved codes 0 and 1 pass through as well,
            // although they deliver nothing to a capture stream.
            if (cin == 0x4) {
                held.push_back(out);
            } else if (cin >= 0x5 && cin <= 0x7) {
                held.push_back(out);
                expected.insert(expected.end(), held.begin(), held.end());
                held.clear();
            } else {
                expected.push_back(out);
                // Only single bytes, code F, may occur inside a message; anything else throws away
                // what was held.
                if (cin != 0xF)
                    held.clear();
            }
        }
        receive(in);
        auto got = dev.drain();
        sent.insert(sent.end(), got.begin(), got.end());
    }
    EXPECT_EQ(sent.size(), expected.size());
    EXPECT_EQ(hex(sent), hex(expected));
}

TEST_F(Thru, OtherMessageInsideSysExDropsWhatWasCollected)
{
    // The note discards the held start of the message. The end that follows then finds an empty
    // buffer and goes out by itself.
    receive(packets({{0x14, 0xF0, 0x01, 0x02}, {0x19, 0x90, 0x3C, 0x40}, {0x15, 0xF7, 0x00, 0x00}}));
    EXPECT_EQ(hex(dev.drain()), hex(packets({{0x09, 0x90, 0x3C, 0x40}, {0x05, 0xF7, 0x00, 0x00}})));
}

TEST_F(Thru, MessageLargerThanTheBufferIsLostWhole)
{
    // Ten packets more than the buffer holds. The whole message has to go, including its end,
    // since a part of it would be a broken message.
    for (ULONG i = 0; i < THRU_BUFFER_WORDS + 10; ++i)
        MidiThru(dev.get(), 1, 0x4, 0x010101);
    MidiThru(dev.get(), 1, 0x5, 0xF7);
    EXPECT_TRUE(dev.drain().empty());
    // The end also clears the buffer, so the next message starts afresh.
    EXPECT_EQ(dev->ThruBuffers[1]->Count, 0u);

    // One that just fits goes out whole.
    for (ULONG i = 0; i < THRU_BUFFER_WORDS - 1; ++i)
        MidiThru(dev.get(), 1, 0x4, 0x010101);
    // With the end this makes exactly THRU_BUFFER_WORDS packets, the largest message that still
    // passes.
    MidiThru(dev.get(), 1, 0x5, 0xF7);
    auto out = dev.drain();
    ASSERT_EQ(out.size(), size_t(THRU_BUFFER_WORDS));
    EXPECT_EQ(hex({out.back()}), "05 F7 00 00");
}

TEST_F(Thru, SysExThatDoesNotFitTheRingIsNotSentAtAll)
{
    // The thru input is cable 1, so two input cables are needed even though only one sends.
    TestDevice big({.outCables = 1, .inCables = 2, .outMaxPacket = 512});
    big->Route.ThruEnable = 1;
    big->Route.ThruRoute[1] = 0x0001;
    // One free group of 8 slots: room for 128 packets, not 8 x 128.
    big.setSlotsInFlight(RING_SLOTS - 8);
    // 199 packets and the end make 200, or 800 bytes, more than the 512 of the one free group.
    for (int i = 0; i < 199; ++i)
        MidiThru(big.get(), 1, 0x4, 0x030201);
    MidiThru(big.get(), 1, 0x5, 0xF7);
    EXPECT_TRUE(big.drain().empty());

    // Two free groups take it, every packet in order.
    big.setSlotsInFlight(RING_SLOTS - 16);
    for (int i = 0; i < 199; ++i)
        MidiThru(big.get(), 1, 0x4, 0x030201);
    MidiThru(big.get(), 1, 0x5, 0xF7);
    auto out = big.drain();
    ASSERT_EQ(out.size(), 200u);
    // The data word 0x030201 goes out lowest byte first, as 01 02 03.
    EXPECT_EQ(hex({out[0]}), "04 01 02 03");
    EXPECT_EQ(hex({out[199]}), "05 F7 00 00");
}

// Transfers that mix the packets of 1 to 16 input cables: each packet goes
// back out on the output cables of its own cable's thru mask, in order.
struct ThruMixCase {
    const char* name;
    ULONG firstCable;                // the transfer's cables: this one and the next ones, round the 16
    // A plain function pointer, which is enough because the lambdas in the table capture nothing.
    USHORT (*mask)(ULONG cable);     // its thru mask
};

void PrintTo(const ThruMixCase& c, std::ostream* os) { *os << c.name; }

class ThruOfMixedCables : public ::testing::TestWithParam<ThruMixCase> {};

TEST_P(ThruOfMixedCables, EachPacketGoesByItsOwnCablesMask)
{
    const ThruMixCase& c = GetParam();
    // All 16 cables exist in both directions, so no mask bit is lost for want of a cable.
    TestDevice dev({.outCables = 16, .inCables = 16});
    dev->Route.ThruEnable = 1;
    for (ULONG cable = 0; cable < MAX_CABLES; ++cable)
        dev->Route.ThruRoute[cable] = c.mask(cable);
    std::mt19937 rng(11);
    for (ULONG n = 1; n <= MAX_CABLES; ++n) {
        // Every cable a few times, shuffled; short messages and single bytes.
        std::vector<ULONG> order;
        // Each of the n cables comes up three times. Starting from 9 with n = 8, for example,
        // these are cables 9 to 15 and then 0.
        for (ULONG i = 0; i < 3 * n; ++i)
            order.push_back((c.firstCable + i % n) % MAX_CABLES);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<Packet> in, expected;
        for (ULONG cable : order) {
            static const UCHAR codes[] = {0x8, 0x9, 0xB, 0xE, 0xF};
            const UCHAR cin = codes[rng() % sizeof codes];
            // The second byte is a status made from the code index, 0x9 giving 0x90, and the last
            // byte carries the input cable, so a packet sent by another cable's mask can be
            // recognised.
            const Packet p{UCHAR(cable << 4 | cin), UCHAR(0x80 | cin << 4), UCHAR(rng() & 0x7F), UCHAR(cable)};
            in.push_back(p);
            // All copies of one packet come out in ascending cable order before the next packet's
            // first copy.
            for (ULONG out = 0; out < MAX_CABLES; ++out)
                if (c.mask(cable) >> out & 1)
                    expected.push_back({UCHAR(out << 4 | cin), p[1], p[2], p[3]});
        }
        std::vector<UCHAR> buffer;
        for (auto& p : in)
            buffer.insert(buffer.end(), p.begin(), p.end());
        ProcessInputBuffer(dev.get(), buffer.data(), ULONG(buffer.size()), 0);
        EXPECT_EQ(hex(dev.drain()), hex(expected)) << n << " cables";
    }
}

// The masks cover one output for each cable, one shared by all, two each, and none at all.
// EachToTheMirrorCable sends cable c to 15 - c. OddCablesWithoutThru starts at cable 1, so its
// first transfer holds only packets that must not go out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThruOfMixedCables,
    ::testing::Values(
        ThruMixCase{"EachToItself", 0, [](ULONG c) { return USHORT(1u << c); }},
        ThruMixCase{"EachToTheMirrorCable", 5, [](ULONG c) { return USHORT(0x8000u >> c); }},
        ThruMixCase{"AllToCableZero", 3, [](ULONG) { return USHORT(0x0001); }},
        ThruMixCase{"LowestToOneOthersToTwo", 0, [](ULONG c) { return USHORT(c == 0 ? 0x0001 : 0x0003); }},
        ThruMixCase{"EachToItselfAndTheNext", 9,
                    [](ULONG c) { return USHORT(1u << c | 1u << ((c + 1) % MAX_CABLES)); }},
        ThruMixCase{"OddCablesWithoutThru", 1, [](ULONG c) { return USHORT(c & 1 ? 0 : 1u << c); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Thru, ShortMessageWithoutRoomIsDroppedWhole)
{
    dev->Route.ThruRoute[1] = 0x0003;
    // No slot is free, so neither of the two copies the mask asks for can be written.
    dev.setSlotsInFlight(RING_SLOTS);
    receive(packets({{0x19, 0x90, 0x3C, 0x40}}));
    // The ring is opened again before draining, so the empty result comes from the dropped message
    // and not from the simulated transfers.
    dev.setSlotsInFlight(0);
    EXPECT_TRUE(dev.drain().empty());
}

} // namespace
