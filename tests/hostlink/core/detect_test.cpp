// Recognising units by port name, and the detection run.
#include "core/classtable.h"
#include "core/detect.h"

#include "sim/host/simhost.h"

#include "fakefactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::MidiPort;
using sim::host::SimHost;

namespace {

// Exercises port-name recognition, editor port lookup, port binding and the detection run against
// a simulated host. A scan of the host's port list fills a table of found units, which holds
// references to their ports; remotes are then created from that table and bound to the ports. The
// table, the done mark and the host context outlive a single test, so the fixture resets them on
// both sides of it. Tests plug in ports with addUnit() or addPort(), run a step, and read back the
// table, the host's devices or its recorded requests.
class Detection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run that finished in an earlier test would otherwise make detect() return at once
        // without looking at this test's ports.
        resetFoundUnits();
        resetDetection();
        setHostContext(&host.context());
    }
    void TearDown() override
    {
        // The host member is destroyed only after TearDown, so the table gives its port references
        // back and the context pointer is cleared while the host still exists.
        resetFoundUnits();
        resetDetection();
        setHostContext(nullptr);
    }
    // Where a single port of that name is recorded: {model, unit}, or none.
    std::optional<std::pair<int, int>> recordedAs(const std::u16string& name)
    {
        // An entry left over from before would be counted as this name's result.
        resetFoundUnits();
        // A host of its own keeps the list down to the one port, whatever the fixture's host has
        // plugged in.
        SimHost h;
        h.addPort(name, IMidiPort::kInput);
        scanMidiPorts(&h.ports());
        std::optional<std::pair<int, int>> where;
        // The search goes on after a hit, so a name recorded under two models or two units fails
        // instead of reporting just one of them.
        for (int m = 0; m < kModelCount; ++m)
            for (int u = 0; u < kUnitsPerModel; ++u)
                if (foundUnit(m, u).found) {
                    EXPECT_FALSE(where) << "recorded twice";
                    where = std::make_pair(m, u);
                }
        // The table's port reference goes back before the local host is destroyed on return.
        resetFoundUnits();
        return where;
    }
    // Cables count from 1 and each gets an input and an output of the same name. A unit above 1 is
    // marked by a prefix: addUnit("Corvale VRX-QC", 3, 2) adds six ports, "2- Corvale VRX-QC-1" to
    // "2- Corvale VRX-QC-3" in both directions.
    void addUnit(const std::string& product, int cables, int unit = 1)
    {
        for (int cable = 1; cable <= cables; ++cable) {
            std::string name = product + "-" + std::to_string(cable);
            if (unit > 1)
                name = std::to_string(unit) + "- " + name;
            // Copying char by char is enough because the names are plain ASCII.
            std::u16string wide(name.begin(), name.end());
            host.addPort(wide, IMidiPort::kInput);
            host.addPort(wide, IMidiPort::kOutput);
        }
    }
    // Turns each recorded creation request into "name:unit index:flags", such as "Corvale
    // VRX-QC:0:1", in the order the requests were made. The name is found by comparing the 16
    // class ID bytes; an ID that matches no known class stays "?" and so shows up in the
    // comparison.
    std::vector<std::string> requestedNames()
    {
        std::vector<std::string> r;
        for (const auto& req : host.devices().requests) {
            std::string name = "?";
            for (int m = 0; m < kModelCount; ++m)
                if (std::memcmp(req.cid.data(), kModelTable[m]->cid, 16) == 0)
                    name = kModelTable[m]->name;
            // The installer has a class record of its own outside the model table, so the loop
            // above does not find it.
            if (std::memcmp(req.cid.data(), kFaderInstallerClass.cid, 16) == 0)
                name = kFaderInstallerClass.name;
            r.push_back(name + ":" + std::to_string(req.unitIndex) + ":" + std::to_string(req.flags));
        }
        return r;
    }
    // The host's detect call on a detector of the library's class.
    tresult detect()
    {
        // The object starts with one reference, so the single release below frees it. Whether
        // detection is done is remembered outside the detector, which is why a fresh one for each
        // call still sees an earlier run's result.
        auto* detector = new CVRX_Detect;
        const tresult r = detector->detect();
        detector->release();
        return r;
    }
    // Registers the six model classes, and the installer only on request. Without the installer a
    // request for it is still recorded, but no device comes of it.
    FakeFactory factoryWithRemotes(bool withInstaller)
    {
        FakeFactory f;
        for (int m = 0; m < kModelCount; ++m)
            f.add(kModelTable[m]->cid, kModelTable[m]->name);
        if (withInstaller)
            f.add(kFaderInstallerClass.cid, kFaderInstallerClass.name);
        return f;
    }
    SimHost host;
};

} // namespace

// The unit index is the number in the name less one, taken from a "16- " prefix or a " (3)"
// suffix, and 0 when there is none. Numbers 1 to 16 count: "16- " gives index 15, while "0- " and
// "17- " are refused.
TEST_F(Detection, PortNamesGiveModelAndUnit)
{
    struct Case {
        std::u16string name;
        std::optional<std::pair<int, int>> where; // model, unit index
    };
    // For a first unit the cable must be the model's own: 2 for QC and PD, 1 for the others, so
    // "Corvale VRX-QC-1" gives nothing. With a unit number such as "2- " the QC's cable 3 is
    // accepted too. Matching is case-sensitive, and nothing may follow the cable digit directly,
    // as "-22" shows.
    const Case cases[] = {
        {u"Corvale VRX-QC-2", std::make_pair(1, 0)},
        {u"2- Corvale VRX-QC-3", std::make_pair(1, 1)}, // only the number counts
        {u"Corvale VRX-QC-2 (3)", std::make_pair(1, 2)},
        {u"Corvale VRX-QC-2 (1)", std::make_pair(1, 0)},
        {u"Corvale VRX-QC-1", std::nullopt},
        {u"Corvale VRX-QC-3", std::nullopt},
        {u"Corvale VRX-QC-22", std::nullopt},
        {u"17- Corvale VRX-FD-1", std::nullopt},
        {u"0- Corvale VRX-FD-1", std::nullopt},
        {u"16- Corvale VRX-FD-1", std::make_pair(0, 15)},
        {u"Corvale VRX-FD-1", std::make_pair(0, 0)},
        {u"Corvale VRX-PD-2", std::make_pair(2, 0)},
        {u"Corvale VRX-PD-1", std::nullopt},
        {u"Corvale VRX-TP-1", std::make_pair(3, 0)},
        {u"Corvale VRX-CH-1", std::make_pair(4, 0)},
        {u"3- Corvale VRX-HV-1", std::make_pair(5, 2)},
        {u"Corvale VRX-HV-1 (17)", std::nullopt},
        {u"corvale vrx-qc-2", std::nullopt},
        {u"Norvane USB-MIDI-1", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name(c.name.begin(), c.name.end());
        EXPECT_EQ(recordedAs(c.name), c.where) << name;
    }
}

// Input and output are separate slots of one table entry. Scanning in list order, the input slot
// takes cable 1 and then cable 3, while the output on cable 2 is left alone.
TEST_F(Detection, DirectionsAreKeptApartAndTheLastMatchingPortOfAFurtherUnitWins)
{
    MidiPort* in1 = host.addPort(u"2- Corvale VRX-QC-1", IMidiPort::kInput);
    MidiPort* out2 = host.addPort(u"2- Corvale VRX-QC-2", IMidiPort::kOutput);
    MidiPort* in3 = host.addPort(u"2- Corvale VRX-QC-3", IMidiPort::kInput);
    // A port that reports no name must be passed over without spoiling the result for the others.
    host.addUnnamedPort(IMidiPort::kInput);
    EXPECT_TRUE(scanMidiPorts(&host.ports()));
    const FoundUnit& unit = foundUnit(kModelQuickControl, 1);
    EXPECT_EQ(unit.found, 1);
    EXPECT_EQ(unit.input, static_cast<IMidiPort*>(in3));
    EXPECT_EQ(unit.output, static_cast<IMidiPort*>(out2));
    EXPECT_EQ(in1->refCount(), 1u); // replaced: its reference was given back
    EXPECT_FALSE(scanMidiPorts(nullptr));
}

TEST_F(Detection, KeptPortsHoldAReferenceAndOutliveTheHostsList)
{
    MidiPort* port = host.addPort(u"Corvale VRX-QC-2", IMidiPort::kInput);
    ASSERT_TRUE(scanMidiPorts(&host.ports()));
    // One reference is the host list's and one is the table's.
    EXPECT_EQ(port->refCount(), 2u);
    host.removePort(port); // the host's list lets go
    EXPECT_EQ(port->refCount(), 1u);
    // Reading through the table's pointer shows that its reference alone keeps the port alive.
    EXPECT_EQ(foundUnit(kModelQuickControl, 0).input->getDirection(), IMidiPort::kInput);
    // The last reference goes here, so the local port pointer must not be used from now on.
    resetFoundUnits(); // frees it
    EXPECT_EQ(foundUnit(kModelQuickControl, 0).input, nullptr);
}

// The port is chosen by product name, cable 3 and direction. The second unit's input comes first
// in the list and is passed over, while a "1- " prefix still means the first unit.
TEST_F(Detection, EditorPortIsTheFirstUnitsThirdCableOfTheGivenDirection)
{
    host.addPort(u"2- Corvale VRX-QC-3", IMidiPort::kInput);
    MidiPort* out = host.addPort(u"Corvale VRX-QC-3", IMidiPort::kOutput);
    MidiPort* in = host.addPort(u"1- Corvale VRX-QC-3", IMidiPort::kInput);
    host.addPort(u"Corvale VRX-QC-3 (1)", IMidiPort::kOutput);
    EXPECT_EQ(findEditorPort(&host.ports(), "Corvale VRX-QC", IMidiPort::kInput), static_cast<IMidiPort*>(in));
    // The plain name, not the one with more after the cable number.
    EXPECT_EQ(findEditorPort(&host.ports(), "Corvale VRX-QC", IMidiPort::kOutput), static_cast<IMidiPort*>(out));
    // No match, a null list and a null product name each give null.
    EXPECT_EQ(findEditorPort(&host.ports(), "Corvale VRX-PD", IMidiPort::kInput), nullptr);
    EXPECT_EQ(findEditorPort(nullptr, "Corvale VRX-QC", IMidiPort::kInput), nullptr);
    EXPECT_EQ(findEditorPort(&host.ports(), nullptr, IMidiPort::kInput), nullptr);
}

// Binding asks the created object for its binding interface and hands it the ports. It reports
// false when there is no port to bind, when the object lacks the interface, or when the device
// refuses.
TEST_F(Detection, BindingNeedsTheBindingInterfaceAndAPort)
{
    sim::host::Ref<HostDevice> device(new HostDevice(host, "D"));
    MidiPort* in = host.addPort(u"Corvale VRX-QC-2", IMidiPort::kInput);
    MidiPort* out = host.addPort(u"Corvale VRX-QC-2", IMidiPort::kOutput);
    EXPECT_FALSE(bindUnitPorts(device->unknown(), nullptr, nullptr));
    EXPECT_FALSE(bindUnitPorts(in->unknown(), in, out)); // a port binds nothing
    EXPECT_TRUE(bindUnitPorts(device->unknown(), in, out));
    // The order matters: the input is attached before the output.
    EXPECT_EQ(device->attachedPorts(), (std::vector<MidiPort*>{in, out}));
    device->refuseBinding = true;
    EXPECT_FALSE(bindUnitPorts(device->unknown(), in, nullptr));
}

// Requests follow the model table's order, and unit index 0 is the only one asked for. A fader
// unit leads to the installer, with flags 0, in place of its own remote; the other models found
// ask for their remote with flags 1.
TEST_F(Detection, CreatesTheInstallerRequestAndOneRemotePerModelFound)
{
    FakeFactory factory = factoryWithRemotes(false);
    host.useFactory(&factory);
    addUnit("Corvale VRX-FD", 1);
    addUnit("Corvale VRX-QC", 3);
    addUnit("Corvale VRX-QC", 3, 2); // a second QC: recorded, no remote
    addUnit("Corvale VRX-PD", 3);
    addUnit("Corvale VRX-CH", 1);

    EXPECT_EQ(detect(), kResultOk);
    EXPECT_EQ(requestedNames(), (std::vector<std::string>{"Corvale VRX-FD Installer:0:0", "Corvale VRX-QC:0:1",
                                                          "Corvale VRX-PD:0:1", "Corvale VRX-CH:0:1"}));
    // Four requests but three devices, since this factory has no installer class.
    ASSERT_EQ(host.devices().devices.size(), 3u);
    for (const char* model : {"Corvale VRX-QC", "Corvale VRX-PD", "Corvale VRX-CH"}) {
        HostDevice* d = host.device(model);
        ASSERT_NE(d, nullptr) << model;
        const auto ports = d->attachedPorts();
        ASSERT_EQ(ports.size(), 2u) << model;
        // CH works on cable 1, QC and PD on cable 2; a remote is bound to the same cable in both
        // directions.
        const std::string suffix = std::string(model) == "Corvale VRX-CH" ? "-1" : "-2";
        EXPECT_EQ(ports[0]->name8(), std::string(model) + suffix);
        EXPECT_EQ(ports[0]->getDirection(), IMidiPort::kInput);
        EXPECT_EQ(ports[1]->name8(), std::string(model) + suffix);
        EXPECT_EQ(ports[1]->getDirection(), IMidiPort::kOutput);
    }
    EXPECT_TRUE(foundUnit(kModelQuickControl, 1).found);
    EXPECT_TRUE(foundUnit(kModelFader, 0).found);

    // Done for good: a unit plugged in later is not looked at.
    addUnit("Corvale VRX-HV", 1);
    EXPECT_EQ(detect(), kResultOk);
    // Still the four requests of the first run: the HV unit added in between caused none.
    EXPECT_EQ(host.devices().requests.size(), 4u);
    // The factory is a local and the fixture's host outlives it, so the host must forget it before
    // the test returns.
    host.useFactory(nullptr);
}

// A false result leaves detection open for the next call. It comes back when no unit is known,
// when no requested device could be made, and when the host lacks the device manager or the port
// list.
TEST_F(Detection, NothingFoundOrNothingCreatedMeansAskAgain)
{
    FakeFactory factory = factoryWithRemotes(false);
    host.useFactory(&factory);
    host.addPort(u"Some Synth", IMidiPort::kInput);
    EXPECT_EQ(detect(), kResultFalse);
    EXPECT_TRUE(host.devices().requests.empty());

    // A fader unit alone: the installer is asked for; the host could not
    // make it, so detection runs again next time.
    addUnit("Corvale VRX-FD", 1);
    EXPECT_EQ(detect(), kResultFalse);
    EXPECT_EQ(requestedNames(), (std::vector<std::string>{"Corvale VRX-FD Installer:0:0"}));
    EXPECT_FALSE(detectionDone());

    host.withhold(IRemoteDeviceManager::iid);
    addUnit("Corvale VRX-QC", 2);
    EXPECT_EQ(detect(), kResultFalse);
    host.offer(IRemoteDeviceManager::iid);
    host.withhold(IMidiPortList::iid);
    EXPECT_EQ(detect(), kResultFalse);
    host.offer(IMidiPortList::iid);
    // Both interfaces are back and the QC remote can be made. One created device is enough to
    // finish, although the factory still has no installer.
    EXPECT_EQ(detect(), kResultOk);
    EXPECT_TRUE(detectionDone());
    host.useFactory(nullptr);
}

// The factory offers the fader remote as well, so its absence from the requests is the detection's
// choice and not a missing class. The installer alone counts as something created.
TEST_F(Detection, AFaderUnitAloneGetsTheInstallerAndNoFaderRemote)
{
    FakeFactory factory = factoryWithRemotes(true);
    host.useFactory(&factory);
    addUnit("Corvale VRX-FD", 1);
    EXPECT_EQ(detect(), kResultOk);
    EXPECT_EQ(requestedNames(), (std::vector<std::string>{"Corvale VRX-FD Installer:0:0"}));
    host.useFactory(nullptr);
}

TEST_F(Detection, ARemoteTheHostAlreadyHoldsIsNotCreatedAgain)
{
    FakeFactory factory = factoryWithRemotes(false);
    host.useFactory(&factory);
    addUnit("Corvale VRX-QC", 2);
    // createRemoteForUnit() works from the table of found units, so the scan has to come first.
    ASSERT_TRUE(scanMidiPorts(&host.ports()));
    ASSERT_TRUE(createRemoteForUnit(&host.devices(), kModelQuickControl));
    EXPECT_FALSE(createRemoteForUnit(&host.devices(), kModelQuickControl));
    EXPECT_FALSE(createRemoteForUnit(&host.devices(), kModelPad)); // not found
    EXPECT_FALSE(createRemoteForUnit(nullptr, kModelQuickControl));
    // Just the first call reached the host; the three refused ones stopped before making a
    // request.
    EXPECT_EQ(host.devices().requests.size(), 1u);
    host.useFactory(nullptr);
}

// The texts are read through IDetector, as a host would. queryInterface adds a reference, so both
// the interface and the detector are released, and the last release returns 0.
TEST_F(Detection, CategoryTexts)
{
    CVRX_Detect* detector = new CVRX_Detect;
    IDetector* d = nullptr;
    ASSERT_EQ(detector->queryInterface(IDetector::iid, reinterpret_cast<void**>(&d)), kResultOk);
    DetectorCategory category{};
    EXPECT_EQ(d->getCategory(&category), kResultOk);
    EXPECT_STREQ(category.category, "Remote Devices");
    EXPECT_STREQ(category.subCategory, "Plug and Play");
    EXPECT_EQ(category.name, nullptr);
    EXPECT_EQ(d->getCategory(nullptr), kInvalidArgument);
    d->release();
    EXPECT_EQ(detector->release(), 0u);
}
