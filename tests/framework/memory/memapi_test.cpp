/*
 * Drives the memory object that links the parameter store, the bindings and the MIDI ports. A
 * value set by id goes to the parameter manager and then to the bindings registered under that id.
 * Received bytes are parsed with the message manager's help before they reach the store, and
 * sending finds a port by name, builds the message and passes it to the output. Managers and the
 * port list are handed in by pointer, and the tests show what is refused while one is missing. The
 * port tests run against a scoped unit whose faults can be set and whose received messages can be
 * read back.
 */
#include "CMIDIInput.h"
#include "CMIDIOutput.h"
#include "CMIDIPort.h"
#include "CMemAPI.h"
#include "CMemAPIProxy.h"
#include "CParamManager.h"

#include "memory_fixtures.h"
#include "test_unit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using memtest::CountingObserver;
using memtest::TinyManager;
using memtest::TinyMemory;
using testunit::Bytes;
using testunit::ScopedUnit;

class Binding : public CMemAPIProxy {
public:
    // A log shared by several bindings shows the order across them, which the separate counters
    // can't.
    explicit Binding(std::vector<Binding*>* log = nullptr) : m_log(log) {}
    void updateFromParam() override
    {
        ++updates;
        seen = paramValue();
        if (m_log)
            m_log->push_back(this);
        // Runs last, so a callback that unregisters this binding finds the update already counted
        // and logged.
        if (onUpdate)
            onUpdate();
    }
    int updates = 0;
    // Starts at -1 because 0 is what an unset parameter reads as.
    int seen = -1;
    std::function<void()> onUpdate;

private:
    std::vector<Binding*>* m_log;
};

// ---------------------------------------------------------------- parameters

TEST(MemAPIParameters, WithoutAManagerNothingIsStored)
{
    // Without a parameter manager both kinds of write are dropped quietly: reads give 0, the map
    // stays empty and nothing counts as modified.
    CMemAPI mem;
    mem.setParameter(5, 1);
    EXPECT_EQ(mem.getParameter(5), 0);
    EXPECT_TRUE(mem.parameterMap().isEmpty());
    mem.setParameterMap(QVariantMap{{"5", 1}});
    EXPECT_FALSE(mem.isModified());
}

TEST(MemAPIParameters, StoreNotifiesTheIdsBindingsAndIdZeroIsIgnored)
{
    CMemAPI mem;
    CParamManager pm;
    mem.setParamManager(&pm);
    Binding b;
    // The id comes first, because setMemAPI() registers the binding under the id it carries at
    // that moment.
    b.setControllerID(7);
    b.setMemAPI(&mem);

    // Id 0 marks an unbound control, so it is neither stored nor announced.
    mem.setParameter(0, 5);
    EXPECT_TRUE(pm.parameterMap().isEmpty());
    EXPECT_EQ(b.updates, 0);
    // An id that was never stored reads as 0 and not as an error.
    EXPECT_EQ(mem.getParameter(99), 0);

    mem.setParameter(7, 42);
    EXPECT_EQ(mem.getParameter(7), 42);
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(b.seen, 42);
    EXPECT_TRUE(mem.isModified());

    // Replacing the whole map notifies nobody.
    mem.setModified(false);
    mem.setParameterMap(QVariantMap{{"7", 3}});
    EXPECT_EQ(mem.getParameter(7), 3);
    EXPECT_EQ(b.updates, 1);
    EXPECT_TRUE(mem.isModified());
    b.unregisterProxy();
}

// ---------------------------------------------------------------- bindings

TEST(MemAPIBindings, NotifiedInRegistrationOrderAndHeldAsOftenAsAdded)
{
    CMemAPI mem;
    std::vector<Binding*> log;
    Binding a(&log), b(&log);
    mem.addProxy(10, &a);
    mem.addProxy(10, &b);
    // The second entry for a is kept, not merged, so one notification calls it twice, in the order
    // a, b, a.
    mem.addProxy(10, &a);
    mem.notifyProxies(10);
    EXPECT_EQ(log, (std::vector<Binding*>{&a, &b, &a}));

    mem.removeProxy(10, &a);   // every occurrence
    log.clear();
    mem.notifyProxies(10);
    EXPECT_EQ(log, (std::vector<Binding*>{&b}));

    mem.removeProxy(10, &b);
    EXPECT_TRUE(mem.proxies(10).isEmpty());
    log.clear();
    mem.notifyProxies(10);
    EXPECT_TRUE(log.empty());

    // Registration under id 0 is ignored, just as storing is.
    mem.addProxy(0, &a);
    EXPECT_TRUE(mem.proxies(0).isEmpty());
}

TEST(MemAPIBindings, ABindingMayUnbindItselfWhileNotified)
{
    CMemAPI mem;
    std::vector<Binding*> log;
    Binding a(&log), b(&log);
    a.setControllerID(3);
    b.setControllerID(3);
    a.setMemAPI(&mem);
    b.setMemAPI(&mem);
    // The list of bindings shrinks while it is being notified. b stands behind a and must still be
    // reached in the same round, then alone in the next.
    a.onUpdate = [&] { a.unregisterProxy(); };
    mem.notifyProxies(3);
    EXPECT_EQ(log, (std::vector<Binding*>{&a, &b}));
    log.clear();
    mem.notifyProxies(3);
    EXPECT_EQ(log, (std::vector<Binding*>{&b}));
    b.unregisterProxy();
}

// ---------------------------------------------------------------- messages

TEST(MemAPIMessages, SystemAnswersGoToTheRegisteredObservers)
{
    CMemAPI mem;
    // Types 0 and 1 need an observer, so they count as unhandled until one is set. Type 2 is
    // accepted without any observer, while 3 and 9 are refused by the base class.
    EXPECT_FALSE(mem.handleMessage(0, {}));
    EXPECT_FALSE(mem.handleMessage(1, {}));
    EXPECT_TRUE(mem.handleMessage(2, {}));
    EXPECT_FALSE(mem.handleMessage(3, {}));
    EXPECT_FALSE(mem.handleMessage(9, {}));

    CountingObserver start, monitor;
    // Type 0 goes to the start manager and type 1 to the connection observer. The different
    // counts, 1 and 2, show that neither gets the other's messages.
    mem.setStartManager(&start);
    mem.setConnectionObserver(&monitor);
    EXPECT_TRUE(mem.handleMessage(0, {}));
    EXPECT_TRUE(mem.handleMessage(1, {}));
    EXPECT_TRUE(mem.handleMessage(1, {}));
    EXPECT_EQ(start.calls, 1);
    EXPECT_EQ(monitor.calls, 2);

    // Null takes the observer out again, after which type 0 is unhandled as at the start.
    mem.setStartManager(nullptr);
    EXPECT_FALSE(mem.handleMessage(0, {}));
    EXPECT_EQ(start.calls, 1);
}

TEST(MemAPIMessages, ReceivedDataIsParsedAndHandled)
{
    TinyMemory mem;
    // The same bytes that are accepted below are refused here, since neither manager has been set.
    EXPECT_FALSE(mem.receiveMessage(Bytes{0xF0, 0x7D, 0x20, 0x05, 0x40, 0xF7}.data(), 6));

    TinyManager mm;
    CParamManager pm;
    mem.setMessageManager(&mm);
    mem.setParamManager(&pm);
    // Between the SysEx start and end bytes, 0x05 is the parameter id and 0x40 the value, so
    // parameter 5 reads 0x40 afterwards.
    const Bytes good{0xF0, 0x7D, 0x20, 0x05, 0x40, 0xF7};
    EXPECT_TRUE(mem.receiveMessage(good.data(), int(good.size())));
    EXPECT_EQ(mem.getParameter(5), 0x40);

    // Rejected by the parser: nothing changes and nothing is handled.
    const int handled = mem.handled;
    // Cleared after the good message, so the flag could only be set again by the bad one.
    pm.setModified(false);
    // Ends in 0xF6 and not 0xF7. The value differs from the stored 0x40, so a wrongly accepted
    // message would show.
    const Bytes bad{0xF0, 0x7D, 0x20, 0x05, 0x41, 0xF6};
    EXPECT_FALSE(mem.receiveMessage(bad.data(), int(bad.size())));
    EXPECT_EQ(mem.getParameter(5), 0x40);
    EXPECT_EQ(mem.handled, handled);
    EXPECT_FALSE(pm.isModified());
}

// Gives each test a memory object wired to both managers and to a list of two ports, with nothing
// opened yet. "Unit-3" has index 1 in the unit, which is the index the fault and output calls use.
class MemAPIPorts : public ::testing::Test {
protected:
    MemAPIPorts()
        : unit({u"Unit-1", u"Unit-3"}, {u"Unit-1", u"Unit-3"})
    {
        // The lists are filled by these calls, so they have to come after the unit exists.
        ports.updateInputPorts();
        ports.updateOutputPorts();
        mem.setPortList(&ports);
        mem.setMessageManager(&mm);
        mem.setParamManager(&pm);
    }
    ~MemAPIPorts() override
    {
        // Runs whether or not the test opened the ports, and while the unit and the port list
        // still exist.
        mem.closeInputPort("Unit-3");
        mem.closeOutputPort("Unit-3");
    }

    // Declared first, so it is destroyed last, after the memory object and the port list that use
    // it.
    ScopedUnit unit;
    CMIDIPort ports;
    TinyManager mm;
    CParamManager pm;
    TinyMemory mem;
};

TEST_F(MemAPIPorts, OpeningTwiceKeepsOneObject)
{
    // A name that is not in the port list fails before any port object is made.
    EXPECT_FALSE(mem.openInputPort("Unit-9"));
    EXPECT_EQ(mem.inputPort("Unit-9"), nullptr);
    ASSERT_TRUE(mem.openInputPort("Unit-3"));
    CMIDIInput* first = mem.inputPort("Unit-3");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(mem.openInputPort("Unit-3"));
    EXPECT_EQ(mem.inputPort("Unit-3"), first);
    EXPECT_TRUE(first->isOpen());
    // The cast selects the base part of the object, whose address is what the port holds as its
    // receiver.
    EXPECT_EQ(first->receiver(), static_cast<CMIDITransportObserver*>(&mem));

    ASSERT_TRUE(mem.openOutputPort("Unit-3"));
    CMIDIOutput* out = mem.outputPort("Unit-3");
    EXPECT_TRUE(mem.openOutputPort("Unit-3"));
    EXPECT_EQ(mem.outputPort("Unit-3"), out);
    // Being listed is not enough: a port object appears only when its port is opened.
    EXPECT_EQ(mem.inputPort("Unit-1"), nullptr);

    // Closed ports stay and open again.
    mem.closeOutputPort("Unit-3");
    EXPECT_EQ(mem.outputPort("Unit-3"), out);
    EXPECT_FALSE(mem.isOutputEnabled("Unit-3"));
    EXPECT_TRUE(mem.openOutputPort("Unit-3"));
    EXPECT_TRUE(mem.isOutputEnabled("Unit-3"));
}

TEST(MemAPIPortLifetime, ClosedAndDeletedPortsLeaveNoHandles)
{
    ScopedUnit unit({u"Unit-3"}, {u"Unit-3"});
    // Both baselines are taken after the unit is made, so that what it holds itself isn't counted.
    const int win32Before = plat::win32::openHandleCount();
    const int heapBefore = plat::win32::liveHeapBlocks();
    {
        CMIDIPort ports;
        ports.updateInputPorts();
        ports.updateOutputPorts();
        TinyMemory mem;
        mem.setPortList(&ports);
        ASSERT_TRUE(mem.openInputPort("Unit-3"));
        ASSERT_TRUE(mem.openOutputPort("Unit-3"));
        // One input and one output handle.
        EXPECT_EQ(plat::mme::openHandleCount(), 2);
        mem.closeInputPort("Unit-3");
        mem.closeOutputPort("Unit-3");
        EXPECT_EQ(plat::mme::openHandleCount(), 0);
        // Heap blocks must be back as soon as the ports are closed. The Win32 handles are compared
        // only after the block, when the port objects are gone too.
        EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBefore);
    }
    EXPECT_EQ(plat::win32::openHandleCount(), win32Before);
}

TEST_F(MemAPIPorts, RefusedOpenIsFalseAndLeavesTheObjectClosed)
{
    plat::mme::setInputFault(1, plat::mme::Fault::RefuseOpen);
    plat::mme::setOutputFault(1, plat::mme::Fault::RefuseOpen);
    EXPECT_FALSE(mem.openInputPort("Unit-3"));
    EXPECT_FALSE(mem.openOutputPort("Unit-3"));
    // Unlike an unknown name, a refused open leaves an object behind, closed, and a later open can
    // succeed.
    ASSERT_NE(mem.inputPort("Unit-3"), nullptr);
    EXPECT_FALSE(mem.inputPort("Unit-3")->isOpen());
    EXPECT_FALSE(mem.isOutputEnabled("Unit-3"));
    plat::mme::clearFaults();
    EXPECT_TRUE(mem.openInputPort("Unit-3"));
    EXPECT_TRUE(mem.openOutputPort("Unit-3"));
}

TEST_F(MemAPIPorts, SendBuildsExactlyTheMessageAndSendsIt)
{
    ASSERT_TRUE(mem.openOutputPort("Unit-3"));
    pm.setParameter(9, 0x33);
    // Type 3 carries an id and its stored value, so id 9 holding 0x33 gives 09 33 in the bytes.
    // Type 1 ignores the id and gives four bytes.
    EXPECT_TRUE(mem.sendMessage("Unit-3", 3, 9));
    EXPECT_TRUE(mem.sendMessage("Unit-3", 1, 0));
    // Waits for both messages to arrive, and stops the test if they don't, because the lines below
    // index into the list.
    ASSERT_TRUE(unit->output(1).waitLongs(2));
    EXPECT_EQ(unit->output(1).longs()[0], (Bytes{0xF0, 0x7D, 0x10, 0x09, 0x33, 0xF7}));
    EXPECT_EQ(unit->output(1).longs()[1], (Bytes{0xF0, 0x7D, 0x01, 0xF7}));
}

TEST_F(MemAPIPorts, SendFailures)
{
    ASSERT_TRUE(mem.openOutputPort("Unit-3"));
    // The build count tells apart the failures found before a message is built from those that
    // come later.
    const int builds = mm.builds;
    EXPECT_FALSE(mem.sendMessage("Unit-9", 3, 9));   // not in the port list
    EXPECT_FALSE(mem.sendMessage("Unit-1", 3, 9));   // listed, never opened
    EXPECT_EQ(mm.builds, builds);
    EXPECT_FALSE(mem.sendMessage("Unit-3", 4, 0));   // a type of size 0
    EXPECT_EQ(mm.builds, builds);

    // Each cause of failure is set alone and undone before the next, so every false result has a
    // single reason.
    mem.setOutputEnabled("Unit-3", false);
    EXPECT_FALSE(mem.isOutputEnabled("Unit-3"));
    EXPECT_FALSE(mem.sendMessage("Unit-3", 1, 0));
    mem.setOutputEnabled("Unit-3", true);

    plat::mme::setOutputFault(1, plat::mme::Fault::FailSend);
    EXPECT_FALSE(mem.sendMessage("Unit-3", 1, 0));
    plat::mme::clearFaults();

    mem.setMessageManager(nullptr);
    EXPECT_FALSE(mem.sendMessage("Unit-3", 1, 0));
    mem.setMessageManager(&mm);
    mem.setPortList(nullptr);
    EXPECT_FALSE(mem.sendMessage("Unit-3", 1, 0));
    mem.setPortList(&ports);
    // Lets any message still under way arrive first; without this an empty list would prove
    // little.
    plat::mme::flushCallbacks();
    EXPECT_TRUE(unit->output(1).longs().empty());
}

} // namespace
