// The pad product against the simulated unit, without any window: the model
// finds and opens the unit's port by name, runs the start-up handshake,
// reads the unit's 16 banks and state, keeps the link alive, sends edits,
// reverts, loads the factory data, reports a lost link and closes.
#include "CConnectionMonitor.h"
#include "CConnectionTiming.h"
#include "CMIDIPort.h"
#include "CMemAPIProxy.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "CStartConnectionManager.h"
#include "productconstants.h"
#include "windowutils.h"

#include "pdunit/pdunit.h"
#include "test_unit.h"
#include "testwait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using sim::pd::Bytes;
using sim::pd::Memory;

// Short intervals keep the tests quick. The fixture sets them before it creates any connection
// object.
constexpr int StartMs = 100;
constexpr int KeepAliveMs = 50;
// Ten keep-alive periods, so a few late answers on a busy machine do not count as a lost link.
constexpr int WatchdogMs = 500;

using testsupport::pumpUntil;

// What the model holds, in the unit's terms.
Memory fromModel(const CMemAPIWrapper& mem)
{
    // Collects all 16 banks and the state into one Memory, so a single == tells whether model and
    // unit agree. Parameters are read by mode, bank and id: normal notes in mode 0, everything
    // else in mode 1.
    Memory m;
    for (int b = 0; b < 8; ++b) {
        for (int p = 0; p < 16; ++p) {
            m.normal[size_t(b)].notes[size_t(p)] = uint8_t(mem.param(0, b, 3000 + p));
            m.fourVelo[size_t(b)].velocities[size_t(p)] = uint8_t(mem.param(1, b, 2000 + p));
        }
        for (int k = 0; k < 4; ++k)
            m.fourVelo[size_t(b)].lineNotes[size_t(k)] = uint8_t(mem.param(1, b, 2100 + k));
        m.fourVelo[size_t(b)].editType = uint8_t(mem.param(1, b, 2300));
    }
    const CParamManagerWrapper* params = mem.padParams();
    // Filled by position: mode, pad, normal bank, four-velocity bank, curve. Each mode remembers
    // its own selected bank, so both are asked for, whichever mode is current.
    m.state = sim::pd::State{uint8_t(mem.currentMode()), uint8_t(mem.currentPad()),
                             uint8_t(params->selectedBank(0, 3100)), uint8_t(params->selectedBank(1, 2200)),
                             uint8_t(mem.currentCurve())};
    return m;
}

// A unit memory far from the factory's.
Memory unusual()
{
    // The values depend on bank and pad, so a bank stored in the wrong place is noticed. The
    // remainder keeps notes below 128: bank 7, pad 15 gives 112 + 45 = 157, stored as 29.
    Memory m = Memory::factory();
    for (int b = 0; b < 8; ++b) {
        for (int p = 0; p < 16; ++p) {
            m.normal[size_t(b)].notes[size_t(p)] = uint8_t((b * 16 + p * 3) % 128);
            m.fourVelo[size_t(b)].velocities[size_t(p)] = uint8_t((b + p * 7) % 128);
        }
        m.fourVelo[size_t(b)].editType = uint8_t(b % 2);
        for (int k = 0; k < 4; ++k)
            m.fourVelo[size_t(b)].lineNotes[size_t(k)] = uint8_t(100 + b + k);
    }
    // Mode 1, pad 5, normal bank 11, four-velocity bank 6, curve 9. Edits made after start-up
    // therefore land in four-velocity bank 6.
    m.state = sim::pd::State{1, 5, 11, 6, 9};
    return m;
}

// The smallest possible editor control: setParamValue() on it edits the parameter whose id it was
// given. It must be destroyed before the memory it is attached to; the tests keep it as a local
// variable for that reason.
class Note : public CMemAPIProxy {
public:
    Note(CMemAPI* mem, int id)
    {
        setControllerID(id);
        setPortName(devicePortName);
        setMemAPI(mem);
    }
    ~Note() override { unregisterProxy(); }
    // Nothing to redraw; the tests read the memory or the unit instead.
    void updateFromParam() override {}
};

class PadSession : public ::testing::Test {
protected:
    PadSession() : unit(std::make_shared<sim::PdUnit>())
    {
        // Timing and unit are in place before startUp() creates the model, which looks for the
        // port by name.
        CConnectionTiming::setIntervals(StartMs, KeepAliveMs, WatchdogMs);
        plat::mme::attachProvider(unit);
    }
    ~PadSession() override
    {
        // The order matters: the monitor holds a pointer to the memory, so it is stopped and
        // destroyed first. A test may have reset it already, hence the check. After that the
        // settings shared by all tests are put back, so the next one starts afresh.
        if (monitor)
            monitor->stop();
        monitor.reset();
        mem.reset();
        plat::mme::clearFaults();
        plat::mme::detachAllProviders();
        CConnectionTiming::reset();
    }

    // What the main window's start-up does before it shows the views.
    void startUp()
    {
        // Stays a void function because ASSERT_* leaves with a plain return. The steps depend on
        // each other: memory first, then the monitor with its spies, so no signal is missed, then
        // the handshake, and only then the keep-alive and the requests for data.
        mem = std::make_unique<CMemAPIWrapper>();
        mem->initialize();
        mem->setCurrentMode(1000, 0);
        mem->setCurrentPad(1100, 0);
        monitor = std::make_unique<CConnectionMonitor>(&window, mem.get(), devicePortName);
        connected = std::make_unique<QSignalSpy>(monitor.get(), &CConnectionMonitor::connected);
        disconnected = std::make_unique<QSignalSpy>(monitor.get(), &CConnectionMonitor::disconnected);
        // When each keep-alive answer reached the memory (dispatch thread), and
        // when the loss was reported.
        QObject::connect(
            monitor.get(), &CConnectionMonitor::currentThreadParamChanged, monitor.get(),
            [this] { lastAnswer = std::chrono::steady_clock::now(); }, Qt::DirectConnection);
        // With the monitor as context and no direct connection, this runs in the monitor's own
        // thread, so lostAt needs no protection.
        QObject::connect(monitor.get(), &CConnectionMonitor::disconnected, monitor.get(),
                         [this] { lostAt = std::chrono::steady_clock::now(); });
        ASSERT_TRUE(mem->isDeviceOutputEnabled());
        {
            // The block destroys the start manager before the monitor takes over the link.
            CStartConnectionManager start(mem.get(), devicePortName);
            ASSERT_TRUE(start.waitForConnection());
        }
        monitor->start();
        mem->notifyMode();
        // Mode 1 goes before mode 0 and the state comes last, the order
        // StartUpReadsTheUnitsBanksAndState relies on.
        ASSERT_TRUE(mem->requestAllBanks(1));
        ASSERT_TRUE(mem->requestAllBanks(0));
        ASSERT_TRUE(mem->requestCurrentState());
    }

    // The editor's messages the unit took on "-3", without the link's own.
    std::vector<int> dataTypes()
    {
        // Flushing first lets pending callbacks finish before the list is read. Keep-alives arrive
        // at any moment, so the filter leaves them out; otherwise no test could compare the list
        // exactly.
        plat::mme::flushCallbacks();
        std::vector<int> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort && r.isLong && r.type > sim::pd::Closing)
                out.push_back(r.type);
        return out;
    }
    // Keeps the link's own messages too, for checking which one came last.
    std::vector<int> allTypes()
    {
        plat::mme::flushCallbacks();
        std::vector<int> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort && r.isLong)
                out.push_back(r.type);
        return out;
    }

    std::shared_ptr<sim::PdUnit> unit;
    QWidget window;
    // Boxes are recorded and answered with Ok, so the report of a lost link does not wait for a
    // click.
    MessageBoxRecorder boxes{QMessageBox::Ok};
    // Members are destroyed in reverse order, so the monitor goes before the memory, and both go
    // before the window.
    std::unique_ptr<CMemAPIWrapper> mem;
    std::unique_ptr<CConnectionMonitor> monitor;
    std::unique_ptr<QSignalSpy> connected;
    std::unique_ptr<QSignalSpy> disconnected;
    // Written directly on the dispatch thread and read by the test, hence atomic.
    std::atomic<std::chrono::steady_clock::time_point> lastAnswer{};
    std::chrono::steady_clock::time_point lostAt{};
};

TEST_F(PadSession, UnitAnsweringTheThirdRequestHasReceivedThree)
{
    // The first two requests go unanswered and the third succeeds. A count of exactly three also
    // shows that no request follows the answer.
    unit->ignoreConnectionRequests(2);
    startUp();
    EXPECT_EQ(unit->countOfType(sim::pd::StartRequest), 3u);
}

TEST_F(PadSession, StartUpReadsTheUnitsBanksAndState)
{
    const Memory memory = unusual();
    unit->setMemory(memory);
    startUp();
    // The replies arrive after startUp() has returned, so the event loop runs until the model
    // matches the unit.
    ASSERT_TRUE(pumpUntil([&] { return fromModel(*mem) == memory; }));
    EXPECT_EQ(mem->parameterMap().value("0").toMap().size(), 8);
    EXPECT_EQ(mem->parameterMap().value("1").toMap().size(), 8);
    EXPECT_EQ(mem->currentMode(), 1);
    // The state selects mode 1, so the current bank is the four-velocity one, 6, and not normal
    // bank 11.
    EXPECT_EQ(mem->currentBank(), 6);
    EXPECT_EQ(unit->countOfType(sim::pd::BankRequest), 16u);
    EXPECT_EQ(unit->countOfType(sim::pd::CurrentStateRequest), 1u);
    // Four-velocity banks are asked for first.
    const std::vector<int> types = dataTypes();
    // Eight banks in each of two modes and one state request.
    ASSERT_EQ(types.size(), 17u);
    EXPECT_EQ(types.back(), sim::pd::CurrentStateRequest);

    ASSERT_TRUE(pumpUntil([&] { return mem->isOnline(); }));
    EXPECT_EQ(connected->count(), 1);
    EXPECT_TRUE(boxes.records().empty());
}

TEST_F(PadSession, EditsRevertAndFactoryDataReachTheUnit)
{
    const Memory memory = unusual();
    unit->setMemory(memory);
    startUp();
    // Waits for the data as well as the link: a bank arriving later could overwrite the edit
    // below.
    ASSERT_TRUE(pumpUntil([&] { return fromModel(*mem) == memory && mem->isOnline(); }));
    // The splash view ends: snapshot, document not modified.
    mem->backupInitialState();
    // Clears the flag, so isModified() further down can only come from the edit.
    mem->setModified(false);

    // An edit in the current four-velocity bank.
    Note velocity(mem.get(), 2006);
    // Id 2006 is the velocity of pad 6. In bank 6 it started as 6 + 6 * 7 = 48, so the 3 found in
    // the unit must have been sent.
    ASSERT_TRUE(velocity.setParamValue(3));
    ASSERT_TRUE(unit->waitForType(sim::pd::PadVelocity, 1, std::chrono::seconds(5)));
    EXPECT_EQ(unit->memory().fourVelo[6].velocities[6], 3);
    EXPECT_TRUE(mem->isModified());

    // Revert: the unit is back where it started.
    unit->clearReceived();
    mem->restoreInitialState();
    EXPECT_TRUE(mem->sendWholeSet());
    // The whole set travels as one all-banks message followed by the state; the list was cleared
    // before, so nothing older is in it.
    EXPECT_EQ(dataTypes(), (std::vector<int>{sim::pd::AllBanks, sim::pd::CurrentState}));
    EXPECT_EQ(unit->memory(), memory);

    // Factory data.
    unit->clearReceived();
    mem->loadFactoryData();
    EXPECT_TRUE(mem->sendWholeSet());
    EXPECT_EQ(dataTypes(), (std::vector<int>{sim::pd::AllBanks, sim::pd::CurrentState}));
    // The unit held the unusual memory until now, so equality with the factory data proves the
    // transfer.
    EXPECT_EQ(unit->memory(), Memory::factory());
}

TEST_F(PadSession, SilentUnitIsReportedLost)
{
    startUp();
    ASSERT_TRUE(pumpUntil([&] { return mem->isOnline(); }));
    EXPECT_EQ(monitor->watchdog()->interval(), WatchdogMs);
    unit->setSilent(true);
    ASSERT_TRUE(pumpUntil([&] { return disconnected->count() > 0; }));
    // Reported one watchdog period after the last answer: never before it,
    // and within it give or take the scheduling of a loaded machine.
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(lostAt - lastAnswer.load()).count();
    // Accepts 495 to 1000 ms of silence, counted from the last answer and not from the moment the
    // unit was silenced.
    EXPECT_GE(quiet, WatchdogMs - 5);
    EXPECT_LE(quiet, 2 * WatchdogMs);

    EXPECT_EQ(disconnected->count(), 1);
    EXPECT_FALSE(mem->isOnline());
    EXPECT_FALSE(mem->isDeviceOutputEnabled());
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].text,
              QStringLiteral("Lost the connection.\r\nPlease connect the device properly to the computer, and "
                             "restart this editor."));
    EXPECT_EQ(boxes.records()[0].parent, &window);

    // Later edits stay in the model and are not sent.
    unit->setSilent(false);
    // The unit would answer again, so if the count stays the same it is the editor that has
    // stopped sending, keep-alives included.
    const size_t before = unit->receivedCount();
    Note note(mem.get(), 2001);
    EXPECT_TRUE(note.setParamValue(1));
    EXPECT_FALSE(mem->sendMessage(devicePortName, 2, 0));
    // The condition is never true, so this just runs the event loop for 150 ms, three keep-alive
    // periods.
    pumpUntil([] { return false; }, 3 * KeepAliveMs);
    EXPECT_EQ(unit->receivedCount(), before);
    EXPECT_EQ(disconnected->count(), 1);
}

TEST_F(PadSession, ClosingWhileOnlineSendsTheClosingMessageAfterTheKeepAliveStopped)
{
    startUp();
    ASSERT_TRUE(pumpUntil([&] { return mem->isOnline(); }));
    // Four keep-alives show that the timer is really running before it is stopped.
    ASSERT_TRUE(unit->waitForType(sim::pd::KeepAlive, 4, std::chrono::seconds(5)));
    // The main window's closing step.
    monitor->stop();
    // Sent after stop(), otherwise a keep-alive could follow the closing message and the last-type
    // check would fail.
    EXPECT_TRUE(mem->sendMessage(devicePortName, 2, 0));
    monitor.reset();
    // Destroying the memory must close both directions of the port, which is checked below.
    mem.reset();
    pumpUntil([] { return false; }, 3 * KeepAliveMs);
    const std::vector<int> types = allTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), sim::pd::Closing);
    EXPECT_EQ(unit->countOfType(sim::pd::Closing), 1u);
    EXPECT_FALSE(unit->isOutputOpen(sim::PdUnit::kSysExPort));
    EXPECT_FALSE(unit->isInputOpen(sim::PdUnit::kSysExPort));
    EXPECT_TRUE(boxes.records().empty());
}

TEST_F(PadSession, UserCanEndTheProgramWhileTheUnitNeverAnswers)
{
    // startUp() cannot be used here, since it expects the handshake to succeed.
    unit->setSilent(true);
    mem = std::make_unique<CMemAPIWrapper>();
    mem->initialize();
    monitor = std::make_unique<CConnectionMonitor>(&window, mem.get(), devicePortName);
    CStartConnectionManager start(mem.get(), devicePortName);
    // The window stays usable: the user closes it after a few requests.
    QTimer user;
    // This timer can only fire if waitForConnection() keeps the event loop running, which is what
    // lets a user close the window. Cancelling at the fourth request makes the wait return false.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (unit->countOfType(sim::pd::StartRequest) >= 4)
            start.cancel();
    });
    user.start(10);
    EXPECT_FALSE(start.waitForConnection());
    EXPECT_GE(unit->countOfType(sim::pd::StartRequest), 4u);
    // The monitor was created but never started, so there is no watchdog running and no keep-alive
    // was sent.
    EXPECT_FALSE(monitor->watchdog()->isActive());
    EXPECT_FALSE(mem->isOnline());
    EXPECT_EQ(unit->countOfType(sim::pd::KeepAlive), 0u);
}

} // namespace
