/*
 * Tests the simulated fader unit from both sides: how it sorts what the host sends, and how it
 * answers a request for its ID. Messages go out through a HostDevice bound to the unit's port
 * pair, and the unit records them by kind, next to a list of all it received. The answer mode, set
 * on the unit before the request, decides whether the reply comes at once, twice, short, held back
 * or not at all.
 */
#include "sim/hostunits/fdunit.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::FaderUnit;
using Answer = FaderUnit::Answer;

namespace {

const Bytes kRequest = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7};

// The host's device for the unit, with the unit's ports attached.
struct Bound {
    // Without the attached ports, what the device sends would have no way to the unit.
    explicit Bound(SimHost& host, FaderUnit& unit) : device(new HostDevice(host, "Corvale VRX-FD"))
    {
        device->attachPort(unit.input());
        device->attachPort(unit.output());
    }
    Ref<HostDevice> device;
};

} // namespace

TEST(FaderUnit, OnePortPairNamedAsTheDriverNamesIt)
{
    SimHost host;
    FaderUnit unit(host, "0123456789ABCDEF01234567", 3);
    ASSERT_EQ(host.ports().countPorts(), 2);
    EXPECT_EQ(unit.input()->name8(), "3- Corvale VRX-FD-1");
    EXPECT_EQ(unit.input()->getDirection(), IMidiPort::kInput);
    EXPECT_EQ(unit.output()->getDirection(), IMidiPort::kOutput);
    // The ID is kept as one value for each hex digit of the text, so index 10 holds the digit A.
    // Text of only four digits is refused with an exception.
    EXPECT_EQ(unit.id()[10], 0x0A);
    EXPECT_THROW(FaderUnit::idFromText("0123"), std::invalid_argument);
}

TEST(FaderUnit, RecordsPositionsMetersAndSliderTypesTheHostSends)
{
    SimHost host;
    FaderUnit unit(host, "000000000000000000000001");
    Bound bound(host, unit);
    // Fader 2 with position bytes 0x64 and 0x05, high seven bits first: 100 * 128 + 5 = 12805.
    // Pitch bend has the opposite order.
    const uint8 position[] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0x01, 0x00, 0x02, 0x00, 0x64, 0x05, 0xF7};
    const uint8 slider[] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x01, 0xF7};
    const uint8 ready[] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
    bound.device->sendSysEx(position);
    bound.device->sendSysEx(slider);
    bound.device->sendSysEx(ready);
    // Both of these are pitch bend by status, but the one on channel nibble 9 is recorded as a
    // meter and the one on nibble 3 as the position of fader 3, 0x40 << 7 = 8192.
    bound.device->sendMidiMessage(0xE9, 0x13, 7);
    bound.device->sendMidiMessage(0xE3, 0x00, 0x40);
    EXPECT_EQ(unit.positionMessages(), (std::vector<FaderUnit::FaderPosition>{{2, 100 * 128 + 5}}));
    EXPECT_EQ(unit.sliderTypeMessages(), (std::vector<int>{1}));
    EXPECT_EQ(unit.readyMessages(), 1);
    EXPECT_EQ(unit.meters(), (std::vector<FaderUnit::Meter>{{1, 7}}));
    EXPECT_EQ(unit.pitchBends(), (std::vector<FaderUnit::FaderPosition>{{3, 0x40 << 7}}));
    // The full record holds the five messages, whichever list each was also sorted into.
    EXPECT_EQ(unit.received().size(), 5u);
}

TEST(FaderUnit, AnswersTheIdRequestNowTwiceShortLateOrNever)
{
    // Six header bytes, the 24 digits of the ID and the F7 make 31 bytes.
    Bytes reply = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04};
    for (int d : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7})
        reply.push_back(uint8_t(d));
    reply.push_back(0xF7);
    // Keeps the header and 23 digits, then closes with F7, so the message is well formed but one
    // digit short.
    Bytes shortReply(reply.begin(), reply.begin() + 29);
    shortReply.push_back(0xF7);
    struct Case {
        Answer answer;
        // Both lists are running totals of what the unit has sent, before and after the held
        // replies are let go.
        std::vector<Bytes> atOnce;
        std::vector<Bytes> later;
    };
    const Case cases[] = {
        {Answer::Now, {reply}, {reply}},         {Answer::Twice, {reply, reply}, {reply, reply}},
        {Answer::Short, {shortReply}, {shortReply}}, {Answer::Late, {}, {reply}},
        {Answer::Never, {}, {}},
    };
    for (const Case& c : cases) {
        // A new host and unit for each case, since the counts and the record of sent messages add
        // up.
        SimHost host;
        FaderUnit unit(host, "0123456789ABCDEF01234567");
        unit.answer = c.answer;
        Bound bound(host, unit);
        const uint8 other[] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
        bound.device->sendSysEx(other); // not a request: no answer
        bound.device->sendSysEx(kRequest.data());
        EXPECT_EQ(unit.idRequests(), 1);
        EXPECT_EQ(unit.sent(), c.atOnce) << int(c.answer);
        // This adds a reply in the Late case alone; for the others the total must stay as it was.
        unit.sendHeldReplies();
        EXPECT_EQ(unit.sent(), c.later) << int(c.answer);
    }
}
