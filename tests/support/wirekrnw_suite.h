// A test suite that runs with the wirekrnw module loaded as the system loads
// a driver, bound to the VRX-PD's hardware id, on a bus that completes
// transfers by itself. The test target defines WIREKRNW_MODULE.
#pragma once

#include <gtest/gtest.h>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>

namespace testsupport {

class WirekrnwSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        NTSTATUS st = 0;
        ASSERT_NE(plat::kernel::pnp::loadDriverModule(WIREKRNW_MODULE, u"WIREKRNW", &st), nullptr) << std::hex << st;
        plat::kernel::pnp::bindHardwareId(u"USB\\VID_0499&PID_1000", u"WIREKRNW");
        plat::kernel::usb::Bus::setFreeRunning(true);
    }
    static void TearDownTestSuite()
    {
        plat::kernel::usb::Bus::setFreeRunning(false);
        plat::kernel::pnp::unloadDriver(u"WIREKRNW");
    }
};

} // namespace testsupport
