// What every model remote does around its start and stop, whatever the
// host does in between: idle and resync calls without a host device, the
// settings of a remote that did not start, and a project that closes after
// the remote stopped following it.
#include "remotes/ch_hwremote.h"
#include "remotes/fader_hwremote.h"
#include "remotes/hv_hwremote.h"
#include "remotes/pad_hwremote.h"
#include "remotes/qc_hwremote.h"
#include "remotes/transport_hwremote.h"

#include "core/detect.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::Call;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;

namespace {

const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};

struct RemoteClass {
    const char* name;
    std::function<IHWRemote*()> make;
};

const RemoteClass kRemoteClasses[] = {
    {"Corvale VRX-PD", [] { return static_cast<IHWRemote*>(new KX_PAD_HWRemote); }},
    {"Corvale VRX-QC", [] { return static_cast<IHWRemote*>(new KX_QC_HWRemote); }},
    {"Corvale VRX-FD", [] { return static_cast<IHWRemote*>(new KX_Fader_HWRemote(0, 1)); }},
    {"Corvale VRX-TP", [] { return static_cast<IHWRemote*>(new KX_TRANSPORT_HWRemote); }},
    {"Corvale VRX-CH", [] { return static_cast<IHWRemote*>(new KX_CHANNEL_HWRemote); }},
    {"Corvale VRX-HV", [] { return static_cast<IHWRemote*>(new KX_HV_HWRemote); }},
};

// A host of its own for each case; the library reaches it through the host
// context.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override
    {
        dropRemote();
        setHostContext(nullptr);
        host.reset();
        resetFoundUnits();
    }
    // The remote goes while its host is still there.
    void dropRemote()
    {
        remote.reset();
        if (device)
            device->dropRemote();
        device.reset();
    }
    void fresh()
    {
        dropRemote();
        host.reset();
        host = std::make_unique<SimHost>();
        setHostContext(&host->context());
        resetFoundUnits();
        host->clock().fixed = 1000;
        host->addChannel("AudioChannel");
        host->selectChannel(0);
    }
    // A host device for the remote, which the host idles from now on.
    HostDevice* deviceFor(const char* name)
    {
        device = Ref<HostDevice>(new HostDevice(*host, name));
        device->setRemote(remote);
        host->devices().devices.push_back(device);
        return device.get();
    }
    // What the remote did on the device, the worker's ready message aside.
    std::vector<Call> deviceCalls() const
    {
        std::vector<Call> r;
        for (const Call& c : device->calls())
            if (!(c.op == "sendSysEx" && c.bytes == kReady))
                r.push_back(c);
        return r;
    }

    std::unique_ptr<SimHost> host;
    Ref<IHWRemote> remote;
    Ref<HostDevice> device;
};

} // namespace

TEST_F(Lifecycle, WithoutAHostDeviceResyncAndIdleDoNothing)
{
    for (const RemoteClass& c : kRemoteClasses) {
        SCOPED_TRACE(c.name);

        // Asked to resync and idled before the host attached its device: the
        // request is dropped, so the first idle after attach resyncs nothing.
        fresh();
        remote = Ref<IHWRemote>(c.make());
        EXPECT_EQ(remote->requestResync(), kResultFalse);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(remote->onIdle(), kResultOk);
        remote->attach(deviceFor(c.name));
        device->clearCalls();
        remote->onIdle();
        EXPECT_TRUE(device->calls("activateSubPage").empty());
        EXPECT_TRUE(device->calls("requestResync").empty());

        // Started before the host attached its device, with a project coming
        // up meanwhile.
        fresh();
        remote = Ref<IHWRemote>(c.make());
        remote->restoreState();
        host->activateProject();
        EXPECT_EQ(remote->requestResync(), kResultFalse);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(remote->onIdle(), kResultOk);
        remote->saveState();

        // Attached and started, then the host takes its device away.
        fresh();
        remote = Ref<IHWRemote>(c.make());
        remote->attach(deviceFor(c.name));
        device->started = true;
        remote->restoreState();
        host->activateProject();
        host->pump(2);
        remote->attach(nullptr);
        device->clearCalls();
        EXPECT_EQ(remote->requestResync(), kResultFalse);
        host->pump(5);
        EXPECT_TRUE(deviceCalls().empty());
        remote->saveState();
    }
}

namespace {

typedef std::pair<std::string, std::string> Key;

// A remote whose restoreState gives up for a missing service, the settings
// it keeps, and what the user changes during such a session.
struct WithoutService {
    const char* row;
    const char* name;
    std::function<IHWRemote*()> make;
    std::function<void(SimHost&)> withhold;
    std::map<Key, int32> ints;
    std::map<Key, double> doubles;
    std::function<void(IHWRemote&, SimHost&)> change;
    std::map<Key, int32> changedInts;
    std::map<Key, double> changedDoubles;
};

const Key kFaderFunction = {"Corvale VRX-TP", "Last Fader Function"};
const Key kClickVolume = {"Corvale VRX-TP", "Last Click Volume"};
const Key kSliderType = {"Corvale VRX-CH", "LastSliderType"};
const Key kMode = {"Corvale VRX-HV", "Last Mode"};

// Function 5 chosen with the function key held.
void chooseClickFunction(IHWRemote& r)
{
    r.onControlValue(KX_TRANSPORT_HWRemote::kFaderFunction, 127);
    r.onControlValue(KX_TRANSPORT_HWRemote::kFader, 16383);
    r.onControlValue(KX_TRANSPORT_HWRemote::kFaderFunction, 0);
}

IHWRemote* makeTransport() { return new KX_TRANSPORT_HWRemote; }

const WithoutService kWithoutService[] = {
    {"no metronome", "Corvale VRX-TP", makeTransport,
     [](SimHost& h) { h.devices().hostDevices.clear(); },
     {{kFaderFunction, 3}}, {{kClickVolume, 0.25}},
     [](IHWRemote& r, SimHost&) { chooseClickFunction(r); },
     {{kFaderFunction, 5}}, {{kClickVolume, 0.25}}},
    {"no transport control", "Corvale VRX-TP", makeTransport,
     [](SimHost& h) { h.withhold(ITransportControl::iid); },
     {{kFaderFunction, 3}}, {{kClickVolume, 0.25}},
     [](IHWRemote& r, SimHost& h) {
         chooseClickFunction(r);
         // Shift and the touched fader set the click volume.
         r.onControlValue(KX_TRANSPORT_HWRemote::kShift, 127);
         r.onControlValue(KX_TRANSPORT_HWRemote::kTouch, 127);
         h.clock().fixed = 2000;
         r.onControlValue(KX_TRANSPORT_HWRemote::kFader, 8000);
         h.clock().fixed = 2100;
         r.onControlValue(KX_TRANSPORT_HWRemote::kFader, 12000);
     },
     {{kFaderFunction, 5}}, {{kClickVolume, 12000.0 / 16383.0}}},
    {"no host state query", "Corvale VRX-CH", [] { return static_cast<IHWRemote*>(new KX_CHANNEL_HWRemote); },
     [](SimHost& h) { h.withhold(IHostStateQuery::iid); },
     {{kSliderType, 1}}, {},
     [](IHWRemote& r, SimHost&) {
         // The unit reports the type the user switched it to.
         auto message = sim::host::makeMessage({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, 0x00, 0xF7});
         r.onMidiMessage(message.get());
     },
     {{kSliderType, 0}}, {}},
    {"no host state query", "Corvale VRX-HV", [] { return static_cast<IHWRemote*>(new KX_HV_HWRemote); },
     [](SimHost& h) { h.withhold(IHostStateQuery::iid); },
     {{kMode, 2}}, {},
     [](IHWRemote& r, SimHost&) { r.onControlValue(KX_HV_HWRemote::kVolume, 127); },
     {{kMode, 1}}, {}},
};

} // namespace

TEST_F(Lifecycle, ARemoteThatDidNotStartKeepsTheStoredSettingsButWhatTheUserChanged)
{
    for (const WithoutService& c : kWithoutService) {
        for (bool changed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + c.row + (changed ? ", changed" : ""));
            fresh();
            c.withhold(*host);
            for (const auto& [key, value] : c.ints)
                host->settings().ints[key] = value;
            for (const auto& [key, value] : c.doubles)
                host->settings().doubles[key] = value;
            remote = Ref<IHWRemote>(c.make());
            remote->attach(deviceFor(c.name));
            device->started = true;
            EXPECT_EQ(remote->restoreState(), 0);
            if (changed)
                c.change(*remote.get(), *host);
            remote->saveState();
            device->started = false;
            for (const auto& [key, value] : changed ? c.changedInts : c.ints)
                EXPECT_EQ(host->settings().ints[key], value) << key.second;
            for (const auto& [key, value] : changed ? c.changedDoubles : c.doubles)
                EXPECT_NEAR(host->settings().doubles[key], value, 1e-9) << key.second;
        }
    }
}

namespace {

// A remote that follows the host's projects, and what the user may still
// do on its unit after it stopped.
struct Follower {
    const char* name;
    std::function<IHWRemote*()> make;
    bool resyncAfterStop;
    std::function<void(IHWRemote&)> afterClose;
};

const Follower kFollowers[] = {
    {"Corvale VRX-TP", makeTransport, true,
     [](IHWRemote& r) {
         // A tap on the fader in the click function sets the project's tempo.
         chooseClickFunction(r);
         r.onControlValue(KX_TRANSPORT_HWRemote::kTouch, 127);
         r.onControlValue(KX_TRANSPORT_HWRemote::kTouch, 0);
     }},
    {"Corvale VRX-HV", [] { return static_cast<IHWRemote*>(new KX_HV_HWRemote); }, true,
     [](IHWRemote& r) {
         // The knob button adds a track to the project's view.
         r.onControlValue(KX_HV_HWRemote::kKnobButton, 127);
         r.onControlValue(KX_HV_HWRemote::kKnobButton, 0);
         r.onControlValue(KX_HV_HWRemote::kJog, 127);
         r.onControlValue(KX_HV_HWRemote::kKnob, 3);
     }},
    {"Corvale VRX-CH", [] { return static_cast<IHWRemote*>(new KX_CHANNEL_HWRemote); }, false,
     [](IHWRemote&) {}},
    {"Corvale VRX-QC", [] { return static_cast<IHWRemote*>(new KX_QC_HWRemote); }, false, [](IHWRemote&) {}},
};

} // namespace

TEST_F(Lifecycle, AProjectClosedAfterSaveStateIsNeitherHeldNorUsed)
{
    for (const Follower& c : kFollowers) {
        for (bool idledBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (idledBefore ? ", idled before saveState" : ""));
            fresh();
            remote = Ref<IHWRemote>(c.make());
            remote->attach(deviceFor(c.name));
            device->started = true;
            ASSERT_EQ(remote->restoreState(), 1);
            host->activateProject();
            host->pump(idledBefore ? 1 : 0);
            remote->saveState();
            device->started = false;
            EXPECT_EQ(host->dependencies().total(), 0);

            sim::host::ProjectNode* project = host->project();
            const int32 calls = project->calls;
            const int32 lookups = project->view().parameterLookups;
            const int32 activations = project->view().activations;
            if (c.resyncAfterStop) {
                // A resync does not take up a project the remote no longer hears of.
                remote->requestResync();
                host->pump(1);
            }
            host->closeProject();
            host->pump(50);
            c.afterClose(*remote.get());
            host->pump(50);
            EXPECT_EQ(host->dependencies().total(), 0);
            EXPECT_EQ(project->calls, calls);
            EXPECT_EQ(project->view().parameterLookups, lookups);
            EXPECT_EQ(project->view().activations, activations);
        }
    }
}
