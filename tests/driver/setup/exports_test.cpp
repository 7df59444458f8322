/*
 * Looks up action names in the library and runs the two actions whose outcome is fixed.
 */
#include "actions_fixture.h"

namespace drvsetup_test {
namespace {

using Exports = ActionsTest;

// The update is found only with the stdcall decoration, where @4 gives the bytes of its arguments;
// the near misses guard against a looser lookup.
TEST_F(Exports, ActionsByNameAndTheUpdateByItsDecoratedNameOnly)
{
    for (const char* name :
         {"InstallKernelDriver", "Uninstall", "IsDevicePresent", "IsAdmin", "PreventDowngrade", "CleanupInstall",
          "_UpdateKernelDriver@4"})
        EXPECT_NE(nullptr, installer->entry(name)) << name;
    for (const char* name : {"UpdateKernelDriver@4", "_UpdateKernelDriver@8", "UpdateKernelDriver",
                             "ModuleExportNames", "DllMain", "ScheduleRerun"})
        EXPECT_EQ(nullptr, installer->entry(name)) << name;
}

TEST_F(Exports, CleanupDoesNothingAndDowngradeIsAlwaysRefused)
{
    EXPECT_EQ(0u, run("CleanupInstall").result);
    // The refusal needs no setup: it comes on a machine without any driver.
    const ActionRun r = run("PreventDowngrade");
    EXPECT_EQ(1603u, r.result);
    EXPECT_EQ(std::vector<std::string>{"25008"}, r.errors());
}

} // namespace
} // namespace drvsetup_test
