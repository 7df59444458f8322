// A host with several units connected loads the library, detects the units
// and drives a VRX-QC through the quick-control remote; time is the stepped
// clock, advanced 20 ms per idle call.
#include "sim/host/simhost.h"
#include "sim/hostunits/qcunit.h"

#include "guidtext.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace Corvale;
using sim::host::HostDevice;
using sim::host::Node;
using sim::host::Parameter;
using sim::host::QuickControlNode;
using sim::host::SimHost;
using sim::hostunits::QuickControlUnit;
using Key = QuickControlUnit::Key;

namespace {

const auto kInstallerId = bytesOf({0x29, 0xAE, 0xCA, 0xDA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9});
const auto kQuickControlId = bytesOf({0x2A, 0x7E, 0x48, 0xBA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9});
const auto kPadId = bytesOf({0x2F, 0x6E, 0xDE, 0xBA, 0x99, 0x56, 0xBD, 0x4C, 0x92, 0x13, 0x48, 0x7A, 0x22, 0x7D, 0x46, 0xE9});
const auto kHVId = bytesOf({0x2A, 0x6E, 0xDE, 0xBA, 0x92, 0x56, 0xBE, 0x0C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9});

// One run of the host: library loaded, units connected, a project with two
// channels, detection done, devices started.
struct Session {
    explicit Session(plat::ManualClock& clock, const std::map<std::pair<std::string, std::string>, int32>& stored = {})
    {
        host = std::make_unique<SimHost>();
        host->settings().ints = stored;
        EXPECT_TRUE(host->load(HOSTLINK_PATH));
        host->stepClockOnIdle(&clock);
        host->addPort(u"Corvale VRX-FD-1", IMidiPort::kInput);
        host->addPort(u"Corvale VRX-FD-1", IMidiPort::kOutput);
        unit = std::make_unique<QuickControlUnit>(*host);
        second = std::make_unique<QuickControlUnit>(*host, 2);
        for (int cable = 1; cable <= 3; ++cable) {
            host->addPort(sim::hostunits::driverPortName("Corvale VRX-PD", 1, cable), IMidiPort::kInput);
            host->addPort(sim::hostunits::driverPortName("Corvale VRX-PD", 1, cable), IMidiPort::kOutput);
        }
        host->addPort(u"Corvale VRX-HV-1", IMidiPort::kInput);
        host->addPort(u"Corvale VRX-HV-1", IMidiPort::kOutput);
        channel = host->addChannel("AudioChannel");
        other = host->addChannel("MidiChannel");
        host->selectChannel(0);
        EXPECT_EQ(host->startService(), kResultOk);
        detectResult = host->detect();
        device = host->device("Corvale VRX-QC");
    }
    void start()
    {
        host->startDevices();
        host->activateProject();
        host->pump(); // resync: binds the selected channel and draws
    }
    ~Session()
    {
        host->stopDevices();
        host.reset(); // unloads the library
        unit.reset();
        second.reset();
    }
    Parameter* quickControl(int n) { return channel->parameter("QuickControl" + std::to_string(n)); }
    QuickControlNode* set() { return static_cast<QuickControlNode*>(channel->child(0)); }

    std::unique_ptr<SimHost> host;
    std::unique_ptr<QuickControlUnit> unit;
    std::unique_ptr<QuickControlUnit> second;
    Node* channel = nullptr;
    Node* other = nullptr;
    HostDevice* device = nullptr;
    tresult detectResult = kResultFalse;
};

int expectedRing(double x)
{
    int r = int(10.0 * x + 1.0);
    if (r == 1 && int(1000.0 * x) != 0)
        r = 2;
    if (r == 11 && int(1000.0 * x) != 1000)
        r = 10;
    return r;
}

class QuickControlE2E : public ::testing::Test {
protected:
    plat::ScopedManualClock clk{0};
};

} // namespace

TEST_F(QuickControlE2E, DetectionAsksForTheInstallerAndCreatesTheRemoteOnTheUnitsPorts)
{
    Session s(*clk);
    EXPECT_EQ(s.detectResult, kResultOk);
    const auto& requests = s.host->devices().requests;
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].cid, kInstallerId);
    EXPECT_EQ(requests[0].unitIndex, 0);
    EXPECT_EQ(requests[0].flags, 0);
    EXPECT_EQ(requests[1].cid, kQuickControlId);
    EXPECT_EQ(requests[1].flags, 1);
    EXPECT_EQ(requests[2].cid, kPadId);
    EXPECT_EQ(requests[3].cid, kHVId);
    // Every model with a unit here has its remote.
    EXPECT_TRUE(requests[0].created && requests[1].created && requests[2].created && requests[3].created);
    ASSERT_NE(s.device, nullptr);
    EXPECT_EQ(s.device->attachedPorts(),
              (std::vector<sim::host::MidiPort*>{s.unit->input(2), s.unit->output(2)}));
    // Declared from its control table, with the common options first.
    const auto options = s.device->calls("setOption");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].args[0], fourCC("miex"));
    EXPECT_EQ(options[1].args[0], fourCC("dsso"));
    EXPECT_EQ(options[2].args[0], fourCC("?hbs"));
    EXPECT_EQ(s.device->controls().size(), 22u);
    EXPECT_EQ(s.host->detect(), kResultOk);
    EXPECT_EQ(requests.size(), 4u);
}

TEST_F(QuickControlE2E, StartedRemoteSendsTheReadyMessageEverySecondUntilStopped)
{
    Session s(*clk);
    s.host->startDevices();
    ASSERT_TRUE(waitFor([&] { return s.unit->readyMessages() == 1; }));
    EXPECT_EQ(s.device->sysExSent()[0], (sim::host::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7}));
    // The editor's ports (unit 1, cable 3) are left to the editor.
    EXPECT_EQ(s.unit->input(3)->getHostUse(), 0);
    EXPECT_EQ(s.unit->output(3)->getHostUse(), 0);
    EXPECT_EQ(s.second->input(3)->getHostUse(), 1);
    EXPECT_EQ(s.unit->input(2)->getHostUse(), 1);

    // Every started remote's worker (the installer has none) waits on the
    // clock before it is stepped.
    int workers = 0;
    for (const auto& d : s.host->devices().devices)
        workers += d->name() != "Corvale VRX-FD Installer";
    for (int second = 2; second <= 4; ++second) {
        ASSERT_TRUE(waitFor([&] { return (*clk).waiters() == workers; }));
        s.host->pump(50); // 1000 ms
        ASSERT_TRUE(waitFor([&] { return s.unit->readyMessages() == second; })) << second;
    }
    s.host->stopDevices();
    s.host->pump(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.unit->readyMessages(), 4);
}

TEST_F(QuickControlE2E, KnobTurnsMoveTheQuickControlsAndTheRingsFollow)
{
    Session s(*clk);
    s.start();
    for (int dial = 1; dial <= 8; ++dial)
        EXPECT_EQ(s.unit->ring(dial), 1) << dial; // all at 0
    EXPECT_EQ(s.unit->led(Key::kQCMode), 127);
    EXPECT_EQ(s.unit->led(Key::kEQMode), 0);

    s.unit->turn(1, 1);
    s.host->pump();
    EXPECT_NEAR(s.quickControl(1)->getNormalized(), 1.0 / 127, 1e-9);
    EXPECT_EQ(s.unit->ring(1), expectedRing(1.0 / 127));
    EXPECT_EQ(s.quickControl(1)->touches, 1);

    // Three quick messages (same host time): 1, then 4, then 8 steps.
    s.unit->turn(2, 1);
    s.unit->turn(2, 1);
    s.unit->turn(2, 1);
    s.host->pump();
    EXPECT_NEAR(s.quickControl(2)->getNormalized(), 13.0 / 127, 1e-9);
    EXPECT_EQ(s.unit->ring(2), expectedRing(13.0 / 127));

    s.host->pump(10);
    s.unit->turn(2, -1);
    s.host->pump();
    EXPECT_NEAR(s.quickControl(2)->getNormalized(), 12.0 / 127, 1e-9);

    // The host changes a quick control itself: the ring follows.
    s.quickControl(5)->set(1.0);
    s.host->pump();
    EXPECT_EQ(s.unit->ring(5), 11);

    // The touch ends 500 ms after the last turn.
    s.host->pump(30);
    EXPECT_FALSE(s.quickControl(1)->isTouched());
    EXPECT_EQ(s.quickControl(1)->touchReleases, 1);

    // Selecting another channel binds it.
    s.host->selectChannel(1);
    s.device->remote()->writeControlValue(nullptr, 0, 127); // as the host's "selected" binding does
    s.unit->turn(1, 1);
    s.host->pump();
    EXPECT_NEAR(s.other->parameter("QuickControl1")->getNormalized(), 1.0 / 127, 1e-9);
    EXPECT_NEAR(s.quickControl(1)->getNormalized(), 1.0 / 127, 1e-9);
}

TEST_F(QuickControlE2E, LearnAssignsTheFocusedParameterToTheTurnedDial)
{
    Session s(*clk);
    Parameter* cutoff = s.other->addParameter("Cutoff", 77);
    s.host->focus().focused = cutoff;
    s.start();

    s.unit->tap(Key::kLearn);
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kLearn), 127);
    s.unit->turn(3, 1);
    s.host->pump();
    EXPECT_EQ(s.set()->slot(2), cutoff);
    EXPECT_EQ(s.set()->assignCalls, 1);
    // The ring of the assigned dial blinks (0 and 11, every 500 ms).
    s.unit->clearReceived();
    s.host->pump(100);
    const auto rings = s.unit->rings(3);
    EXPECT_NE(std::find(rings.begin(), rings.end(), 0), rings.end());
    EXPECT_NE(std::find(rings.begin(), rings.end(), 11), rings.end());
    // The learn LED blinks too.
    EXPECT_EQ(s.unit->led(Key::kLearn), 127);

    // Turning it again with the same parameter in focus assigns nothing.
    s.unit->turn(3, 1);
    s.host->pump();
    EXPECT_EQ(s.set()->assignCalls, 1);

    s.unit->tap(Key::kLearn);
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kLearn), 0);
    s.unit->turn(4, 1);
    s.host->pump();
    EXPECT_EQ(s.set()->assignCalls, 1);
}

TEST_F(QuickControlE2E, TheModeIsKeptInTheSettingsFromOneRunToTheNext)
{
    std::map<std::pair<std::string, std::string>, int32> stored;
    {
        Session s(*clk);
        s.start();
        s.unit->tap(Key::kEQMode);
        s.host->pump();
        EXPECT_EQ(s.unit->led(Key::kEQMode), 127);
        EXPECT_EQ(s.unit->led(Key::kQCMode), 0);
        s.host->stopDevices();
        stored = s.host->settings().ints;
    }
    EXPECT_EQ((stored[{"Corvale VRX-QC", "Last Mode"}]), 1);
    {
        Session s(*clk, stored);
        s.start();
        EXPECT_EQ(s.unit->led(Key::kEQMode), 127);
        EXPECT_EQ(s.unit->led(Key::kQCMode), 0);
    }
    // A stored mode the remote does not know is ignored.
    stored[{"Corvale VRX-QC", "Last Mode"}] = 7;
    {
        Session s(*clk, stored);
        s.start();
        EXPECT_EQ(s.unit->led(Key::kQCMode), 127);
        s.unit->turn(1, 1);
        s.host->pump();
        EXPECT_GT(s.quickControl(1)->getNormalized(), 0.0);
    }
}

TEST_F(QuickControlE2E, StandsAsideForThreeSecondsAfterTheEditorsMessages)
{
    Session s(*clk);
    s.start();
    s.unit->editorMessage(0); // the editor connects
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kMidiMode), 127); // handed to the editor
    s.unit->clearReceived();
    s.unit->turn(1, 5);
    s.unit->tap(Key::kQCMode);
    s.host->pump();
    EXPECT_EQ(s.quickControl(1)->getNormalized(), 0.0);
    EXPECT_EQ(s.unit->ring(1), -1);
    EXPECT_EQ(s.unit->led(Key::kQCMode), -1);

    s.host->pump(99); // 2000 ms: the editor's keep-alive
    s.unit->editorMessage(1);
    s.host->pump(149);
    s.unit->tap(Key::kQCMode);
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kQCMode), -1); // 3000 ms not over yet
    s.host->pump(1);                            // now it is
    s.unit->tap(Key::kQCMode);
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kQCMode), 127);
    s.unit->turn(1, 1);
    s.host->pump();
    EXPECT_NEAR(s.quickControl(1)->getNormalized(), 1.0 / 127, 1e-9);

    // The closing message ends it at once; another model's message is
    // neither handled nor passed on.
    s.unit->editorMessage(0);
    s.host->pump();
    s.unit->editorMessage(2);
    s.host->pump();
    s.unit->send({0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x00, 0xF7});
    s.host->pump();
    EXPECT_TRUE(s.device->calls("onMidiMessage").empty());
    s.unit->tap(Key::kQCMode);
    s.host->pump();
    EXPECT_EQ(s.unit->led(Key::kQCMode), 127);
}

// The remote as the host calls it: by slot number, the slots written down
// here from the host's side rather than taken from the library's headers.
TEST_F(QuickControlE2E, TheRemoteAnswersEachSlotTheHostCalls)
{
    Session s(*clk);
    s.start();
    void* remote = s.device->remote();
    ASSERT_NE(remote, nullptr);
    auto slot = [&](int index) {
        void** table = *static_cast<void***>(remote);
        return table[index];
    };
    using Count = uint32_t (*)(void*);
    using Flag = uint8_t (*)(void*);
    using Result = int32_t (*)(void*);
    using Control = int32_t (*)(void*, int32_t, int32_t);

    const uint32_t up = reinterpret_cast<Count>(slot(1))(remote);            // addRef
    EXPECT_EQ(reinterpret_cast<Count>(slot(2))(remote), up - 1);             // release
    EXPECT_EQ(reinterpret_cast<Flag>(slot(6))(remote), 1);                   // the one without arguments
    s.device->clearCalls();
    reinterpret_cast<Result>(slot(9))(remote);                               // requestResync
    EXPECT_EQ(s.device->calls("requestResync").size(), 1u);
    EXPECT_EQ(reinterpret_cast<Flag>(slot(8))(remote), 1);                   // saveState
    EXPECT_EQ(s.device->calls("saveState").size(), 1u);
    EXPECT_EQ(reinterpret_cast<Flag>(slot(7))(remote), 1);                   // restoreState
    EXPECT_EQ(s.device->calls("restoreState").size(), 1u);
    EXPECT_EQ(reinterpret_cast<Control>(slot(10))(remote, 13, 127), 0);      // onControlValue: F1 goes on
    const auto values = s.device->calls("onControlValue");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].args, (std::vector<int64_t>{13, 127}));
    EXPECT_EQ(reinterpret_cast<Result>(slot(17))(remote), 0);               // onIdle
}
