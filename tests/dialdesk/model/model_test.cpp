// The quick-control model without a unit: the knob tree, the knob
// positions, the clipboard, the snapshot, and which ids are parameters.
#include "CMemAPIProxyWrapper.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include <gtest/gtest.h>

namespace {

QString k(int n) { return QString::number(n); }

QVariantMap settings(int knob, int cc, int channel, int max, int min, int led)
{
    return QVariantMap{{k(1100 + knob), cc}, {k(1200 + knob), channel}, {k(1300 + knob), max},
                       {k(1400 + knob), min}, {k(1500 + knob), led}};
}

void loadFactory(CMemAPIWrapper& mem)
{
    for (int knob = 0; knob < qc::Knobs; ++knob)
        for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind)
            mem.setParam(knob, qc::parameterId(kind, knob), qc::factorySetting(knob, kind));
}

class Led : public CMemAPIProxyWrapper {
public:
    Led(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setMemAPI(mem);
    }
    ~Led() override { unregisterProxy(); }
    void updateFromParam() override { ++updates; }
    int updates = 0;
};

class QcModel : public ::testing::Test {
protected:
    QcModel()
    {
        mem.initialize(); // no unit: the model alone
        loadFactory(mem);
        mem.setModified(false);
    }
    CMemAPIWrapper mem;
};

} // namespace

TEST(QcParamManager, StoresAKnobsValuesByKindWhateverKeysTheyCameUnder)
{
    CParamManagerWrapper params;
    params.setKnobData(5, settings(5, 1, 2, 3, 4, 1));
    params.setModified(false);

    // Knob 2's record onto knob 5: each value to the same setting.
    params.setKnobData(5, settings(2, 10, 11, 12, 13, 3));
    EXPECT_EQ(params.knobData(5), settings(5, 10, 11, 12, 13, 3));
    EXPECT_TRUE(params.isModified());

    // A missing CC number and an extra key shift nothing.
    QVariantMap odd = settings(2, 20, 1, 100, 5, 2);
    odd.remove(k(1102));
    odd.insert(k(999), 7);
    odd.insert(k(1000), 64);
    odd.insert(k(1602), 1);
    params.setKnobData(5, odd);
    EXPECT_EQ(params.knobData(5), settings(5, 10, 1, 100, 5, 2));

    // A knob with no map yet gets the given settings.
    params.setKnobData(6, settings(1, 7, 0, 127, 0, 0));
    EXPECT_EQ(params.knobData(6), settings(6, 7, 0, 127, 0, 0));
    EXPECT_EQ(params.param(6, 1106), 7);
    EXPECT_EQ(params.param(7, 1107), 0);
    EXPECT_TRUE(params.knobData(7).isEmpty());
}

TEST_F(QcModel, OnlyKnobSettingsAreParameters)
{
    EXPECT_EQ(mem.getParameter(1100), 74);
    EXPECT_EQ(mem.getParameter(1502), 2);
    // The window buttons' ids and anything else store nothing and read 0.
    const QVariantMap before = mem.parameterMap();
    for (int id : {0, 100, 101, 102, 1000, 1007, 1108, 1600, 99}) {
        mem.setParameter(id, 1);
        EXPECT_EQ(mem.getParameter(id), 0) << id;
    }
    EXPECT_EQ(mem.parameterMap(), before);
    EXPECT_FALSE(mem.isModified());
    // No knob's data for them either, so no record can be built.
    for (int arg : {100, 101, 102, 8, -1, 1000, 1600}) {
        QVariantMap data;
        EXPECT_FALSE(mem.prepareMessageData(qc::KnobRecord, arg, data)) << arg;
        EXPECT_TRUE(data.isEmpty()) << arg;
    }
    QVariantMap byId, byKnob;
    EXPECT_TRUE(mem.prepareMessageData(qc::KnobRecord, 1203, byId));
    EXPECT_TRUE(mem.prepareMessageData(qc::KnobRecord, 3, byKnob));
    EXPECT_EQ(byId, byKnob);
    EXPECT_EQ(byId, (QVariantMap{{k(3), settings(3, 7, 0, 127, 0, 0)}}));

    mem.setParameter(1203, 9);
    EXPECT_EQ(mem.getParameter(1203), 9);
    EXPECT_TRUE(mem.isModified());
}

TEST_F(QcModel, KnobPositionsLiveApartFromTheSettings)
{
    Led led(&mem, 1004);
    mem.applyKnobValues(QVariantMap{{k(1004), 100}, {k(1012), 5}, {k(1100), 3}});
    EXPECT_EQ(mem.knobValue(1004), 100);
    EXPECT_EQ(led.knobValueFromModel(), 100);
    EXPECT_EQ(led.updates, 1);
    EXPECT_EQ(mem.getParameter(1004), 0);
    EXPECT_EQ(mem.getParameter(1100), 74);   // not a position
    EXPECT_EQ(mem.knobValue(1012), 0);       // no knob 12
    EXPECT_FALSE(mem.knobParams()->knobData(4).contains(k(1004)));
    mem.setKnobValue(1001, 7);
    EXPECT_EQ(mem.knobValue(1001), 7);
}

TEST_F(QcModel, RecordsFromTheUnitForKnobsOutsideItsEightAreIgnored)
{
    const QVariantMap before = mem.parameterMap();
    mem.applyKnobData(QVariantMap{{k(8), settings(8, 1, 1, 1, 1, 1)}, {k(-1), settings(0, 1, 1, 1, 1, 1)}});
    EXPECT_EQ(mem.parameterMap(), before);
    mem.applyKnobData(QVariantMap{{k(1), settings(1, 5, 6, 7, 8, 1)}});
    EXPECT_EQ(mem.knobParams()->knobData(1), settings(1, 5, 6, 7, 8, 1));
}

TEST_F(QcModel, PasteCopiesPositionByPositionAndNeedsACopiedKnob)
{
    // Nothing copied yet: nothing stored.
    const QVariantMap before = mem.parameterMap();
    EXPECT_FALSE(mem.hasCopiedKnob());
    EXPECT_FALSE(mem.pasteKnob(5));
    EXPECT_EQ(mem.parameterMap(), before);
    EXPECT_FALSE(mem.isModified());

    mem.setParam(2, 1202, 9);
    mem.setParam(2, 1502, 3);
    mem.copyKnob(2);
    EXPECT_TRUE(mem.hasCopiedKnob());
    mem.setParam(2, 1102, 0); // the copy stays as it was taken
    mem.pasteKnob(5);          // no unit: not sent, still stored
    EXPECT_EQ(mem.knobParams()->knobData(5), settings(5, 10, 9, 127, 0, 3));
    EXPECT_FALSE(mem.pasteKnob(8));
}

TEST_F(QcModel, RevertPutsTheSnapshotBack)
{
    mem.backupInitialState();
    mem.setParameter(1100, 1);
    mem.applyKnobData(QVariantMap{{k(7), settings(7, 1, 1, 1, 1, 1)}});
    mem.restoreInitialState();
    for (int knob = 0; knob < qc::Knobs; ++knob)
        EXPECT_EQ(mem.knobParams()->param(knob, 1100 + knob), qc::factory[knob][0]);
}

TEST(QcModelWithoutAUnit, TheDataRequestReportsThatNothingWasSent)
{
    CMemAPIWrapper mem;
    EXPECT_FALSE(mem.requestDeviceData()); // not even initialised
    mem.initialize();
    EXPECT_FALSE(mem.isDeviceOutputEnabled());
    EXPECT_FALSE(mem.requestDeviceData());
}
