// The older driver's side in an editor's process, as a MIDI provider
// module: the simulated `wirekrn` with a VRX-QC in device slot 0, and the
// pump between them. The user-mode driver (`wiremm`, loaded as a MIDI
// driver: VRX_MIDI_DRIVERS) finds the device, names its ports
// ("Corvale VRX-QC-1" to "-3") and talks to it through the driver's device
// I/O controls, so every byte between the program and the unit passes it.
// The module itself offers no ports. The environment tunes it:
//   VRX_QCUNIT_LOG        the file of every message the VRX-QC takes and sends
//   VRX_QCUNIT_SILENT     "1": the VRX-QC answers nothing
//   VRX_QCUNIT_KNOBS      what the VRX-QC holds instead of its factory data:
//                         knob records "cc,channel,max,min,led" separated by
//                         ';', knob 0 first (an empty record keeps the knob)
//   VRX_WIREKRN_UNPLUG    a file: while it exists the unit is unplugged
//                         (its appearing pulls the cable, its going plugs
//                         it in again)
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "midiunit/cablefile.h"
#include "midiunit/loggedunit.h"
#include "qcunit/qcunit.h"
#include "wirekrn/unitrack.h"

namespace {

constexpr int kSlot = 0;

// The ports come from the driver, not from here.
class NoPorts final : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return {}; }
    std::vector<plat::mme::PortInfo> outputPorts() override { return {}; }
    bool openOutput(int, plat::mme::OutputSink**) override { return false; }
    void closeOutput(int) override {}
    bool openInput(int, plat::mme::InputSource*) override { return false; }
    void closeInput(int) override {}
};

// "cc,channel,max,min,led;..." over the factory data; a record that does not
// read as five numbers 0-127 keeps its knob.
sim::qc::Memory knobsFrom(const char* text)
{
    sim::qc::Memory memory = sim::qc::Memory::factory();
    std::istringstream records(text ? text : "");
    std::string record;
    for (size_t k = 0; k < memory.knobs.size() && std::getline(records, record, ';'); ++k) {
        int v[5];
        char end = 0;
        if (std::sscanf(record.c_str(), "%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &end) != 5)
            continue;
        bool ok = true;
        for (int x : v)
            ok = ok && x >= 0 && x <= 127;
        if (ok)
            memory.knobs[k] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), uint8_t(v[4])};
    }
    return memory;
}

sim::wirekrn::UnitRack* theRack = nullptr;

sim::wirekrn::UnitRack* start()
{
    // One rack drains the session's driver: what an earlier run left goes.
    sim::wirekrn::install();
    sim::wirekrn::reset();
    auto* rack = theRack = new sim::wirekrn::UnitRack;
    sim::wirekrn::Unit qc;
    qc.productId = 0x1001;
    qc.name = u"Corvale VRX-QC";
    qc.outCables = qc.inCables = sim::QcUnit::kPorts;
    auto unit = std::make_shared<sim::LoggedUnit<sim::QcUnit>>("VRX_QCUNIT_LOG", "VRX_QCUNIT_SILENT");
    unit->unit().setMemory(knobsFrom(std::getenv("VRX_QCUNIT_KNOBS")));
    rack->add(kSlot, unit, qc);
    rack->plug(kSlot);
    // The program's last words reach the unit before the process goes.
    std::atexit([] { theRack->drain(); });
    const char* control = std::getenv("VRX_WIREKRN_UNPLUG");
    if (control && *control)
        sim::watchCableFile(control, [rack](bool pulled) { pulled ? rack->unplug(kSlot) : rack->plug(kSlot); });
    return rack;
}

} // namespace

extern "C" __attribute__((visibility("default"))) plat::mme::Provider* vrxCreateMidiProvider()
{
    static sim::wirekrn::UnitRack* rack = start();  // as long as the process
    (void)rack;
    return new NoPorts;
}
