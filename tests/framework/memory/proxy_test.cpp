// Bindings: the user's edits and the change notifications that reach the
// GUI thread.
#include "CMIDIPort.h"
#include "CMemAPIProxy.h"
#include "CMemProxyEventObject.h"
#include "CParamManager.h"

#include "memory_fixtures.h"
#include "test_unit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QThread>

#include <thread>

namespace {

using memtest::TinyManager;
using memtest::TinyMemory;
using testunit::Bytes;
using testunit::ScopedUnit;

class Binding : public CMemAPIProxy {
public:
    void updateFromParam() override
    {
        ++updates;
        // Remembers the thread of the latest call, to show that refreshes arrive where widgets may
        // be touched.
        onGuiThread = QThread::currentThread() == qApp->thread();
        seen = paramValue();
        // Optional and owned by the test, so it can be read after this object is destroyed.
        if (counter)
            ++*counter;
    }
    std::atomic<int> updates{0};
    // Counts on after the binding is gone.
    std::atomic<int>* counter = nullptr;
    bool onGuiThread = false;
    int seen = -1;
};

// Memory whose store does not notify, as the products' do.
class QuietMemory : public TinyMemory {
public:
    // Leaves out the notification, so an update seen by a binding in these tests would have to
    // come from the edit itself.
    void setParameter(int id, int value) override
    {
        if (id != 0 && paramManager())
            paramManager()->setParameter(id, value);
    }
};

// One binding for id 9 on "Unit-3", with the output open and a stored value of 20. The memory
// stays offline until a test sets it online.
class BindingEdit : public ::testing::Test {
protected:
    BindingEdit() : unit({u"Unit-3"}, {u"Unit-3"})
    {
        ports.updateInputPorts();
        ports.updateOutputPorts();
        mem.setPortList(&ports);
        mem.setMessageManager(&mm);
        mem.setParamManager(&pm);
        // EXPECT because the fatal ASSERT macros can't be used in a constructor.
        EXPECT_TRUE(mem.openOutputPort("Unit-3"));
        // Set before the memory is handed over, since that is when the binding is registered under
        // its id.
        binding.setControllerID(9);
        binding.setPortName("Unit-3");
        binding.setMemAPI(&mem);
        // Goes straight to the manager, past the memory, so preparing the value sends and
        // announces nothing.
        pm.setParameter(9, 20);
    }
    ~BindingEdit() override
    {
        binding.unregisterProxy();
        mem.closeOutputPort("Unit-3");
    }
    std::vector<Bytes> sent()
    {
        // Waits for pending deliveries, so that an empty result really means nothing was sent.
        plat::mme::flushCallbacks();
        return unit->output(0).longs();
    }

    ScopedUnit unit;
    CMIDIPort ports;
    TinyManager mm;
    CParamManager pm;
    QuietMemory mem;
    Binding binding;
};

TEST_F(BindingEdit, OfflineEditIsStoredOnly)
{
    EXPECT_TRUE(binding.setParamValue(21));
    EXPECT_EQ(pm.parameter(9), 21);
    EXPECT_TRUE(sent().empty());
}

TEST_F(BindingEdit, OnlineEditIsStoredAndSent)
{
    mem.setOnline(true);
    EXPECT_TRUE(binding.setParamValue(21));
    EXPECT_EQ(pm.parameter(9), 21);
    ASSERT_EQ(sent().size(), 1u);
    // The id 9 and the new value 21 stand just before the end byte.
    EXPECT_EQ(sent()[0], (Bytes{0xF0, 0x7D, 0x10, 0x09, 21, 0xF7}));
    EXPECT_EQ(binding.updates, 0);   // the editing widget is not called back
}

TEST_F(BindingEdit, SameValueSendsNothing)
{
    mem.setOnline(true);
    // 20 is already stored. The edit succeeds without a message, so setting a control to its
    // present value causes no traffic.
    EXPECT_TRUE(binding.setParamValue(20));
    EXPECT_TRUE(sent().empty());
}

TEST_F(BindingEdit, UnboundBindingNeitherStoresNorSends)
{
    mem.setOnline(true);
    // Keeps id 0, so the edit reports success but touches neither the store nor the port.
    Binding unbound;
    unbound.setMemAPI(&mem);
    EXPECT_TRUE(unbound.setParamValue(5));
    EXPECT_TRUE(pm.parameterMap().value("0").isNull());
    EXPECT_TRUE(sent().empty());
    // The other half of being unbound: an id but no memory. Edits still succeed and reads give 0.
    Binding noMemory;
    noMemory.setControllerID(9);
    EXPECT_TRUE(noMemory.setParamValue(5));
    EXPECT_EQ(noMemory.paramValue(), 0);
}

TEST_F(BindingEdit, FailedSendPutsTheOldValueBack)
{
    mem.setOnline(true);
    plat::mme::setOutputFault(0, plat::mme::Fault::FailSend);
    // The edit has to undo itself when sending fails: 21 must not stay in the store while the
    // device still holds 20.
    EXPECT_FALSE(binding.setParamValue(21));
    EXPECT_EQ(pm.parameter(9), 20);
    mem.setOutputEnabled("Unit-3", false);
    // With the fault gone, the disabled output is the only reason left for the second failure.
    plat::mme::clearFaults();
    EXPECT_FALSE(binding.setParamValue(22));
    EXPECT_EQ(pm.parameter(9), 20);
    EXPECT_TRUE(sent().empty());
}

TEST(BindingNotify, OnTheGuiThreadTheWidgetIsRefreshedAtOnce)
{
    CMemAPI mem;
    CParamManager pm;
    mem.setParamManager(&pm);
    Binding b;
    b.setControllerID(4);
    b.setMemAPI(&mem);
    mem.setParameter(4, 77);   // the base store notifies, the editor included
    // No events are processed before this check, so the refresh must have happened inside
    // setParameter().
    EXPECT_EQ(b.updates, 1);
    EXPECT_TRUE(b.onGuiThread);
    EXPECT_EQ(b.seen, 77);
    b.unregisterProxy();
}

TEST(BindingNotify, FromAnotherThreadEachNotificationArrivesOnceOnTheGuiThread)
{
    CMemAPI mem;
    CParamManager pm;
    mem.setParamManager(&pm);
    Binding b;
    b.setControllerID(4);
    b.setMemAPI(&mem);
    std::thread worker([&] {
        mem.setParameter(4, 1);
        mem.setParameter(4, 2);
        mem.notifyProxies(4);
    });
    // After the join the worker can add nothing more, so a count of 0 means the calls are waiting
    // in the GUI thread's queue.
    worker.join();
    EXPECT_EQ(b.updates, 0);   // queued, not called on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(b.updates, 3);   // not merged
    EXPECT_TRUE(b.onGuiThread);
    // The value is read at delivery, not when the notification is sent. By then 2 is stored, so
    // all three refreshes see 2.
    EXPECT_EQ(b.seen, 2);
    // A second round shows that nothing was left in the queue or delivered twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(b.updates, 3);
    b.unregisterProxy();
}

TEST(BindingNotify, EventObjectLivesOnTheGuiThreadWhereverTheBindingIsMade)
{
    std::unique_ptr<Binding> b;
    // The making thread has ended before the signal is sent. An event object that still belonged
    // to it would have no event loop to deliver to.
    std::thread maker([&] { b = std::make_unique<Binding>(); });
    maker.join();
    EXPECT_EQ(b->eventObject()->thread(), qApp->thread());
    emit b->eventObject()->paramUpdateSignal();
    QCoreApplication::processEvents();
    EXPECT_EQ(b->updates, 1);
}

TEST(BindingNotify, PendingNotificationsDieWithTheBinding)
{
    CMemAPI mem;
    std::atomic<int> goneCalls{0};
    auto gone = std::make_unique<Binding>();
    gone->counter = &goneCalls;
    Binding staying;
    // Both bindings share id 4, so a single notification from the worker is queued once for each.
    for (Binding* b : {gone.get(), &staying}) {
        b->setControllerID(4);
        b->setMemAPI(&mem);
    }
    std::thread worker([&] { mem.notifyProxies(4); });
    worker.join();
    // Destroyed between queuing and delivery. The waiting call must vanish with it, or it would
    // run on a deleted object.
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(staying.updates, 1);   // the notification was queued for both
    EXPECT_EQ(goneCalls, 0);
}

TEST(BindingLifetime, ADestroyedBindingLeavesItsMemory)
{
    CMemAPI mem;
    CParamManager pm;
    mem.setParamManager(&pm);
    Binding staying;
    staying.setControllerID(4);
    staying.setMemAPI(&mem);
    {
        Binding gone;
        gone.setControllerID(4);
        gone.setMemAPI(&mem);
        Binding goneElsewhere;   // registered under an id it no longer carries
        goneElsewhere.setControllerID(5);
        goneElsewhere.setMemAPI(&mem);
        // The id changes without a new registration, so the memory still lists the binding under
        // 5. Its destructor has to clear that entry and can't go by the id it carries now.
        goneElsewhere.setControllerID(6);
        // staying and gone; the third binding is listed under 5.
        EXPECT_EQ(mem.proxies(4).size(), 2);
    }
    EXPECT_EQ(mem.proxies(4), QList<CMemAPIProxy*>{&staying});
    EXPECT_TRUE(mem.proxies(5).isEmpty());
    mem.setParameter(4, 3);   // reaches only the living binding
    mem.setParameter(5, 3);
    EXPECT_EQ(staying.updates, 1);
}

// The reverse order of destruction. The bindings outlive their memory and must not keep a pointer
// to it, even the one that was never in its lists.
TEST(BindingLifetime, AMemoryDestroyedFirstLetsGoOfItsBindings)
{
    Binding registered;
    Binding unbound;   // given the memory under id 0: not registered
    {
        CMemAPI mem;
        CParamManager pm;
        mem.setParamManager(&pm);
        registered.setControllerID(4);
        registered.setMemAPI(&mem);
        unbound.setMemAPI(&mem);
    }
    for (Binding* b : {&registered, &unbound}) {
        EXPECT_EQ(b->memAPI(), nullptr);
        EXPECT_EQ(b->paramValue(), 0);
        // With the memory gone an edit acts as for a binding that never had one: it succeeds and
        // does nothing.
        EXPECT_TRUE(b->setParamValue(9));
    }
}

TEST(BindingNotify, ANotificationClosesAnOpenPopup)
{
    CMemAPI mem;
    Binding b;
    b.setControllerID(4);
    b.setMemAPI(&mem);
    QMenu menu;
    menu.addAction("Copy");
    menu.popup(QPoint(10, 10));
    // Lets the popup open fully, so that the check below starts from a known state.
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    mem.notifyProxies(4);
    // The binding must be refreshed exactly once although a popup was open, and the popup must be
    // gone afterwards.
    QCoreApplication::processEvents();
    EXPECT_EQ(b.updates, 1);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    b.unregisterProxy();
}

} // namespace
