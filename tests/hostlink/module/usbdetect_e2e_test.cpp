// Detection over the drivers: the process's multimedia stand-in loads the
// USB stack module (the kernel stand-in, the `wirekrnw` driver module, two
// VRX-QC and a VRX-FD on the simulated bus), so the host's own port list is
// what the MIDI layer lists for the driver's pins. The library finds the
// units by the names the driver gives them ("Corvale VRX-QC-2",
// "2- Corvale VRX-QC-2"), and the fader installer's unit-ID request and the
// unit's answer pass the driver both ways.
#include "sim/fdunit/fdcodec.h"
#include "sim/fdunit/fdunit.h"
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include "waitfor.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Corvale;
using sim::host::MidiPort;
using sim::host::SimHost;

namespace {

const char* const kInstaller = "Corvale VRX-FD Installer";

std::u16string nameOf(MidiPort* p) { return p && p->getName() ? std::u16string(p->getName()) : u""; }

std::string hex(const sim::fd::Bytes& bytes)
{
    std::string line;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02X", b);
        line += two;
    }
    return line;
}

int32 word(const std::string& hex8) { return int32(uint32_t(std::stoul(hex8, nullptr, 16))); }

TEST(UsbDetection, TwoQuickControlUnitsAndAFaderUnitAreFoundByTheDriversNamesAndTheFaderAnswersThroughIt)
{
    // A process whose multimedia stand-in lists the driver's pins: the
    // module is loaded at the first use of the MIDI API, by the host.
    char logName[] = "/tmp/usbdetect-fd-XXXXXX";
    const int fd = ::mkstemp(logName);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::setenv("VRX_MIDI_PROVIDERS", USBSTACK_MODULE, 1);
    ::setenv("VRX_USB_UNITS", "qc:qc:fd", 1);
    ::setenv("VRX_FDUNIT_LOG", logName, 1);

    plat::ScopedManualClock clk{0};
    auto host = std::make_unique<SimHost>();
    ASSERT_TRUE(host->load(HOSTLINK_PATH));
    host->stepClockOnIdle(&*clk);
    std::vector<std::u16string> inputs, outputs;
    for (const auto& p : host->ports().ports)
        (p->getDirection() == IMidiPort::kInput ? inputs : outputs).push_back(nameOf(p.get()));
    ASSERT_EQ(inputs.size(), 9u);
    EXPECT_EQ(outputs, inputs);
    EXPECT_EQ(inputs[1], u"Corvale VRX-QC-2");
    EXPECT_EQ(inputs[4], u"2- Corvale VRX-QC-2");
    EXPECT_EQ(inputs[6], u"Corvale VRX-FD-1");
    EXPECT_EQ(inputs[8], u"Corvale VRX-FD-3");

    ASSERT_EQ(host->startService(), kResultOk);
    EXPECT_EQ(host->detect(), kResultOk);
    const auto& requests = host->devices().requests;
    // The fader installer and the first quick-control unit's remote (a
    // further unit is recorded, and gets no remote of its own).
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests)
        EXPECT_TRUE(r.created);
    std::vector<std::u16string> bound;
    for (const auto& d : host->devices().devices)
        if (d->name() == "Corvale VRX-QC")
            for (MidiPort* p : d->attachedPorts())
                bound.push_back(nameOf(p));
    // Bound to its unit's host cable, input and output.
    EXPECT_EQ(bound, (std::vector<std::u16string>{u"Corvale VRX-QC-2", u"Corvale VRX-QC-2"}));

    // The installer asks the VRX-FD for its ID over the driver; the answer
    // comes back the same way and is stored under position 1.
    const auto stored = [&](const char* part) {
        auto it = host->settings().ints.find({kInstaller, std::string("Fader 1 GUID ") + part});
        return it == host->settings().ints.end() ? -1 : it->second;
    };
    const std::string id = sim::FdUnit::kDefaultId;
    EXPECT_TRUE(waitFor([&] {
        host->pump(1);
        return stored("Tail") == word(id.substr(16, 8));
    })) << "nothing stored";
    EXPECT_EQ(stored("Head"), word(id.substr(0, 8)));
    EXPECT_EQ(stored("Mid"), word(id.substr(8, 8)));
    std::vector<std::u16string> fader;
    for (const auto& d : host->devices().devices)
        if (d->name() == "Corvale VRX-FD")
            for (MidiPort* p : d->attachedPorts())
                fader.push_back(nameOf(p));
    EXPECT_EQ(fader, (std::vector<std::u16string>{u"Corvale VRX-FD-1", u"Corvale VRX-FD-1"}));
    // What the unit took and said on its first cable.
    std::ifstream log(logName);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "rx 1" + hex(sim::fd::idRequest()));
    EXPECT_EQ(lines[1], "tx 1" + hex(sim::fd::idReply(sim::fd::idFromText(id))));

    host->stopDevices();
    host.reset();
    ::unlink(logName);
}

} // namespace
