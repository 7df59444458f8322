/*
 * Runs the Uninstall action against a simulated machine and checks what it removes, what it leaves
 * alone and what it puts off until a restart. The tests set up devices, INF files and recorded
 * names, run the action, then compare the machine's report or single entries of it. INF names
 * reach the action in two ways, through a device's driver key and through the OemInfFileName
 * values of the state key, and both are tried with good and bad names. The last test turns to the
 * update action on a machine with nothing installed.
 */
#include "actions_fixture.h"

#include "devtree/devtree.h"
#include "setupapi.h"

namespace drvsetup_test {
namespace {

using Remove = ActionsTest;
using Lines = std::vector<std::string>;

// Registers the export as null, so that the INF has to be deleted as a file. Nothing here puts the
// function back, which is why the loops that use this run their true case first.
void withoutUninstallFunction() { plat::win32::addSystemLibraryExport("setupapi.dll", "SetupUninstallOEMInfW", nullptr); }

// Binds a device to a service with a driver key whose "InfPath" is given.
void bindDevice(const std::u16string& id, const std::u16string& service, const std::u16string& infPath)
{
    // One fixed key serves every call, so binding a second device overwrites the first one's
    // "InfPath".
    const std::u16string driverKey = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0042";
    auto& reg = plat::registry::machine();
    reg.createKey(plat::setupapi::driverKeyPath(driverKey), true);
    // The size counts bytes and includes the end marker: "oem4.inf" is stored as (8 + 1) * 2 = 18
    // bytes.
    reg.setValue(plat::setupapi::driverKeyPath(driverKey), u"InfPath", REG_SZ, infPath.c_str(),
                 (infPath.size() + 1) * 2);
    plat::devtree::machine().update(id, [&](plat::devtree::Device& d) {
        d.service = service;
        d.driverKey = driverKey;
    });
}

TEST_F(Remove, UninstallLeavesNothingOfThePackage)
{
    machine->addUnit(0x1000);
    machine->addUnit(0x1053, 0);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    // Both rounds use the same machine. 5.1 has two versioned driver files and 10.0 has one, so
    // the removal must cope with both sets. The second round also starts without the device nodes
    // that the first one removed.
    for (auto version : {std::pair{5u, 1u}, std::pair{10u, 0u}}) {
        machine->setWindows(version.first, version.second);
        ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0499_1053_00,0,C:\\Pkg").result);
        // Guards against an empty success: if the installation had left nothing, the check after
        // the removal would prove little.
        ASSERT_FALSE(lines("file").empty());
        ASSERT_FALSE(lines("inf").empty());
        const ActionRun r = run("Uninstall");
        EXPECT_EQ(0u, r.result);
        EXPECT_TRUE(r.messages.empty());
        // The entry that remains is the 1053 device run by usbccgp, a service that is not ours.
        EXPECT_EQ(Lines{"device USB\\VID_0499&PID_1053\\5&2 service usbccgp"}, report());
    }
}

TEST_F(Remove, DevicesOfOurServiceOrNoneGoOthersStay)
{
    const auto ours = machine->addUnit(0x1000);
    // Left without a service, as a device that no driver has claimed yet.
    const auto fresh = machine->addUnit(0x1001);
    const auto theirs = machine->addUnit(0x1002);
    sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem4.inf", "x");
    // No device and no record names oem5.inf, so it must survive; its presence in the inf folder
    // is no reason to delete it.
    sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem5.inf", "y");
    bindDevice(ours, u"WIREKRNW", u"oem4.inf");
    plat::devtree::machine().update(theirs, [](plat::devtree::Device& d) { d.service = u"othermidi"; });
    EXPECT_EQ(0u, run("Uninstall").result);
    auto& tree = plat::devtree::machine();
    EXPECT_FALSE(tree.exists(ours));
    EXPECT_FALSE(tree.exists(fresh));
    EXPECT_TRUE(tree.exists(theirs));
    EXPECT_EQ(Lines{"inf C:\\WINDOWS\\inf\\oem5.inf"}, lines("inf"));
}

TEST_F(Remove, InUseDriverAndUnstoppableServiceWaitForTheRestart)
{
    // Two separate obstacles are set up here: a service that will not stop and, on the next line,
    // a driver file that cannot be deleted.
    machine->installDriver(true, v(1, 3), /*stoppable*/ false);
    plat::win32::setFileInUse(u"C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys", true);
    EXPECT_EQ(0u, run("Uninstall").result);
    // The run still reports success; the pending restart is told through this value alone.
    EXPECT_TRUE(state(u"RebootRequest"));
    // The loaded image goes at the restart under a name of its own; its
    // name is free at once.
    EXPECT_TRUE(has("deleted at restart C:\\WINDOWS\\system32\\drivers\\~wirekrnw.sys.0"));
    EXPECT_FALSE(sim::installer::fileExists(u"C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys"));
    EXPECT_TRUE(has("service WIREKRNW marked for deletion"));
    // The control panel file is not in use, so it goes at once instead of waiting with the driver.
    EXPECT_TRUE(lines("file C:\\WINDOWS\\system32\\wiremmw.cpl").empty());
    // Carries out what was postponed; only after this may files and services be expected to be
    // gone.
    machine->restart();
    EXPECT_TRUE(lines("file").empty());
    EXPECT_TRUE(lines("service").empty());
}

TEST_F(Remove, EveryRecordedInfGoesGapsOrNot)
{
    for (bool function : {true, false}) {
        SCOPED_TRACE(function ? "SetupUninstallOEMInfW" : "deleted from the inf folder");
        if (!function)
            withoutUninstallFunction();
        // Number 2 is left out on purpose: a walk that counted up and stopped at the first missing
        // name would leave oem3.inf behind.
        for (const char* n : {"0", "1", "3"})
            sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem" + plat::registry::u16(n) + u".inf", n);
        setState(u"OemInfFileName0000", u"oem0.inf");
        setState(u"OemInfFileName0001", u"oem1.inf");
        setState(u"OemInfFileName0003", u"oem3.inf");
        setState(u"RebootRequest", u"");
        plat::registry::machine().deleteValue(kStateKey, u"RebootRequest");
        EXPECT_EQ(0u, run("Uninstall").result);
        EXPECT_TRUE(lines("inf").empty());
        EXPECT_TRUE(lines("state").empty());
    }
}

TEST_F(Remove, AnEnumerationErrorEndsTheWalkOverTheRecordedInfs)
{
    // A name too long for the walk's buffer is no value of ours and is
    // passed over.
    sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem0.inf", "0");
    // This name has 25 characters against 18 in "OemInfFileName0000". Its data is a valid INF
    // name, so the value must be passed over for its name and not for its data.
    setState(u"SomeoneElsesLongValueName", u"oem0.inf");
    setState(u"OemInfFileName0000", u"oem0.inf");
    EXPECT_EQ(0u, run("Uninstall").result);
    EXPECT_TRUE(lines("inf").empty());
    // The foreign value stays, and the recorded one after it was still found and removed.
    EXPECT_EQ((std::vector<std::string>{"state SomeoneElsesLongValueName = \"oem0.inf\""}), lines("state"));

    setState(u"OemInfFileName0000", u"oem0.inf");
    // The state key's values cannot be listed any more (as when the key is
    // deleted during the run): an error that does not go away by itself.
    constexpr int kLasting = 10000;
    plat::registry::machine().injectFailure(kStateKey, plat::registry::kEnumerate, plat::registry::Status::IoFailed,
                                            kLasting, false);
    // Failing to list the records does not make the removal itself fail.
    EXPECT_EQ(0u, run("Uninstall").result);
    // The walk gave up at the first error instead of trying index after
    // index: the error is still there for the next reader.
    std::u16string name;
    plat::registry::ValueData data;
    EXPECT_EQ(plat::registry::Status::IoFailed, plat::registry::machine().enumValue(kStateKey, 0, &name, &data));
}

TEST_F(Remove, RegistryNamesThatAreNoOemInfDeleteNothing)
{
    // Taken from C:\WINDOWS\inf, the two steps up lead to C:\, so the path ends at
    // C:\System32\drivers\wirekrnw.sys. That is where the bystander file is put, and not below
    // C:\WINDOWS.
    const std::u16string traversal = u"..\\..\\System32\\drivers\\wirekrnw.sys";
    for (bool function : {true, false}) {
        SCOPED_TRACE(function ? "SetupUninstallOEMInfW" : "deleted from the inf folder");
        if (!function)
            withoutUninstallFunction();
        sim::installer::writeFile(u"C:\\System32\\drivers\\wirekrnw.sys", "bystander");
        const auto id = machine->addUnit(0x1000);
        // The same bad name is offered by the device's driver key and, on the next line, by a
        // record, so both ways into the deletion are covered.
        bindDevice(id, u"WIREKRNW", traversal);
        setState(u"OemInfFileName0000", traversal);
        EXPECT_EQ(0u, run("Uninstall").result);
        EXPECT_TRUE(sim::installer::fileExists(u"C:\\System32\\drivers\\wirekrnw.sys"));
        // A bad name stops only the file deletion: the device and the record holding the name
        // still go.
        EXPECT_FALSE(plat::devtree::machine().exists(id));
        EXPECT_TRUE(lines("state").empty());

        // The installation's survey of absent devices reads the same value.
        const auto absent = machine->addUnit(0x1001, -1, false);
        bindDevice(absent, u"WIREKRNW", traversal);
        // Version 1.2 is in place and the package brings 1.3, so this run updates an existing
        // driver.
        machine->installDriver(true, v(1, 2));
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
        EXPECT_FALSE(plat::devtree::machine().exists(absent));
        EXPECT_TRUE(sim::installer::fileExists(u"C:\\System32\\drivers\\wirekrnw.sys"));
        // Whatever the installation records must be a real OEM INF name; the bad one may not be
        // copied from the absent device into the state key.
        for (const auto& l : lines("state OemInfFileName"))
            EXPECT_NE(std::string::npos, l.find("\"oem")) << l;
        // Clears the installation away so that the second round does not start with its driver and
        // records.
        run("Uninstall");
    }
}

// Covers two ends: nothing to remove, and a device list that cannot be had. Both return 0, but in
// the second case the service must still be there.
TEST_F(Remove, WithoutStateKeyOrAnythingInstalled)
{
    const ActionRun r = run("Uninstall");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(report().empty());
    plat::setupapi::failCall("SetupDiGetClassDevsW", 1, ERROR_NOT_ENOUGH_MEMORY);
    machine->installDriver(true, v(1, 3));
    EXPECT_EQ(0u, run("Uninstall").result); // no device list: nothing else is removed
    EXPECT_TRUE(has("service WIREKRNW"));
}

// The action is called by its decorated name, with the leading underscore and "@4", and has to be
// found under that form too. With no earlier driver to update, it must copy the files and record
// the source folder as a first installation does.
TEST_F(Remove, UpdateOnAFreshMachineIsAWholeInstallation)
{
    machine->addUnit(0x1000);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    const ActionRun r = run("_UpdateKernelDriver@4", u"0499_1000,0,C:\\Pkg");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"));
    EXPECT_EQ(u"C:\\Pkg", state(u"InstalledDirectory"));
}

} // namespace
} // namespace drvsetup_test
