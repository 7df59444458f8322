/*
 * Drives the service control calls against a simulated list of services that the tests fill
 * through plat::win32. Each test installs what it needs, then opens, stops, deletes or
 * reconfigures it with the ordinary calls and looks at the list or the last error. The list is
 * shared by the whole process, so the fixture empties it before and after each test.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct ServicesTest : ::testing::Test {
    void SetUp() override { plat::win32::clearServices(); }
    void TearDown() override { plat::win32::clearServices(); }

    // Stop, delete, close: what an uninstall does with a service.
    static DWORD stopAndDelete(const char16_t* name)
    {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE svc = OpenServiceW(scm, name, STANDARD_RIGHTS_REQUIRED | SERVICE_STOP);
        if (!svc) {
            // Read before the manager handle is closed, since that call may change the last error.
            const DWORD e = GetLastError();
            CloseServiceHandle(scm);
            return e;
        }
        SERVICE_STATUS st{};
        // A refused stop does not end the routine: the delete still goes ahead, and the stop's
        // error is what the caller gets. Zero means that the service stopped.
        DWORD stopError = ControlService(svc, SERVICE_CONTROL_STOP, &st) ? 0 : GetLastError();
        EXPECT_TRUE(DeleteService(svc));
        CloseServiceHandle(svc);
        CloseServiceHandle(scm);
        return stopError;
    }
};

TEST_F(ServicesTest, StoppedAndDeletedServiceGoesAwayWithItsLastHandle)
{
    plat::win32::installService(u"WIREKRNW");
    // The name differs from the installed one in case alone, so this also checks that lookup
    // ignores case.
    EXPECT_EQ(0u, stopAndDelete(u"wirekrnw"));
    EXPECT_FALSE(plat::win32::serviceExists(u"WIREKRNW"));
}

TEST_F(ServicesTest, ServiceThatCannotStopStaysMarkedUntilRestart)
{
    plat::win32::installService(u"WIREKRN", true, false);
    EXPECT_EQ(DWORD(ERROR_INVALID_SERVICE_CONTROL), stopAndDelete(u"WIREKRN"));
    EXPECT_TRUE(plat::win32::serviceMarkedForDelete(u"WIREKRN"));

    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // A service marked for deletion can still be opened; it is the change of its configuration
    // that is refused.
    SC_HANDLE svc = OpenServiceW(scm, u"WIREKRN", STANDARD_RIGHTS_REQUIRED | SERVICE_STOP | SERVICE_CHANGE_CONFIG);
    ASSERT_NE(nullptr, svc);
    EXPECT_FALSE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(DWORD(ERROR_SERVICE_MARKED_FOR_DELETE), GetLastError());
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);

    // The mark alone leaves the service in the list; the restart is what removes it.
    plat::win32::restartServices();
    EXPECT_FALSE(plat::win32::serviceExists(u"WIREKRN"));
}

TEST_F(ServicesTest, MissingServiceAndRightsNotAsked)
{
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_EQ(nullptr, OpenServiceW(scm, u"NONE", SERVICE_STOP));
    EXPECT_EQ(DWORD(ERROR_SERVICE_DOES_NOT_EXIST), GetLastError());
    plat::win32::installService(u"S");
    // The handle carries the stop right alone, so both the delete and the configuration change
    // below are refused.
    SC_HANDLE svc = OpenServiceW(scm, u"S", SERVICE_STOP);
    EXPECT_FALSE(DeleteService(svc));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    plat::win32::failOpenSCManager(1);
    EXPECT_EQ(nullptr, OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
}

} // namespace
