#include "cfgmgr32.h"
#include "machine_fixture.h"

namespace {

using ConfigManager = MachineFixture;

std::u16string idOf(DEVINST dn)
{
    WCHAR id[200];
    EXPECT_EQ(CR_SUCCESS, CM_Get_Device_IDW(dn, id, 200, 0));
    return id;
}

TEST_F(ConfigManager, WalksThePresentTreeFromTheRoot)
{
    DEVINST root = 0, child = 0, next = 0, parent = 0;
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL));
    ASSERT_EQ(CR_SUCCESS, CM_Get_Child(&child, root, 0));
    EXPECT_EQ(u"USB\\ROOT_HUB20\\4&1", idOf(child));
    // The absent device below the root is skipped.
    ASSERT_EQ(CR_SUCCESS, CM_Get_Sibling(&next, child, 0));
    EXPECT_EQ(u"ROOT\\SYSTEM\\0000", idOf(next));
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Get_Sibling(&next, next, 0));
    DEVINST unit = 0;
    ASSERT_EQ(CR_SUCCESS, CM_Get_Child(&unit, child, 0));
    EXPECT_EQ(u"USB\\VID_0499&PID_1000\\5&1", idOf(unit));
    ASSERT_EQ(CR_SUCCESS, CM_Get_Parent(&parent, unit, 0));
    EXPECT_EQ(child, parent);
    ASSERT_EQ(CR_SUCCESS, CM_Get_Parent(&parent, child, 0));
    EXPECT_EQ(root, parent);
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Get_Parent(&parent, root, 0));
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Get_Child(&child, unit, 0));
}

TEST_F(ConfigManager, EnumeratorNameStatusAndReenumeration)
{
    DEVINST unit = 0, gone = 0;
    WCHAR id[] = u"USB\\VID_0499&PID_1000\\5&1";
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&unit, id, 0));
    WCHAR name[8];
    ULONG len = sizeof name, type = 0;
    ASSERT_EQ(CR_SUCCESS, CM_Get_DevNode_Registry_PropertyW(unit, CM_DRP_ENUMERATOR_NAME, &type, name, &len, 0));
    EXPECT_EQ(std::u16string(u"USB"), name);
    EXPECT_EQ(8u, len);
    len = 2;
    EXPECT_EQ(CR_BUFFER_SMALL, CM_Get_DevNode_Registry_PropertyW(unit, CM_DRP_ENUMERATOR_NAME, &type, name, &len, 0));
    EXPECT_EQ(8u, len);
    ULONG status = 0, problem = 0;
    EXPECT_EQ(CR_SUCCESS, CM_Get_DevNode_Status(&status, &problem, unit, 0));
    EXPECT_EQ(CR_SUCCESS, CM_Reenumerate_DevNode(unit, 0));
    EXPECT_EQ(1, plat::setupapi::reenumerations(u"usb\\vid_0499&pid_1000\\5&1"));

    WCHAR goneId[] = u"USB\\VID_0499&PID_1053&MI_00\\6&2";
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Locate_DevNodeW(&gone, goneId, CM_LOCATE_DEVNODE_NORMAL));
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&gone, goneId, CM_LOCATE_DEVNODE_PHANTOM));
    EXPECT_EQ(CR_NO_SUCH_DEVINST, CM_Get_DevNode_Status(&status, &problem, gone, 0));
    plat::setupapi::failCall("CM_Get_DevNode_Status", 1, CR_FAILURE);
    EXPECT_EQ(CR_FAILURE, CM_Get_DevNode_Status(&status, &problem, unit, 0));
}

} // namespace
