// A unit's message all the way in: input callback, ring, dispatch thread,
// parser, handler, and a binding refreshed on the GUI thread; and a binding's
// edit all the way out.
#include "CMIDIInput.h"
#include "CMIDIOutput.h"
#include "CMIDIPort.h"
#include "CMIDIThread.h"
#include "CMemAPI.h"
#include "CMemAPIProxy.h"
#include "CMessageManagerWrapper.h"
#include "CParamManager.h"

#include "pdunit/pdunit.h"
#include "test_unit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Runs the MIDI path end to end against a simulated unit attached as a port provider. Incoming
// messages are parsed and handled on the input port's dispatch thread, stored under the model's
// lock, and shown by a binding that is refreshed on the GUI thread. Outgoing edits are stored,
// built into a message from the stored value, and sent. Two threads share the model and its
// records, so tests wait for a counter or a list to reach its expected state before they check
// results.
const QString devicePortName = QStringLiteral("Corvale VRX-PD-3");

using testunit::Bytes;
using testunit::waitFor;

// Just enough of a pad product to carry single notes: one bank, stored flat.
class NoteMemory : public CMemAPI {
public:
    bool sendMessage(const QString& port, int type, int id) override
    {
        // Integer division drops the last two digits, so 3005 becomes 3000 and a whole group of
        // ids is sent as single notes. The id itself is passed on unchanged, because
        // prepareMessageData() needs it to find the value.
        if (type == 3 && id / 100 * 100 == CMessageManagerWrapper::NormalNoteId)
            type = CMessageManagerWrapper::NormalNote;
        return CMemAPI::sendMessage(port, type, id);
    }
    bool prepareMessageData(int type, int id, QVariantMap& data) override
    {
        if (type != CMessageManagerWrapper::NormalNote)
            return CMemAPI::prepareMessageData(type, id, data);
        // Reads the value at the time of the call, so an edit must already be stored when its
        // message is built. The result is nested as mode "0", bank "0", id.
        QVariantMap bank{{QString::number(id), getParameter(id)}};
        data.insert("0", QVariantMap{{"0", bank}});
        return true;
    }
    bool handleMessage(int type, const QVariantMap& data) override
    {
        handlerThread = QThread::currentThread();
        {
            // Recorded before the type is looked at, so that answers left to the base class appear
            // in the list too. The mutex is needed because the test thread reads the list while
            // the dispatch thread appends to it.
            std::lock_guard<std::mutex> g(parsedMutex);
            parsed.append({type, data});
        }
        if (type != CMessageManagerWrapper::NormalNote)
            return CMemAPI::handleMessage(type, data);
        lock();
        // Takes the first mode and its first bank without looking at their keys. Both levels must
        // have an entry, since first() may not be called on an empty map.
        const QVariantMap bank = data.first().toMap().first().toMap();
        for (auto it = bank.cbegin(); it != bank.cend(); ++it)
            setParameter(it.key().toInt(), it.value().toInt());   // stores and notifies
        unlock();
        // Raised after the values are stored and the lock is released, so a test that has seen the
        // count change also finds the new values.
        ++handled;
        return true;
    }
    QList<QPair<int, QVariantMap>> parsedMessages()
    {
        std::lock_guard<std::mutex> g(parsedMutex);
        return parsed;
    }
    // Atomic because the dispatch thread writes it and the test thread reads it.
    std::atomic<QThread*> handlerThread{nullptr};
    std::mutex parsedMutex;
    QList<QPair<int, QVariantMap>> parsed;
    std::atomic<int> handled{0};
};

class NotePad : public CMemAPIProxy {
public:
    void updateFromParam() override
    {
        ++updates;
        // Records where the refresh ran. The plain members need no lock as long as this is the GUI
        // thread, which is also the thread the tests run on.
        onGuiThread = QThread::currentThread() == qApp->thread();
        shown = paramValue();
    }
    int updates = 0;
    bool onGuiThread = false;
    int shown = -1;
};

class ReceivePath : public ::testing::Test {
protected:
    ReceivePath() : unit(std::make_shared<sim::PdUnit>())
    {
        // The unit has to be attached before the port lists are updated, or its ports would not be
        // found. The model in turn needs its managers and the port list before it can open ports
        // by name.
        plat::mme::attachProvider(unit);
        ports.updateInputPorts();
        ports.updateOutputPorts();
        mem.setMessageManager(&mm);
        mem.setParamManager(&pm);
        mem.setPortList(&ports);
        EXPECT_TRUE(mem.openInputPort(devicePortName));
        EXPECT_TRUE(mem.openOutputPort(devicePortName));
        pad.setControllerID(3005);
        pad.setPortName(devicePortName);
        pad.setMemAPI(&mem);
    }
    ~ReceivePath() override
    {
        // The binding leaves the model first, then the ports close, and the unit goes last. Faults
        // are cleared here as well, so that a test which stops early does not pass its fault on to
        // the next one.
        pad.unregisterProxy();
        mem.closeInputPort(devicePortName);
        mem.closeOutputPort(devicePortName);
        plat::mme::clearFaults();
        plat::mme::detachAllProviders();
    }
    // What the unit took on its System Exclusive port.
    std::vector<Bytes> received()
    {
        // Lets pending callbacks finish before the unit's record is read. Short messages and other
        // ports are left out, so tests can compare the result with exact System Exclusive bytes.
        plat::mme::flushCallbacks();
        std::vector<Bytes> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort && r.isLong)
                out.push_back(r.bytes);
        return out;
    }
    // Puts raw bytes on the port, past the model's own building and storing.
    bool send(const Bytes& b) { return mem.outputPort(devicePortName)->send(b.data(), int(b.size())); }

    std::shared_ptr<sim::PdUnit> unit;
    CMIDIPort ports;
    CMessageManagerWrapper mm;
    CParamManager pm;
    NoteMemory mem;
    NotePad pad;
};

TEST_F(ReceivePath, UnitNoteReachesTheBindingOnTheGuiThread)
{
    ASSERT_TRUE(unit->editNote(0, 5, 60));   // someone at the unit
    ASSERT_TRUE(waitFor([&] {
        // The refresh arrives through the event loop of this very thread, so events must be
        // processed while waiting; otherwise the binding would never be updated.
        QCoreApplication::processEvents();
        return pad.updates > 0;
    }));
    EXPECT_EQ(pad.updates, 1);
    EXPECT_TRUE(pad.onGuiThread);
    EXPECT_EQ(pad.shown, 60);
    EXPECT_EQ(mem.getParameter(3005), 60);
    // Parsed and handled on the port's dispatch thread.
    EXPECT_EQ(mem.handlerThread.load(), mem.inputPort(devicePortName)->thread());
}

TEST_F(ReceivePath, RejectedMessagesChangeNothing)
{
    // The first message names pad 0x10, which is 16 and one past the last pad, and the short one
    // is a plain note-on (90 3C 40, lowest byte first). The third is valid, for pad 5 with 0x3C =
    // 60. It comes last so that its handling marks the point where the other two have been
    // through.
    unit->sendLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x10, 0x3C, 0xF7});
    unit->sendShort(2, 0x403C90);
    unit->sendLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x3C, 0xF7});
    ASSERT_TRUE(waitFor([&] { return mem.handled == 1; }));
    plat::mme::flushCallbacks();
    QCoreApplication::processEvents();
    EXPECT_EQ(pad.updates, 1);
    EXPECT_EQ(pm.parameterMap().size(), 1);
}

TEST_F(ReceivePath, SystemAnswersReachTheirObservers)
{
    // The counter is atomic because the answers arrive on another thread than the one that waits
    // for them.
    struct Observer : CMemAPIObserver {
        void paramChanged() override { ++calls; }
        std::atomic<int> calls{0};
    } start, monitor;
    mem.setStartManager(&start);
    mem.setConnectionObserver(&monitor);
    ASSERT_TRUE(mem.sendMessage(devicePortName, 0, 0));
    ASSERT_TRUE(mem.sendMessage(devicePortName, 1, 0));
    EXPECT_TRUE(waitFor([&] { return start.calls == 1 && monitor.calls == 1; }));
    // The observers are locals, so the model must drop its pointers to them before the test ends.
    mem.setStartManager(nullptr);
    mem.setConnectionObserver(nullptr);
    EXPECT_EQ(received(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x00, 0xF7},
                                              {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7}}));
}

TEST_F(ReceivePath, RequestedBanksAndStateParseAsTheUnitHoldsThem)
{
    sim::pd::Memory memory = sim::pd::Memory::factory();
    // Five different values, so that two swapped fields would show: they must come back as mode 1,
    // pad 9, bank 12 under 3100, bank 6 under 2200 and curve 4.
    memory.state = sim::pd::State{1, 9, 12, 6, 4};
    unit->setMemory(memory);

    uchar buffer[16];
    // The builders take the size by pointer, so it is set afresh before each call: 11 for a bank
    // request, 9 for the state request.
    int size = 11;
    ASSERT_TRUE(mm.buildBankRequest(0, 7, buffer, &size));
    ASSERT_TRUE(send(Bytes(buffer, buffer + size)));
    size = 11;
    ASSERT_TRUE(mm.buildBankRequest(1, 2, buffer, &size));
    ASSERT_TRUE(send(Bytes(buffer, buffer + size)));
    size = 9;
    ASSERT_TRUE(mm.buildCurrentStateRequest(buffer, &size));
    ASSERT_TRUE(send(Bytes(buffer, buffer + size)));
    ASSERT_TRUE(waitFor([&] { return mem.parsedMessages().size() == 3; }));

    // The answers are compared by position, in the order in which the requests were sent.
    const auto parsed = mem.parsedMessages();
    QVariantMap normal;
    for (int p = 0; p < 16; ++p)
        normal.insert(QString::number(3000 + p), int(memory.normal[7].notes[size_t(p)]));
    EXPECT_EQ(parsed[0].first, 4);
    EXPECT_EQ(parsed[0].second, (QVariantMap{{"0", QVariantMap{{"7", normal}}}}));

    const sim::pd::FourVeloBankData& fv = memory.fourVelo[2];
    QVariantMap fourVelo{{"2300", int(fv.editType)}};
    for (int k = 0; k < 4; ++k)
        fourVelo.insert(QString::number(2100 + k), int(fv.lineNotes[size_t(k)]));
    for (int p = 0; p < 16; ++p)
        fourVelo.insert(QString::number(2000 + p), int(fv.velocities[size_t(p)]));
    EXPECT_EQ(parsed[1].first, 5);
    EXPECT_EQ(parsed[1].second, (QVariantMap{{"1", QVariantMap{{"2", fourVelo}}}}));

    EXPECT_EQ(parsed[2].first, 12);
    EXPECT_EQ(parsed[2].second,
              (QVariantMap{{"1000", 1}, {"1100", 9}, {"3100", 12}, {"2200", 6}, {"4000", 4}}));
}

TEST_F(ReceivePath, EditIsStoredSentAndPutBackWhenTheSendFails)
{
    mem.setOnline(true);
    ASSERT_TRUE(pad.setParamValue(61));
    EXPECT_EQ(mem.getParameter(3005), 61);
    ASSERT_TRUE(unit->waitForType(sim::pd::NormalNote, 1, std::chrono::seconds(5)));
    ASSERT_EQ(received().size(), 1u);
    // The last two bytes before F7 are the pad and its note: 0x05 for id 3005 and 0x3D for 61.
    EXPECT_EQ(received()[0], (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x3D, 0xF7}));
    EXPECT_EQ(unit->memory().normal[0].notes[5], 61);

    // With the port failing, the edit to 62 is first stored and then taken back, so the model
    // again agrees with the unit at 61.
    plat::mme::setOutputFault(ports.findOutputIndex(devicePortName), plat::mme::Fault::FailSend);
    EXPECT_FALSE(pad.setParamValue(62));
    EXPECT_EQ(mem.getParameter(3005), 61);
    // The fault has to go before the next edit, so that 200 is refused for its value and not for a
    // failing port. A MIDI data byte ends at 127.
    plat::mme::clearFaults();

    // A value the unit cannot take is not sent at all.
    EXPECT_FALSE(pad.setParamValue(200));
    EXPECT_EQ(mem.getParameter(3005), 61);
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(unit->memory().normal[0].notes[5], 61);
}

} // namespace
