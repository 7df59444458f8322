#include "actions_fixture.h"

namespace drvsetup_test {
namespace {

using Simulation = ActionsTest;

TEST_F(Simulation, AFailedCheckEndsTheInstallationBeforeAnythingIsInstalled)
{
    struct Case {
        const char* what;
        unsigned major;
        bool unit;
        std::vector<std::string> described; // of the last run
        size_t runs;
    };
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
        ASSERT_EQ(c.runs, runs.size());
        EXPECT_EQ(c.described, sim::installer::describe(runs.back()));
        EXPECT_EQ(c.runs == 3, !lines("file").empty());
        EXPECT_EQ(c.runs == 3, !lines("state").empty());
    }
}

} // namespace
} // namespace drvsetup_test
