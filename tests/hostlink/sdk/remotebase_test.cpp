/*
 * Checks the remote base class on its own and then against a simulated host device. Without a
 * device, most calls answer zero or false, while idle and availability still succeed. Once
 * attached, the remote passes its options, controls, state requests and values to the device, and
 * the tests read them back from the device's recorded calls. Attaching therefore has to come
 * before forwarding is checked.
 */
#include "sdk/nhwremote.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::SimHost;

namespace {

const ControlRecord kTable[] = {
    {"Dial1", 0xB0, 0, 16, 127, 0, 0x27},
    {"Shift", 0x90, 0, 70, 127, 0, 0x23},
    {"Fader1", 0xE0, 3, 0, 16383, 0, 0x03},
};

class TableRemote : public NHWRemote {
public:
    // The base attach comes first because the options and controls declared after it go to the
    // attached device. The 3 must match the number of rows in kTable.
    TBool attach(IHostDevice* device) override
    {
        HWRemoteBase::attach(device);
        setCommonOptions();
        declareControls(kTable, 3);
        return 1;
    }
};

} // namespace

TEST(RemoteBase, UnattachedRemoteAnswersFalseAndIgnoresResync)
{
    auto* remote = new NHWRemote;
    EXPECT_EQ(remote->restoreState(), 0);
    EXPECT_EQ(remote->saveState(), 0);
    EXPECT_EQ(remote->requestResync(), kResultFalse);
    EXPECT_EQ(remote->onControlValue(0, 127), kResultFalse);
    EXPECT_EQ(remote->writeControlValue(nullptr, 0, 127), kResultFalse);
    EXPECT_EQ(remote->onIdle(), kResultOk);
    EXPECT_EQ(remote->isAvailable(), 1);
    EXPECT_EQ(remote->release(), 0u);
}

TEST(RemoteBase, AnswersItsThreeInterfacesAndNothingElse)
{
    auto* remote = new NHWRemote;
    for (const char* iid : {FUnknown::iid, IPluginBase::iid, IHWRemote::iid}) {
        void* p = nullptr;
        ASSERT_EQ(remote->queryInterface(iid, &p), kResultOk);
        EXPECT_EQ(p, static_cast<void*>(static_cast<IHWRemote*>(remote)));
    }
    // One reference from creation plus one from each of the three successful queries gives 4, so
    // three releases in the loop leave the last to bring the count to 0.
    EXPECT_EQ(remote->refCount(), 4);
    // Starting from a non-null value shows that a refused query clears the output pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(remote->queryInterface(IDetector::iid, &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
    for (int i = 0; i < 3; ++i)
        remote->release();
    EXPECT_EQ(remote->release(), 0u);
}

TEST(RemoteBase, AttachedRemoteForwardsToTheHostDevice)
{
    SimHost host;
    sim::host::Ref<sim::host::HostDevice> device(new sim::host::HostDevice(host, "Test"));
    auto* remote = new TableRemote;
    device->setRemote(sim::host::Ref<IHWRemote>(remote));
    ASSERT_EQ(remote->attach(device.get()), 1);

    // The three options first, in order, then the controls in table order.
    const auto calls = device->calls();
    // Three options and three controls make six recorded calls, and the assertion guards the
    // indexing below.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].op, "setOption");
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{fourCC("miex"), 1}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{fourCC("dsso"), 1}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{fourCC("?hbs"), 0}));
    const auto controls = device->controls();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].name, "Dial1");
    EXPECT_EQ(controls[2].status, 0xE0);
    EXPECT_EQ(controls[2].channel, 3);
    EXPECT_EQ(controls[2].maximum, 16383);

    EXPECT_EQ(remote->restoreState(), 1);
    // A zero set on the device shows that saveState returns the device's answer, not a fixed
    // success.
    device->saveResult = 0;
    EXPECT_EQ(remote->saveState(), 0);
    remote->requestResync();
    remote->onControlValue(1, 127);
    remote->writeControlValue(&kTable[0], 0, 99);
    EXPECT_EQ(device->calls("requestResync").size(), 1u);
    EXPECT_EQ(device->calls("onControlValue").back().args, (std::vector<int64_t>{1, 127}));
    EXPECT_EQ(device->calls("writeControlValue").back().args, (std::vector<int64_t>{0, 99}));
    device->dropRemote();
}
