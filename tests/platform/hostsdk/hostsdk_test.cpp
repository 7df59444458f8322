/*
 * Pins the binary contract with the host. Struct sizes and field offsets are checked while
 * compiling, so a changed member or packing stops the build; interface ids and four-character
 * codes are compared when the tests run. A mismatch would make host and plug-in read different
 * fields or fail to find each other's interfaces.
 */
#include <hostsdk/ihostobjects.h>
#include <hostsdk/ihostservices.h>
#include <hostsdk/ipluginfactory.h>
#include <hostsdk/iremotedevice.h>
#include <hostsdk/iremotehost.h>
#include <hostsdk/iproject.h>
#include <hostsdk/itransport.h>

#include "guidtext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace Corvale;

// The flags at 448 leave exactly four bytes to the end at 452, so no padding may follow them.
static_assert(sizeof(FactoryInfo) == 452 && offsetof(FactoryInfo, flags) == 448);
static_assert(sizeof(ClassInfo) == 116 && offsetof(ClassInfo, name) == 52);
// classFlags starts at 116, the size of ClassInfo, so the longer record begins where the shorter
// one ends.
static_assert(sizeof(ClassInfo2) == 440 && offsetof(ClassInfo2, classFlags) == 116 &&
              offsetof(ClassInfo2, sdkVersion) == 376);
// From name to classFlags are 180 - 52 = 128 bytes, twice the 64 that ClassInfo has from name to
// its end.
static_assert(sizeof(ClassInfoW) == 696 && offsetof(ClassInfoW, name) == 52 &&
              offsetof(ClassInfoW, classFlags) == 180 && offsetof(ClassInfoW, vendor) == 312);
static_assert(offsetof(ControlState, value) == 8);
static_assert(sizeof(MusicalTime) == 64 && offsetof(MusicalTime, text) == 16);

// One id to check: the raw 16 bytes the SDK declares, and the same id as GUID text. The name only
// labels a failure.
struct IidCase {
    const char* name;
    const char* iid;
    const char* text;
};

TEST(HostInterfaceIds, AreStoredInGuidMemoryLayout)
{
    const IidCase cases[] = {
        {"FUnknown", FUnknown::iid, "{00000000-0000-0000-C000-000000000046}"},
        {"IPluginBase", IPluginBase::iid, "{22888DDB-156E-45AE-8358-B34808190625}"},
        {"IPluginFactory", IPluginFactory::iid, "{7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F}"},
        {"IPluginFactory2", IPluginFactory2::iid, "{0007B650-F24B-4C0B-A464-EDB9F00B2ABB}"},
        {"IPluginFactory3", IPluginFactory3::iid, "{4555A2AB-C123-4E57-9B12-291036878931}"},
        {"IHWRemote", IHWRemote::iid, "{83850D7B-C120-11D8-A143-000A959B31C6}"},
        {"IDetector", IDetector::iid, "{CD115F16-AD82-43A5-A355-A7CBAFBD5D0C}"},
        {"IRemoteHost", IRemoteHost::iid, "{EEC89683-80DB-4336-9177-273E138A763B}"},
        {"IHostVersionInfo", IHostVersionInfo::iid, "{97E507DA-E559-4EEA-A5AC-4042E458F2B4}"},
        {"language", IHostLanguage::iid, "{43634416-41C1-4C3B-8559-3DE8AA53E652}"},
        {"IMidiPortList", IMidiPortList::iid, "{B6C29A8E-5476-493E-A8E9-9F1CB51AB756}"},
        {"IPortBinding", IPortBinding::iid, "{52F474D9-A728-4CA5-A9CC-0C307B17127A}"},
        {"IRemoteDeviceManager", IRemoteDeviceManager::iid, "{A2370BD2-DF0D-4030-90A6-5AA57A3F3172}"},
        {"IHostObjectTree", IHostObjectTree::iid, "{7F60CB8A-B778-4BB5-9465-FBB7F9CCC827}"},
        {"IDeviceSettings", IDeviceSettings::iid, "{14960B00-A154-11D5-BECC-00A0C9A636BC}"},
        {"IHostObject", IHostObject::iid, "{AA9BD1AE-0EF9-4229-B79F-96F0A9BB031D}"},
        {"IParameterInfo", IParameterInfo::iid, "{F9EAE1EF-6373-4416-8560-41B38BF8BB15}"},
        {"IDependent", IDependent::iid, "{F52B7AAE-DE72-416D-8AF1-8ACE9DD7BD5E}"},
        {"ITransportControl", ITransportControl::iid, "{E1A6A31A-0DBA-409F-B1EF-8374C37571DE}"},
        {"ITransportDisplay", ITransportDisplay::iid, "{35749C1F-8A61-446F-8081-5B754BD7C5B0}"},
        {"IHostProject", IHostProject::iid, "{443184C2-63EE-4F7F-BD4F-99C3E58F1998}"},
        {"IProjectTempo", IProjectTempo::iid, "{7239D8B2-5A18-45C9-823B-CFDA93EE88CD}"},
        {"IProjectView", IProjectView::iid, "{15525616-6421-43BB-9100-72B85FCEDBED}"},
        {"IProjectTimeFormat", IProjectTimeFormat::iid, "{24026006-8C53-4245-ACC5-781EC57D8C1E}"},
    };
    for (const auto& c : cases) {
        const auto expected = guidBytes(c.text);
        // A byte compare is needed because ids contain zeros, as FUnknown's does, where a string
        // compare would stop early.
        EXPECT_EQ(std::memcmp(c.iid, expected.data(), 16), 0) << c.name;
    }
    // The first field is little-endian in memory.
    EXPECT_EQ(static_cast<unsigned char>(IHWRemote::iid[0]), 0x7B);
    // The group 83850D7B lies in memory as 7B 0D 85 83, so its top byte comes fourth. Without the
    // cast a signed char would turn 0x83 negative and the comparison would fail.
    EXPECT_EQ(static_cast<unsigned char>(IHWRemote::iid[3]), 0x83);
}

TEST(HostInterfaceIds, FourCharacterCodesPutTheFirstCharacterOnTop)
{
    // 'm' is 6D, 'i' 69, 'e' 65 and 'x' 78, so the text reads left to right from the highest byte
    // down.
    EXPECT_EQ(fourCC("miex"), 0x6D696578);
    EXPECT_EQ(fourCC("?hbs"), 0x3F686273);
}
