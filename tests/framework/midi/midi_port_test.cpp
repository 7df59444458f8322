/*
 * Checks how CMIDIPort lists MIDI devices and finds one by name, against device lists that a
 * ScopedUnit supplies for the length of its scope. The name lists are filled by the update calls,
 * which therefore come before a lookup, while the static name functions ask for one device by its
 * index.
 */
#include "CMIDIPort.h"

#include "test_unit.h"

#include <gtest/gtest.h>

namespace {

using testunit::ScopedUnit;

TEST(MIDIPort, ListsDevicesByNameAndFindsTheHighestMatch)
{
    ScopedUnit unit({u"In A", u"", u"Corvale VRX-PD-3", u"other", u"x", u"Corvale VRX-PD-3"},
                    {u"Out A", u"Corvale VRX-PD-3"});
    CMIDIPort ports;
    ports.updateInputPorts();
    ports.updateOutputPorts();
    ASSERT_EQ(ports.inputNames().size(), 6);
    EXPECT_EQ(ports.inputNames().value(1), QString());
    EXPECT_EQ(ports.inputNames().value(2), QStringLiteral("Corvale VRX-PD-3"));
    // Indexes 2 and 5 carry this name and the later one wins.
    EXPECT_EQ(ports.findInputIndex("Corvale VRX-PD-3"), 5);
    EXPECT_EQ(ports.findInputIndex("corvale vrx-pd-3"), -1);
    EXPECT_EQ(ports.findInputIndex("Corvale VRX-PD"), -1);
    EXPECT_EQ(ports.findOutputIndex("Corvale VRX-PD-3"), 1);
    EXPECT_EQ(ports.findOutputIndex("Nothing"), -1);
}

TEST(MIDIPort, UpdateStartsAfresh)
{
    CMIDIPort ports;
    {
        ScopedUnit unit({u"A", u"B"}, {u"C"});
        ports.updateInputPorts();
        ports.updateOutputPorts();
        EXPECT_EQ(ports.inputNames().size(), 2);
    }
    // The unit has gone with its scope, so this update must drop A and B.
    ports.updateInputPorts();
    ports.updateOutputPorts();
    EXPECT_TRUE(ports.inputNames().isEmpty());
    EXPECT_TRUE(ports.outputNames().isEmpty());
}

TEST(MIDIPort, NameOfAMissingDeviceIsEmpty)
{
    EXPECT_EQ(CMIDIPort::inputDeviceName(3), QString());
    EXPECT_EQ(CMIDIPort::outputDeviceName(-1), QString());
}

TEST(MIDIPort, LongNamesAreCutAt31Characters)
{
    ScopedUnit unit({u"0123456789012345678901234567890123456789"}, {});
    EXPECT_EQ(CMIDIPort::inputDeviceName(0), QStringLiteral("0123456789012345678901234567890"));
}

} // namespace
