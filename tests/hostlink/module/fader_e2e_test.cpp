// A host with VRX-FD units loads the library: the installer asks each unit
// for its ID, binds the units in their stored order, and the fader remotes
// drive them; time is the stepped clock, 20 ms per idle call.
#include "sim/host/simhost.h"
#include "sim/hostunits/fdunit.h"

#include "guidtext.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::MidiPort;
using sim::host::SimHost;
using sim::hostunits::FaderUnit;
using Answer = FaderUnit::Answer;

namespace {

const char* const kInstaller = "Corvale VRX-FD Installer";
const char* const kFader = "Corvale VRX-FD";
const Bytes kIdRequest = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7};

const std::string kIds[4] = {"1234ABCD00000000000000A1", "0000000100000002000000B2", "FEDCBA987654321000000C03",
                             "000000000000000000000D04"};

typedef std::map<std::pair<std::string, std::string>, int32> Stored;

struct UnitSpec {
    std::string id;
    int number; // the driver's unit number in the port name
    Answer answer = Answer::Now;
};

// One run of the host: library loaded, units connected, detection done.
struct Session {
    Session(plat::ManualClock& clock, const std::vector<UnitSpec>& specs, const Stored& stored = {})
    {
        host = std::make_unique<SimHost>();
        host->settings().ints = stored;
        EXPECT_TRUE(host->load(HOSTLINK_PATH));
        host->stepClockOnIdle(&clock);
        for (const UnitSpec& spec : specs) {
            units.push_back(std::make_unique<FaderUnit>(*host, spec.id, spec.number));
            units.back()->answer = spec.answer;
        }
        EXPECT_EQ(host->startService(), kResultOk);
        detectResult = host->detect();
    }
    ~Session()
    {
        host->stopDevices();
        host.reset();
        units.clear();
    }
    bool installed() const
    {
        for (const auto& w : host->settings().writes)
            if (w == std::string(kInstaller) + "/Fader 4 GUID Tail")
                return true;
        return false;
    }
    // Idle calls until the installer stored the IDs (a bound on the wait).
    int install(int limit = 2000)
    {
        int calls = 0;
        while (!installed() && calls < limit) {
            host->pump(1);
            ++calls;
        }
        return calls;
    }
    std::vector<HostDevice*> faders() const
    {
        std::vector<HostDevice*> r;
        for (const auto& d : host->devices().devices)
            if (d->name() == kFader)
                r.push_back(d.get());
        return r;
    }
    HostDevice* installer() const { return host->device(kInstaller); }
    int32 stored(int position, const char* part) const
    {
        const auto key = std::make_pair(std::string(kInstaller),
                                        "Fader " + std::to_string(position) + " GUID " + std::string(part));
        auto it = host->settings().ints.find(key);
        return it == host->settings().ints.end() ? -1 : it->second;
    }
    FaderUnit& unit(int i) { return *units[size_t(i)]; }
    // The unit whose ports a device is bound to (null: none or several).
    FaderUnit* boundUnit(HostDevice* device)
    {
        FaderUnit* found = nullptr;
        for (auto& u : units) {
            const auto ports = device->attachedPorts();
            if (ports == std::vector<MidiPort*>{u->input(), u->output()})
                found = u.get();
        }
        return found;
    }

    std::unique_ptr<SimHost> host;
    std::vector<std::unique_ptr<FaderUnit>> units;
    tresult detectResult = kResultFalse;
};

// The controls the remote asked the host to write again, in order.
std::vector<int64_t> refreshedControls(HostDevice* device)
{
    std::vector<int64_t> r;
    for (const auto& c : device->calls("refreshControl"))
        r.push_back(c.args[0]);
    return r;
}

int32 word(const std::string& hex8) { return int32(uint32_t(std::stoul(hex8, nullptr, 16))); }

std::string hexOf(const FaderUnit::Id& id)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string r;
    for (uint8_t d : id)
        r += kDigits[d & 0x0F];
    return r;
}

// Whether the settings hold the unit's ID under the bank position.
bool storedAt(const Session& s, int position, const FaderUnit& unit)
{
    const std::string id = hexOf(unit.id());
    return s.stored(position, "Head") == word(id.substr(0, 8)) && s.stored(position, "Mid") == word(id.substr(8, 8)) &&
           s.stored(position, "Tail") == word(id.substr(16, 8));
}

class FaderE2E : public ::testing::Test {
protected:
    plat::ScopedManualClock clk{0};
};

} // namespace

TEST_F(FaderE2E, FourUnitsAreAskedForTheirIdsBoundInOrderAndStored)
{
    Session s(*clk, {{kIds[0], 1}, {kIds[1], 2}, {kIds[2], 3}, {kIds[3], 4}});
    EXPECT_EQ(s.detectResult, kResultOk);
    ASSERT_NE(s.installer(), nullptr);
    // The installer stands aside for the host's bindings.
    const auto options = s.installer()->calls("setOption");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].args, (std::vector<int64_t>{fourCC("?hbs"), 0}));
    s.install();
    ASSERT_TRUE(s.installed());

    const auto sent = s.installer()->sysExSent();
    ASSERT_EQ(sent.size(), 4u); // one request per unit, each answered
    for (const Bytes& b : sent)
        EXPECT_EQ(b, kIdRequest);
    const auto faders = s.faders();
    ASSERT_EQ(faders.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.boundUnit(faders[size_t(i)]), &s.unit(i)) << i;
        EXPECT_EQ(faders[size_t(i)]->controls().size(), 25u);
    }
    // Unit n's ID under position n: eight digits per value, the first on top.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.stored(i + 1, "Head"), word(kIds[i].substr(0, 8))) << i;
        EXPECT_EQ(s.stored(i + 1, "Mid"), word(kIds[i].substr(8, 8))) << i;
        EXPECT_EQ(s.stored(i + 1, "Tail"), word(kIds[i].substr(16, 8))) << i;
    }
    // Each fader remote shows its own four channels of a 16-channel bank.
    const auto binds = faders[2]->calls("group.bindControl");
    ASSERT_EQ(binds.size(), 20u);
    EXPECT_EQ(binds[0].text, "Fader Bank|Default|Fader1|9:fader");
    EXPECT_EQ(binds[19].text, "Fader Bank|Default|Solo4|12:solo");
}

TEST_F(FaderE2E, AfterARestartEachUnitKeepsItsPositionWhateverTheDriversNumbering)
{
    Stored stored;
    {
        Session first(*clk, {{kIds[0], 1}, {kIds[1], 2}, {kIds[2], 3}, {kIds[3], 4}});
        first.install();
        ASSERT_TRUE(first.installed());
        stored = first.host->settings().ints;
    }
    // Listed the other way round, and unit 3 not connected.
    Session s(*clk, {{kIds[3], 1}, {kIds[1], 2}, {kIds[0], 3}}, stored);
    s.install();
    ASSERT_TRUE(s.installed());
    const auto faders = s.faders();
    ASSERT_EQ(faders.size(), 3u);
    EXPECT_EQ(s.boundUnit(faders[0]), &s.unit(2)); // ID 1
    EXPECT_EQ(s.boundUnit(faders[1]), &s.unit(1)); // ID 2
    EXPECT_EQ(s.boundUnit(faders[2]), &s.unit(0)); // ID 4 moves up to position 3
    EXPECT_EQ(s.stored(3, "Head"), word(kIds[3].substr(0, 8)));
    EXPECT_EQ(s.stored(4, "Head"), 0);
    EXPECT_EQ(s.stored(4, "Tail"), 0);
    // A fader remote created later is bound to the bank's channels 9-12 of 12.
    const auto binds = faders[2]->calls("group.bindControl");
    ASSERT_EQ(binds.size(), 20u);
    EXPECT_EQ(binds[0].text, "Fader Bank|Default|Fader1|9:fader");
    EXPECT_EQ(binds[19].text, "Fader Bank|Default|Solo4|12:solo");
    const auto groups = faders[2]->calls("page.createBindingGroup");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].text, "Fader|Fader Bank");
    EXPECT_EQ(groups[0].args, (std::vector<int64_t>{12, -1, 0}));
    EXPECT_EQ(groups[1].text, "Function|User Function");
    EXPECT_EQ(faders[2]->calls("group.bindFunction")[0].text, "User Function|Shift||Shift+Bank>");
}

TEST_F(FaderE2E, ASilentUnitIsAskedFourTimesTwoSecondsApartAndAShortReplyIsIgnored)
{
    for (Answer answer : {Answer::Never, Answer::Short}) {
        Session s(*clk, {{kIds[0], 1, answer}});
        s.install();
        ASSERT_TRUE(s.installed());
        EXPECT_EQ(s.unit(0).idRequests(), 4);
        const auto sends = s.installer()->calls("sendSysEx");
        ASSERT_EQ(sends.size(), 4u);
        // 2000 ms of waiting, and the resend in the next idle call.
        for (size_t i = 1; i < sends.size(); ++i)
            EXPECT_EQ(sends[i].atMs - sends[i - 1].atMs, 2020);
        EXPECT_TRUE(s.faders().empty());
        EXPECT_EQ(s.stored(1, "Head"), 0);
    }
}

TEST_F(FaderE2E, AnEarlierUnitsReplyDuringALaterUnitsWaitIsNotTakenForIt)
{
    // Each unit stays bound to the installer's device and hears the later
    // units' requests too: unit 1 answers unit 2's four, unit 2 never
    // answers, unit 3 answers twice.
    Session s(*clk, {{kIds[0], 1}, {kIds[1], 2, Answer::Never}, {kIds[2], 3, Answer::Twice}});
    s.install();
    EXPECT_EQ(s.unit(0).idRequests(), 6);
    EXPECT_EQ(s.unit(1).idRequests(), 5);
    EXPECT_EQ(s.unit(2).idRequests(), 1);
    // Unit 2 may have woken up and sent unit 3's reply: unit 1 alone is
    // told apart. It gets a fader remote for this run, and the stored IDs
    // wait for a run that tells all three apart.
    const auto faders = s.faders();
    ASSERT_EQ(faders.size(), 1u);
    EXPECT_EQ(s.boundUnit(faders[0]), &s.unit(0));
    EXPECT_FALSE(s.installed());
    EXPECT_TRUE(s.host->settings().ints.empty());
}

TEST_F(FaderE2E, AUnitAnsweringLateIsNotTakenForTheUnitAskedAfterIt)
{
    // The first unit is still starting: it misses its own four requests and
    // answers only while the next unit is asked. The installer's device
    // still holds its ports, so it hears that unit's request too, and its
    // reply comes first.
    for (int count : {2, 3}) {
        for (bool storedBefore : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (storedBefore ? " units, stored before" : " units"));
            Stored before;
            if (storedBefore) {
                // An earlier run stored them the other way round.
                std::vector<UnitSpec> specs;
                for (int i = count - 1; i >= 0; --i)
                    specs.push_back({kIds[i], count - i});
                Session first(*clk, specs);
                first.install();
                ASSERT_TRUE(first.installed());
                before = first.host->settings().ints;
            }
            Stored kept;
            {
                std::vector<UnitSpec> specs;
                for (int i = 0; i < count; ++i)
                    specs.push_back({kIds[i], i + 1, i == 0 ? Answer::Late : Answer::Now});
                Session s(*clk, specs, before);
                // Up to the second unit's binding.
                for (int calls = 0; s.installer()->attachedPorts().size() < 4 && calls < 1000; ++calls)
                    s.host->pump(1);
                ASSERT_EQ(s.installer()->attachedPorts().size(), 4u);
                ASSERT_EQ(s.unit(0).idRequests(), 4);
                s.unit(0).answer = Answer::Now;
                s.host->pump(1);
                s.unit(0).sendHeldReplies();
                s.install();

                // A position is bound only to the unit whose ID it stores; here
                // no reply told the units apart, so the stored IDs stay.
                const bool unchanged = s.host->settings().ints == before;
                EXPECT_TRUE(unchanged);
                const auto faders = s.faders();
                for (size_t p = 0; p < faders.size(); ++p) {
                    FaderUnit* bound = s.boundUnit(faders[p]);
                    ASSERT_NE(bound, nullptr) << p;
                    if (!unchanged) {
                        EXPECT_TRUE(storedAt(s, int(p) + 1, *bound)) << p;
                    }
                }
                if (!storedBefore)
                    continue;
                kept = s.host->settings().ints;
            }
            // The next run with every unit answering finds them where they were.
            std::vector<UnitSpec> prompt;
            for (int i = 0; i < count; ++i)
                prompt.push_back({kIds[i], i + 1});
            Session next(*clk, prompt, kept);
            next.install();
            ASSERT_TRUE(next.installed());
            const auto again = next.faders();
            ASSERT_EQ(again.size(), size_t(count));
            for (int p = 0; p < count; ++p)
                EXPECT_EQ(next.boundUnit(again[size_t(p)]), &next.unit(count - 1 - p)) << p;
        }
    }
}

TEST_F(FaderE2E, ShiftBankLeftMovesEveryUnitsBankToTheSelectedChannel)
{
    Session s(*clk, {{kIds[0], 1}, {kIds[1], 2}});
    for (int i = 0; i < 10; ++i)
        s.host->addChannel(i % 2 ? "MidiChannel" : "AudioChannel");
    s.host->selectChannel(5);
    s.install();
    s.host->startDevices();
    const auto faders = s.faders();
    ASSERT_EQ(faders.size(), 2u);
    for (HostDevice* d : faders)
        d->clearCalls();
    s.unit(1).press(FaderUnit::kShift);
    s.unit(1).tap(FaderUnit::kBankLeft);
    s.unit(1).release(FaderUnit::kShift);
    s.host->pump();
    // 10 channels over 8 faders: two banks left, then five channels right.
    std::vector<std::vector<int64_t>> expected;
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), {{23, 127}, {23, 0}});
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), {{22, 127}, {22, 0}});
    auto values = [](HostDevice* d) {
        std::vector<std::vector<int64_t>> got;
        for (const auto& c : d->calls("onControlValue"))
            got.push_back(c.args);
        return got;
    };
    for (HostDevice* d : faders)
        EXPECT_EQ(values(d), expected);

    // Without Shift a bank key moves every unit; Shift+Chan> runs the user
    // function on the unit's own remote.
    for (HostDevice* d : faders)
        d->clearCalls();
    s.unit(0).tap(FaderUnit::kChanRight);
    s.unit(0).press(FaderUnit::kShift);
    s.unit(0).tap(FaderUnit::kChanRight);
    s.host->pump();
    for (HostDevice* d : faders)
        EXPECT_EQ(values(d), (std::vector<std::vector<int64_t>>{{24, 127}, {24, 0}}));
    const auto invoked = faders[0]->calls("group.invoke");
    ASSERT_EQ(invoked.size(), 1u);
    EXPECT_EQ(invoked[0].text, "User Function|Shift+Bank>");
    EXPECT_TRUE(faders[1]->calls("group.invoke").empty());
}

TEST_F(FaderE2E, FadersFollowTheTaperAndShiftBankRightSwitchesAllUnitsToMeters)
{
    Session s(*clk, {{kIds[0], 1}, {kIds[1], 2}});
    s.install();
    s.host->startDevices();
    const auto faders = s.faders();
    ASSERT_EQ(faders.size(), 2u);
    // Mode 0: a fader move reaches the host through the taper and back.
    s.unit(0).moveFader(1, 12800);
    s.host->pump();
    EXPECT_EQ(faders[0]->calls("onControlValue").back().args, (std::vector<int64_t>{1, 12928}));
    faders[0]->remote()->writeControlValue(nullptr, 1, 12928);
    EXPECT_EQ(s.unit(0).pitchBends().back(), (FaderUnit::FaderPosition{1, 12800}));

    s.unit(1).press(FaderUnit::kShift);
    s.unit(1).tap(FaderUnit::kBankRight);
    s.host->pump();
    for (int u = 0; u < 2; ++u) {
        const auto meters = s.unit(u).meters();
        ASSERT_EQ(meters.size(), 4u) << u; // every meter cleared
        EXPECT_EQ(refreshedControls(faders[size_t(u)]), (std::vector<int64_t>{8, 9, 10, 11})) << u;
    }
    // Mode 1: positions go as System Exclusive, meters as levels.
    s.unit(0).clearReceived();
    faders[0]->remote()->writeControlValue(nullptr, 1, 12928);
    const Bytes position = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0x01, 0x00, 0x01, 0x00, 0x64, 0x00, 0xF7};
    ASSERT_FALSE(s.unit(0).received().empty());
    EXPECT_EQ(s.unit(0).received().back(), position);
    faders[0]->remote()->writeControlValue(nullptr, 10, 10000);
    EXPECT_EQ(s.unit(0).meters().back(), (FaderUnit::Meter{2, 11}));
    // Back to mode 0 on both.
    s.unit(1).tap(FaderUnit::kBankRight);
    s.unit(1).release(FaderUnit::kShift);
    s.host->pump();
    EXPECT_EQ(refreshedControls(faders[1]), (std::vector<int64_t>{8, 9, 10, 11, 0, 1, 2, 3}));
}

TEST_F(FaderE2E, SliderTypeFollowsTheUnitsAnswersAndIsKeptInTheSettings)
{
    {
        Session s(*clk, {{kIds[0], 1}, {kIds[1], 2}});
        s.install();
        s.host->startDevices();
        const auto faders = s.faders();
        ASSERT_EQ(faders.size(), 2u);
        // Shift+Chan< asks every unit to switch; only the answer changes it.
        s.unit(0).press(FaderUnit::kShift);
        s.unit(0).tap(FaderUnit::kChanLeft);
        s.unit(0).release(FaderUnit::kShift);
        s.host->pump();
        EXPECT_EQ(s.unit(0).sliderTypeMessages(), (std::vector<int>{1}));
        EXPECT_EQ(s.unit(1).sliderTypeMessages(), (std::vector<int>{1}));
        s.unit(0).reportSliderType(1);
        s.host->pump();
        s.host->stopDevices();
        EXPECT_EQ(s.host->settings().ints.at({kFader, "LastSliderType"}), 1);
    }
    // A stored type that is not 0 or 1 is not sent to a unit.
    Stored stored = {{{kFader, "LastSliderType"}, 7}};
    Session s(*clk, {{kIds[0], 1}}, stored);
    s.install();
    s.host->startDevices();
    ASSERT_EQ(s.faders().size(), 1u);
    s.faders()[0]->remote()->requestResync();
    s.host->pump();
    EXPECT_EQ(s.unit(0).sliderTypeMessages(), (std::vector<int>{0}));
}

TEST_F(FaderE2E, TheInstallersTreeNodeAnswersPortBindingAndNoSecondInstallerIsMade)
{
    Session s(*clk, {{kIds[0], 1}});
    ASSERT_NE(s.installer(), nullptr);
    IHostObject* node = s.host->tree().findObject(kInstaller, 0);
    ASSERT_NE(node, nullptr);
    void* binding = nullptr;
    ASSERT_EQ(node->queryInterface(IPortBinding::iid, &binding), kResultOk);
    EXPECT_EQ(binding, static_cast<IPortBinding*>(s.installer()));
    static_cast<IPortBinding*>(binding)->release();
    // One installer per process, and none while the host holds one.
    void* obj = nullptr;
    const auto cid = bytesOf({0x29, 0xAE, 0xCA, 0xDA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D,
                              0x46, 0xE9});
    EXPECT_EQ(s.host->factory()->createInstance(cid.data(), IHWRemote::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(FaderE2E, TheFactoryMakesOneInstallerAndFaderRemotesOnlyForItsStoredUnits)
{
    SimHost host;
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    const auto installerId = bytesOf({0x29, 0xAE, 0xCA, 0xDA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44,
                                      0x7D, 0x46, 0xE9});
    const auto faderId = bytesOf({0x2A, 0x43, 0x48, 0xBA, 0x99, 0x56, 0x99, 0x49, 0x92, 0x64, 0x55, 0x7A, 0x44, 0x7A,
                                  0x46, 0xE9});
    void* obj = nullptr;
    // Before the host was accepted there is no object tree to look in.
    EXPECT_EQ(host.factory()->createInstance(installerId.data(), IHWRemote::iid, &obj), kNoInterface);
    ASSERT_EQ(host.startService(), kResultOk);
    // No installer yet: no fader remote.
    EXPECT_EQ(host.factory()->createInstance(faderId.data(), IHWRemote::iid, &obj), kNoInterface);
    ASSERT_EQ(host.factory()->createInstance(installerId.data(), IHWRemote::iid, &obj), kResultOk);
    auto* installer = static_cast<IHWRemote*>(obj);
    void* again = nullptr;
    EXPECT_EQ(host.factory()->createInstance(installerId.data(), IHWRemote::iid, &again), kNoInterface);
    // An installer without stored units has no position to give.
    EXPECT_EQ(host.factory()->createInstance(faderId.data(), IHWRemote::iid, &again), kNoInterface);
    EXPECT_EQ(installer->release(), 0u);
    ASSERT_EQ(host.factory()->createInstance(installerId.data(), IHWRemote::iid, &obj), kResultOk);
    static_cast<IHWRemote*>(obj)->release();
}

TEST_F(FaderE2E, EveryUnitHearsTheReadyMessageOnceASecondWhileItsRemoteRuns)
{
    Session s(*clk, {{kIds[0], 1}, {kIds[1], 2}});
    s.install();
    ASSERT_EQ(s.faders().size(), 2u);
    s.host->startDevices();
    for (int second = 1; second <= 3; ++second) {
        for (int u = 0; u < 2; ++u)
            ASSERT_TRUE(waitFor([&] { return s.unit(u).readyMessages() == second; })) << second;
        ASSERT_TRUE(waitFor([&] { return (*clk).waiters() == 2; }));
        s.host->pump(50); // 1000 ms, with the units' traffic going on
        s.unit(0).moveFader(0, 100 * second);
    }
    // Stopped while the workers wait; the session goes down with units bound.
    s.host->stopDevices();
    for (int u = 0; u < 2; ++u)
        EXPECT_LE(s.unit(u).readyMessages(), 4);
}
