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
        char tmpl[] = "/tmp/vrx-setupapi-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/C/WINDOWS/inf");
        std::filesystem::create_directories(root + "/C/WINDOWS/system32/drivers");
        std::filesystem::create_directories(root + "/D/Pkg");
        plat::win32::setSandboxRoot(root);
        plat::registry::machine().reset();
        auto& tree = plat::devtree::machine();
        tree.reset();
        plat::devtree::Device hub;
        hub.instanceId = u"USB\\ROOT_HUB20\\4&1";
        hub.hardwareIds = {u"USB\\ROOT_HUB20"};
        hub.service = u"usbhub";
        tree.addDevice(hub);
        plat::devtree::Device unit;
        unit.instanceId = u"USB\\VID_0499&PID_1000\\5&1";
        unit.parentId = hub.instanceId;
        unit.hardwareIds = {u"USB\\VID_0499&PID_1000&REV_0100", u"USB\\VID_0499&PID_1000"};
        tree.addDevice(unit);
        plat::devtree::Device gone;
        gone.instanceId = u"USB\\VID_0499&PID_1053&MI_00\\6&2";
        gone.hardwareIds = {u"USB\\VID_0499&PID_1053&MI_00"};
        gone.service = u"WIREKRN";
        gone.present = false;
        tree.addDevice(gone);
        plat::devtree::Device acpi;
        acpi.instanceId = u"ROOT\\SYSTEM\\0000";
        acpi.hardwareIds = {u"ROOT\\SYSTEM"};
        tree.addDevice(acpi);
    }
    void TearDown() override
    {
        plat::setupapi::reset();
        plat::win32::clearFileState();
        plat::win32::clearServices();
        plat::win32::setSandboxRoot("");
        plat::devtree::machine().reset();
        plat::registry::machine().reset();
        std::filesystem::remove_all(root);
    }
    void write(const std::string& rel, const std::string& text)
    {
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(root + "/" + rel); }

    static std::string inf(const std::string& hwid, const std::string& service)
    {
        return "[Version]\nSignature=\"$Windows NT$\"\nClass=MEDIA\n[Models]\n%Unit% = Install, " + hwid +
               "\n[Install.Services]\nAddService = " + service + ", 0x00000002, Service\n";
    }
};
