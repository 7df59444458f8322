/*
 * Runs the driver package's install actions on a simulated Windows machine and compares what they
 * leave behind, read back as text lines: files, services, device bindings and recorded state. A
 * case starts with a new machine, plugs in a unit where the case wants one, writes a package and
 * then runs its actions. The first test drives a sequence of three actions through the installer;
 * the other two call actions by name with an argument list, and look at the machine only after
 * restart(), so that work left for the restart counts too.
 */
#include "actions_fixture.h"

#include "devtree/devtree.h"

#include <functional>

namespace drvsetup_test {
namespace {

using Simulation = ActionsTest;

// The number of runs shows where the sequence stopped: of the three actions requested, a failure
// in the first gives 1, in the second 2, and 3 means that the installing action was reached.
TEST_F(Simulation, AFailedCheckEndsTheInstallationBeforeAnythingIsInstalled)
{
    struct Case {
        const char* what;
        unsigned major;
        bool unit;
        std::vector<std::string> described; // of the last run
        size_t runs;
    };
    // Each failing case breaks one condition only: the first has a unit but major version 4, the
    // second has version 10 but no unit. The expected error can therefore come from just one
    // check.
    const Case cases[] = {
        {"Windows NT 4",
         4,
         true,
         {"IsAdmin -> 1603 (ERROR_INSTALL_FAILURE: the action failed, Windows Installer ends the installation)",
          "error 25004: administrator, but not Windows NT with a major version above 4"},
         1},
        {"no unit",
         10,
         false,
         {"IsDevicePresent -> 1603 (ERROR_INSTALL_FAILURE: the action failed, Windows Installer ends the installation)",
          "error 25001: no present USB device matches the device table"},
         2},
        {"all checks pass",
         10,
         true,
         {"InstallKernelDriver -> 0 (ERROR_SUCCESS: the action succeeded, the installation goes on)"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newMachine(c.major, 0);
        if (c.unit)
            machine->addUnit(0x1000);
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        installer->setProperty(u"CustomActionData", u"0499_1000,0,C:\\Pkg");
        const auto runs = installer->runInstallation({"IsAdmin", "IsDevicePresent", "InstallKernelDriver"});
        // Has to be an ASSERT: it leaves the test on a wrong count, so runs.back() below is never
        // called on an empty vector.
        ASSERT_EQ(c.runs, runs.size());
        EXPECT_EQ(c.described, sim::installer::describe(runs.back()));
        // c.runs == 3 stands for "the installing action ran". With 1 or 2 runs, both the file and
        // the state listing must still be empty.
        EXPECT_EQ(c.runs == 3, !lines("file").empty());
        EXPECT_EQ(c.runs == 3, !lines("state").empty());
    }
}


// The service each of the package's devices is bound to, as "id service"
// ("-" for none), sorted (a device the bus reports again comes last).
std::vector<std::string> boundServices(const ActionsTest& t)
{
    // Cuts the fields out of the text: from "device X service S more", substr(7) leaves "X service
    // S more", the id is X, and the service starts 9 characters after the position of " service ".
    // If nothing follows the name, find gives npos and substr stops at the end of the string.
    std::vector<std::string> out;
    for (const auto& l : t.lines("device ")) {
        const std::string rest = l.substr(7);
        const std::string id = rest.substr(0, rest.find(' '));
        const size_t at = rest.find(" service ");
        out.push_back(id + " " + (at == std::string::npos ? "-" : rest.substr(at + 9, rest.find(' ', at + 9) - at - 9)));
    }
    // The expected lists must be written in this byte order. '&' sorts before '\', so
    // "PID_1053&MI_00" stands before "PID_1053\5&2".
    std::sort(out.begin(), out.end());
    return out;
}

// The older generation 1.2 installed, with the unit 0499_1000 on it.
void olderGenerationOnTheUnit(ActionsTest& t)
{
    t.machine->installDriver(false, v(1, 2));
    // Addresses the unit by its instance id, so the unit has to be plugged in first. The row table
    // ensures this by calling its hooks after addUnit.
    plat::devtree::machine().update(u"USB\\VID_0499&PID_1000\\6&1",
                                    [](plat::devtree::Device& d) { d.service = u"WIREKRN"; });
}

TEST_F(Simulation, AfterTheRestartEveryDeviceRunsOnADriverWhoseFilesAreThere)
{
    using Lines = std::vector<std::string>;
    using sim::installer::UsbDevice;
    const std::u16string drivers = u"C:\\WINDOWS\\system32\\drivers\\";
    const std::u16string system = u"C:\\WINDOWS\\system32\\";
    const Lines wdm13 = {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0",
                         "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"};
    const Lines older13 = {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0",
                           "file C:\\WINDOWS\\system32\\wiremm.cpl 1.3.0.0"};
    const Lines both13 = {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0",
                          "file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0",
                          "file C:\\WINDOWS\\system32\\wiremm.cpl 1.3.0.0",
                          "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"};
    const char* unit = "USB\\VID_0499&PID_1000\\6&1";
    // The selected device ids come first, then 0, then the package folder. With nothing selected
    // the list starts at the 0.
    const char16_t* list = u"0499_1000,0,C:\\Pkg";
    const char16_t* nothingSelected = u"0,C:\\Pkg";
    // A first installation of the package, with one file loaded when the
    // actions under test run.
    auto installedWith = [&](const std::u16string& inUse) {
        // Captures by copy because the hook runs long after the call that made it: the callers
        // pass temporaries such as system + u"wiremm.cpl", which are gone by then.
        return [=](ActionsTest& t) {
            ASSERT_EQ(0u, t.run("InstallKernelDriver", list).result);
            // Without the installed file there would be nothing in use and the row would not test
            // its case.
            ASSERT_TRUE(sim::installer::fileExists(inUse));
            plat::win32::setFileInUse(inUse, true);
        };
    };
    struct Row {
        const char* what;
        unsigned major, minor;
        // May be null, which makes an empty std::function; the loop tests it before the call.
        std::function<void(ActionsTest&)> before; // after the unit and the package are there
        std::u16string list;
        std::vector<const char*> actions;
        UINT result; // of the last action
        Lines bound;
        Lines files;
        // Compared in the order lines() gives, unlike bound, which is sorted. That is why WIREKRNW
        // stands before WIREKRN here.
        Lines services;
        bool unit = true; // 0499_1000 plugged in
    };
    // The Windows version decides which files are expected: 5.0 gets only the older pair, 5.1 and
    // 5.2 get both pairs, 10 only the pair with the added w. On 5.2 both pairs are there, yet only
    // the service WIREKRN.
    const Row rows[] = {
        {"a fresh install on 5.2: the unit runs on the legacy INF's driver", 5, 2,
         nullptr, list, {"InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRN"}, both13, {"service WIREKRN"}},
        {"XP: a present unit of the older generation that is not selected", 5, 1,
         [](ActionsTest& t) { t.machine->addUnit(0x1053, 0); }, list, {"InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRNW", "USB\\VID_0499&PID_1053&MI_00\\6&2 WIREKRN",
          "USB\\VID_0499&PID_1053\\5&2 usbccgp"},
         both13, {"service WIREKRNW", "service WIREKRN"}},
        {"2000: nothing selected, the present unit updated", 5, 0,
         nullptr, nothingSelected, {"InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRN"}, older13, {"service WIREKRN"}},
        {"10: nothing selected, the unit moves from the older generation", 10, 0,
         olderGenerationOnTheUnit, nothingSelected, {"InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRNW"}, wdm13, {"service WIREKRNW"}},
        {"another maker's service on a device outside the table", 10, 0,
         [](ActionsTest& t) {
             olderGenerationOnTheUnit(t);
             // The foreign service name begins with WIREKRN, so matching by prefix would take it
             // for the package's own. The row expects this binding to survive.
             t.machine->addDevice(UsbDevice{u"USB\\VID_0499&PID_1FFF\\6&99",
                                            {u"USB\\VID_0499&PID_1FFF&REV_0100", u"USB\\VID_0499&PID_1FFF"},
                                            true,
                                            u"WIREKRNLOG"});
         },
         list, {"InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRNW", "USB\\VID_0499&PID_1FFF\\6&99 WIREKRNLOG"}, wdm13,
         {"service WIREKRNW"}},
        {"nothing to install: the installed generation stays", 10, 0,
         [](ActionsTest& t) { t.machine->installDriver(true, v(1, 2)); }, nothingSelected, {"InstallKernelDriver"},
         1603, {},
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.2.0.0", "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.2.0.0"},
         {"service WIREKRNW"}, false},
        {"2000: the MIDI driver in use, an update of the same package", 5, 0,
         installedWith(system + u"wiremm.cpl"), list, {"_UpdateKernelDriver@4"}, 0,
         {std::string(unit) + " WIREKRN"}, older13, {"service WIREKRN"}},
        {"10: the applet in use, uninstalled and installed again", 10, 0,
         installedWith(system + u"wiremmw.cpl"), list, {"Uninstall", "InstallKernelDriver"}, 0,
         {std::string(unit) + " WIREKRNW"}, wdm13, {"service WIREKRNW"}},
        {"10: the driver image loaded, an update of the same package", 10, 0,
         installedWith(drivers + u"wirekrnw.sys"), list, {"_UpdateKernelDriver@4"}, 0,
         {std::string(unit) + " WIREKRNW"}, wdm13, {"service WIREKRNW"}},
        {"10: the driver image loaded, an update to an older package", 10, 0,
         [&](ActionsTest& t) {
             // The hook still installs 1.3 from C:\Pkg, as installedWith uses the common list. The
             // action then gets C:\Old, so the files must go from 1.3 back to 1.2.
             t.machine->writePackage(u"C:\\Old", v(1, 2));
             installedWith(drivers + u"wirekrnw.sys")(t);
         },
         u"0499_1000,0,C:\\Old", {"_UpdateKernelDriver@4"}, 0, {std::string(unit) + " WIREKRNW"},
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.2.0.0", "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.2.0.0"},
         {"service WIREKRNW"}},
        {"XP: an update of the plugged-in units to a newer package", 5, 1,
         [](ActionsTest& t) {
             // This unit appears as two devices: a parent on usbccgp and the interface MI_00,
             // which is selected as 0499_1053_00 and carries WIREKRN.
             t.machine->addUnit(0x1053, 0);
             t.machine->writePackage(u"C:\\Old", v(1, 2));
             ASSERT_EQ(0u, t.run("InstallKernelDriver", u"0499_1000,0499_1053_00,0,C:\\Old").result);
         },
         u"0499_1000,0499_1053_00,0,C:\\Pkg", {"_UpdateKernelDriver@4"}, 0,
         {std::string(unit) + " WIREKRNW", "USB\\VID_0499&PID_1053&MI_00\\6&2 WIREKRN",
          "USB\\VID_0499&PID_1053\\5&2 usbccgp"},
         both13, {"service WIREKRNW", "service WIREKRN"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        newMachine(r.major, r.minor);
        if (r.unit)
            machine->addUnit(0x1000);
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        if (r.before)
            r.before(*this);
        // An ASSERT inside a hook returns only from the hook. This check ends the test, so no
        // action runs on a half-prepared machine.
        if (HasFatalFailure())
            return;
        ActionRun last;
        // Only the last result is kept. In the row that uninstalls first, the Uninstall is judged
        // just by the state the machine ends in.
        for (const char* action : r.actions)
            last = run(action, r.list);
        EXPECT_EQ(r.result, last.result);
        // Failure and error number go together: a nonzero result must come with 25005 alone, and a
        // zero result with no error.
        EXPECT_EQ(r.result ? Lines{"25005"} : Lines{}, last.errors());
        EXPECT_EQ(u"", machine->restart()); // no rerun waits
        EXPECT_EQ(r.bound, boundServices(*this));
        EXPECT_EQ(r.files, lines("file"));
        EXPECT_EQ(r.services, lines("service"));
    }
}

// Files and service of the installed 1.2 must survive in both cases. The INF differs: it stays
// when no device of the table is known, and goes when an absent unit is known on another driver.
TEST_F(Simulation, ARunWithNothingToInstallRemovesNothing)
{
    struct Case {
        const char* what;
        bool wdmInstalled;
        bool absentUnitOfAnotherDriver; // a device of the table is known
        bool infsKept;
    };
    const Case cases[] = {
        {"no device of the table known", true, false, true},
        {"an absent unit on another maker's driver", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newMachine();
        machine->installDriver(c.wdmInstalled, v(1, 2));
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem0.inf", "the package's INF");
        // Must name the INF file written above, as the checks at the end expect file and record to
        // be kept or removed together.
        setState(u"OemInfFileName0000", u"oem0.inf");
        if (c.absentUnitOfAnotherDriver)
            machine->addUnit(0x1000, -1, false, u"othermidi");
        const ActionRun r = run("InstallKernelDriver", u"0,C:\\Pkg");
        EXPECT_EQ(1603u, r.result);
        EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
        machine->restart();
        const std::string driver = c.wdmInstalled ? "drivers\\wirekrnw.sys" : "drivers\\wirekrn.sys";
        const std::string applet = c.wdmInstalled ? "wiremmw.cpl" : "wiremm.cpl";
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::vector<std::string>{"file C:\\WINDOWS\\system32\\" + driver + " 1.2.0.0",
                                            "file C:\\WINDOWS\\system32\\" + applet + " 1.2.0.0"}),
                  lines("file"));
        EXPECT_EQ(std::vector<std::string>{c.wdmInstalled ? "service WIREKRNW" : "service WIREKRN"}, lines("service"));
        EXPECT_EQ(c.infsKept, has("inf C:\\WINDOWS\\inf\\oem0.inf"));
        EXPECT_EQ(c.infsKept, state(u"OemInfFileName0000").has_value());
    }
}

} // namespace
} // namespace drvsetup_test
