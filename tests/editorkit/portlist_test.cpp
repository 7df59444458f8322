// Port selection by name built for the stub program: its filter, letter
// case counting.
#include "CMIDIPortWrapper.h"

#include "test_unit.h"

#include <gtest/gtest.h>

namespace {

TEST(EditorKitPortList, KeepsThePortsOfTheProgramsUnitOnly)
{
    testunit::ScopedUnit unit({u"Stub Unit-1", u"Other MIDI", u"stub unit-3", u"2- Stub Unit-3", u"Corvale VRX-QC-3"},
                              {u"Corvale VRX-PD-3", u"Stub Unit-3"});
    CMIDIPortWrapper ports;
    ports.updateInputPorts();
    ports.updateOutputPorts();
    EXPECT_EQ(ports.inputNames().values(), (QStringList{"Stub Unit-1", "2- Stub Unit-3"}));
    EXPECT_EQ(ports.inputNames().key("2- Stub Unit-3"), 3);
    EXPECT_EQ(ports.outputNames().values(), QStringList{"Stub Unit-3"});
}

} // namespace
