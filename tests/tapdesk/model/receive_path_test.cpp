// A unit's message all the way in: input callback, ring, dispatch thread,
// parser, handler, and a binding refreshed on the GUI thread; and a binding's
// edit all the way out.
#include "CMIDIInput.h"
#include "CMIDIPort.h"
#include "CMIDIThread.h"
#include "CMemAPI.h"
#include "CMemAPIProxy.h"
#include "CMessageManagerWrapper.h"
#include "CParamManager.h"
#include "ProductConstants.h"

#include "test_unit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {

using testunit::Bytes;
using testunit::ScopedUnit;
using testunit::waitFor;

// Just enough of a pad product to carry single notes: one bank, stored flat.
class NoteMemory : public CMemAPI {
public:
    bool sendMessage(const QString& port, int type, int id) override
    {
        if (type == 3 && id / 100 * 100 == CMessageManagerWrapper::NormalNoteId)
            type = CMessageManagerWrapper::NormalNote;
        return CMemAPI::sendMessage(port, type, id);
    }
    bool prepareMessageData(int type, int id, QVariantMap& data) override
    {
        if (type != CMessageManagerWrapper::NormalNote)
            return CMemAPI::prepareMessageData(type, id, data);
        QVariantMap bank{{QString::number(id), getParameter(id)}};
        data.insert("0", QVariantMap{{"0", bank}});
        return true;
    }
    bool handleMessage(int type, const QVariantMap& data) override
    {
        handlerThread = QThread::currentThread();
        if (type != CMessageManagerWrapper::NormalNote)
            return CMemAPI::handleMessage(type, data);
        lock();
        const QVariantMap bank = data.first().toMap().first().toMap();
        for (auto it = bank.cbegin(); it != bank.cend(); ++it)
            setParameter(it.key().toInt(), it.value().toInt());   // stores and notifies
        unlock();
        ++handled;
        return true;
    }
    std::atomic<QThread*> handlerThread{nullptr};
    std::atomic<int> handled{0};
};

class NotePad : public CMemAPIProxy {
public:
    void updateFromParam() override
    {
        ++updates;
        onGuiThread = QThread::currentThread() == qApp->thread();
        shown = paramValue();
    }
    int updates = 0;
    bool onGuiThread = false;
    int shown = -1;
};

class ReceivePath : public ::testing::Test {
protected:
    ReceivePath()
        : unit({u"Corvale VRX-PD-1", u"Corvale VRX-PD-2", u"Corvale VRX-PD-3"},
               {u"Corvale VRX-PD-1", u"Corvale VRX-PD-2", u"Corvale VRX-PD-3"})
    {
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
        pad.unregisterProxy();
        mem.closeInputPort(devicePortName);
        mem.closeOutputPort(devicePortName);
    }
    std::vector<Bytes> sent()
    {
        plat::mme::flushCallbacks();
        return unit->output(2).longs();
    }

    ScopedUnit unit;
    CMIDIPort ports;
    CMessageManagerWrapper mm;
    CParamManager pm;
    NoteMemory mem;
    NotePad pad;
};

TEST_F(ReceivePath, UnitNoteReachesTheBindingOnTheGuiThread)
{
    unit->emitLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x3C, 0xF7});
    ASSERT_TRUE(waitFor([&] {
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
    unit->emitLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x10, 0x3C, 0xF7});
    unit->emitShort(2, 0x403C90);
    unit->emitLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x3C, 0xF7});
    ASSERT_TRUE(waitFor([&] { return mem.handled == 1; }));
    plat::mme::flushCallbacks();
    QCoreApplication::processEvents();
    EXPECT_EQ(pad.updates, 1);
    EXPECT_EQ(pm.parameterMap().size(), 1);
}

TEST_F(ReceivePath, KeepAliveAnswerReachesTheMonitor)
{
    struct Monitor : CMemAPIObserver {
        void paramChanged() override { ++calls; }
        std::atomic<int> calls{0};
    } monitor;
    mem.setConnectionObserver(&monitor);
    unit->emitLong(2, Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7});
    EXPECT_TRUE(waitFor([&] { return monitor.calls == 1; }));
    mem.setConnectionObserver(nullptr);
}

TEST_F(ReceivePath, EditIsStoredSentAndPutBackWhenTheSendFails)
{
    mem.setOnline(true);
    ASSERT_TRUE(pad.setParamValue(61));
    EXPECT_EQ(mem.getParameter(3005), 61);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], (Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x3D, 0xF7}));

    plat::mme::setOutputFault(2, plat::mme::Fault::FailSend);
    EXPECT_FALSE(pad.setParamValue(62));
    EXPECT_EQ(mem.getParameter(3005), 61);
    plat::mme::clearFaults();

    // A value the unit cannot take is not sent at all.
    EXPECT_FALSE(pad.setParamValue(200));
    EXPECT_EQ(mem.getParameter(3005), 61);
    EXPECT_EQ(sent().size(), 1u);
}

} // namespace
