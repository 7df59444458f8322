// Every interface the library hands to a host, called as a host calls it:
// by slot number, with the slots written down here from the host's side,
// not taken from the headers the library is built from. A slot moved in the
// library's declarations shows here as a wrong answer. The library runs
// against the simulated host with one unit of each model.
#include "unitshost.h"
#include "guidtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using sim::host::Bytes;
using sim::host::Call;
using sim::host::HostDevice;
using sim::host::Ref;

namespace {

// Results.
constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kNoInterface = int32_t(0x80004002);

typedef std::array<char, 16> Id;

// Interface IDs.
const Id kFUnknownId = guidBytes("{00000000-0000-0000-C000-000000000046}");
const Id kPluginBaseId = guidBytes("{22888DDB-156E-45AE-8358-B34808190625}");
const Id kHWRemoteId = guidBytes("{83850D7B-C120-11D8-A143-000A959B31C6}");
const Id kDetectorId = guidBytes("{CD115F16-AD82-43A5-A355-A7CBAFBD5D0C}");
const Id kDependentId = guidBytes("{F52B7AAE-DE72-416D-8AF1-8ACE9DD7BD5E}");
const Id kUnknownId = bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

// Class IDs (memory order).
const Id kServiceClass = bytesOf({0x2A, 0x6E, 0x6E, 0x13, 0x75, 0x5A, 0xBE, 0x8C, 0xA1, 0x64, 0x85, 0x7A, 0xAA, 0xBB,
                                  0x46, 0xE9});
const Id kDetectorClass = bytesOf({0x88, 0xE8, 0x70, 0x0E, 0x11, 0x54, 0xBE, 0x4C, 0x34, 0x51, 0x30, 0x7A, 0xAA, 0xCC,
                                   0xC6, 0xE9});

// Slots every interface starts with.
enum UnknownSlot { kQueryInterface = 0, kAddRef = 1, kRelease = 2 };
// The factory's.
enum FactorySlot { kCreateInstance = 6 };
// The plug-in base's.
enum PluginBaseSlot { kInitialize = 3, kTerminate = 4 };
// The detector's.
enum DetectorSlot { kDetect = 3, kGetCategory = 4 };
// The remote device's.
enum RemoteSlot {
    kAttach = 5,
    kAvailable = 6,
    kRestoreState = 7,
    kSaveState = 8,
    kRequestResync = 9,
    kOnControlValue = 10,
    kOnMidiMessage = 11,
    kWriteControlValue = 12,
    kThreeArguments = 13,
    kOneArgumentFirst = 14,
    kOneArgumentLast = 16,
    kOnIdle = 17,
};
// A dependent's.
enum DependentSlot { kUpdate = 3 };
// Project notifications.
enum ProjectSlot { kActivated = 3, kDeactivated = 4, kRenamed = 5, kClosing = 6, kCanClose = 7 };
// The transport display's.
enum TransportDisplaySlot { kDisplayTime = 3 };
// The action handler's.
enum ActionSlot { kHandleAction = 3 };

// Option codes: four characters, the first in the top byte.
int64_t fourCC(const char (&code)[5])
{
    return int32_t(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                   uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3])));
}

// Change messages to dependents.
constexpr int32_t kChanged = 1;
constexpr int32_t kGone = 2;

// Calls slot 'index' of the interface at 'object'.
template <typename R, typename... A>
R call(void* object, int index, A... args)
{
    void** table = *static_cast<void***>(object);
    R (*fn)(void*, A...);
    std::memcpy(&fn, &table[index], sizeof fn);
    return fn(object, args...);
}

uint32_t addRef(void* object) { return call<uint32_t>(object, kAddRef); }
uint32_t release(void* object) { return call<uint32_t>(object, kRelease); }

// Slot 0; the interface (referenced) or null, and the result.
std::pair<int32_t, void*> query(void* object, const Id& iid)
{
    void* out = &out;
    const int32_t r = call<int32_t>(object, kQueryInterface, static_cast<const char*>(iid.data()), &out);
    return {r, out};
}

// Slots 0 to 2 of an interface of an object: reference counting shared by
// all its interfaces, an unknown ID refused with a null out, and each
// answered ID giving the interface expected for it.
void expectUnknownSlots(void* iface, void* primary, const std::vector<std::pair<Id, void*>>& answers,
                        const std::string& what)
{
    SCOPED_TRACE(what);
    const uint32_t up = addRef(iface);
    EXPECT_EQ(release(primary), up - 1);
    const auto refused = query(iface, kUnknownId);
    EXPECT_EQ(refused.first, kNoInterface);
    EXPECT_EQ(refused.second, nullptr);
    for (const auto& [iid, expected] : answers) {
        const auto answered = query(iface, iid);
        EXPECT_EQ(answered.first, kOk);
        EXPECT_EQ(answered.second, expected);
        if (answered.second) {
            // The answer carries a reference of its own.
            const uint32_t held = addRef(primary);
            EXPECT_EQ(release(answered.second), held - 1);
            release(primary);
        }
    }
}

// The remote an interface belongs to, asked through its slot 0.
void* remoteOf(void* iface)
{
    const auto answered = query(iface, kHWRemoteId);
    if (answered.first != kOk || !answered.second)
        return nullptr;
    release(answered.second);
    return answered.second;
}

// What the remote asked of its host device, of the given operations.
std::vector<std::pair<std::string, std::vector<int64_t>>> callsOf(HostDevice* device,
                                                                   const std::vector<std::string>& ops)
{
    std::vector<std::pair<std::string, std::vector<int64_t>>> r;
    for (const Call& c : device->calls())
        if (std::find(ops.begin(), ops.end(), c.op) != ops.end())
            r.emplace_back(c.op, c.args);
    return r;
}

class Slots : public UnitsHostTest {
protected:
    void SetUp() override
    {
        UnitsHostTest::SetUp();
        host->project()->length = 240.0;
    }
    void start() { startAll(); }
    void TearDown() override
    {
        UnitsHostTest::TearDown();
        spares.clear();
    }
    // A class made through the factory's slot 6, as the interface asked for.
    void* create(const Id& cid, const Id& iid)
    {
        void* out = &out;
        const int32_t r = call<int32_t>(host->factory(), kCreateInstance, static_cast<const char*>(cid.data()),
                                        static_cast<const char*>(iid.data()), &out);
        EXPECT_EQ(r, kOk);
        return out;
    }
    // Each registration with the host's dependency registry made by the
    // remote, as (object, dependent).
    std::vector<std::pair<void*, void*>> registrations(void* remote) const
    {
        std::vector<std::pair<void*, void*>> r;
        for (const auto& [object, dependent] : host->dependencies().entries())
            if (remoteOf(dependent) == remote)
                r.emplace_back(object, dependent);
        return r;
    }
    // The one interface among those the host was given that belongs to the
    // remote.
    template <class I>
    void* ownedBy(const std::vector<I*>& given, void* remote) const
    {
        for (I* i : given)
            if (remoteOf(i) == remote)
                return i;
        return nullptr;
    }

    // Host devices attached by the test, kept until the remotes have gone.
    std::vector<Ref<HostDevice>> spares;
};

} // namespace

// The service object: slots 0 to 4 of its one interface.
TEST_F(Slots, TheServiceObjectAnswersAsAPluginBase)
{
    void* service = create(kServiceClass, kPluginBaseId);
    ASSERT_NE(service, nullptr);
    expectUnknownSlots(service, service, {{kFUnknownId, service}, {kPluginBaseId, service}}, "service");
    EXPECT_EQ(query(service, kHWRemoteId).first, kNoInterface);

    // 3 runs the gate on the host it is given; 4 drops what it read, so the
    // next 3 reads the host again.
    void* context = host->contextUnknown();
    EXPECT_EQ(call<int32_t>(service, kInitialize, context), kOk);
    EXPECT_EQ(call<int32_t>(service, kTerminate), kOk);
    host->context().version = u"5.4.9";
    EXPECT_EQ(call<int32_t>(service, kInitialize, context), kFalse);
    EXPECT_EQ(call<int32_t>(service, kInitialize, context), kFalse); // read once
    EXPECT_EQ(call<int32_t>(service, kTerminate), kOk);
    host->context().version = u"6.0.2";
    EXPECT_EQ(call<int32_t>(service, kInitialize, context), kOk);
    EXPECT_EQ(release(service), 0u);
}

// The detector: its plug-in base and its detector interface, each with the
// slots 0 to 2 answered by the same object.
TEST_F(Slots, TheDetectorAnswersAsAPluginBaseAndADetector)
{
    void* detector = create(kDetectorClass, kDetectorId);
    ASSERT_NE(detector, nullptr);
    const auto base = query(detector, kPluginBaseId);
    ASSERT_EQ(base.first, kOk);
    void* primary = base.second;
    release(primary);
    EXPECT_NE(primary, detector); // a table pointer of its own
    expectUnknownSlots(primary, primary, {{kFUnknownId, primary}, {kPluginBaseId, primary}, {kDetectorId, detector}},
                       "plug-in base");
    expectUnknownSlots(detector, primary, {{kFUnknownId, primary}, {kPluginBaseId, primary}, {kDetectorId, detector}},
                       "detector");
    EXPECT_EQ(call<int32_t>(primary, kInitialize, host->contextUnknown()), kOk);
    EXPECT_EQ(call<int32_t>(primary, kTerminate), kOk);

    // 4: the category texts, first and third of the record's four.
    const char* category[4] = {};
    EXPECT_EQ(call<int32_t>(detector, kGetCategory, static_cast<void*>(category)), kOk);
    ASSERT_NE(category[0], nullptr);
    ASSERT_NE(category[2], nullptr);
    EXPECT_STREQ(category[0], "Remote Devices");
    EXPECT_STREQ(category[2], "Plug and Play");

    // 3: the scan has the host make the installer and the five models'
    // remotes; once done, later calls make nothing.
    EXPECT_EQ(call<int32_t>(detector, kDetect), kOk);
    const auto& requests = host->devices().requests;
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& r : requests)
        EXPECT_TRUE(r.created);
    EXPECT_NE(host->device("Corvale VRX-QC"), nullptr);
    EXPECT_EQ(call<int32_t>(detector, kDetect), kOk);
    EXPECT_EQ(requests.size(), 6u);
    EXPECT_EQ(release(detector), 0u);
}

// Every remote-device class, slots 0 to 17, each row's expectations from
// its model's rules.
TEST_F(Slots, EveryRemoteAnswersEachRemoteDeviceSlot)
{
    start();
    typedef std::vector<std::pair<std::string, std::vector<int64_t>>> Calls;
    const std::vector<std::string> values = {"onControlValue", "writeControlValue"};
    struct Model {
        const char* name;
        size_t controls;  // rows declared in attach
        std::vector<std::vector<int64_t>> options; // set in attach, in order
        bool resyncs;     // the next idle call after a resync activates a sub-page
        std::pair<int32_t, int32_t> control;  // to slot 10
        Calls controlCalls;                   // what reaches the host device
        std::string command;                  // a host command it runs, if any
        std::pair<int32_t, int32_t> write;    // to slot 12
        Calls writeCalls;
    };
    // The options every model sets first.
    const std::vector<std::vector<int64_t>> kCommon = {{fourCC("miex"), 1}, {fourCC("dsso"), 1}, {fourCC("?hbs"), 0}};
    const Model models[] = {
        {"Corvale VRX-FD", 25, kCommon, true, {0, 12800}, {{"onControlValue", {0, 12928}}}, "",
         {0, 12928}, {{"writeControlValue", {0, 12800}}}},
        {"Corvale VRX-QC", 22, kCommon, true, {13, 127}, {{"onControlValue", {13, 127}}}, "",
         {9, 127}, {{"writeControlValue", {9, 127}}, {"writeControlValue", {11, 0}}, {"writeControlValue", {12, 0}}}},
        {"Corvale VRX-PD", 5, kCommon, true, {3, 127}, {}, "Preset/Open Browser",
         {3, 127}, {{"writeControlValue", {3, 127}}}},
        {"Corvale VRX-TP", 21, {{fourCC("wrng"), 256}, {fourCC("miex"), 1}, {fourCC("dsso"), 1}, {fourCC("?hbs"), 0}}, true, {11, 127}, {}, "Project/Duplicate Tracks",
         {16, 127}, {{"writeControlValue", {16, 127}}}},
        {"Corvale VRX-CH", 20,
         {{fourCC("midi"), 1}, {fourCC("ftch"), 1}, {fourCC("miex"), 1}, {fourCC("dsso"), 1}, {fourCC("?hbs"), 0}}, true, {1, 12800}, {{"onControlValue", {1, 12928}}}, "",
         {1, 12928}, {{"writeControlValue", {1, 12800}}}},
        {"Corvale VRX-HV", 12, kCommon, true, {0, 127}, {{"onControlValue", {0, 127}}}, "",
         {9, 127},
         {{"writeControlValue", {4, 0}}, {"writeControlValue", {7, 0}}, {"writeControlValue", {8, 0}},
          {"writeControlValue", {9, 127}}}},
        {"Corvale VRX-FD Installer", 0, {{fourCC("?hbs"), 0}}, false, {5, 7}, {{"onControlValue", {5, 7}}}, "",
         {3, 127}, {{"writeControlValue", {3, 127}}}},
    };
    auto sorted = [](Calls c) {
        std::sort(c.begin(), c.end());
        return c;
    };
    const uint8_t row[32] = {}; // a control record with no name
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        HostDevice* device = host->device(m.name);
        ASSERT_NE(device, nullptr);
        void* remote = device->remote();
        ASSERT_NE(remote, nullptr);

        // 0 to 4.
        expectUnknownSlots(remote, remote, {{kFUnknownId, remote}, {kPluginBaseId, remote}, {kHWRemoteId, remote}},
                           m.name);
        EXPECT_EQ(call<int32_t>(remote, kInitialize, host->contextUnknown()), kOk);
        EXPECT_EQ(call<int32_t>(remote, kTerminate), kOk);
        // 6: no arguments, always yes.
        EXPECT_EQ(call<uint8_t>(remote, kAvailable), 1);

        // 5: a new host device takes the remote's declarations; everything
        // after this reaches that device.
        Ref<HostDevice> spare(new HostDevice(*host, m.name));
        spares.push_back(spare);
        EXPECT_EQ(call<uint8_t>(remote, kAttach, static_cast<Corvale::IHostDevice*>(spare.get())), 1);
        std::vector<std::vector<int64_t>> options;
        for (const Call& c : spare->calls("setOption"))
            options.push_back(c.args);
        EXPECT_EQ(options, m.options);
        EXPECT_EQ(spare->controls().size(), m.controls);

        // 9 then 17: the resync reaches the host, the idle call redraws.
        spare->clearCalls();
        call<int32_t>(remote, kRequestResync);
        EXPECT_EQ(spare->calls("requestResync").size(), 1u);
        EXPECT_EQ(call<int32_t>(remote, kOnIdle), kOk);
        EXPECT_EQ(spare->calls("activateSubPage").empty(), !m.resyncs);

        // 10.
        spare->clearCalls();
        host->commands().commands.clear();
        host->stateQuery().set("?hpb", true);
        EXPECT_EQ(call<int32_t>(remote, kOnControlValue, m.control.first, m.control.second), kOk);
        host->stateQuery().set("?hpb", false);
        EXPECT_EQ(callsOf(spare.get(), values), m.controlCalls);
        if (m.command.empty())
            EXPECT_TRUE(host->commands().commands.empty());
        else
            EXPECT_EQ(host->commands().commands, std::vector<std::string>{m.command});

        // 11: what is not System Exclusive goes on to the host.
        spare->clearCalls();
        const auto message = sim::host::makeMessage({0xC0, 5});
        EXPECT_EQ(call<int32_t>(remote, kOnMidiMessage, message.get()), kOk);
        const auto passed = spare->calls("onMidiMessage");
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_EQ(passed[0].bytes, (Bytes{0xC0, 5}));

        // 12.
        spare->clearCalls();
        call<int32_t>(remote, kWriteControlValue, static_cast<const void*>(row), m.write.first, m.write.second);
        EXPECT_EQ(sorted(callsOf(spare.get(), values)), sorted(m.writeCalls));

        // 13 to 16 do nothing.
        spare->clearCalls();
        call<int32_t>(remote, kThreeArguments, int32_t(1), int32_t(2), int32_t(3));
        for (int s = kOneArgumentFirst; s <= kOneArgumentLast; ++s)
            call<int32_t>(remote, s, static_cast<void*>(nullptr));
        for (const Call& c : spare->calls())
            EXPECT_EQ(c.op, "sendSysEx"); // the worker's ready message only

        // 8 and 7 answer what the host device answers.
        spare->clearCalls();
        spare->saveResult = 0;
        EXPECT_EQ(call<uint8_t>(remote, kSaveState), 0);
        EXPECT_EQ(spare->calls("saveState").size(), 1u);
        spare->saveResult = 1;
        spare->restoreResult = 1;
        EXPECT_EQ(call<uint8_t>(remote, kRestoreState), 1);
        EXPECT_EQ(spare->calls("restoreState").size(), 1u);
    }
}

// The quick-control remote answers its dependent's interface ID; the
// others hand theirs only to the dependency registry.
TEST_F(Slots, EveryDependentAnswersItsUpdateSlot)
{
    start();
    struct Model {
        const char* name;
        bool answersId;
    };
    const Model models[] = {
        {"Corvale VRX-QC", true},
        {"Corvale VRX-TP", false},
        {"Corvale VRX-CH", false},
        {"Corvale VRX-HV", false},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        void* remote = host->device(m.name)->remote();
        const auto held = registrations(remote);
        ASSERT_GE(held.size(), 2u);
        void* dependent = held.front().second;
        EXPECT_NE(dependent, remote);

        const auto asked = query(remote, kDependentId);
        if (m.answersId) {
            EXPECT_EQ(asked.first, kOk);
            EXPECT_EQ(asked.second, dependent);
            if (asked.second)
                release(asked.second);
        } else {
            EXPECT_EQ(asked.first, kNoInterface);
            EXPECT_EQ(asked.second, nullptr);
        }
        expectUnknownSlots(dependent, remote, {{kFUnknownId, remote}, {kHWRemoteId, remote}}, m.name);

        // 3: a change keeps the registration; an object gone is let go.
        void* changed = held.back().first;
        void* gone = held.front().first;
        call<void>(dependent, kUpdate, changed, kChanged);
        auto now = registrations(remote);
        EXPECT_NE(std::find(now.begin(), now.end(), held.back()), now.end());
        call<void>(dependent, kUpdate, gone, kGone);
        now = registrations(remote);
        EXPECT_EQ(std::find(now.begin(), now.end(), held.front()), now.end());
        EXPECT_LT(now.size(), held.size());
    }
}

// Project notifications: the remote follows the current project only.
TEST_F(Slots, EveryProjectListenerAnswersItsFiveSlots)
{
    start();
    const char* const models[] = {"Corvale VRX-QC", "Corvale VRX-TP", "Corvale VRX-CH", "Corvale VRX-HV"};
    void* project = host->projects().project;
    ASSERT_NE(project, nullptr);
    void* other = host->mixer()->asObject();
    for (const char* name : models) {
        SCOPED_TRACE(name);
        void* remote = host->device(name)->remote();
        void* listener = ownedBy(host->projects().listeners, remote);
        ASSERT_NE(listener, nullptr);
        EXPECT_NE(listener, remote);
        expectUnknownSlots(listener, remote, {{kFUnknownId, remote}, {kHWRemoteId, remote}}, name);

        const size_t bound = registrations(remote).size();
        ASSERT_GT(bound, 0u);
        EXPECT_EQ(call<int32_t>(listener, kRenamed, project), kOk);
        EXPECT_EQ(call<int32_t>(listener, kCanClose, project), kOk);
        EXPECT_EQ(call<int32_t>(listener, kDeactivated, other), kOk); // not the current one
        EXPECT_EQ(registrations(remote).size(), bound);

        // 4 and 6 let the project's objects go; 3 takes the project again
        // and the next idle call binds them.
        EXPECT_EQ(call<int32_t>(listener, kDeactivated, project), kOk);
        EXPECT_LT(registrations(remote).size(), bound);
        EXPECT_EQ(call<int32_t>(listener, kActivated, project), kOk);
        host->pump(1);
        EXPECT_EQ(registrations(remote).size(), bound);
        EXPECT_EQ(call<int32_t>(listener, kClosing, project), kOk);
        EXPECT_LT(registrations(remote).size(), bound);
        EXPECT_EQ(call<int32_t>(listener, kActivated, project), kOk);
        host->pump(1);
        EXPECT_EQ(registrations(remote).size(), bound);
    }
}

// The transport remote's display of the song position.
TEST_F(Slots, TheTransportDisplayShowsThePositionInThePositionFunction)
{
    start();
    HostDevice* device = host->device("Corvale VRX-TP");
    void* remote = device->remote();
    void* display = ownedBy(host->transport().displays, remote);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(display, remote);
    expectUnknownSlots(display, remote, {{kFUnknownId, remote}, {kHWRemoteId, remote}}, "display");

    auto positionBars = [&] {
        std::vector<int64_t> r;
        for (const Call& c : device->calls("sendMidiMessage"))
            if (c.args[0] == 0xE9 && c.args[1] == 3)
                r.push_back(c.args[2]);
        return r;
    };
    // Function 0 (jog) shows no position.
    device->clearCalls();
    EXPECT_EQ(call<int32_t>(display, kDisplayTime, 120.0), kOk);
    EXPECT_TRUE(positionBars().empty());
    // The fader selects function 2 while the function key is held.
    call<int32_t>(remote, kOnControlValue, int32_t(15), int32_t(127));
    call<int32_t>(remote, kOnControlValue, int32_t(12), int32_t(6000));
    call<int32_t>(remote, kOnControlValue, int32_t(15), int32_t(0));
    device->clearCalls();
    EXPECT_EQ(call<int32_t>(display, kDisplayTime, 0.0), kOk);
    EXPECT_EQ(call<int32_t>(display, kDisplayTime, 240.0), kOk);
    const auto bars = positionBars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_LT(bars[0], bars[1]);
}

// The channel remote's handler of the host's freeze action.
TEST_F(Slots, TheActionHandlerTakesOnlyTheFreezeAction)
{
    start();
    void* remote = host->device("Corvale VRX-CH")->remote();
    void* handler = ownedBy(host->commands().handlers, remote);
    ASSERT_NE(handler, nullptr);
    EXPECT_NE(handler, remote);
    expectUnknownSlots(handler, remote, {{kFUnknownId, remote}, {kHWRemoteId, remote}}, "handler");

    Corvale::IHostParameter* freeze = host->mixer()->child(0)->findParameterByTag(4113);
    ASSERT_NE(freeze, nullptr);
    const double before = freeze->getNormalized();
    EXPECT_EQ(call<int32_t>(handler, kHandleAction, "Transport", "Start", int32_t(0)), kFalse);
    EXPECT_EQ(call<int32_t>(handler, kHandleAction, "CC-Channel", "Freeze", int32_t(1)), kOk); // only asked
    EXPECT_EQ(freeze->getNormalized(), before);
    EXPECT_EQ(call<int32_t>(handler, kHandleAction, "CC-Channel", "Freeze", int32_t(0)), kOk);
    EXPECT_EQ(freeze->getNormalized(), before == 0.0 ? 1.0 : 0.0);
    freeze->release();
}
