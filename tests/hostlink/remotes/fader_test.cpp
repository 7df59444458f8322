// The fader installer's and the fader remote's rules, against the
// simulated host and units, with the class table's own create functions.
#include "core/detect.h"
#include "remotes/fader_hwremote.h"
#include "remotes/fader_installer.h"

#include "sim/host/simhost.h"
#include "sim/hostunits/fdunit.h"

#include <gtest/gtest.h>

#include <hostsdk/ipluginfactory.h>

#include <cstdint>
#include <cstring>
#include <memory>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::DeviceNode;
using sim::host::HostDevice;
using sim::host::MidiPort;
using sim::host::Ref;
using sim::host::SimHost;
using sim::hostunits::FaderUnit;

namespace {

// The host's view of the library's classes, straight from the class table.
class TableFactory final : public IPluginFactory {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The counts are fixed because the factory is a plain member of the fixture and lives exactly
    // as long as it, whatever references the host takes or gives back.
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(FactoryInfo*) override { return kResultOk; }
    int32 countClasses() override { return kClassCount; }
    tresult getClassInfo(int32 index, ClassInfo* info) override
    {
        if (index < 0 || index >= kClassCount)
            return kInvalidArgument;
        // Zeroing the record first also protects the name: strncpy stops one byte before the end
        // of the field and adds no terminator to a name that long, so the zero already there ends
        // it.
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, kClassTable[index]->cid, 16);
        std::strncpy(info->name, kClassTable[index]->name, sizeof info->name - 1);
        return kResultOk;
    }
    // Finds the class by its 16 ID bytes, makes the object and asks it for the wanted interface.
    // The order at the end matters: queryInterface adds the caller's reference before release
    // gives up the one from creation. If the query fails, the release still runs, so the object is
    // not left behind. An unknown ID gives kNoInterface and a null pointer.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        for (const ClassRow* row : kClassTable) {
            if (std::memcmp(row->cid, cid, 16) != 0)
                continue;
            FUnknown* instance = row->create(nullptr);
            if (!instance)
                return kNoInterface;
            const tresult r = instance->queryInterface(iid, obj);
            instance->release();
            return r;
        }
        return kNoInterface;
    }
};

const std::string kIdA = "1234ABCD00000000000000A1";
const std::string kIdB = "0000000100000002000000B2";

UnitId unitId(const std::string& hex)
{
    UnitId id{};
    const auto digits = FaderUnit::idFromText(hex);
    std::memcpy(id.digit, digits.data(), 24);
    return id;
}

// Builds a unit's reply: 6 header bytes, 24 digits at offsets 6 to 29 and F7 at offset 30, 31
// bytes in all. The reply test alters copies of it at these offsets.
Bytes idReply(const std::string& hex)
{
    Bytes r = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04};
    for (uint8_t d : FaderUnit::idFromText(hex))
        r.push_back(d);
    r.push_back(0xF7);
    return r;
}

class Faders : public ::testing::Test {
protected:
    void SetUp() override
    {
        setHostContext(&host.context());
        resetFoundUnits();
        host.useFactory(&factory);
    }
    void TearDown() override
    {
        host.stopDevices();
        for (auto& d : host.devices().devices)
            d->dropRemote();
        resetFoundUnits();
        setHostContext(nullptr);
    }
    // Detection as the host runs it: the ports recorded, the installer made.
    HostDevice* startInstaller()
    {
        scanMidiPorts(&host.ports());
        return host.createRemoteDevice(kFaderInstallerClass.cid, 0, 0);
    }
    KX_Fader_Installer* installer() { return faderRemoteTable().installer; }
    // Pumps one idle call at a time until the installer reports done. The pointer is read afresh
    // in each round because the table entry becomes null when the installer goes. After 2000
    // rounds the loop gives up, so a stuck installer shows as a failed expectation and not as a
    // hang.
    void runInstaller()
    {
        for (int i = 0; i < 2000 && installer() && installer()->state() != NHWRemoteInstaller::kStateDone; ++i)
            host.pump(1);
    }
    std::vector<HostDevice*> faders()
    {
        std::vector<HostDevice*> r;
        for (auto& d : host.devices().devices)
            if (d->name() == "Corvale VRX-FD")
                r.push_back(d.get());
        return r;
    }

    // Declared before the host, which is handed its address, so the factory is destroyed after the
    // host.
    TableFactory factory;
    SimHost host;
};

} // namespace

TEST(FaderInstallerReply, OnlyAWholeReplyOfDigitsIsTaken)
{
    KX_Fader_Installer installer;
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    Bytes whole = idReply(kIdA);
    Bytes shortReply(whole.begin(), whole.begin() + 29);
    shortReply.push_back(0xF7);
    Bytes wideDigit = whole;
    wideDigit[10] = 0x10;
    Bytes otherHeader = whole;
    otherHeader[5] = 0x05;
    Bytes earlyEnd = whole;
    earlyEnd[20] = 0xF7;
    const Case cases[] = {
        {"31 bytes, F7 at 30", whole, true},
        {"F7 at 29", shortReply, false},
        {"a digit above 15", wideDigit, false},
        {"another header", otherHeader, false},
        {"F7 among the digits", earlyEnd, false},
        {"the request itself", {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7}, false},
        {"cut after the header", {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0xF7}, false},
    };
    // checkIdReply gets a pointer and no length, so F7 is what bounds its reading. The shortest
    // case has 7 bytes, and looking straight at offset 30 would read beyond the vector.
    for (const Case& c : cases)
        EXPECT_EQ(installer.checkIdReply(c.bytes.data()), c.accepted) << c.what;

    UnitId id;
    installer.decodeIdReply(id, whole.data());
    EXPECT_EQ(id, unitId(kIdA));
    installer.decodeIdReply(id, earlyEnd.data()); // the copy stops at F7
    EXPECT_EQ(id.digit[7], 0x0D);
    // Digit 22 of kIdA is 0x0A, and the decode before had filled it in. Zero here shows that
    // decoding clears the ID before it copies.
    EXPECT_EQ(id.digit[22], 0);
    installer.decodeIdReply(id, otherHeader.data());
    EXPECT_TRUE(id.empty());

    uint8 buffer[15];
    // The request itself is 8 bytes long, yet a buffer of 14 is refused: the method asks for room
    // for 15.
    EXPECT_FALSE(installer.buildIdRequest(buffer, 14));
    ASSERT_TRUE(installer.buildIdRequest(buffer, 15));
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7}));
}

TEST_F(Faders, StoredIdsAreEightDigitsPerValueFirstDigitOnTop)
{
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 1 GUID Head"}] = 0x1234ABCD;
    // The top digit 15 sets the sign bit, so this value is negative as an int32. Its digits must
    // survive reading and writing all the same: digit 16 comes back as 15 and digit 23 as 8.
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 2 GUID Tail"}] = int32(0xFEDCBA98u);
    KX_Fader_Installer installer;
    EXPECT_FALSE(installer.readUnitIds(nullptr));
    ASSERT_TRUE(installer.readUnitIds(&host.settings()));
    const uint8 head[8] = {1, 2, 3, 4, 10, 11, 12, 13};
    EXPECT_EQ(std::memcmp(installer.storedId(0).digit, head, 8), 0);
    EXPECT_EQ(installer.storedId(1).digit[16], 15);
    EXPECT_EQ(installer.storedId(1).digit[23], 8);
    EXPECT_TRUE(installer.storedId(2).empty());
    // One non-zero group is enough for a position to count as stored: position 0 has just its
    // Head, position 1 just its Tail.
    EXPECT_EQ(installer.countStoredUnits(), 2);
    EXPECT_EQ(installer.nextUnclaimedUnit(), 0);

    host.settings().ints.clear();
    ASSERT_TRUE(installer.writeUnitIds(&host.settings()));
    // Four positions with three values each make 12, so the empty positions are written as well.
    EXPECT_EQ(host.settings().ints.size(), 12u);
    EXPECT_EQ(host.settings().writes.front(), "Corvale VRX-FD Installer/Fader 1 GUID Head");
    EXPECT_EQ(host.settings().writes.back(), "Corvale VRX-FD Installer/Fader 4 GUID Tail");
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-FD Installer", "Fader 1 GUID Head"}]), 0x1234ABCD);
    EXPECT_EQ((host.settings().ints[{"Corvale VRX-FD Installer", "Fader 2 GUID Tail"}]), int32(0xFEDCBA98u));
}

TEST_F(Faders, ARemoteOutlivingTheInstallerLeavesItAloneAndAReleasedRemoteGivesItsPositionBack)
{
    FaderUnit a(host, kIdA, 1), b(host, kIdB, 2);
    startInstaller();
    runInstaller();
    ASSERT_NE(installer(), nullptr);
    ASSERT_EQ(faders().size(), 2u);
    EXPECT_TRUE(installer()->claimed(0) && installer()->claimed(1));
    // Positions 2 and 3 hold no ID and do not count as free, so the result is -1 once both stored
    // units are claimed.
    EXPECT_EQ(installer()->nextUnclaimedUnit(), -1);
    // The host drops the second remote: its position is free again.
    faders()[1]->dropRemote();
    EXPECT_EQ(faderRemoteTable().remotes[1], nullptr);
    EXPECT_EQ(installer()->nextUnclaimedUnit(), 1);
    // The installer goes first; the remaining remote goes later.
    host.device("Corvale VRX-FD Installer")->dropRemote();
    EXPECT_EQ(installer(), nullptr);
    faders()[0]->dropRemote();
    EXPECT_EQ(faderRemoteTable().remotes[0], nullptr);
}

TEST_F(Faders, TheFoundUnitTableKeepsOneReferenceToEachPortItHolds)
{
    // Numbered the other way round from their stored positions.
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 1 GUID Tail"}] = 0xB2;
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 1 GUID Mid"}] = 0x2;
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 1 GUID Head"}] = 0x1;
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 2 GUID Head"}] = 0x1234ABCD;
    host.settings().ints[{"Corvale VRX-FD Installer", "Fader 2 GUID Tail"}] = 0xA1;
    // The settings above give position 0 to kIdB and position 1 to kIdA, whose Mid group is zero
    // and can stay unset. The unit made first must therefore end up second.
    auto a = std::make_unique<FaderUnit>(host, kIdA, 1);
    auto b = std::make_unique<FaderUnit>(host, kIdB, 2);
    const uint32 before = a->input()->refCount();
    startInstaller();
    runInstaller();
    ASSERT_EQ(faders().size(), 2u);
    EXPECT_EQ(foundUnit(kModelFader, 0).input, b->input());
    EXPECT_EQ(foundUnit(kModelFader, 1).input, a->input());
    EXPECT_EQ(faders()[0]->attachedPorts(), (std::vector<MidiPort*>{b->input(), b->output()}));
    // Each port: the host's list, the unit, the two devices it is attached
    // to, the installer and the table - one each, whatever was replaced.
    EXPECT_EQ(a->input()->refCount(), before + 4);
    EXPECT_EQ(b->output()->refCount(), before + 4);
    // Taking holders away one by one shows whose reference is whose: the table's goes here, the
    // installer's own when its remote is dropped. The two left belong to the devices, which stay
    // attached.
    resetFoundUnits();
    EXPECT_EQ(a->input()->refCount(), before + 3);
    host.device("Corvale VRX-FD Installer")->dropRemote();
    EXPECT_EQ(a->input()->refCount(), before + 2);
    EXPECT_EQ(b->output()->refCount(), before + 2);
}

TEST_F(Faders, MetersTheSliderTypeMessageAndTheTaperTop)
{
    struct Level {
        int32 value, level;
    };
    // The two values around -2147473648 lie on either side of the point where subtracting 10000
    // stops fitting: that one gives exactly INT32_MIN, the next lower one would overflow.
    for (const Level& l : {Level{10000, 11}, Level{10151, 13}, Level{3999, 0}, Level{4000, 0}, Level{4001, 1},
                           Level{10150, 12}, Level{9700, 10},
                           // Whatever the host writes: no overflow at the bottom.
                           Level{INT32_MIN, 0}, Level{INT32_MIN + 1, 0}, Level{-2147473648, 0},
                           Level{-2147473649, 0}, Level{INT32_MAX, 13}})
        EXPECT_EQ(KX_Fader_HWRemote::meterLevel(l.value), l.level) << l.value;
    EXPECT_EQ(faderTaper(16368, kTaperToHost), 16383);

    FaderUnit a(host, kIdA, 1);
    startInstaller();
    runInstaller();
    ASSERT_EQ(faders().size(), 1u);
    HostDevice* device = faders()[0];
    host.startDevices();
    device->clearCalls();
    // Another value than 0 or 1: passed on, type kept.
    a.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x02, 0xF7});
    // Not the unit's: dropped.
    a.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x01, 0xF7});
    // Short ones are read no further than their F7.
    a.send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7});
    a.send({0xF0, 0xF7});
    host.pump();
    EXPECT_EQ(faderRemoteTable().sliderType, 0);
    // The message with the value 2 and the 8-byte one reach the host in full length. The bare F0
    // F7 and the message with 0x05 in its header do not.
    const auto passed = device->calls("onMidiMessage");
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].bytes.size(), 10u);
    EXPECT_EQ(passed[1].bytes.size(), 8u);
    a.reportSliderType(1);
    host.pump();
    EXPECT_EQ(faderRemoteTable().sliderType, 1);
    // The remote table is shared between tests and TearDown does not itself set this value back,
    // so the type returns to 0 here.
    a.reportSliderType(0);
    host.pump();
}

TEST_F(Faders, InMeterModeATouchedFaderShowsItsKeysForASecond)
{
    FaderUnit a(host, kIdA, 1);
    startInstaller();
    runInstaller();
    ASSERT_EQ(faders().size(), 1u);
    HostDevice* device = faders()[0];
    host.startDevices();
    // Solo 1 on while following the volumes.
    device->remote()->writeControlValue(nullptr, KX_Fader_HWRemote::kSolo1, 127);
    EXPECT_EQ(a.led(FaderUnit::kSolo1), 127);
    a.press(FaderUnit::kShift);
    a.tap(FaderUnit::kBankRight);
    a.release(FaderUnit::kShift);
    host.pump();
    EXPECT_EQ(a.led(FaderUnit::kSolo1), 0); // meters now
    // These states are set in the host and not written to the remote, so the LEDs after the touch
    // show that the remote fetches them from there.
    device->setControlState(KX_Fader_HWRemote::kSolo1, 1);
    device->setControlState(KX_Fader_HWRemote::kMute1, 0);
    a.moveFader(0, 8000);
    host.pump(1);
    EXPECT_EQ(a.led(FaderUnit::kSolo1), 127);
    EXPECT_EQ(a.led(FaderUnit::kMute1), 0);
    // The meter waits while the keys show.
    a.clearReceived();
    device->remote()->writeControlValue(nullptr, KX_Fader_HWRemote::kSignal1, 10000);
    EXPECT_TRUE(a.meters().empty());
    // An idle call stands for 20 ms: the one after the touch and these 48 make 980 ms, so the keys
    // still show. The next call is the fiftieth and completes the second.
    host.pump(48); // 1000 ms in all, counted from the touch's own idle call
    EXPECT_TRUE(a.meters().empty());
    device->clearCalls();
    host.pump(1);
    EXPECT_EQ(a.led(FaderUnit::kSolo1), 0);
    // The 10000 that came in meanwhile is not replayed. The meter is cleared to 0 and the host is
    // asked to refresh the touched channel's signal control, so that it can send a current value.
    EXPECT_EQ(a.meters().back(), (FaderUnit::Meter{0, 0}));
    const auto refreshed = device->calls("refreshControl");
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0].args[0], KX_Fader_HWRemote::kSignal1);
    // Back to mode 0 for the next test's remotes.
    device->remote()->onControlValue(KX_Fader_HWRemote::kShift, 127);
    device->remote()->onControlValue(KX_Fader_HWRemote::kBankRight, 127);
    EXPECT_EQ(faderRemoteTable().faderMode, 0);
}
