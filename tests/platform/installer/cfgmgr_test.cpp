/*
 * Tests the configuration manager calls against the sandboxed device tree. Nodes are located by id
 * or reached through child, sibling and parent steps, and the handles found that way are passed to
 * property, status and reenumeration calls. The last test combines this with removal through the
 * setup calls: a removed device returns only when a node above it is reenumerated and the device
 * is still plugged in.
 */
#include "cfgmgr32.h"
#include "machine_fixture.h"

namespace {

using ConfigManager = MachineFixture;

// Reads a node's id back so that handles can be checked by name. It uses EXPECT because an ASSERT
// cannot be used in a function that returns a value.
std::u16string idOf(DEVINST dn)
{
    WCHAR id[200];
    EXPECT_EQ(CR_SUCCESS, CM_Get_Device_IDW(dn, id, 200, 0));
    return id;
}

TEST_F(ConfigManager, WalksThePresentTreeFromTheRoot)
{
    DEVINST root = 0, child = 0, next = 0, parent = 0;
    // A null id locates the root of the tree.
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
    // A node has one handle however it is reached, so handles can be compared directly.
    EXPECT_EQ(child, parent);
    ASSERT_EQ(CR_SUCCESS, CM_Get_Parent(&parent, child, 0));
    EXPECT_EQ(root, parent);
    // The walk ends with an error at both ends: the root has no parent and the unit no child.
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
    // Lengths are in bytes with the terminator: "USB" is 4 characters of 2 bytes, which is 8.
    EXPECT_EQ(8u, len);
    // Room for one character only. The call fails but still writes the needed 8 bytes into len, so
    // a caller can retry with that size.
    len = 2;
    EXPECT_EQ(CR_BUFFER_SMALL, CM_Get_DevNode_Registry_PropertyW(unit, CM_DRP_ENUMERATOR_NAME, &type, name, &len, 0));
    EXPECT_EQ(8u, len);
    ULONG status = 0, problem = 0;
    EXPECT_EQ(CR_SUCCESS, CM_Get_DevNode_Status(&status, &problem, unit, 0));
    EXPECT_EQ(CR_SUCCESS, CM_Reenumerate_DevNode(unit, 0));
    // The count is kept per device, and the id is matched without case.
    EXPECT_EQ(1, plat::setupapi::reenumerations(u"usb\\vid_0499&pid_1000\\5&1"));

    WCHAR goneId[] = u"USB\\VID_0499&PID_1053&MI_00\\6&2";
    // A normal locate finds present devices only. The phantom flag also yields a node for an
    // absent one, but its status still cannot be read.
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Locate_DevNodeW(&gone, goneId, CM_LOCATE_DEVNODE_NORMAL));
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&gone, goneId, CM_LOCATE_DEVNODE_PHANTOM));
    EXPECT_EQ(CR_NO_SUCH_DEVINST, CM_Get_DevNode_Status(&status, &problem, gone, 0));
    // The same status call on this unit succeeded above, so the error can only come from the
    // injected failure.
    plat::setupapi::failCall("CM_Get_DevNode_Status", 1, CR_FAILURE);
    EXPECT_EQ(CR_FAILURE, CM_Get_DevNode_Status(&status, &problem, unit, 0));
}

// Removes the device (DIF_REMOVE) through a set of every USB device.
void removeDevice(const std::u16string& id)
{
    // Without DIGCF_PRESENT the set holds absent devices too, which the caller needs to remove the
    // unplugged one.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA d = devInfoData();
    bool removed = false;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
        WCHAR each[200];
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, each, 200, nullptr));
        if (plat::registry::namesEqual(each, id))
            removed = SetupDiCallClassInstaller(DIF_REMOVE, set, &d);
    }
    SetupDiDestroyDeviceInfoList(set);
    // Stays false when no id matched or the removal itself failed.
    ASSERT_TRUE(removed);
}

TEST_F(ConfigManager, ReenumerationBringsBackARemovedDeviceThatIsStillPluggedIn)
{
    auto& tree = plat::devtree::machine();
    const std::u16string hub = u"USB\\ROOT_HUB20\\4&1";
    const std::u16string unit = u"USB\\VID_0499&PID_1000\\5&1";
    const std::u16string gone = u"USB\\VID_0499&PID_1053&MI_00\\6&2";
    // Gives the unit a driver first, so that the empty service and driver key checked at the end
    // show that the new node did not inherit them.
    tree.update(unit, [](plat::devtree::Device& d) {
        d.service = u"WIREKRNW";
        d.driverKey = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000";
    });
    // A composite unit below the hub: its interface hangs below the
    // composite device's own node, whose driver reports it.
    const std::u16string composite = u"USB\\VID_0499&PID_1004\\5&3";
    const std::u16string midi = u"USB\\VID_0499&PID_1004&MI_03\\6&3";
    addDevice(composite, hub, {u"USB\\VID_0499&PID_1004"}, u"usbccgp");
    addDevice(midi, composite, {u"USB\\VID_0499&PID_1004&MI_03"}, u"WIREKRNW");
    removeDevice(unit);
    removeDevice(midi);
    removeDevice(gone); // not plugged in: it stays gone
    ASSERT_FALSE(tree.exists(unit));

    // A node to reenumerate and which removed devices must exist afterwards. The rows build on
    // each other: the composite node brings back only its own interface, and the hub then adds the
    // unit while the interface stays.
    struct Step {
        const char16_t* reenumerated;
        bool unitBack, midiBack;
    };
    const Step steps[] = {
        {u"ROOT\\SYSTEM\\0000", false, false}, // another branch of the tree
        {u"USB\\VID_0499&PID_1004\\5&3", false, true},
        {u"USB\\ROOT_HUB20\\4&1", true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(plat::registry::u8(s.reenumerated));
        DEVINST node = 0;
        ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&node, const_cast<WCHAR*>(s.reenumerated), 0));
        ASSERT_EQ(CR_SUCCESS, CM_Reenumerate_DevNode(node, 0));
        EXPECT_EQ(s.unitBack, tree.exists(unit));
        EXPECT_EQ(s.midiBack, tree.exists(midi));
        EXPECT_FALSE(tree.exists(gone));
    }
    // Back as a new node without a driver, where the bus reports it.
    const auto back = tree.device(unit);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->present);
    EXPECT_EQ(hub, back->parentId);
    // The bus reports the hardware ids again, so both return, while what the installation had
    // added does not.
    EXPECT_EQ((std::vector<std::u16string>{u"USB\\VID_0499&PID_1000&REV_0100", u"USB\\VID_0499&PID_1000"}),
              back->hardwareIds);
    EXPECT_EQ(u"", back->service);
    EXPECT_EQ(u"", back->driverKey);
    DEVINST node = 0;
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&node, const_cast<WCHAR*>(hub.c_str()), 0));
    EXPECT_EQ(CR_SUCCESS, CM_Reenumerate_DevNode(node, 0)); // nothing more to bring back
    // SetUp added the unit before the composite device, yet it is listed last now, because it went
    // back into the tree later. The repeated reenumeration made no duplicates.
    EXPECT_EQ((std::vector<std::u16string>{composite, unit}), tree.children(hub));
}

} // namespace
