// Start-up handshake and link supervision against a small unit whose answers
// come from another thread, as the dispatch thread delivers them.
#include "CConnectionMonitor.h"
#include "CConnectionTiming.h"
#include "CMIDIOutput.h"
#include "CMIDIPort.h"
#include "CStartConnectionManager.h"
#include "uistrings.h"
#include "windowutils.h"

#include "memory_fixtures.h"
#include "test_unit.h"
#include "testwait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

using memtest::TinyManager;
using memtest::TinyMemory;
using testunit::Bytes;
using testunit::ScopedUnit;
using testunit::waitFor;

// Must equal the output name given to the ScopedUnit in Connection, because the port is opened by
// this name.
const QString portName = QStringLiteral("Unit-3");

// Shortened intervals for one test.
class ScopedIntervals {
public:
    ScopedIntervals(int start, int keepAlive, int watchdog)
    {
        CConnectionTiming::setIntervals(start, keepAlive, watchdog);
    }
    // The intervals are shared by the whole process, so they are put back even when a failed
    // assertion leaves the test early. This class keeps no earlier values, so a nested object does
    // not itself bring back those of the outer one.
    ~ScopedIntervals() { CConnectionTiming::reset(); }
};

// Pumps the GUI thread's events until pred() holds.
using testsupport::pumpUntil;

// Plays the unit's side: watches what the editor sent and answers system
// messages on its own thread, as the dispatch thread would.
class Responder {
public:
    Responder(TinyMemory& mem, testunit::Recorder& out) : m_mem(mem), m_out(out), m_thread([this] { run(); }) {}
    // Joins the thread before the references go. A Responder local to a test is destroyed before
    // the fixture's memory and unit, so the thread cannot use them after their end.
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
    }
    // Start requests still to be left unanswered. They are counted in starts all the same.
    std::atomic<int> ignoreStarts{0};
    // While set, requests are still counted but none is answered. It can be switched in the middle
    // of a test.
    std::atomic<bool> silent{false};
    std::atomic<int> starts{0};
    std::atomic<int> keepAlives{0};

private:
    void run()
    {
        size_t seen = 0;
        while (!m_stop) {
            // The whole list is taken on each pass, and seen marks how far it has been handled, so
            // no message is answered twice.
            const std::vector<Bytes> longs = m_out.longs();
            for (; seen < longs.size(); ++seen) {
                const Bytes& b = longs[seen];
                if (b.size() != 4)
                    continue;
                // The third byte tells the kind of message: 0 counts as a start request, 1 as a
                // keep-alive.
                const int type = b[2];
                if (type == 0) {
                    ++starts;
                    // The continue skips the answer below but not the count above. With
                    // ignoreStarts at 2, the first two requests lower it to 0 and the third is
                    // answered.
                    if (ignoreStarts > 0) {
                        --ignoreStarts;
                        continue;
                    }
                } else if (type == 1) {
                    ++keepAlives;
                }
                // The answer is the same four bytes sent back. It enters the memory on this
                // thread, not on the GUI thread.
                if (!silent)
                    m_mem.receiveMessage(b.data(), int(b.size()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TinyMemory& m_mem;
    testunit::Recorder& m_out;
    std::atomic<bool> m_stop{false};
    // Declared last: members are initialised in this order, so the stop flag and the counters
    // exist before run() starts to use them.
    std::thread m_thread;
};

class Connection : public ::testing::Test {
protected:
    Connection() : unit({u"Unit-3"}, {u"Unit-3"})
    {
        // The names have to be listed before the output can be opened by name.
        ports.updateInputPorts();
        ports.updateOutputPorts();
        mem.setMessageManager(&mm);
        mem.setPortList(&ports);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which does
        // not work in a constructor.
        EXPECT_TRUE(mem.openOutputPort(portName));
    }
    ~Connection() override { mem.closeOutputPort(portName); }

    // Counts what reached the unit's output, so a request that could not be sent is not included.
    int sentOfType(int type)
    {
        int n = 0;
        for (const Bytes& b : unit->output(0).longs())
            n += b.size() == 4 && b[2] == type;
        return n;
    }

    // The order matters: the unit must exist before its ports are listed, and the memory, which
    // points to the manager and the port list, is destroyed before them.
    ScopedUnit unit;
    CMIDIPort ports;
    TinyManager mm;
    TinyMemory mem;
};

TEST(ConnectionTiming, ProgramRunsWithTheRealIntervals)
{
    EXPECT_EQ(CConnectionTiming::startRequestMs(), 1000);
    EXPECT_EQ(CConnectionTiming::keepAliveMs(), 2000);
    EXPECT_EQ(CConnectionTiming::watchdogMs(), 5000);
    {
        // The monitor takes its watchdog interval when it is built, so the one made in this scope
        // has 30 ms and the one made after it has 5000 ms.
        ScopedIntervals shortened(10, 20, 30);
        EXPECT_EQ(CConnectionTiming::watchdogMs(), 30);
        CMemAPI mem;
        CConnectionMonitor monitor(nullptr, &mem, portName);
        EXPECT_EQ(monitor.watchdog()->interval(), 30);
        EXPECT_FALSE(monitor.watchdog()->isSingleShot());
        EXPECT_EQ(monitor.watchdog()->timerType(), Qt::PreciseTimer);
    }
    EXPECT_EQ(CConnectionTiming::startRequestMs(), 1000);
    CMemAPI mem;
    CConnectionMonitor monitor(nullptr, &mem, portName);
    EXPECT_EQ(monitor.watchdog()->interval(), 5000);
}

// ------------------------------------------------------------ handshake

class Handshake : public Connection {
protected:
    // Requests go out 100 ms apart, long enough for an answer to come first and short enough to
    // test repeats.
    ScopedIntervals intervals{100, 2000, 5000};
};

TEST_F(Handshake, AnswerToTheFirstRequestEndsItAfterOneSend)
{
    Responder responder(mem, unit->output(0));
    CStartConnectionManager start(&mem, portName);
    EXPECT_EQ(mem.startManager(), &start);
    EXPECT_TRUE(start.waitForConnection());
    // The responder looks for new messages about every millisecond, far inside the 100 ms after
    // which a second request would follow.
    EXPECT_EQ(sentOfType(0), 1);
    EXPECT_FALSE(start.isRunning());
}

TEST_F(Handshake, UnitAnsweringTheThirdRequestGetsThree)
{
    Responder responder(mem, unit->output(0));
    // Two requests go unanswered and the third ends the wait, so three are sent.
    responder.ignoreStarts = 2;
    CStartConnectionManager start(&mem, portName);
    EXPECT_TRUE(start.waitForConnection());
    EXPECT_EQ(sentOfType(0), 3);
}

TEST_F(Handshake, ResultIsThatOfTheLastSend)
{
    // Requests that cannot be sent do not end the handshake.
    CStartConnectionManager start(&mem, QStringLiteral("no such port"));
    // Nothing reaches the unit here, so no responder could answer; the answer is handed to the
    // memory directly. It comes after 250 ms, when the first send and its repeats have already
    // failed.
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        mem.handleMessage(0, {});
    });
    EXPECT_FALSE(start.waitForConnection());
    answer.join();
    // A false result alone does not mean that the user gave up; isCancelled tells the two apart.
    EXPECT_FALSE(start.isCancelled());
}

TEST_F(Handshake, SilentUnitIsAskedWithoutLimitUntilCancelledFromTheGuiThread)
{
    Responder responder(mem, unit->output(0));
    responder.silent = true;
    CStartConnectionManager start(&mem, portName);
    // The user's close arrives as an event while the handshake waits.
    int ticks = 0;
    // This timer can fire only if waitForConnection keeps the GUI thread's events running, so the
    // ticks show that the window stays alive during the wait.
    QTimer gui;
    QObject::connect(&gui, &QTimer::timeout, [&] {
        ++ticks;
        if (responder.starts >= 5)
            start.cancel();
    });
    gui.start(10);
    EXPECT_FALSE(start.waitForConnection());
    EXPECT_TRUE(start.isCancelled());
    EXPECT_GE(sentOfType(0), 5);
    EXPECT_GT(ticks, 5);
}

TEST_F(Handshake, CancelFromAnotherThreadEndsTheWaitAtOnce)
{
    // With a minute between requests, a cancel noticed only at the next request would hold the
    // test for that long.
    ScopedIntervals slow(60000, 2000, 5000);
    CStartConnectionManager start(&mem, portName);
    std::thread user([&] {
        // Waits until the first request is out, so the cancel meets a wait that is already running
        // and the count of one is certain.
        unit->output(0).waitLongs(1);
        start.cancel();
    });
    EXPECT_FALSE(start.waitForConnection());
    user.join();
    EXPECT_EQ(sentOfType(0), 1);
}

TEST_F(Handshake, CancelledBeforeItRunsSendsNothing)
{
    CStartConnectionManager start(&mem, portName);
    // The cancel is remembered: a wait begun afterwards returns false before its first request.
    start.cancel();
    EXPECT_FALSE(start.waitForConnection());
    EXPECT_EQ(sentOfType(0), 0);
}

TEST_F(Handshake, WaitOffTheGuiThreadAlsoEnds)
{
    Responder responder(mem, unit->output(0));
    responder.ignoreStarts = 1;
    // Starts at -1, so that a result never stored differs from both false (0) and true (1).
    std::atomic<int> result{-1};
    CStartConnectionManager start(&mem, portName);
    std::thread caller([&] { result = start.waitForConnection(); });
    caller.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sentOfType(0), 2);
}

TEST_F(Handshake, LateAnswerReachesNobody)
{
    {
        // The scope ends the manager's life before the checks, so the late answer below finds no
        // manager and handleMessage returns false.
        Responder responder(mem, unit->output(0));
        CStartConnectionManager start(&mem, portName);
        EXPECT_TRUE(start.waitForConnection());
    }
    EXPECT_EQ(mem.startManager(), nullptr);
    EXPECT_FALSE(mem.handleMessage(0, {}));
}

// The dispatch thread hands answers to the start manager while the GUI
// thread creates and destroys it: the memory's mutex keeps them apart.
TEST_F(Handshake, ManagerGoesAwayWhileAnswersArrive)
{
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread dispatch([&] {
        while (!stop)
            delivered += mem.handleMessage(0, {});
    });
    // No wait is started: only construction and destruction are set against the arriving answers,
    // often enough for them to overlap.
    for (int i = 0; i < 2000; ++i) {
        CStartConnectionManager start(&mem, portName);
    }
    stop = true;
    dispatch.join();
    EXPECT_EQ(mem.startManager(), nullptr);
    EXPECT_FALSE(mem.handleMessage(0, {}));
    // How many answers met a manager depends on the timing, so the number is reported and not
    // checked.
    SUCCEED() << delivered << " answers delivered";
}

TEST_F(Handshake, ApplicationQuittingEndsTheWait)
{
    ScopedIntervals slow(20, 2000, 5000);
    Responder responder(mem, unit->output(0));
    responder.silent = true;
    CStartConnectionManager start(&mem, portName);
    // Quit once the wait has asked twice: a fixed delay may come before the
    // second request on a loaded machine.
    QTimer quitter;
    // The check runs on the GUI thread inside the wait's own event loop, so the exit arrives while
    // the wait is running.
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        if (sentOfType(0) >= 2)
            QCoreApplication::exit(0);
    });
    quitter.start(5);
    EXPECT_FALSE(start.waitForConnection());
    quitter.stop();
    const int sent = sentOfType(0);
    EXPECT_GE(sent, 2);
    // No burst of requests once the event loops stopped running.
    EXPECT_LE(sent, 10);
    // The application runs event loops again for the tests after this one.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

// ------------------------------------------------------------ supervision

class Supervision : public Connection {
protected:
    // The watchdog is fifty keep-alives long: a loaded sanitizer build can
    // miss a few answers in a row without the link being lost.
    ScopedIntervals intervals{100, 20, 1000};
    QWidget window;
    // Records each message box and answers it with Ok, so a lost link does not stop the test at a
    // box on the screen.
    MessageBoxRecorder boxes{QMessageBox::Ok};
};

TEST_F(Supervision, MetaObjectOrderAndCasts)
{
    CConnectionMonitor monitor(&window, &mem, portName);
    const QMetaObject* mo = monitor.metaObject();
    // Skips the inherited methods, so index 0 below is the first one the monitor itself declares.
    const int base = mo->methodOffset();
    const char* names[] = {"connected", "disconnected", "currentThreadParamChanged", "currentThreadConnectionError",
                           "sendKeepMessage", "connectionError", "paramChanged"};
    ASSERT_EQ(mo->methodCount() - base, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(mo->method(base + i).name(), QByteArray(names[i]));
        // The first four names are signals and the last three are slots; moving one in the class
        // changes its index and fails here.
        EXPECT_EQ(mo->method(base + i).methodType(), i < 4 ? QMetaMethod::Signal : QMetaMethod::Slot);
    }
    EXPECT_EQ(monitor.qt_metacast("CConnectionMonitor"), static_cast<void*>(&monitor));
    // The observer is a base with an address of its own inside the monitor, so the expected
    // pointer is cast to that base before it becomes a void pointer.
    EXPECT_EQ(monitor.qt_metacast("CMemAPIObserver"), static_cast<void*>(static_cast<CMemAPIObserver*>(&monitor)));
    EXPECT_EQ(mem.connectionObserver(), static_cast<CMemAPIObserver*>(&monitor));
    EXPECT_FALSE(monitor.watchdog()->isActive());
}

TEST_F(Supervision, AnsweredKeepAlivesKeepTheLinkAndConnectOnce)
{
    Responder responder(mem, unit->output(0));
    CConnectionMonitor monitor(&window, &mem, portName);
    QSignalSpy connected(&monitor, &CConnectionMonitor::connected);
    QSignalSpy disconnected(&monitor, &CConnectionMonitor::disconnected);
    monitor.start();
    // One from start and the thread's first, at once.
    EXPECT_TRUE(unit->output(0).waitLongs(2));
    // Several watchdog periods with a unit that answers.
    ASSERT_TRUE(pumpUntil([&] { return responder.keepAlives >= 20; }));
    // The responder raises its count before it answers, so twenty counted keep-alives do not yet
    // prove that an answer was handled; being online is waited for separately.
    EXPECT_TRUE(pumpUntil([&] { return mem.isOnline(); }));
    // Many answers have arrived by now, but only the change from offline to online is signalled.
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(monitor.watchdog()->isActive());
    EXPECT_TRUE(boxes.records().empty());
    monitor.stop();
}

TEST_F(Supervision, AnswerBeforeStartIsIgnored)
{
    CConnectionMonitor monitor(&window, &mem, portName);
    QSignalSpy connected(&monitor, &CConnectionMonitor::connected);
    // The answer comes from another thread, as in the program. The join finishes it before the
    // slot is called directly and the queued events are handled.
    std::thread([&] { mem.handleMessage(1, {}); }).join();
    monitor.paramChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(connected.count(), 0);
    EXPECT_FALSE(mem.isOnline());
    EXPECT_EQ(sentOfType(1), 0);
}

TEST_F(Supervision, SilentUnitIsReportedLostOnce)
{
    Responder responder(mem, unit->output(0));
    CConnectionMonitor monitor(&window, &mem, portName);
    QSignalSpy connected(&monitor, &CConnectionMonitor::connected);
    QSignalSpy disconnected(&monitor, &CConnectionMonitor::disconnected);
    monitor.start();
    // The link has to be up first: without an earlier answer there would be no disconnected signal
    // to wait for.
    ASSERT_TRUE(pumpUntil([&] { return mem.isOnline(); }));
    responder.silent = true;
    ASSERT_TRUE(pumpUntil([&] { return disconnected.count() > 0; }));

    EXPECT_FALSE(mem.isOnline());
    EXPECT_FALSE(mem.isOutputEnabled(portName));
    EXPECT_FALSE(monitor.watchdog()->isActive());
    EXPECT_TRUE(monitor.keepAliveThread()->isFinished());
    EXPECT_TRUE(monitor.isLost());
    ASSERT_EQ(boxes.records().size(), 1u);
    const MessageBoxRecorder::Record& box = boxes.records()[0];
    EXPECT_EQ(box.parent, &window);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QString());
    EXPECT_EQ(box.text, QStringLiteral("Lost the connection.\r\nPlease connect the device properly to the computer, "
                                       "and restart this editor."));
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.defaultButton, QMessageBox::Ok);

    // No reconnection: a unit that speaks again changes nothing.
    const int sent = sentOfType(1);
    responder.silent = false;
    std::thread([&] { mem.handleMessage(1, {}); }).join();
    monitor.paramChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(mem.isOnline());
    EXPECT_EQ(sentOfType(1), sent);
    // The loss disabled the output, so even a direct send is refused.
    EXPECT_FALSE(mem.sendMessage(portName, 1, 0));
}

TEST_F(Supervision, UnitThatNeverAnsweredIsLostWithoutDisconnected)
{
    Responder responder(mem, unit->output(0));
    // Silent before the start, so the link never came up. The test waits for the message box
    // because disconnected is not emitted in this case.
    responder.silent = true;
    CConnectionMonitor monitor(&window, &mem, portName);
    QSignalSpy disconnected(&monitor, &CConnectionMonitor::disconnected);
    monitor.start();
    ASSERT_TRUE(pumpUntil([&] { return !boxes.records().empty(); }));
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_FALSE(mem.isOutputEnabled(portName));
    EXPECT_EQ(boxes.records()[0].text, MSG_LOST_CONNECTION);
}

TEST_F(Supervision, KeepAliveThatCannotBeSentEndsTheLink)
{
    // The watchdog gets a minute, so the loss can only come from the failed send and not from
    // missing answers.
    ScopedIntervals longWatchdog(100, 20, 60000);
    Responder responder(mem, unit->output(0));
    CConnectionMonitor monitor(nullptr, &mem, portName);
    QSignalSpy disconnected(&monitor, &CConnectionMonitor::disconnected);
    monitor.start();
    ASSERT_TRUE(pumpUntil([&] { return mem.isOnline(); }));
    // The fault is set after the link is up, so it hits a later keep-alive and not the one sent by
    // start.
    plat::mme::setOutputFault(ports.findOutputIndex(portName), plat::mme::Fault::FailSend);
    ASSERT_TRUE(pumpUntil([&] { return disconnected.count() == 1; }));
    EXPECT_FALSE(mem.isOutputEnabled(portName));
    EXPECT_TRUE(monitor.keepAliveThread()->isFinished());
    ASSERT_GE(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].parent, nullptr);
}

TEST_F(Supervision, StartThatCannotSendIsLostAtOnce)
{
    // With the output disabled the first send fails, so the loss is reported without waiting for
    // the watchdog.
    mem.setOutputEnabled(portName, false);
    CConnectionMonitor monitor(&window, &mem, portName);
    monitor.start();
    ASSERT_TRUE(pumpUntil([&] { return !boxes.records().empty(); }));
    EXPECT_TRUE(monitor.isLost());
}

TEST_F(Supervision, StopEndsSupervisionAndLetsGoOfTheMemory)
{
    Responder responder(mem, unit->output(0));
    CConnectionMonitor monitor(&window, &mem, portName);
    monitor.start();
    ASSERT_TRUE(pumpUntil([&] { return mem.isOnline(); }));
    monitor.stop();
    EXPECT_FALSE(monitor.watchdog()->isActive());
    EXPECT_TRUE(monitor.keepAliveThread()->isFinished());
    EXPECT_EQ(mem.connectionObserver(), nullptr);
    EXPECT_EQ(monitor.memory(), nullptr);
    // The link itself is still good: the closing message can go out.
    EXPECT_TRUE(mem.isOutputEnabled(portName));
    EXPECT_TRUE(mem.isOnline());
    // An error still queued from before the stop shows nothing.
    emit monitor.currentThreadConnectionError();
    QCoreApplication::processEvents();
    monitor.connectionError();
    EXPECT_TRUE(boxes.records().empty());
    // A keep-alive sent just before the stop may still be on its way to the
    // unit; count once it has arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int sent = sentOfType(1);
    // This is three keep-alive intervals of 20 ms, so a thread still running would have sent more.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sentOfType(1), sent);
}

TEST_F(Supervision, DestroyedMonitorUnregisters)
{
    {
        CConnectionMonitor monitor(&window, &mem, portName);
        // There is no call to stop: the destructor alone has to end the running supervision and
        // take the monitor out of the memory.
        monitor.start();
    }
    EXPECT_EQ(mem.connectionObserver(), nullptr);
    EXPECT_FALSE(mem.handleMessage(1, {}));
}

} // namespace
