/*
 * Runs the two checks that come before an installation, one for the user's rights and the Windows
 * version and one for a connected device, over tables of machine states. A row sets up the
 * simulated machine, runs the action and compares its result and error numbers. A refusal is
 * expected as result 1603 with exactly one number, a pass as 0 with none. What a row does not
 * rebuild stays from the row before, so the loops set it again each time.
 */
#include "actions_fixture.h"

#include "setupapi.h"

namespace drvsetup_test {
namespace {

using Checks = ActionsTest;

// 25003 stands for missing rights and 25004 for a system that is refused. A token or group list
// that cannot be read counts as missing rights, so a failed query never passes as an
// administrator.
TEST_F(Checks, IsAdminByRightsAndSystem)
{
    struct Case {
        const char* what;
        bool admin, denyOnly;
        DWORD major, minor, platform;
        int failToken; // 1: the token cannot be opened, 2: its groups cannot be read
        const char* error;
    };
    const Case cases[] = {
        {"administrator on XP", true, false, 5, 1, VER_PLATFORM_WIN32_NT, 0, nullptr},
        {"administrator on 10", true, false, 10, 0, VER_PLATFORM_WIN32_NT, 0, nullptr},
        {"plain user", false, false, 5, 1, VER_PLATFORM_WIN32_NT, 0, "25003"},
        {"administrators held for deny only", true, true, 6, 1, VER_PLATFORM_WIN32_NT, 0, "25003"},
        {"token cannot be opened", true, false, 5, 1, VER_PLATFORM_WIN32_NT, 1, "25003"},
        {"groups cannot be read", true, false, 5, 1, VER_PLATFORM_WIN32_NT, 2, "25003"},
        {"administrator on NT 4", true, false, 4, 0, VER_PLATFORM_WIN32_NT, 0, "25004"},
        {"administrator on a 9x system", true, false, 4, 90, VER_PLATFORM_WIN32_WINDOWS, 0, "25004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine->setUser(c.admin, c.denyOnly);
        plat::win32::setWindowsVersion(c.major, c.minor, 0, c.platform);
        // All rows share one machine, so both failure counts are written each time. The 0 clears
        // what the row before may have left.
        plat::win32::failOpenProcessToken(c.failToken == 1 ? 1 : 0);
        plat::win32::failGetTokenInformation(c.failToken == 2 ? 1 : 0);
        const ActionRun r = run("IsAdmin");
        EXPECT_EQ(c.error ? 1603u : 0u, r.result);
        EXPECT_EQ(c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}, r.errors());
    }
}

TEST_F(Checks, IsDevicePresentLooksForAPresentSupportedDevice)
{
    struct Case {
        const char* what;
        unsigned pid;
        // -1 stands for a unit without an interface number. Product 0x1004 is found with interface
        // 3 and not with -1, so the product number alone is not enough.
        int mi;
        bool present;
        const char16_t* infInstall;
        bool failList;
        bool found;
    };
    const Case cases[] = {
        {"a present unit", 0x1000, -1, true, u"", false, true},
        {"the interface of a composite unit", 0x1004, 3, true, u"", false, true},
        {"a composite unit's product without its interface", 0x1004, -1, true, u"", false, false},
        {"only an absent unit", 0x1000, -1, false, u"", false, false},
        {"a device list that cannot be built", 0x1000, -1, true, u"", true, false},
        {"an INF-only install looks for nothing", 0x0FFF, -1, true, u"1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the machine is rebuilt here, which drops the unit of the row before. The installer
        // is kept, so INFINSTALL has to be written in each row, also when it is empty.
        machine.reset();
        machine = std::make_unique<Machine>();
        machine->addUnit(c.pid, c.mi, c.present);
        installer->setProperty(u"INFINSTALL", c.infInstall);
        if (c.failList)
            plat::setupapi::failCall("SetupDiGetClassDevsW", 1, ERROR_NOT_ENOUGH_MEMORY);
        // A device list that cannot be built ends like one without a match: 1603 with 25001.
        const ActionRun r = run("IsDevicePresent");
        EXPECT_EQ(c.found ? 0u : 1603u, r.result);
        EXPECT_EQ(c.found ? std::vector<std::string>{} : std::vector<std::string>{"25001"}, r.errors());
    }
}

} // namespace
} // namespace drvsetup_test
