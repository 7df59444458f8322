/*
 * Runs the install, update and uninstall actions against a simulated machine and checks what they
 * leave on it: files, services, device bindings, stored INFs and saved state. A typical test plugs
 * units, writes a package folder, runs an action with an argument list and compares the machine's
 * report line by line. Two driver generations run through the tests, WIREKRN and WIREKRNW, and the
 * Windows version decides which of them a run installs. State saved by one run is read by the
 * next, so the order of runs and restarts within a test matters.
 */
#include "actions_fixture.h"

#include "devtree/devtree.h"
#include "setupapi.h"

namespace drvsetup_test {
namespace {

using Install = ActionsTest;
using Lines = std::vector<std::string>;

// The list names the selected units, then a 0 token, then the source folder. A third part in a
// unit's name is its interface: 0499_1053_00 is product 1053, interface 00.
const char16_t kList[] = u"0499_1000,0499_1053_00,0,C:\\Pkg";

TEST_F(Install, FreshXpMachineGetsBothGenerationsByTheTable)
{
    machine->setWindows(5, 1);
    machine->addUnit(0x1000);
    // A unit with an interface number gives two report lines: the parent on usbccgp and the MI_00
    // child, which is the one that gets the driver.
    machine->addUnit(0x1053, 0);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    const ActionRun r = run("InstallKernelDriver", kList);
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(r.errors().empty());
    EXPECT_EQ((Lines{"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0",
                     "file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0", "file C:\\WINDOWS\\system32\\wiremm.cpl 1.3.0.0",
                     "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"}),
              lines("file "));
    // The flag-1 interface was updated in the first pass with its older INF,
    // the other unit in the second with the WDM INF.
    EXPECT_EQ((Lines{"device USB\\VID_0499&PID_1000\\6&1 service WIREKRNW inf \"oem1.inf\"",
                     "device USB\\VID_0499&PID_1053\\5&2 service usbccgp",
                     "device USB\\VID_0499&PID_1053&MI_00\\6&2 service WIREKRN inf \"oem0.inf\""}),
              lines("device"));
    // The folder is saved for later runs whose list names none. The store names of the copied INFs
    // are saved beside it under values numbered from 0000.
    EXPECT_EQ(u"C:\\Pkg", state(u"InstalledDirectory"));
    EXPECT_EQ(u"oem0.inf", state(u"OemInfFileName0000"));
    EXPECT_EQ(u"oem1.inf", state(u"OemInfFileName0001"));
    EXPECT_FALSE(state(u"RebootRequest"));
}

// The list selects only 0499_1053_00, which is not plugged in, while the connected unit is
// 0499_1000. Its expected service shows that a connected unit is updated without being in the
// list.
TEST_F(Install, GenerationsPerWindowsVersion)
{
    struct Case {
        unsigned major, minor;
        Lines drivers;
        const char* deviceService; // of the connected 0499_1000
    };
    const Case cases[] = {
        {5, 0, {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0"}, "WIREKRN"},
        // The unit runs on the legacy INF's driver, later ones get the WDM INF.
        {5,
         2,
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0",
          "file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"},
         "WIREKRN"},
        {6, 1, {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"}, "WIREKRNW"},
        {10, 0, {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"}, "WIREKRNW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        newMachine(c.major, c.minor);
        machine->addUnit(0x1000);
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1053_00,0,C:\\Pkg").result);
        EXPECT_EQ(c.drivers, lines("file C:\\WINDOWS\\system32\\drivers"));
        EXPECT_EQ(Lines{"device USB\\VID_0499&PID_1000\\6&1 service " + std::string(c.deviceService) +
                        " inf \"oem0.inf\""},
                  lines("device"));
    }
}

TEST_F(Install, SourceFolderFromTheListOrTheStoredOne)
{
    machine->addUnit(0x1000);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    machine->writePackage(u"C:\\A,B", v(1, 3));
    machine->writePackage(u"D:\\", v(1, 3));
    struct Case {
        const char* what;
        std::u16string stored; // InstalledDirectory before the run ("" none)
        std::u16string list;
        UINT result;
        std::u16string after; // InstalledDirectory after it
    };
    const Case cases[] = {
        {"given", u"", u"0499_1000,0,C:\\Pkg\\", 0, u"C:\\Pkg"},
        {"comma in the folder", u"", u"0499_1000,0,C:\\A,B", 0, u"C:\\A,B"},
        {"drive root", u"", u"0499_1000,0,D:\\", 0, u"D:"},
        {"no backslash: the stored one", u"C:\\Pkg", u"0499_1000,0,Dir", 0, u"C:\\Pkg"},
        {"no backslash and none stored", u"", u"0499_1000,0,Dir", 1603, u""},
        {"no 0 token: the stored one", u"C:\\Pkg", u"0499_1000", 0, u"C:\\Pkg"},
        {"relative", u"", u"0499_1000,0,Pkg\\Dir", 1603, u""},
        {"wildcard", u"", u"0499_1000,0,C:\\Pkg\\*", 1603, u""},
        {"too long", u"", u"0499_1000,0,C:\\" + std::u16string(257, u'a'), 1603, u""},
        {"stored one unreadable", u"C:\\" + std::u16string(300, u'a'), u"0499_1000,0,Dir", 1603, u""},
        {"stored one no folder", u"Pkg", u"0499_1000,0,Dir", 1603, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the row before saved. Otherwise the rows that expect no stored folder would
        // find one and succeed.
        plat::registry::machine().deleteKey(kStateKey, true);
        if (!c.stored.empty())
            setState(u"InstalledDirectory", c.stored);
        const ActionRun r = run("InstallKernelDriver", c.list);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.result ? std::vector<std::string>{"25005"} : std::vector<std::string>{}, r.errors());
        if (!c.result) {
            EXPECT_EQ(c.after, state(u"InstalledDirectory"));
        }
    }
}

// The fixture sets no CustomActionData here. The check is on all messages, not just errors, so the
// action has to fail silently.
TEST_F(Install, NoArgumentListFailsWithoutAMessage)
{
    const ActionRun r = run("InstallKernelDriver");
    EXPECT_EQ(1603u, r.result);
    EXPECT_TRUE(r.messages.empty());
}

// The package is complete, but its list selects nothing known and no unit is plugged in. A run
// with nothing to do is reported like a missing source.
TEST_F(Install, NothingSelectedAndNothingUpdatedIsNoSource)
{
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    const ActionRun r = run("InstallKernelDriver", u"0499_9999,0,C:\\Pkg");
    EXPECT_EQ(1603u, r.result);
    EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
}

TEST_F(Install, UpdateOverAnOlderPackage)
{
    machine->addUnit(0x1000);
    machine->writePackage(u"C:\\Old", v(1, 2));
    ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Old").result);
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.2.0.0"));
    machine->writePackage(u"C:\\New", v(1, 3));
    // The new package's INF differs, so it is a new store entry; the old one goes.
    sim::installer::writeFile(u"C:\\New\\zvm1000.inf",
                              "; 1.3\n[Models]\n%U%=I, USB\\VID_0499&PID_1000\n[S]\nAddService=WIREKRNW, 2, S\n");
    const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\New");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"));
    // Exactly one INF may be left, and the device must name that same file. A device line with
    // another name would mean it is bound to an INF that is no longer in the store.
    EXPECT_EQ(Lines{"inf C:\\WINDOWS\\inf\\oem0.inf"}, lines("inf"));
    EXPECT_TRUE(has("device USB\\VID_0499&PID_1000\\6&1 service WIREKRNW inf \"oem0.inf\""));
    EXPECT_EQ(u"C:\\New", state(u"InstalledDirectory"));
}

// Keeping the newer driver counts as success: the result is 0 and 25008 goes to the user only as a
// message.
TEST_F(Install, NewerInstalledDriverIsNotDowngraded)
{
    machine->addUnit(0x1000);
    machine->installDriver(true, v(1, 3));
    machine->writePackage(u"C:\\Pkg", v(1, 2));
    const auto before = report();
    const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
    EXPECT_EQ(0u, r.result);
    EXPECT_EQ(std::vector<std::string>{"user 25008"}, r.errors());
    auto after = report();
    // The source folder is saved even when nothing is installed. That one line is taken out, and
    // the rest of the report has to match the state before the run.
    after.erase(std::remove(after.begin(), after.end(), "state InstalledDirectory = \"C:\\Pkg\""), after.end());
    EXPECT_EQ(before, after);
}

// Follows one installation across a restart: the old service cannot go yet, so the run saves its
// list and a run-once command and copies no file; the update action then finishes the work from
// what was saved.
TEST_F(Install, ServicePendingDeletionSchedulesARerunThatTheUpdateCompletes)
{
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    // A driver that cannot be stopped is what leaves its service marked for deletion after the
    // uninstall.
    machine->installDriver(true, v(1, 2), /*stoppable*/ false);
    ASSERT_EQ(0u, run("Uninstall").result);
    ASSERT_TRUE(has("service WIREKRNW marked for deletion"));
    machine->addUnit(0x1000);

    const ActionRun r = run("InstallKernelDriver", u"0499_1053_00,0499_1000,0,C:\\Pkg");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(r.errors().empty());
    EXPECT_TRUE(state(u"RebootRequest"));
    // The saved list has its own order, not that of the argument, and ends after the 0 token. The
    // folder is missing because it is kept in InstalledDirectory, where a list without a folder
    // looks for it.
    EXPECT_EQ(u"0499_1000,0499_1053_00,0,", state(u"Argument"));
    EXPECT_EQ(u"msiexec /fa {6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}", value(kRunOnceKey, u"NorvaneUsbMidiDriver"));
    EXPECT_TRUE(lines("file").empty());

    // restart() hands back the run-once command it found and completes the pending deletion.
    EXPECT_EQ(u"msiexec /fa {6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D}", machine->restart());
    EXPECT_FALSE(has("service WIREKRNW marked for deletion"));
    // The repair after the restart runs with the saved list.
    installer->setProperty(u"CustomActionData", u"");
    const ActionRun rerun = run("_UpdateKernelDriver@4");
    EXPECT_EQ(0u, rerun.result);
    EXPECT_TRUE(rerun.errors().empty());
    EXPECT_FALSE(state(u"Argument"));
    EXPECT_FALSE(state(u"RebootRequest")); // the restart it asked for is over
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"));
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"));
    // Both selected units get their INF into the store, although only 0499_1000 is connected.
    EXPECT_EQ((Lines{"inf C:\\WINDOWS\\inf\\oem0.inf", "inf C:\\WINDOWS\\inf\\oem1.inf"}), lines("inf"));
}

// Covers two ways a saved list is overtaken before the restart: by another install, which replaces
// it, and by an uninstall, which removes it.
TEST_F(Install, ASavedListIsOnlyForTheRunAfterTheRestart)
{
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    machine->writePackage(u"C:\\New", v(1, 3));
    machine->installDriver(true, v(1, 2), /*stoppable*/ false);
    ASSERT_EQ(0u, run("Uninstall").result);
    machine->addUnit(0x1000);
    ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
    ASSERT_EQ(u"0499_1000,0,", state(u"Argument"));

    // Before the restart another install brings its own list; the service
    // still waits, so the rerun is its.
    EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1053_00,0,C:\\New").result);
    EXPECT_EQ(u"0499_1053_00,0,", state(u"Argument"));
    EXPECT_EQ(u"C:\\New", state(u"InstalledDirectory"));

    // Uninstalled before the restart: the rerun is gone with its list, and a
    // fresh install afterwards runs on its own.
    EXPECT_EQ(0u, run("Uninstall").result);
    EXPECT_FALSE(state(u"Argument"));
    // An empty command means that no repair starts. The restart still ends the pending deletion,
    // so the install that follows can copy its files at once.
    EXPECT_EQ(u"", machine->restart());
    const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(r.errors().empty());
    EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"));
    EXPECT_EQ(u"C:\\Pkg", state(u"InstalledDirectory"));
}

// Versions that take both generations need both driver files: on 5.1 the package fails without
// wirekrn.sys and on 5.2 without wirekrnw.sys, though the other file is there. The
// single-generation versions fail without their own.
TEST_F(Install, APackageWithoutItsDriverFileIsNoSourceAndStoresNothing)
{
    struct Case {
        unsigned major, minor;
        bool wdmInstalled;
        const char16_t* missing;
    };
    const Case cases[] = {
        {10, 0, true, u"wirekrnw.sys"},
        {5, 1, true, u"wirekrn.sys"},
        {5, 2, true, u"wirekrnw.sys"},
        {5, 0, false, u"wirekrn.sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        newMachine(c.major, c.minor);
        machine->addUnit(0x1000);
        machine->installDriver(c.wdmInstalled, v(1, 2));
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        ASSERT_TRUE(DeleteFileW((u"C:\\Pkg\\" + std::u16string(c.missing)).c_str()));
        setState(u"InstalledDirectory", u"C:\\Old");
        const auto before = report();
        // The same incomplete package is reached in two ways, named in the list and through the
        // stored folder.
        for (const char16_t* list : {u"0499_1000,0,C:\\Pkg", u"0499_1000,0,Dir"}) {
            // Index 12 is the first character after "0499_1000,0,", so it is D for the list with
            // Dir and C for the one with a full path.
            if (list[12] == u'D')
                setState(u"InstalledDirectory", u"C:\\Pkg");
            const ActionRun r = run("InstallKernelDriver", list);
            EXPECT_EQ(1603u, r.result);
            EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
            setState(u"InstalledDirectory", u"C:\\Old");
            EXPECT_EQ(before, report());
        }
    }
}

// 244 characters is the longest folder accepted; 245 and 259 are refused although both are below
// MAX_PATH. A refused folder must leave the earlier InstalledDirectory in place.
TEST_F(Install, AFolderTooLongToReadBackIsRefusedAtOnce)
{
    machine->addUnit(0x1000);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    for (size_t length : {244u, 245u, 259u}) {
        SCOPED_TRACE(length);
        std::u16string folder = u"C:";
        while (folder.size() < length)
            folder += u"\\" + std::u16string(std::min<size_t>(length - folder.size() - 1, 60), u'p');
        machine->writePackage(folder, v(1, 3));
        setState(u"InstalledDirectory", u"C:\\Pkg");
        const bool fits = length <= 244;
        const ActionRun r = run("InstallKernelDriver", u"0499_1000,0," + folder);
        EXPECT_EQ(fits ? 0u : 1603u, r.result);
        EXPECT_EQ(fits ? std::vector<std::string>{} : std::vector<std::string>{"25005"}, r.errors());
        EXPECT_EQ(fits ? folder : u"C:\\Pkg", state(u"InstalledDirectory"));
        // What is stored is what the next run (and a rerun) reads back.
        EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,Dir").result);
    }
}

TEST_F(Install, AGenerationChangeLeavesNothingOfTheGenerationGone)
{
    using sim::installer::UsbDevice;
    struct Case {
        unsigned major, minor;
        int installed; // 1 WDM, 0 older, -1 none
        const char16_t* unitService;
        Lines files;
        Lines services;
    };
    const Case cases[] = {
        {10, 0, 0, u"WIREKRN",
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0", "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"},
         {"service WIREKRNW"}},
        {5, 0, 1, u"WIREKRNW",
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0", "file C:\\WINDOWS\\system32\\wiremm.cpl 1.3.0.0"},
         {"service WIREKRN"}},
        // 5.2 keeps both: its unit runs on the legacy INF's driver and is
        // reached through that generation's MIDI driver.
        {5, 2, -1, u"",
         {"file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys 1.3.0.0",
          "file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0", "file C:\\WINDOWS\\system32\\wiremm.cpl 1.3.0.0",
          "file C:\\WINDOWS\\system32\\wiremmw.cpl 1.3.0.0"},
         {"service WIREKRN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        newMachine(c.major, c.minor);
        if (c.installed >= 0)
            machine->installDriver(c.installed == 1, v(1, 2));
        // The unit starts out bound to the old generation's service, so it has to be moved before
        // that service can be removed.
        machine->addUnit(0x1000, -1, true, c.unitService);
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
        EXPECT_EQ(c.files, lines("file"));
        EXPECT_EQ(c.services, lines("service"));
        // A later run of the same package changes nothing: a unit away from
        // the machine keeps its driver.
        const auto away = machine->addUnit(0x1001, -1, false, u"WIREKRNW");
        EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
        EXPECT_TRUE(plat::devtree::machine().exists(away));
        EXPECT_EQ(c.files, lines("file"));
    }
}

TEST_F(Install, AGenerationStaysWhileAPresentDeviceIsBoundToIt)
{
    using sim::installer::UsbDevice;
    struct Case {
        const char* what;
        unsigned major, minor;
        bool wdmInstalled;     // the generation on the machine before the run
        bool updateFails;      // every driver update refused (as when the user declines it)
        bool strangerBound;    // a present unit outside the table on the old service
        const char* olderKept; // version of wirekrn.sys and wiremm.cpl after the restart, nullptr gone
        const char* wdmKept;   // the same for wirekrnw.sys and wiremmw.cpl
        Lines services;
        const char16_t* strangerService = nullptr; // the stranger's, when not the old service's spelling
    };
    const Case cases[] = {
        {"update failed", 10, 0, false, true, false, "1.2.0.0", "1.3.0.0", {"service WIREKRN"}},
        {"unknown unit on the older service", 10, 0, false, false, true, "1.2.0.0", "1.3.0.0",
         {"service WIREKRNW", "service WIREKRN"}},
        {"update failed, 2000", 5, 0, true, true, false, "1.3.0.0", "1.2.0.0", {"service WIREKRNW"}},
        {"unknown unit on the WDM service, 2000", 5, 0, true, false, true, "1.3.0.0", "1.2.0.0",
         {"service WIREKRNW", "service WIREKRN"}},
        {"unknown unit on the older service, in small letters", 10, 0, false, false, true, "1.2.0.0", "1.3.0.0",
         {"service WIREKRNW", "service WIREKRN"}, u"wirekrn"},
        {"nothing left on the older service", 10, 0, false, false, false, nullptr, "1.3.0.0", {"service WIREKRNW"}},
        {"nothing left on the WDM service, 2000", 5, 0, true, false, false, "1.3.0.0", nullptr, {"service WIREKRN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newMachine(c.major, c.minor);
        const std::u16string oldService = c.wdmInstalled ? u"WIREKRNW" : u"WIREKRN";
        machine->installDriver(c.wdmInstalled, v(1, 2));
        const auto unit = machine->addUnit(0x1000, -1, true, oldService);
        const std::u16string stranger = u"USB\\VID_0499&PID_1FFF\\6&99";
        // The spelling can differ from the service's own name. The row in small letters expects
        // the old service to be kept, so the comparison of names has to ignore case.
        const std::u16string strangerService = c.strangerService ? c.strangerService : oldService;
        if (c.strangerBound)
            machine->addDevice(UsbDevice{
                stranger, {u"USB\\VID_0499&PID_1FFF&REV_0100", u"USB\\VID_0499&PID_1FFF"}, true, strangerService});
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        if (c.updateFails)
            plat::setupapi::failCall("UpdateDriverForPlugAndPlayDevicesW", 100, ERROR_ACCESS_DENIED);
        ASSERT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
        // Files are compared only after the restart, so a removal or replacement put off until
        // then is counted as done.
        machine->restart();

        // Built in the order of the report: both driver files first, then both applets.
        Lines files;
        if (c.olderKept)
            files.push_back("file C:\\WINDOWS\\system32\\drivers\\wirekrn.sys " + std::string(c.olderKept));
        if (c.wdmKept)
            files.push_back("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys " + std::string(c.wdmKept));
        if (c.olderKept)
            files.push_back("file C:\\WINDOWS\\system32\\wiremm.cpl " + std::string(c.olderKept));
        if (c.wdmKept)
            files.push_back("file C:\\WINDOWS\\system32\\wiremmw.cpl " + std::string(c.wdmKept));
        EXPECT_EQ(files, lines("file"));
        EXPECT_EQ(c.services, lines("service"));
        // A refused update leaves the unit where it was; otherwise it has changed over to the
        // other generation.
        const std::string unitService = c.updateFails ? plat::registry::u8(oldService)
                                                      : (c.wdmInstalled ? "WIREKRN" : "WIREKRNW");
        // The service a device is bound to (its report line up to the INF).
        auto boundTo = [&](const std::u16string& id) {
            const std::string prefix = "device " + plat::registry::u8(id) + " service ";
            const Lines l = lines(prefix);
            // No line or more than one gives an empty string, which matches no service name and so
            // fails the comparison.
            if (l.size() != 1)
                return std::string();
            const std::string rest = l[0].substr(prefix.size());
            // Cuts at the first space: from WIREKRNW inf "oem1.inf" only WIREKRNW is left. A line
            // without an INF has no space there and is returned whole.
            return rest.substr(0, rest.find(' '));
        };
        EXPECT_EQ(unitService, boundTo(unit));
        if (c.strangerBound) {
            EXPECT_EQ(plat::registry::u8(strangerService), boundTo(stranger));
        }
    }
}

// The product code becomes part of a command line, so it must be a braced code and nothing more.
// With text after the brace, or with no code, the run fails and leaves neither a run-once entry
// nor a saved list.
TEST_F(Install, RerunOnlyWithABracedProductCode)
{
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    machine->installDriver(false, v(1, 2), false);
    ASSERT_EQ(0u, run("Uninstall").result);
    for (const char16_t* code : {u"{6F1D2C3B-8A4E-4C5D-9B7A-1E2F3A4B5C6D} & calc", u""}) {
        installer->setProperty(u"ProductCode", code);
        const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
        EXPECT_EQ(1603u, r.result);
        EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
        EXPECT_FALSE(value(kRunOnceKey, u"NorvaneUsbMidiDriver"));
        EXPECT_FALSE(state(u"Argument"));
    }
    // A run-once entry that cannot be written is no success either.
    installer->setProperty(u"ProductCode", kProductCode);
    plat::registry::machine().createKey(kRunOnceKey, true);
    // Only writing is made to fail, on a key that exists. The failure stays in the registry store
    // until TearDown clears it.
    plat::registry::machine().injectFailure(kRunOnceKey, plat::registry::kSetValue, plat::registry::Status::AccessDenied);
    const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
    EXPECT_EQ(1603u, r.result);
    EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
}

// Each row breaks one setup call on a fresh machine, and the run must end with 1603 and 25005
// whichever step it was.
TEST_F(Install, FailuresAreNotReportedAsSuccess)
{
    struct Case {
        const char* what;
        const char* function;
        // Number of calls let through before the failing one: with 0 the first call fails, with 1
        // the second. This tells the survey from the list of present devices, and the driver file
        // from the applet.
        int skip;
    };
    const Case cases[] = {
        {"device survey list", "SetupDiGetClassDevsW", 0},
        {"present-device list", "SetupDiGetClassDevsW", 1},
        {"INF copy", "SetupCopyOEMInfW", 0},
        {"driver file copy", "SetupInstallFileExW", 0},
        {"applet copy", "SetupInstallFileExW", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newMachine();
        machine->addUnit(0x1000);
        machine->writePackage(u"C:\\Pkg", v(1, 3));
        plat::setupapi::failCall(c.function, 1, ERROR_NOT_ENOUGH_MEMORY, c.skip);
        const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
        EXPECT_EQ(1603u, r.result);
        EXPECT_EQ(std::vector<std::string>{"25005"}, r.errors());
    }
}

// The slots run from midi to midi9, ten in all. Nine taken ones leave room for the one slot
// needed, ten end in 25009, and clearing midi4 makes the next run succeed. Version 5.0 is used
// because it installs the older generation alone.
TEST_F(Install, NotEnoughMidiSlotsForTheOlderGeneration)
{
    machine->setWindows(5, 0);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    const std::u16string drivers32 =
        u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
    auto set = [&](const char16_t* slot, const std::u16string& text) {
        plat::registry::machine().setValue(drivers32, slot, REG_SZ, text.c_str(), (text.size() + 1) * 2);
    };
    for (const char16_t* slot : {u"midi", u"midi1", u"midi2", u"midi3", u"midi4", u"midi5", u"midi6", u"midi7", u"midi8"})
        set(slot, u"x.drv");
    // The older generation needs one slot; midi9 is free.
    EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
    set(u"midi9", u"x.drv");
    const ActionRun r = run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg");
    EXPECT_EQ(1603u, r.result);
    EXPECT_EQ(std::vector<std::string>{"25009"}, r.errors());
    set(u"midi4", u""); // an empty slot is a free one
    EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
}

// The first run binds the unit while slots are still free. With all ten taken afterwards, the same
// run must succeed, where a unit not yet served would need a free slot.
TEST_F(Install, NoMidiSlotIsNeededForAUnitTheOlderDriverServesAlready)
{
    machine->setWindows(5, 0);
    machine->writePackage(u"C:\\Pkg", v(1, 3));
    const auto unit = machine->addUnit(0x1000);
    ASSERT_EQ(0u, run("InstallKernelDriver", u"0,C:\\Pkg").result); // updates the unit only
    ASSERT_TRUE(has("device " + plat::registry::u8(unit) + " service WIREKRN inf \"oem0.inf\""));
    const std::u16string drivers32 =
        u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
    const std::u16string used = u"x.drv";
    for (const char16_t* slot : {u"midi", u"midi1", u"midi2", u"midi3", u"midi4", u"midi5", u"midi6", u"midi7",
                                 u"midi8", u"midi9"})
        plat::registry::machine().setValue(drivers32, slot, REG_SZ, used.c_str(), (used.size() + 1) * 2);
    // One present unit of the older rule, served by the older service: 0 slots required.
    const ActionRun r = run("InstallKernelDriver", u"0,C:\\Pkg");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(r.errors().empty());
}

// A driver file in use is replaced only at the restart, and RebootRequest records that one is due.
// Both follow-up actions are tried before and after it: before, the request must survive the
// second run; after, that run must clear it.
TEST_F(Install, TargetInUseIsReplacedAtTheRestartWhichEndsTheRequest)
{
    for (const char* action : {"InstallKernelDriver", "Uninstall"}) {
        for (bool restarted : {false, true}) {
            SCOPED_TRACE(testing::Message() << action << (restarted ? " after the restart" : " before it"));
            newMachine();
            machine->addUnit(0x1000);
            machine->installDriver(true, v(1, 2));
            machine->writePackage(u"C:\\Pkg", v(1, 3));
            // Makes the copy of the new driver wait, so the first run has to ask for a restart.
            plat::win32::setFileInUse(u"C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys", true);
            EXPECT_EQ(0u, run("InstallKernelDriver", u"0499_1000,0,C:\\Pkg").result);
            EXPECT_TRUE(state(u"RebootRequest"));
            EXPECT_TRUE(has("replaced at restart C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys"));
            if (restarted) {
                machine->restart();
                EXPECT_TRUE(has("file C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys 1.3.0.0"));
            }
            // The next run, which asks for nothing itself, keeps the request
            // only while the restart is to come.
            plat::win32::setFileInUse(u"C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys", false);
            EXPECT_EQ(0u, run(action, u"0499_1000,0,C:\\Pkg").result);
            EXPECT_EQ(!restarted, state(u"RebootRequest").has_value());
        }
    }
}

} // namespace
} // namespace drvsetup_test
