// The pad's device link and typed bindings over the real multimedia
// stand-in: port selection by name, the data maps of every message type,
// what the unit sends back, the start-up requests and the selection and
// edit-type bindings.
#include "CMIDIPortWrapper.h"
#include "CMemAPIProxy.h"
#include "CMemAPIProxyWrapper.h"
#include "CMemAPIWrapper.h"
#include "CMessageManagerWrapper.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include "pdunit/pdunit.h"
#include "test_unit.h"
#include "testwait.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>

#include <memory>
#include <string>

namespace {

using sim::pd::Bytes;

// QVariantMap has string keys, so ids, modes and banks are all written in decimal.
QString k(int n)
{
    return QString::number(n);
}

// Nested calls give the shape the messages use, mode then bank then id: M({{0, M({{3, M({{3004,
// 40}})}})}}) is {"0": {"3": {"3004": 40}}}. Of two equal keys the later one wins.
QVariantMap M(std::initializer_list<std::pair<int, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [key, v] : entries)
        m.insert(k(key), v);
    return m;
}

// Bytes F0 0A become "F0 0A", so a failed comparison prints a readable message.
std::string hex(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex(' ').toUpper().toStdString();
}

using testsupport::pumpUntil;

// Stands in for a widget bound to one parameter id and counts how often it is told to refresh. It
// unregisters in its own destructor, while its override of updateFromParam still exists.
class Binding : public CMemAPIProxy {
public:
    Binding(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setPortName(devicePortName);
        setMemAPI(mem);
    }
    ~Binding() override { unregisterProxy(); }
    void updateFromParam() override { ++updates; }
    int updates = 0;
};

// The same counter on the typed wrapper, which adds the calls for changing pad, bank, mode, curve
// and edit type.
class Selection : public CMemAPIProxyWrapper {
public:
    Selection(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setPortName(devicePortName);
        setMemAPI(mem);
    }
    ~Selection() override { unregisterProxy(); }
    void updateFromParam() override { ++updates; }
    int updates = 0;
};

// ------------------------------------------------------------ port list

TEST(PadPortList, KeepsEveryCableOfTheModelAndOpensOnlyTheThird)
{
    // Near misses around the real names: another case, another model, and a "2- " prefix. The
    // expected lists keep only the prefixed ports, so the match is case-sensitive but accepts the
    // prefix.
    testunit::ScopedUnit others({u"Other MIDI", u"corvale vrx-pd-3", u"2- Corvale VRX-PD-1", u"Corvale VRX-QC-3"},
                                {u"Other MIDI", u"CORVALE VRX-PD-3", u"2- Corvale VRX-PD-3", u"Corvale VRX-QC-3"});
    auto unit = std::make_shared<sim::PdUnit>();
    plat::mme::attachProvider(unit);

    CMIDIPortWrapper ports;
    ports.updateInputPorts();
    ports.updateOutputPorts();
    const QStringList inputs = ports.inputNames().values();
    EXPECT_EQ(inputs, (QStringList{"2- Corvale VRX-PD-1", "Corvale VRX-PD-1", "Corvale VRX-PD-2", "Corvale VRX-PD-3"}));
    EXPECT_EQ(ports.outputNames().values(),
              (QStringList{"2- Corvale VRX-PD-3", "Corvale VRX-PD-1", "Corvale VRX-PD-2", "Corvale VRX-PD-3"}));
    // The first provider's four inputs take indices 0 to 3, so the unit's first port is 4. The
    // filtered list must keep that number, because ports are opened by it.
    EXPECT_EQ(ports.inputNames().key("Corvale VRX-PD-1"), 4);   // device indices are the system's

    CMemAPIWrapper mem;
    mem.initialize();
    EXPECT_TRUE(mem.isDeviceOutputEnabled());
    // An output named "2- Corvale VRX-PD-3" is present as well, so this also checks that the exact
    // name is the one opened.
    EXPECT_TRUE(unit->isInputOpen(sim::PdUnit::kSysExPort));
    EXPECT_TRUE(unit->isOutputOpen(sim::PdUnit::kSysExPort));
    for (int port : {0, 1}) {
        EXPECT_FALSE(unit->isInputOpen(port));
        EXPECT_FALSE(unit->isOutputOpen(port));
    }
}

TEST(PadPortList, WithoutAUnitNothingCanBeSent)
{
    // A port exists but none of the model's, so each way of sending has to report failure by its
    // return value.
    testunit::ScopedUnit others({u"Other MIDI"}, {u"Other MIDI"});
    CMemAPIWrapper mem;
    mem.initialize();
    mem.loadFactoryData();
    EXPECT_TRUE(mem.portList()->outputNames().isEmpty());
    EXPECT_FALSE(mem.isDeviceOutputEnabled());
    EXPECT_FALSE(mem.requestBank(0, 0));
    EXPECT_FALSE(mem.requestAllBanks(1));
    EXPECT_FALSE(mem.requestCurrentState());
    EXPECT_FALSE(mem.sendMessage(devicePortName, 0, 0));
    EXPECT_FALSE(mem.sendMessage(devicePortName, 3, 3000));
    EXPECT_FALSE(mem.sendWholeSet());
}

// ------------------------------------------------------------ data maps

class PadData : public ::testing::Test {
protected:
    PadData()
    {
        mem.initialize();   // no unit: the maps alone
        mem.loadFactoryData();
        // Pad 6 and curve 11 are nonzero, so the state maps below show that they were really read
        // from the model.
        mem.setCurrentPad(1100, 6);
        mem.setCurveValue(4000, 11);
    }
    // Starts from an empty map each time; the result goes out through ok because a refused type
    // and a type without data both leave the map empty.
    QVariantMap data(int type, int id = 0, bool* ok = nullptr)
    {
        QVariantMap map;
        const bool result = mem.prepareMessageData(type, id, map);
        if (ok)
            *ok = result;
        return map;
    }
    CMemAPIWrapper mem;
};

TEST_F(PadData, MapsForEachType)
{
    bool ok = false;
    // The system messages carry no data but are still accepted.
    for (int type : {0, 1, 2}) {
        EXPECT_TRUE(data(type, 0, &ok).isEmpty());
        EXPECT_TRUE(ok);
    }
    // Type 3 has no map of its own: sendMessage turns it into the message of the id's group, as
    // ParameterChangeGoesOutAsItsGroupsMessage shows.
    for (int type : {3, 13, 14, 15, -1}) {
        EXPECT_TRUE(data(type, 3000, &ok).isEmpty());
        EXPECT_FALSE(ok) << type;
    }

    // The factory data selects bank 3 in mode 0, so that is the bank the maps must name.
    const QVariantMap bank3 = mem.padParams()->bankData(0, 3);
    EXPECT_EQ(data(4), M({{0, M({{3, bank3}})}}));
    EXPECT_EQ(data(5), M({{0, M({{3, bank3}})}}));
    EXPECT_EQ(data(6), mem.parameterMap());
    EXPECT_EQ(data(7, 3004), M({{0, M({{3, M({{3004, 40}})}})}}));
    // Id 1000 is the mode, 1100 the pad, 3100 the bank of mode 0, 2200 the bank of mode 1 and 4000
    // the curve. Both banks are included whichever mode is current.
    EXPECT_EQ(data(12), M({{1000, 0}, {1100, 6}, {3100, 3}, {2200, 0}, {4000, 11}}));

    // From here the outer key must follow the mode and the inner one the bank of that mode, 5, not
    // the 3 of mode 0.
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 5);
    EXPECT_EQ(data(9, 2013), M({{1, M({{5, M({{2013, 127}})}})}}));
    EXPECT_EQ(data(8, 2102), M({{1, M({{5, M({{2102, 57}})}})}}));
    // Type 11 carries the edit type of all eight banks, not just the selected one.
    QVariantMap banks;
    for (int b = 0; b < 8; ++b)
        banks.insert(k(b), M({{2300, 1}}));
    EXPECT_EQ(data(11, 2300), M({{1, banks}}));
    EXPECT_EQ(data(12), M({{1000, 1}, {1100, 6}, {3100, 3}, {2200, 5}, {4000, 11}}));

    // Data already in the map stays.
    QVariantMap map{{"x", 1}};
    EXPECT_TRUE(mem.prepareMessageData(12, 0, map));
    // One entry from before plus the five of the state.
    EXPECT_EQ(map.size(), 6);
}

TEST_F(PadData, MissingSelectionsGoOutAsZero)
{
    // No factory data is loaded, so nothing has been selected. The state must still hold all five
    // ids, because the message has a place for each.
    CMemAPIWrapper bare;
    bare.initialize();
    EXPECT_EQ(QVariantMap(), [&] {
        QVariantMap m;
        bare.prepareMessageData(4, 0, m);
        return m.value("0").toMap().value("0").toMap();
    }());
    QVariantMap state;
    bare.prepareMessageData(12, 0, state);
    EXPECT_EQ(state, M({{1000, 0}, {1100, 0}, {3100, 0}, {2200, 0}, {4000, 0}}));
}

// ------------------------------------------------------------ received data

TEST_F(PadData, BankDumpsAreStoredWithoutNotifying)
{
    // Bound to an id inside the dump for the bank on screen, so a notification would be counted
    // here.
    Binding note(&mem, 3000);
    mem.setModified(false);
    QVariantMap bank;
    // Ids 3000 to 3015 get the values 70 to 85.
    for (int p = 0; p < 16; ++p)
        bank.insert(k(3000 + p), 70 + p);
    EXPECT_TRUE(mem.handleMessage(4, M({{0, M({{3, bank}})}})));
    EXPECT_EQ(mem.padParams()->bankData(0, 3), bank);
    EXPECT_EQ(note.updates, 0);
    // The dump is silent towards bindings but still marks the set as changed.
    EXPECT_TRUE(mem.isModified());
    EXPECT_TRUE(mem.handleMessage(5, M({{1, M({{7, M({{2300, 0}})}})}})));
    // The dump held a single value and the bank must equal it exactly, so a dump replaces the bank
    // instead of merging into it.
    EXPECT_EQ(mem.padParams()->bankData(1, 7), M({{2300, 0}}));
}

TEST_F(PadData, SingleValuesNotifyTheBankOnScreen)
{
    // Mode 1 with bank 2 on screen; the unit changes bank 5.
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 2);
    // Two bindings belong to mode 1, which is on screen, and one to mode 0.
    Binding velo(&mem, 2009), note(&mem, 2101), other(&mem, 3009);
    EXPECT_TRUE(mem.handleMessage(9, M({{1, M({{5, M({{2009, 3}})}})}})));
    // The value goes to the bank named in the message, while the bank on screen keeps its 95.
    EXPECT_EQ(mem.param(1, 5, 2009), 3);
    EXPECT_EQ(mem.param(1, 2, 2009), 95);
    // Both bindings of mode 1 are called although only id 2009 changed, and in a bank that isn't
    // shown. The one of mode 0 is left alone.
    EXPECT_EQ(velo.updates, 1);
    EXPECT_EQ(note.updates, 1);
    EXPECT_EQ(other.updates, 0);
    // A value for the mode that isn't current is stored in its own bank all the same.
    EXPECT_TRUE(mem.handleMessage(7, M({{0, M({{1, M({{3009, 1}})}})}})));
    EXPECT_EQ(mem.param(0, 1, 3009), 1);
}

TEST_F(PadData, CurrentStateSetsTheSelectionsAndMarksOnlyANewCurve)
{
    Binding mode(&mem, 1000);
    mem.setModified(false);
    // Curve 11 is what the fixture already set, and 9999 is no selection id: it must not make the
    // message fail.
    EXPECT_TRUE(mem.handleMessage(12, M({{1000, 1}, {1100, 3}, {3100, 2}, {2200, 4}, {4000, 11}, {9999, 5}})));
    EXPECT_EQ(mem.currentMode(), 1);
    EXPECT_EQ(mem.currentPad(), 3);
    EXPECT_EQ(mem.currentBank(), 4);
    EXPECT_EQ(mem.padParams()->selectedBank(0, 3100), 2);
    EXPECT_EQ(mem.currentCurve(), 11);
    EXPECT_FALSE(mem.isModified());   // same curve
    EXPECT_EQ(mode.updates, 1);
    // The stray 9999 has not ended up in the mode's map.
    EXPECT_EQ(mem.padParams()->modeMap(), M({{1000, 1}}));

    // A state with a single field is accepted too. Of the selections, only a curve that really
    // differs marks the set as changed.
    EXPECT_TRUE(mem.handleMessage(12, M({{4000, 7}})));
    EXPECT_EQ(mem.currentCurve(), 7);
    EXPECT_TRUE(mem.isModified());
}

TEST_F(PadData, SystemTypesGoToTheFramework)
{
    EXPECT_FALSE(mem.handleMessage(0, {}));   // no start manager
    EXPECT_FALSE(mem.handleMessage(1, {}));   // no monitor
    EXPECT_TRUE(mem.handleMessage(2, {}));
    EXPECT_FALSE(mem.handleMessage(13, {}));
    // Type 6 can be prepared for sending, as MapsForEachType shows, but is refused when received.
    EXPECT_FALSE(mem.handleMessage(6, {}));
}

// ------------------------------------------------------------ against the unit

class PadLink : public ::testing::Test {
protected:
    PadLink() : unit(std::make_shared<sim::PdUnit>())
    {
        // The unit has to be attached before initialize(), which looks for the ports and opens
        // them.
        plat::mme::attachProvider(unit);
        mem.initialize();
        mem.loadFactoryData();
        // Without this the bindings would store their changes and send nothing.
        mem.setOnline(true);   // as the monitor sets it
    }
    ~PadLink() override
    {
        plat::mme::clearFaults();
        plat::mme::detachAllProviders();
    }
    // Long messages the unit took on "-3", in order.
    std::vector<Bytes> received()
    {
        // Flushed before the list is read, so that the counts the tests compare don't depend on
        // deliveries still under way.
        plat::mme::flushCallbacks();
        std::vector<Bytes> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort && r.isLong)
                out.push_back(r.bytes);
        return out;
    }
    void failSends()
    {
        // The fault is set by device index and stays through several sends, until the destructor
        // clears it.
        plat::mme::setOutputFault(mem.portList()->findOutputIndex(devicePortName), plat::mme::Fault::FailSend);
    }

    std::shared_ptr<sim::PdUnit> unit;
    CMemAPIWrapper mem;
};

TEST_F(PadLink, ParameterChangeGoesOutAsItsGroupsMessage)
{
    // Each value is set while its own bank is selected; the sends below read back what is stored
    // then.
    mem.setCurrentBank(3100, 2);
    mem.setParameter(3007, 60);
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 4);
    mem.setParameter(2103, 0x21);
    mem.setParameter(2014, 0x64);
    mem.setParameter(2300, 0);

    // Id 3007 belongs to mode 0 and is refused in mode 1, so the mode is switched around its send.
    mem.setCurrentMode(1000, 0);
    EXPECT_TRUE(mem.sendMessage(devicePortName, 3, 3007));
    mem.setCurrentMode(1000, 1);
    EXPECT_TRUE(mem.sendMessage(devicePortName, 3, 2103));
    EXPECT_TRUE(mem.sendMessage(devicePortName, 3, 2014));
    EXPECT_TRUE(mem.sendMessage(devicePortName, 3, 2300));
    // Selections travel in the state message, and 0 is no parameter, so neither has a change
    // message.
    for (int id : {3100, 2200, 1000, 1100, 4000, 0})
        EXPECT_FALSE(mem.sendMessage(devicePortName, 3, id)) << id;

    const std::vector<Bytes> got = received();
    ASSERT_EQ(got.size(), 4u);
    // After the 04 come mode 0, bank 2, note 3007 - 3000 = 7 and the value 60, which is 3C.
    EXPECT_EQ(hex(got[0]), "F0 43 10 3E 18 06 02 04 00 02 07 3C F7");
    // In mode 1 a further byte tells the groups apart: 00 for line notes, 01 for velocities, 02
    // for the edit type. Here it is followed by bank 4, note 2103 - 2100 = 3 and the value 21.
    EXPECT_EQ(hex(got[1]), "F0 43 10 3E 18 06 02 04 01 00 04 03 21 F7");
    EXPECT_EQ(hex(got[2]), "F0 43 10 3E 18 06 02 04 01 01 04 0E 64 F7");
    // A bank has one edit type, so no index stands between bank 4 and the value 0.
    EXPECT_EQ(hex(got[3]), "F0 43 10 3E 18 06 02 04 01 02 04 00 F7");
    EXPECT_EQ(unit->memory().normal[2].notes[7], 60);
    EXPECT_EQ(unit->memory().fourVelo[4].lineNotes[3], 0x21);
    EXPECT_EQ(unit->memory().fourVelo[4].velocities[14], 0x64);
    EXPECT_EQ(unit->memory().fourVelo[4].editType, 0);
}

// An id of the other mode never goes out: the unit would read it with the
// current mode's numbers as something else.
TEST_F(PadLink, AnIdOfTheOtherModeIsNotSent)
{
    mem.setCurrentMode(1000, 0);
    for (int id : {2005, 2103, 2300})
        EXPECT_FALSE(mem.sendMessage(devicePortName, 3, id)) << id;
    // Each type is given an id from its own group, so the wrong mode is the reason left for the
    // refusal.
    for (int type : {8, 9, 10, 11})
        EXPECT_FALSE(mem.sendMessage(devicePortName, type, type == 8 ? 2101 : type == 9 ? 2001 : 2300)) << type;
    mem.setCurrentMode(1000, 1);
    EXPECT_FALSE(mem.sendMessage(devicePortName, 3, 3005));
    EXPECT_FALSE(mem.sendMessage(devicePortName, 7, 3005));
    EXPECT_TRUE(received().empty());

    // Nor does a binding's edit of it change anything.
    Binding note(&mem, 3005);
    // The whole map is compared, so a value written to some other bank would show as well.
    const QVariantMap before = mem.parameterMap();
    EXPECT_FALSE(note.setParamValue(99));
    EXPECT_EQ(mem.parameterMap(), before);
    EXPECT_TRUE(received().empty());
}

TEST_F(PadLink, EditsThroughBindingsReachTheUnitsMemory)
{
    mem.setCurrentBank(3100, 6);
    Binding note(&mem, 3012);
    EXPECT_TRUE(note.setParamValue(77));
    EXPECT_EQ(note.updates, 0);   // the pad's store does not call the editing widget back
    // The unit takes the message on its own time, so its memory may be read only after this wait.
    EXPECT_TRUE(unit->waitForType(sim::pd::NormalNote, 1, std::chrono::seconds(5)));
    EXPECT_EQ(unit->memory().normal[6].notes[12], 77);

    failSends();
    EXPECT_FALSE(note.setParamValue(78));
    // The failed send takes 78 back, so the model keeps matching the unit.
    EXPECT_EQ(mem.getParameter(3012), 77);
}

TEST_F(PadLink, BankDumpsAndTheWholeSet)
{
    mem.setCurrentBank(3100, 1);
    mem.setParameter(3000, 9);
    // Types 4 and 5 take no id: they send the selected bank of mode 0 and of mode 1, here banks 1
    // and 7.
    EXPECT_TRUE(mem.sendMessage(devicePortName, 4, 0));
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 7);
    mem.setParameter(2000, 1);
    EXPECT_TRUE(mem.sendMessage(devicePortName, 5, 0));
    std::vector<Bytes> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(sim::pd::frameType(got[0]), sim::pd::NormalBank);
    EXPECT_EQ(sim::pd::frameType(got[1]), sim::pd::FourVeloBank);
    EXPECT_EQ(unit->memory().normal[1].notes[0], 9);
    EXPECT_EQ(unit->memory().fourVelo[7].velocities[0], 1);

    // The two single dumps are dropped so that the count below covers sendWholeSet alone.
    unit->clearReceived();
    Binding mode(&mem, 1000);
    EXPECT_TRUE(mem.sendWholeSet());
    EXPECT_EQ(mode.updates, 1);
    got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), 472u);
    // The banks go first and the selections after them.
    EXPECT_EQ(sim::pd::messageType(got[0]), sim::pd::AllBanks);
    EXPECT_EQ(sim::pd::messageType(got[1]), sim::pd::CurrentState);
    sim::pd::Memory expected = sim::pd::Memory::factory();
    expected.normal[1].notes[0] = 9;
    expected.fourVelo[7].velocities[0] = 1;
    // Mode 1, pad 0, bank 1 of mode 0, bank 7 of mode 1, curve 0. Comparing the entire memory also
    // shows that nothing else was touched.
    expected.state = sim::pd::State{1, 0, 1, 7, 0};
    EXPECT_EQ(unit->memory(), expected);
}

TEST_F(PadLink, RequestsReadTheUnitsMemory)
{
    // Values that differ from the factory data the model was loaded with, so each can only have
    // come from an answer.
    sim::pd::Memory memory = sim::pd::Memory::factory();
    memory.normal[7].notes[1] = 99;
    memory.fourVelo[2].editType = 0;
    memory.state = sim::pd::State{1, 9, 12, 6, 4};
    unit->setMemory(memory);

    // A true result means the request went out; the answer arrives later on another thread.
    EXPECT_TRUE(mem.requestBank(0, 7));
    EXPECT_TRUE(mem.requestBank(1, 2));
    EXPECT_TRUE(mem.requestCurrentState());
    // The state answer is stored field by field on the dispatch thread: wait
    // for its last field, not just the mode.
    ASSERT_TRUE(testunit::waitFor([&] {
        return mem.currentMode() == 1 && mem.param(1, 2, 2300) == 0 && mem.currentCurve() == 4
            && mem.padParams()->selectedBank(0, 3100) == 12;
    }));
    // Bank 7 of mode 0 is waited for separately, since the condition above doesn't look at it.
    ASSERT_TRUE(testunit::waitFor([&] { return mem.param(0, 7, 3001) == 99; }));
    EXPECT_EQ(mem.currentPad(), 9);
    EXPECT_EQ(mem.currentBank(), 6);
    EXPECT_EQ(mem.padParams()->selectedBank(0, 3100), 12);
    EXPECT_EQ(mem.currentCurve(), 4);
    const std::vector<Bytes> got = received();
    ASSERT_EQ(got.size(), 3u);
    // A request has 30 where a change has 10. It ends with mode 0 and bank 7; the next one names
    // mode 1 and bank 2, and the state request names neither.
    EXPECT_EQ(hex(got[0]), "F0 43 30 3E 18 06 02 00 00 07 F7");
    EXPECT_EQ(hex(got[1]), "F0 43 30 3E 18 06 02 00 01 02 F7");
    EXPECT_EQ(hex(got[2]), "F0 43 30 3E 18 06 02 01 F7");

    // A disabled output refuses them.
    mem.setOutputEnabled(devicePortName, false);
    // The unit is still attached and the link online, so the disabled output alone causes the
    // refusal.
    EXPECT_FALSE(mem.requestBank(0, 0));
    EXPECT_FALSE(mem.requestCurrentState());
}

// ------------------------------------------------------------ typed bindings

TEST_F(PadLink, SelectionsTravelAsTheStateMessage)
{
    Selection pad(&mem, 1100), bank(&mem, 3100), mode(&mem, 1000), curve(&mem, 4000);
    mem.setModified(false);
    // The second argument asks for the change to be sent.
    EXPECT_TRUE(pad.changePad(7, true));
    EXPECT_TRUE(bank.changeBank(5, true));
    // Choosing a pad or a bank is not an edit of the set, but choosing a curve is.
    EXPECT_FALSE(mem.isModified());
    EXPECT_TRUE(curve.changeCurve(9, true));
    EXPECT_TRUE(mem.isModified());
    EXPECT_TRUE(mode.changeMode(1, true));
    EXPECT_EQ(mode.currentMode(), 1);
    EXPECT_EQ(pad.currentPad(), 7);
    EXPECT_EQ(curve.currentCurve(), 9);
    // The bank reported follows the current mode, not the id of the binding, so the 5 chosen for
    // mode 0 doesn't appear here.
    EXPECT_EQ(bank.currentBank(), 0);   // mode 1's bank
    EXPECT_EQ(pad.updates + bank.updates + mode.updates + curve.updates, 0);

    const std::vector<Bytes> got = received();
    ASSERT_EQ(got.size(), 4u);
    // After the 05 come mode, pad, bank of mode 0, bank of mode 1 and curve: 00 07 03 00 00. The
    // 03 is the factory bank. Every message carries the full state, so the later ones repeat the
    // earlier choices.
    EXPECT_EQ(hex(got[0]), "F0 43 10 3E 18 06 02 05 00 07 03 00 00 F7");
    EXPECT_EQ(hex(got[1]), "F0 43 10 3E 18 06 02 05 00 07 05 00 00 F7");
    EXPECT_EQ(hex(got[2]), "F0 43 10 3E 18 06 02 05 00 07 05 00 09 F7");
    EXPECT_EQ(hex(got[3]), "F0 43 10 3E 18 06 02 05 01 07 05 00 09 F7");
    EXPECT_EQ(unit->memory().state, (sim::pd::State{1, 7, 5, 0, 9}));
}

TEST_F(PadLink, SelectionThatChangesNothingOrMustNotSend)
{
    Selection bank(&mem, 3100), pad(&mem, 1100);
    // Bank 3 comes from the factory data. Selecting it again counts as success without a message.
    EXPECT_TRUE(bank.changeBank(3, true));   // already selected
    EXPECT_TRUE(pad.changePad(2, false));    // shown from the model
    EXPECT_EQ(mem.currentPad(), 2);
    mem.setOnline(false);
    // Being offline is no failure: the choice is kept and the call returns true.
    EXPECT_TRUE(pad.changePad(7, true));     // offline
    EXPECT_EQ(mem.currentPad(), 7);
    EXPECT_TRUE(received().empty());
}

TEST_F(PadLink, FailedStateSendPutsTheOldSelectionBack)
{
    Selection pad(&mem, 1100), curve(&mem, 4000);
    failSends();
    // The selection is stored and the send fails, so the pad must be back at its earlier 0.
    EXPECT_FALSE(pad.changePad(7, true));
    EXPECT_EQ(mem.currentPad(), 0);
    EXPECT_FALSE(curve.changeCurve(5, true));
    EXPECT_EQ(mem.currentCurve(), 0);
}

TEST_F(PadLink, SelectionsWithoutAPadModelDoNothing)
{
    CMemAPI plain;
    // One binding has a memory without the pad's model and the other has none at all. Changes then
    // succeed without effect and the getters return 0.
    Selection pad(&plain, 1100), none(nullptr, 2300);
    EXPECT_TRUE(pad.changePad(4, true));
    EXPECT_EQ(pad.currentPad(), 0);
    EXPECT_TRUE(none.changeParamInAllBanks(1));
    EXPECT_EQ(none.currentMode(), 0);
}

TEST_F(PadLink, EditTypeGoesToEveryBank)
{
    mem.setCurrentMode(1000, 1);
    Selection editType(&mem, 2300);
    // All eight banks travel in one message, where eight single changes would also have set the
    // unit's memory.
    EXPECT_TRUE(editType.changeParamInAllBanks(0));
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(mem.param(1, b, 2300), 0);
    const std::vector<Bytes> got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 104u);
    EXPECT_EQ(sim::pd::messageType(got[0]), sim::pd::EditTypeAllBanks);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(unit->memory().fourVelo[size_t(b)].editType, 0);

    // Offline: stored in every bank, nothing sent.
    mem.setOnline(false);
    EXPECT_TRUE(editType.changeParamInAllBanks(1));
    EXPECT_EQ(mem.param(1, 5, 2300), 1);
    // The total is still the one message from before going offline.
    EXPECT_EQ(received().size(), 1u);
}

// Each bank gets back its own old value, not the current bank's.
TEST_F(PadLink, FailedEditTypeSendRestoresEveryBanksOwnValue)
{
    mem.setCurrentMode(1000, 1);
    mem.setCurrentBank(2200, 2);
    // Banks alternate between 0 and 1. The selected bank 2 holds 0, so restoring its value
    // everywhere would show up in banks 1, 3, 5 and 7.
    for (int b = 0; b < 8; ++b)
        mem.setParam(1, b, 2300, b % 2);
    Selection editType(&mem, 2300);
    failSends();
    EXPECT_FALSE(editType.changeParamInAllBanks(1));
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(mem.param(1, b, 2300), b % 2) << "bank " << b;
    EXPECT_EQ(mem.param(0, 0, 2300), 0);   // the other mode untouched
    // A missing value also reads as 0 through param(), so this checks that no entry for 2300 was
    // created in mode 0.
    EXPECT_TRUE(mem.padParams()->bankData(0, 0).value("2300").isNull());
}

} // namespace
