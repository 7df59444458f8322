// A sandboxed machine with a few USB devices in the device tree.
#pragma once

#include "setupapi.h"

#include "devtree/devtree.h"
#include "registry/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The setup calls check cbSize to tell which structure they were given, so it must be filled in
// before the first use.
inline SP_DEVINFO_DATA devInfoData()
{
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    return d;
}

struct MachineFixture : ::testing::Test {
    std::string root;

    void SetUp() override
    {
        // mkdtemp writes the directory's final name over the X characters, so this has to be a
        // writable array.
        char tmpl[] = "/tmp/vrx-setupapi-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/C/WINDOWS/inf");
        std::filesystem::create_directories(root + "/C/WINDOWS/system32/drivers");
        std::filesystem::create_directories(root + "/D/Pkg");
        plat::win32::setSandboxRoot(root);
        plat::registry::machine().reset();
        auto& tree = plat::devtree::machine();
        tree.reset();
        // The order matters: a parent must exist before its child, and tests take the unit as
        // index 1 of the USB devices, after the hub.
        addDevice(u"USB\\ROOT_HUB20\\4&1", u"", {u"USB\\ROOT_HUB20"}, u"usbhub");
        // No service is given, so the unit starts out without a driver.
        addDevice(u"USB\\VID_0499&PID_1000\\5&1", u"USB\\ROOT_HUB20\\4&1",
                  {u"USB\\VID_0499&PID_1000&REV_0100", u"USB\\VID_0499&PID_1000"});
        addDevice(u"USB\\VID_0499&PID_1053&MI_00\\6&2", u"", {u"USB\\VID_0499&PID_1053&MI_00"}, u"WIREKRN",
                  /*present*/ false);
        addDevice(u"ROOT\\SYSTEM\\0000", u"", {u"ROOT\\SYSTEM"});
    }
    // Puts a device into the tree (an empty parent: below the root).
    static void addDevice(const std::u16string& id, const std::u16string& parent,
                          const std::vector<std::u16string>& hardwareIds, const std::u16string& service = u"",
                          bool present = true)
    {
        plat::devtree::Device d;
        d.instanceId = id;
        d.parentId = parent;
        d.hardwareIds = hardwareIds;
        d.service = service;
        d.present = present;
        ASSERT_EQ(plat::devtree::Status::Success, plat::devtree::machine().addDevice(d));
    }
    void TearDown() override
    {
        plat::setupapi::reset();
        plat::win32::clearFileState();
        plat::win32::clearServices();
        plat::win32::setSandboxRoot("");
        plat::devtree::machine().reset();
        plat::registry::machine().reset();
        // Goes last, once nothing in the simulated system points into the directory.
        std::filesystem::remove_all(root);
    }
    void write(const std::string& rel, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk on
        // return. An existing file is replaced.
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }

    // Builds a small driver INF in which one model line ties the hardware id to the Install
    // section, whose Services section names the service to add.
    static std::string inf(const std::string& hwid, const std::string& service)
    {
        return "[Version]\nSignature=\"$Windows NT$\"\nClass=MEDIA\n[Models]\n%Unit% = Install, " + hwid +
               "\n[Install.Services]\nAddService = " + service + ", 0x00000002, Service\n";
    }
};
