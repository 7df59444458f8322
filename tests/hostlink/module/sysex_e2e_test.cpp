// System Exclusive from the units that ends early or is too short for its
// kind, through the simulated host into every remote the library made: no
// remote reads past what the host handed over, none takes such a message
// for one of its own, and each passes it on as it passes any other.
#include "unitshost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::Call;
using sim::host::HostDevice;
using namespace sim::hostunits;

namespace {

class SysExE2E : public UnitsHostTest {
protected:
    void SetUp() override
    {
        UnitsHostTest::SetUp();
        startAll();
    }

    // What the remote asked of its host device, leaving out the ready
    // message its worker sends at any time.
    static std::vector<Call> callsBut(HostDevice* device)
    {
        std::vector<Call> r;
        for (const Call& c : device->calls())
            if (c.op != "sendSysEx")
                r.push_back(c);
        return r;
    }
    // What the unit got, leaving out the ready messages.
    static std::vector<Bytes> receivedBut(const UnitBase& unit)
    {
        static const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
        std::vector<Bytes> r;
        for (const Bytes& b : unit.received())
            if (b != kReady)
                r.push_back(b);
        return r;
    }

};

} // namespace

TEST_F(SysExE2E, AMessageEndedEarlyOrTooShortIsIgnoredByEveryRemote)
{
    struct Model {
        const char* device;
        UnitBase* unit;
        Bytes ownTooShort;   // the model's prefix, ended before its kind's bytes
        bool ownTooShortOn;  // passed on to the host device afterwards
    };
    const Model models[] = {
        {"Corvale VRX-QC", quick.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0xF7}, false},
        {"Corvale VRX-PD", pad.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0xF7}, true},
        {"Corvale VRX-FD", fader.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0xF7}, true},
        {"Corvale VRX-FD Installer", fader.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0x01, 0xF7}, true},
        {"Corvale VRX-CH", channel.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7}, true},
        {"Corvale VRX-TP", transport.get(), {0xF0, 0x43, 0x10, 0x3E, 0x18, 0xF7}, true},
        {"Corvale VRX-HV", hv.get(), {0xF0, 0xF7}, true},
    };
    // Cut short: no F7 at all. The host cannot read them whole, so every
    // remote passes them on as it does what is not System Exclusive.
    const Bytes cut[] = {
        {0xF0},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01},
    };
    for (const Model& m : models) {
        HostDevice* device = host->device(m.device);
        ASSERT_NE(device, nullptr) << m.device;
        struct Case {
            Bytes bytes;
            bool passedOn;
        };
        std::vector<Case> cases;
        for (const Bytes& b : cut)
            cases.push_back({b, true});
        cases.push_back({m.ownTooShort, m.ownTooShortOn});
        for (const Case& c : cases) {
            device->clearCalls();
            m.unit->clearReceived();
            m.unit->send(c.bytes);
            host->pump(0);
            const auto calls = callsBut(device);
            if (c.passedOn) {
                ASSERT_EQ(calls.size(), 1u) << m.device << " " << c.bytes.size();
                EXPECT_EQ(calls[0].op, "onMidiMessage") << m.device;
                EXPECT_EQ(calls[0].bytes, c.bytes) << m.device;
            } else {
                EXPECT_TRUE(calls.empty()) << m.device << " " << c.bytes.size();
            }
            EXPECT_TRUE(receivedBut(*m.unit).empty()) << m.device << " " << c.bytes.size();
        }
    }

    // The quick-control remote still takes the whole message: the editor's
    // connection switches it to MIDI mode.
    host->device("Corvale VRX-QC")->clearCalls();
    quick->send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7});
    host->pump(0);
    EXPECT_EQ(quick->led(QuickControlUnit::kMidiMode), 127);
    EXPECT_TRUE(host->device("Corvale VRX-QC")->calls("onMidiMessage").empty());
}
