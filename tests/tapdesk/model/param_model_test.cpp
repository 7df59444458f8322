// The pad parameter model: tree, selections, curve store, clipboard bank,
// initial-state snapshot and factory data.
#include "CMemAPIProxy.h"
#include "CMemAPIWrapper.h"
#include "CMessageManagerWrapper.h"
#include "CParamManagerWrapper.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

namespace {

// Checks the pad parameter model through CMemAPIWrapper. Values live in nested maps, mode to bank
// to parameter id, with decimal strings as keys, and the selections and the curve live in smaller
// maps of the same kind. Tests store either through the current mode and bank or by explicit
// address, then compare whole maps, so a stray entry fails as surely as a missing one. Order
// matters: a store without an address lands in whatever mode and bank were selected before it, and
// a restore depends on whether a snapshot was taken first.
QString k(int n)
{
    return QString::number(n);
}

// Nesting calls builds a whole tree: M({{0, M({{3, M({{3005, 60}})}})}}) is mode 0, bank 3, id
// 3005 with value 60. The maps keep their entries sorted by the text of the key, not by number.
QVariantMap M(std::initializer_list<std::pair<int, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [key, v] : entries)
        m.insert(k(key), v);
    return m;
}

// Gives upper-case pairs separated by spaces, such as "F0 43", so a failed comparison can be read
// byte by byte. The caller must pass no more than the filled part of its buffer.
std::string toHex(const uchar* data, int size)
{
    return QByteArray(reinterpret_cast<const char*>(data), size).toHex(' ').toUpper().toStdString();
}

// Counts the notifications of one parameter id.
class Counter : public CMemAPIProxy {
public:
    Counter(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setMemAPI(mem);
    }
    // Counters are locals of a test and die before the fixture's model, so they take themselves
    // off it here; otherwise a later notification could reach a destroyed object.
    ~Counter() override { unregisterProxy(); }
    void updateFromParam() override { ++updates; }
    int updates = 0;
};

class PadModel : public ::testing::Test {
protected:
    // params() dereferences padParams() unchecked, so it relies on this call having set up the
    // managers.
    PadModel() { mem.initialize(); }
    CParamManagerWrapper& params() { return *mem.padParams(); }
    // Fills banks 0-7 of a mode with a recognisable value per bank and id.
    void fillMode(int mode, std::initializer_list<int> ids)
    {
        // The value is bank * 10 plus the id's last two digits: bank 3 gives 30 for id 2300 and 35
        // for id 3005. For one id the eight banks therefore hold eight different values. Explicit
        // addressing keeps this independent of the current selection.
        for (int b = 0; b < 8; ++b)
            for (int id : ids)
                mem.setParam(mode, b, id, b * 10 + id % 100);
    }

    CMemAPIWrapper mem;
};

TEST_F(PadModel, EmptyModelReadsZero)
{
    CMemAPIWrapper bare;   // no managers at all
    EXPECT_EQ(bare.getParameter(3000), 0);
    EXPECT_EQ(bare.currentMode(), 0);
    EXPECT_EQ(bare.currentCurve(), 0);
    // Without managers, a store, a factory load and a restore must all return quietly and leave
    // the tree empty.
    bare.setParameter(3000, 5);
    bare.loadFactoryData();
    bare.restoreInitialState();
    EXPECT_TRUE(bare.parameterMap().isEmpty());

    // An initialized model with nothing selected answers 0 for values, selections and selection
    // ids alike. The empty tree afterwards shows that reading creates no levels.
    EXPECT_EQ(mem.getParameter(3000), 0);
    EXPECT_EQ(mem.currentMode(), 0);
    EXPECT_EQ(mem.currentBank(), 0);
    EXPECT_EQ(mem.currentPad(), 0);
    EXPECT_EQ(mem.currentCurve(), 0);
    EXPECT_EQ(mem.curveId(), 0);
    EXPECT_EQ(params().currentModeId(), 0);
    EXPECT_EQ(params().currentBankId(), 0);
    EXPECT_TRUE(mem.parameterMap().isEmpty());
    EXPECT_FALSE(mem.isModified());
}

TEST_F(PadModel, StoresGoToTheCurrentModeAndBank)
{
    mem.setCurrentMode(1000, 0);
    mem.setCurrentBank(3100, 3);
    mem.setParameter(3005, 60);
    EXPECT_EQ(mem.parameterMap(), M({{0, M({{3, M({{3005, 60}})}})}}));
    EXPECT_EQ(mem.getParameter(3005), 60);

    // This store goes to bank 4 while bank 3 is still current. Selecting bank 4 then changes the
    // answer for 3005 from 60 to 70, and bank 3 keeps its 60.
    mem.setParam(0, 4, 3005, 70);
    mem.setCurrentBank(3100, 4);
    EXPECT_EQ(mem.getParameter(3005), 70);
    EXPECT_EQ(mem.param(0, 3, 3005), 60);

    // Mode 1 keeps its own bank selection.
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 6);
    mem.setParameter(2013, 99);
    EXPECT_EQ(mem.param(1, 6, 2013), 99);
    EXPECT_EQ(params().currentBankId(), 2200);
    // Bank selections are kept per mode, each under the id it was selected with. Going back to
    // mode 0 therefore finds bank 4 and id 3100 again, untouched by mode 1's choice of 6.
    EXPECT_EQ(mem.currentBankMap(), M({{0, M({{3100, 4}})}, {1, M({{2200, 6}})}}));
    mem.setCurrentMode(1000, 0);
    EXPECT_EQ(mem.currentBank(), 4);
    EXPECT_EQ(params().currentBankId(), 3100);

    // Id 0 is unbound.
    const QVariantMap before = mem.parameterMap();
    mem.setParameter(0, 1);
    mem.setParam(0, 0, 0, 1);
    mem.setParamInAllBanks(0, 1);
    mem.setCurrentMode(0, 1);
    mem.setCurrentBank(0, 1);
    mem.setCurrentPad(0, 1);
    EXPECT_EQ(mem.parameterMap(), before);
    EXPECT_EQ(mem.currentMode(), 0);
    EXPECT_EQ(mem.getParameter(0), 0);
}

// A binding of the other mode's view that is still writing (a held arrow, a
// drag) finds the mode switched under it: its id is refused, not stored in
// the current mode's bank.
TEST_F(PadModel, OnlyTheCurrentModesIdsAreStored)
{
    // The refused lists hold the other mode's ids, the selection and curve ids, and the first id
    // past a range: 3016 after pads 3000 to 3015, 2016 after 2000 to 2015, 2104 after 2100 to
    // 2103, and 2301 after 2300.
    struct Case {
        int mode;
        std::vector<int> refused;
        std::vector<int> stored;
    };
    const Case cases[] = {
        {0, {2000, 2005, 2015, 2100, 2103, 2300, 3016, 3100, 2200, 1000, 1100, 4000}, {3000, 3005, 3015}},
        {1, {3000, 3005, 3015, 2016, 2104, 2301, 3100, 2200, 1000, 1100, 4000}, {2000, 2015, 2100, 2103, 2300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from an empty tree, so the single isEmpty() check below covers all the
        // refused ids at once.
        mem.setParameterMap({});
        mem.setCurrentMode(1000, c.mode);
        mem.setCurrentBank(c.mode == 0 ? 3100 : 2200, 2);
        for (int id : c.refused) {
            mem.setParameter(id, 9);
            EXPECT_EQ(mem.getParameter(id), 0) << id;
        }
        mem.setParamInAllBanks(c.mode == 0 ? 2300 : 3005, 1);
        EXPECT_TRUE(mem.parameterMap().isEmpty());
        for (int id : c.stored) {
            mem.setParameter(id, 9);
            EXPECT_EQ(mem.param(c.mode, 2, id), 9) << id;
        }
    }
}

TEST_F(PadModel, ValuesReadBackFromTextAndMissingLevelsReadZero)
{
    // The text "64" reads as 64, and "x", which is no number, as 0. A bank or mode that is not in
    // the tree also reads as 0.
    params().setBankData(0, 2, M({{3001, QStringLiteral("64")}, {3002, QStringLiteral("x")}}));
    EXPECT_EQ(params().param(0, 2, 3001), 64);
    EXPECT_EQ(params().param(0, 2, 3002), 0);
    EXPECT_EQ(params().param(0, 7, 3001), 0);
    EXPECT_EQ(params().param(1, 2, 3001), 0);
}

TEST_F(PadModel, StoresChangeOnlyTheModelsOwnTree)
{
    // Maps read out of the model, or handed to it, keep what they held when
    // a value is stored afterwards.
    const QVariantMap given = M({{3000, 1}});
    params().setBankData(0, 2, given);
    const QVariantMap readBank = params().bankData(0, 2);
    const QVariantMap readTree = mem.parameterMap();
    mem.setParam(0, 2, 3000, 5);
    mem.setParam(0, 2, 3001, 6);
    mem.setParam(0, 3, 3000, 7);
    EXPECT_EQ(given, M({{3000, 1}}));
    EXPECT_EQ(readBank, M({{3000, 1}}));
    EXPECT_EQ(readTree, M({{0, M({{2, M({{3000, 1}})}})}}));
    EXPECT_EQ(mem.parameterMap(), M({{0, M({{2, M({{3000, 5}, {3001, 6}})}, {3, M({{3000, 7}})}})}}));

    // A level that holds no map (a damaged document) reads as empty and
    // becomes a map with the stored value.
    params().setBankData(1, 4, M({{2000, 3}}));
    params().setBankData(1, 5, M({}));
    // Builds the damaged tree on copies: bank 5 of mode 1 becomes text and mode 2 becomes a
    // number. toMap() returns a copy, so the changed mode has to be inserted back before the tree
    // is handed to the model.
    QVariantMap tree = mem.parameterMap();
    QVariantMap mode1 = tree.value(k(1)).toMap();
    mode1.insert(k(5), QStringLiteral("text"));
    tree.insert(k(1), mode1);
    tree.insert(k(2), 17);
    mem.setParameterMap(tree);
    mem.setParam(1, 5, 2001, 8);
    mem.setParam(2, 0, 2001, 9);
    EXPECT_EQ(mem.param(1, 5, 2001), 8);
    // Repairing bank 5 must not cost its intact neighbour, so bank 4 still holds its 3.
    EXPECT_EQ(mem.param(1, 4, 2000), 3);
    EXPECT_EQ(mem.parameterMap().value(k(2)).toMap(), M({{0, M({{2001, 9}})}}));
}

TEST_F(PadModel, FirstSelectionEntryInTextOrderCounts)
{
    // "10" sorts before "9" as text.
    params().setModeMap(M({{9, 0}, {10, 1}}));
    EXPECT_EQ(params().currentMode(), 1);
    EXPECT_EQ(params().currentModeId(), 10);
    // The bank entry is looked up under mode 1, which the mode map above has just made current.
    // "150" sorts before "2200", so bank 2 counts and not 5.
    params().setBankMap(M({{1, M({{2200, 5}, {150, 2}})}}));
    EXPECT_EQ(params().currentBank(), 2);
    EXPECT_EQ(params().currentBankId(), 150);
}

TEST_F(PadModel, SelectionsDoNotMarkModifiedButStoresAndCurvesDo)
{
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 2);
    // Sets mode 0's bank while mode 1 is current. It shows once the mode map below selects mode 0:
    // currentBank() then answers 9, not mode 1's 2.
    mem.setCurrentBankOfMode(0, 3100, 9);
    mem.setCurrentPad(1100, 7);
    params().setModeMap(M({{1000, 0}}));
    EXPECT_FALSE(mem.isModified());
    EXPECT_EQ(mem.currentPad(), 7);
    EXPECT_EQ(mem.currentBank(), 9);

    mem.setParameter(3000, 1);
    EXPECT_TRUE(mem.isModified());
    // Clears the mark left by the parameter store, so that the curve store has to set it again by
    // itself.
    mem.setModified(false);
    mem.setCurveValue(4000, 5);
    EXPECT_TRUE(mem.isModified());
    EXPECT_EQ(mem.currentCurve(), 5);
    EXPECT_EQ(mem.curveId(), 4000);
    EXPECT_EQ(mem.curveMap(), M({{4000, 5}}));

    // A document load replaces the curve store without marking it.
    mem.setModified(false);
    mem.setCurveMap(M({{4000, QStringLiteral("12")}}));
    EXPECT_EQ(mem.currentCurve(), 12);
    EXPECT_FALSE(mem.isModified());
}

TEST_F(PadModel, ParamInAllBanksTouchesOnlyExistingBanksOfTheCurrentMode)
{
    mem.setCurrentMode(1000, 1);
    // With no bank in the tree nothing is created, yet the model still counts as modified.
    mem.setParamInAllBanks(2300, 0);   // no banks yet
    EXPECT_TRUE(mem.parameterMap().isEmpty());
    EXPECT_TRUE(mem.isModified());

    // Both modes start with bank * 10 in each bank. Afterwards mode 1 must hold 1 throughout while
    // mode 0 still shows 0, 10, 20 and so on, which proves that the other mode was left alone.
    fillMode(1, {2300});
    fillMode(0, {3000});
    mem.setParamInAllBanks(2300, 1);
    QVariantMap banks;
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(mem.param(1, b, 2300), 1);
        EXPECT_EQ(mem.param(0, b, 3000), b * 10);
        banks.insert(k(b), M({{2300, 1}}));
    }
    // The answer has the shape of the tree itself, with the mode on top, then the banks, each
    // holding just the one id.
    EXPECT_EQ(params().paramInAllBanks(2300), M({{1, banks}}));
    EXPECT_EQ(mem.param(0, 0, 2300), 0);
}

TEST_F(PadModel, CopiedBankPastesIntoAnyNumberOfBanks)
{
    mem.setCurrentMode(1000, 0);
    mem.setParam(0, 2, 3000, 11);
    mem.setParam(0, 2, 3001, 12);
    // Gives the target bank a value that the copied bank lacks. Pasting replaces the whole bank
    // instead of merging, so 3015 reads 0 afterwards.
    mem.setParam(0, 5, 3015, 99);
    mem.setCurrentBank(3100, 2);
    mem.copyBank();
    mem.setCurrentBank(3100, 5);
    mem.pasteBank();
    EXPECT_EQ(params().bankData(0, 5), params().bankData(0, 2));
    EXPECT_EQ(mem.param(0, 5, 3015), 0);
    // The copy outlives the first paste, and pasting into bank 6, which did not exist yet, creates
    // it.
    mem.setCurrentBank(3100, 6);
    mem.pasteBank();
    EXPECT_EQ(params().bankData(0, 6), M({{3000, 11}, {3001, 12}}));
}

TEST_F(PadModel, RestoreBeforeASnapshotEmptiesEverything)
{
    mem.loadFactoryData();
    // Clears the mark set by the factory load, so that the final check sees the one set by the
    // restore.
    mem.setModified(false);
    mem.restoreInitialState();
    EXPECT_TRUE(mem.parameterMap().isEmpty());
    EXPECT_TRUE(mem.currentModeMap().isEmpty());
    EXPECT_TRUE(mem.currentBankMap().isEmpty());
    EXPECT_TRUE(mem.currentPadMap().isEmpty());
    EXPECT_TRUE(mem.curveMap().isEmpty());
    EXPECT_EQ(mem.getParameter(3000), 0);
    EXPECT_TRUE(mem.isModified());
}

TEST_F(PadModel, RestoreReturnsToTheSnapshot)
{
    mem.loadFactoryData();
    // Pad 4 and curve 9 differ from the factory's 0, so a restore that went back to factory data
    // instead of the snapshot would be noticed.
    mem.setCurrentPad(1100, 4);
    mem.setCurveValue(4000, 9);
    mem.backupInitialState();
    const QVariantMap tree = mem.parameterMap();

    // Moves each store away from the snapshot: a value, the mode, mode 1's bank, the pad and the
    // curve.
    mem.setParam(0, 3, 3000, 1);
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 7);
    mem.setCurrentPad(1100, 0);
    mem.setCurveValue(4000, 2);
    mem.restoreInitialState();

    EXPECT_EQ(mem.parameterMap(), tree);
    EXPECT_EQ(mem.currentMode(), 0);
    EXPECT_EQ(mem.currentBank(), 3);
    // Both modes' bank selections come back, including mode 1's, which had been moved to 7 and is
    // not current after the restore.
    EXPECT_EQ(mem.currentBankMap(), M({{0, M({{3100, 3}})}, {1, M({{2200, 0}})}}));
    EXPECT_EQ(mem.currentPad(), 4);
    EXPECT_EQ(mem.currentCurve(), 9);
    EXPECT_EQ(mem.initialParameters(), tree);
    EXPECT_EQ(mem.initialCurve(), M({{4000, 9}}));
}

TEST_F(PadModel, FactoryData)
{
    // Starts away from the factory selections, so the zeros checked below must come from the load.
    mem.setCurrentMode(1000, 1);
    mem.setCurrentPad(1100, 9);
    mem.loadFactoryData();
    EXPECT_TRUE(mem.isModified());
    EXPECT_EQ(mem.currentMode(), 0);
    EXPECT_EQ(mem.currentPad(), 0);
    EXPECT_EQ(mem.currentBank(), 3);
    EXPECT_EQ(mem.currentCurve(), 0);
    EXPECT_EQ(mem.curveId(), 4000);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(mem.getParameter(3000 + pad), 36 + pad);
    EXPECT_EQ(mem.param(0, 1, 3000), 4);
    EXPECT_EQ(mem.param(0, 7, 3000), 100);
    EXPECT_EQ(mem.param(0, 7, 3015), 115);

    mem.setCurrentMode(1000, 1);
    EXPECT_EQ(mem.currentBank(), 0);
    // One velocity per row of four pads: pad 6 gives 6 / 4 = 1 and so 63, and pad 15 gives 3 and
    // so 127.
    const int rows[4] = {31, 63, 95, 127};
    for (int b = 0; b < 8; ++b) {
        for (int pad = 0; pad < 16; ++pad)
            EXPECT_EQ(mem.param(1, b, 2000 + pad), rows[pad / 4]);
        // Four consecutive notes per bank: bank 0 has 35 to 38, and bank 7 starts at 35 + 28 = 63.
        for (int line = 0; line < 4; ++line)
            EXPECT_EQ(mem.param(1, b, 2100 + line), 35 + 4 * b + line);
        EXPECT_EQ(mem.param(1, b, 2300), 1);
        // 16 pad velocities, 4 line notes and id 2300 make 21 entries; a mode 0 bank has its 16
        // pad notes and nothing else.
        EXPECT_EQ(params().bankData(1, b).size(), 21);
        EXPECT_EQ(params().bankData(0, b).size(), 16);
    }
    EXPECT_EQ(mem.parameterMap().size(), 2);
}

// The factory banks as the unit gets them.
TEST_F(PadModel, FactoryBanksAsMessages)
{
    mem.loadFactoryData();
    CMessageManagerWrapper mm;
    uchar buffer[32];
    // Exactly the length of the message: 10 bytes up to the bank number, 16 notes and the closing
    // F7. The second message needs the full 32 bytes of the buffer.
    int size = 27;
    ASSERT_TRUE(mm.buildMessage(4, M({{0, M({{0, params().bankData(0, 0)}})}}), buffer, &size));
    EXPECT_EQ(toHex(buffer, size),
              "F0 43 10 3E 18 06 02 03 00 00 23 24 26 28 27 2C 2A 2E 29 2D 2F 30 33 37 31 38 F7");
    size = 32;
    ASSERT_TRUE(mm.buildMessage(5, M({{1, M({{0, params().bankData(1, 0)}})}}), buffer, &size));
    // After mode 01, bank 00 and the value of id 2300 come four groups, each a line note followed
    // by four velocities. 23 1F 3F 5F 7F is note 35 with 31, 63, 95 and 127, so a group takes one
    // pad from each row rather than four neighbouring pads.
    EXPECT_EQ(toHex(buffer, size), "F0 43 10 3E 18 06 02 03 01 00 01 23 1F 3F 5F 7F 24 1F 3F 5F 7F 25 1F 3F 5F 7F "
                                   "26 1F 3F 5F 7F F7");
}

TEST_F(PadModel, NotificationsReachTheCurrentIds)
{
    mem.loadFactoryData();
    // One counter per id, for both modes. With mode 0 current after the factory load, ids 3100 and
    // 3005 are told, while 2200 and 2005 belong to mode 1 and stay at 0.
    Counter mode(&mem, 1000), normalBank(&mem, 3100), fourVeloBank(&mem, 2200), pad(&mem, 1100),
        note5(&mem, 3005), velo(&mem, 2005), curve(&mem, 4000);
    mem.notifyMode();
    mem.notifyBank();
    mem.notifyPad();
    mem.notifyBankParams();
    mem.notifyCurve();
    EXPECT_EQ(mode.updates, 1);
    EXPECT_EQ(normalBank.updates, 1);
    EXPECT_EQ(fourVeloBank.updates, 0);
    EXPECT_EQ(pad.updates, 1);
    EXPECT_EQ(note5.updates, 1);
    EXPECT_EQ(velo.updates, 0);
    EXPECT_EQ(curve.updates, 1);

    // Selecting a mode tells nobody by itself: the mode counter is still 1 at the end of the test.
    // The notify calls that follow now reach mode 1's ids.
    mem.setCurrentMode(1000, 1);
    mem.notifyBank();
    mem.notifyBankParams();
    EXPECT_EQ(fourVeloBank.updates, 1);
    EXPECT_EQ(velo.updates, 1);

    // Empty selections reach nobody.
    mem.restoreInitialState();
    mem.notifyMode();
    mem.notifyBank();
    mem.notifyPad();
    EXPECT_EQ(mode.updates, 1);
    EXPECT_EQ(pad.updates, 1);
}

} // namespace
