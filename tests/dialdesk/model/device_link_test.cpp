// The quick-control model against the simulated VRX-QC over the real
// multimedia stand-in: the port it opens, what an edit sends, the data
// request, and what the unit sends back.
#include "CMIDIPortWrapper.h"
#include "CMemAPIProxy.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include "qcunit/qcunit.h"
#include "testwait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using testsupport::pumpUntil;
namespace qcs = sim::qc;

namespace {

QString k(int n) { return QString::number(n); }

// Stands in for a control bound to one parameter id and counts the updates the model gives it.
class Binding : public CMemAPIProxy {
public:
    Binding(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setPortName(devicePortName);
        setMemAPI(mem);
    }
    // Unregisters while the object is still a Binding; in a base class's destructor the
    // updateFromParam override would already be gone.
    ~Binding() override { unregisterProxy(); }
    void updateFromParam() override { ++updates; }
    int updates = 0;
};

class QcLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit = std::make_shared<sim::QcUnit>();
        // Attached before initialize(), as the tests expect the unit's port to be open once SetUp
        // is done.
        plat::mme::attachProvider(unit);
        mem = std::make_unique<CMemAPIWrapper>();
        mem->initialize();
        // Gives the model the settings the simulated unit's factory memory holds, so that records
        // can be compared with that memory. This sends nothing: the tests count messages from
        // zero.
        for (int knob = 0; knob < qc::Knobs; ++knob)
            for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind)
                mem->setParam(knob, qc::parameterId(kind, knob), qc::factorySetting(knob, kind));
    }
    void TearDown() override
    {
        // The model goes first, so that it is torn down while the unit is still attached.
        mem.reset();
        plat::mme::detachAllProviders();
    }
    // The long messages the unit received, after everything sent so far.
    std::vector<sim::Bytes> received()
    {
        // Without the flush, messages still on their way would be missing from the count.
        plat::mme::flushCallbacks();
        std::vector<sim::Bytes> out;
        for (const sim::UnitReceived& r : unit->received())
            if (r.isLong)
                out.push_back(r.bytes);
        return out;
    }

    std::shared_ptr<sim::QcUnit> unit;
    std::unique_ptr<CMemAPIWrapper> mem;
};

} // namespace

TEST_F(QcLink, OpensOnlyTheThirdCableOfTheQuickControlUnit)
{
    EXPECT_TRUE(mem->isDeviceOutputEnabled());
    EXPECT_TRUE(unit->isInputOpen(sim::MidiUnit::kSysExPort));
    EXPECT_TRUE(unit->isOutputOpen(sim::MidiUnit::kSysExPort));
    for (int port : {0, 1}) {
        EXPECT_FALSE(unit->isInputOpen(port));
        EXPECT_FALSE(unit->isOutputOpen(port));
    }
    EXPECT_EQ(mem->portList()->outputNames().values(),
              (QStringList{"Corvale VRX-QC-1", "Corvale VRX-QC-2", "Corvale VRX-QC-3"}));
}

TEST_F(QcLink, AParameterIdAndABareKnobSendTheSameRecord)
{
    // 1203 is the channel of knob 3, so both calls mean knob 3. Neither needs setOnline(true)
    // first.
    ASSERT_TRUE(mem->sendMessage(devicePortName, qc::KnobRecord, 1203));
    ASSERT_TRUE(mem->sendMessage(devicePortName, qc::KnobRecord, 3));
    const auto got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], qcs::knobRecord(3, qcs::Memory::factory().knobs[3]));
}

TEST_F(QcLink, AnEditSendsTheKnobsWholeRecordWhileOnline)
{
    Binding channel(mem.get(), 1206);
    mem->setOnline(true);
    ASSERT_TRUE(channel.setParamValue(9));
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    // Only the channel differs from the factory record; the other four settings travel along
    // unchanged.
    qcs::KnobData expected = qcs::Memory::factory().knobs[6];
    expected.channel = 9;
    EXPECT_EQ(got[0], qcs::knobRecord(6, expected));
    EXPECT_EQ(unit->memory().knobs[6], expected);
}

TEST_F(QcLink, TheWindowButtonsIdsSendNothing)
{
    mem->setOnline(true);
    for (int id : {100, 101, 102}) {
        Binding button(mem.get(), id);
        button.setParamValue(1);
        EXPECT_FALSE(mem->sendMessage(devicePortName, qc::KnobRecord, id));
    }
    EXPECT_TRUE(received().empty());
    // Had id 100 been cut down to its last digits it would have hit knob 0, whose CC number 74
    // must still stand.
    EXPECT_EQ(mem->getParameter(1100), 74);
}

TEST_F(QcLink, TheDataRequestBringsTheUnitsEightRecords)
{
    qcs::Memory memory = qcs::Memory::factory();
    // In the order CC number, channel, maximum, minimum, LED type: ids 1104, 1204, 1304, 1404 and
    // 1504.
    memory.knobs[4] = {20, 3, 100, 10, 1};
    unit->setMemory(memory);
    std::vector<std::unique_ptr<Binding>> bindings;
    for (int knob = 0; knob < qc::Knobs; ++knob)
        bindings.push_back(std::make_unique<Binding>(mem.get(), 1100 + knob));

    ASSERT_TRUE(mem->requestDeviceData());
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (sim::Bytes{0xF0, 0x43, 0x30, 0x3E, 0x18, 0x05, 0x02, 0x00, 0x7F, 0xF7}));
    // The records may arrive after the request returns, hence the wait. The other four settings
    // are read without one, as they come in the same record.
    ASSERT_TRUE(pumpUntil([&] { return mem->getParameter(1104) == 20; }));
    EXPECT_EQ(mem->getParameter(1204), 3);
    EXPECT_EQ(mem->getParameter(1304), 100);
    EXPECT_EQ(mem->getParameter(1404), 10);
    EXPECT_EQ(mem->getParameter(1504), 1);
    // Knob 4's values say nothing of the other seven records, so each knob has its own binding to
    // wait for.
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& b : bindings)
            if (b->updates == 0)
                return false;
        return true;
    }));
}

TEST_F(QcLink, ATurnedKnobReachesItsPositionOnly)
{
    Binding led(mem.get(), 1003);
    ASSERT_TRUE(unit->turnKnob(3, 90));
    ASSERT_TRUE(pumpUntil([&] { return mem->knobValue(1003) == 90; }));
    ASSERT_TRUE(pumpUntil([&] { return led.updates > 0; }));
    // Ids from 1000 hold positions, which are no parameters and so read 0 here.
    EXPECT_EQ(mem->getParameter(1003), 0);
    // A knob the unit does not have changes nothing.
    ASSERT_TRUE(unit->sendLong(sim::MidiUnit::kSysExPort, qcs::knobValue(9, 5)));
    ASSERT_TRUE(unit->sendLong(sim::MidiUnit::kSysExPort, qcs::knobRecord(8, {1, 1, 1, 1, 1})));
    // Acts as a marker: it is sent last, so once this turn shows, the two refused messages before
    // it have been handled.
    ASSERT_TRUE(unit->turnKnob(0, 1));
    ASSERT_TRUE(pumpUntil([&] { return mem->knobValue(1000) == 1; }));
    EXPECT_EQ(mem->knobValue(1009), 0);
    EXPECT_FALSE(mem->parameterMap().contains(k(8)));
}

TEST_F(QcLink, PastingOneKnobOntoAnotherSendsOneRecord)
{
    mem->copyKnob(2);
    ASSERT_TRUE(mem->pasteKnob(5));
    const auto got = received();
    ASSERT_EQ(got.size(), 1u);
    qcs::KnobData expected = qcs::Memory::factory().knobs[2];
    // Knob 2's values under knob number 5.
    EXPECT_EQ(got[0], qcs::knobRecord(5, expected));
}

TEST_F(QcLink, RevertSendsEightRecordsKnobZeroFirst)
{
    mem->backupInitialState();
    // Changes the model without a message, as the count of eight below shows.
    mem->setParameter(1107, 1);
    mem->restoreInitialState();
    const auto got = received();
    ASSERT_EQ(got.size(), 8u);
    for (int knob = 0; knob < qc::Knobs; ++knob)
        EXPECT_EQ(got[size_t(knob)], qcs::knobRecord(knob, qcs::Memory::factory().knobs[size_t(knob)]));
}

TEST_F(QcLink, TornDownWhileTheUnitSends)
{
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread turner([&] {
        for (int v = 0; !stop; v = (v + 1) % 128)
            sent += unit->turnKnob(v % 8, v) ? 1 : 0;
    });
    std::this_thread::sleep_for(20ms);
    // Counted before the reset, to prove that the unit was already sending while the model lived;
    // stop is set only afterwards, so the sending goes on throughout the teardown.
    const int sentBefore = sent;
    mem.reset();
    stop = true;
    turner.join();
    // The model went while the unit was sending (ASan and TSan watch the rest).
    EXPECT_GT(sentBefore, 0);
    EXPECT_EQ(mem, nullptr);
}
