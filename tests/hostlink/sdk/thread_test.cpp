// Worker threads of the remotes and the ready message, on a stepped clock.
#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

#include "sim/host/simhost.h"

#include "clock/clock.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Corvale;
using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;

namespace {

const Bytes kReady = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};

// Ties the ready-message worker to the remote's state calls: restoring starts it and saving stops
// it. The manager gets this same object, through which the worker reaches the attached device.
class ReadyRemote : public NHWRemote, public NLodestarReadyThreadManager {
public:
    ReadyRemote() : NLodestarReadyThreadManager(this) {}
    // As the remotes do: the worker calls this object's overrides, so it
    // stops before any part of the object goes.
    ~ReadyRemote() override { stop(kStopTimeout); }
    TBool restoreState() override
    {
        // The worker starts whatever the base call answers, so a remote without a device returns 0
        // here and still has a running thread.
        start(kReadyInterval);
        return HWRemoteBase::restoreState();
    }
    TBool saveState() override
    {
        // Stopping comes first so that, unless the stop times out, no ready message is sent while
        // the state is saved.
        stop(kStopTimeout);
        return HWRemoteBase::saveState();
    }
};

class Worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These baselines are taken before the device exists, and TearDown compares against them
        // to find leaked threads or handles.
        handles = plat::win32::openHandleCount();
        threads = plat::win32::runningThreadCount();
        device = Ref<HostDevice>(new HostDevice(host, "Test"));
    }
    void TearDown() override
    {
        // A worker may end a little after its remote has gone, so the thread count is polled
        // before the handles are compared.
        EXPECT_TRUE(waitFor([&] { return plat::win32::runningThreadCount() == threads; }));
        EXPECT_EQ(plat::win32::openHandleCount(), handles);
    }
    size_t sent() const { return device->sysExSent().size(); }
    // The worker is blocked in its wait (its deadline fixed).
    bool workerWaiting() { return waitFor([&] { return (*clk).waiters() == 1; }); }

    // Members are destroyed in reverse order, so the device goes before the host and the manual
    // clock outlasts both.
    plat::ScopedManualClock clk{0};
    SimHost host;
    Ref<HostDevice> device;
    int handles = 0;
    int threads = 0;
};

} // namespace

TEST_F(Worker, ReadyMessageGoesOutAtOnceThenEverySecondAndNotAfterStop)
{
    auto* remote = new ReadyRemote;
    remote->attach(device.get());
    remote->restoreState();
    ASSERT_TRUE(waitFor([&] { return sent() == 1; }));
    EXPECT_EQ(device->sysExSent()[0], kReady);
    EXPECT_EQ(device->calls("sendSysEx")[0].atMs, 0);

    // The clock may move only once the worker has fixed its deadline. If it moved by 999 first,
    // the worker would wait until 1999 and the message expected at 1000 would not come.
    ASSERT_TRUE(workerWaiting());
    clk->advanceMs(999);
    // This sleep is real time and leaves the manual clock alone; it gives a worker that woke too
    // early the chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent(), 1u);
    clk->advanceMs(1);
    ASSERT_TRUE(waitFor([&] { return sent() == 2; }));
    ASSERT_TRUE(workerWaiting());
    clk->advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return sent() == 3; }));
    const auto calls = device->calls("sendSysEx");
    EXPECT_EQ(calls[1].atMs, 1000);
    EXPECT_EQ(calls[2].atMs, 2000);
    EXPECT_EQ(calls[2].bytes, kReady);

    // The clock stands still during this call, so the stop has to wake the worker out of its
    // one-second wait.
    remote->saveState();
    EXPECT_FALSE(remote->isThreadHeld());
    clk->advanceMs(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent(), 3u);
    remote->release();
}

TEST_F(Worker, NothingIsSentWhileNoHostDeviceIsAttached)
{
    auto* remote = new ReadyRemote;
    EXPECT_EQ(remote->restoreState(), 0); // no device to ask
    ASSERT_TRUE(workerWaiting());         // it ticked once already
    // The message exists although it was not sent, so the missing device is what held it back.
    EXPECT_NE(remote->readyMessage(), nullptr);
    remote->attach(device.get());
    // Attaching sends nothing by itself; the next tick, at 1000 ms, finds the device and sends.
    EXPECT_EQ(sent(), 0u);
    clk->advanceMs(1000);
    ASSERT_TRUE(waitFor([&] { return sent() == 1; }));
    remote->saveState();
    remote->release();
}

TEST_F(Worker, StartTwiceKeepsOneThreadAndStopWithoutStartDoesNothing)
{
    auto* remote = new ReadyRemote;
    remote->stop(30000);
    EXPECT_FALSE(remote->isThreadHeld());
    remote->attach(device.get());
    remote->start(1000);
    NThread* first = remote->thread();
    remote->start(1000);
    EXPECT_EQ(remote->thread(), first);
    ASSERT_TRUE(waitFor([&] { return sent() == 1; }));
    EXPECT_EQ(plat::win32::runningThreadCount(), threads + 1);
    remote->stop(30000);
    // It can be started again.
    remote->start(1000);
    // The clock has not moved since the test began, so the second message can only be the new
    // worker's immediate first one.
    ASSERT_TRUE(waitFor([&] { return sent() == 2; }));
    remote->release(); // the destructor stops it
}

TEST_F(Worker, TheManagersDestructorStopsARunningThread)
{
    auto* remote = new ReadyRemote;
    remote->attach(device.get());
    remote->restoreState();
    ASSERT_TRUE(workerWaiting());
    EXPECT_EQ(remote->release(), 0u);
    // No polling here: the destructor has to have waited for the worker before release() returns.
    EXPECT_EQ(plat::win32::runningThreadCount(), threads);
    clk->advanceMs(3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(Worker, AWorkerThatOutlivesTheStopTimeOutIsLeftToEndOnItsOwn)
{
    std::atomic<bool> hostHangs{true};
    std::atomic<int> inside{0};
    // The hook holds the worker inside the host's send. It sleeps in real time, so the worker is
    // not counted among the manual clock's waiters. The hook uses locals of this test, which is
    // why the test waits for the thread to end before it returns.
    device->sysExHook = [&](const Bytes&) {
        ++inside;
        while (hostHangs)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    auto* remote = new ReadyRemote;
    remote->attach(device.get());
    remote->restoreState();
    ASSERT_TRUE(waitFor([&] { return inside == 1; }));

    // saveState blocks on the manual clock until its time-out, so it needs a thread of its own
    // while this one advances the clock.
    std::thread saver([&] { remote->saveState(); });
    ASSERT_TRUE(waitFor([&] { return (*clk).waiters() == 1; })); // waiting for the worker
    clk->advanceMs(30000);
    saver.join();
    EXPECT_FALSE(remote->isThreadHeld());
    EXPECT_EQ(plat::win32::runningThreadCount(), threads + 1); // still inside the host
    // A count of 0 shows that the worker left behind holds no counted reference to the remote.
    EXPECT_EQ(remote->release(), 0u); // the remote goes; the worker does not use it again

    hostHangs = false;
    ASSERT_TRUE(waitFor([&] { return plat::win32::runningThreadCount() == threads; }));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(Worker, PriorityFollowsTheProcessClassAndALevelOutOfRangeIsStoredButRefused)
{
    for (DWORD cls : {NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS}) {
        SetPriorityClass(GetCurrentProcess(), cls);
        auto* remote = new ReadyRemote;
        remote->start(1000);
        NThread* t = remote->thread();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->level(), 2);
        // The same level 2 gives normal priority (0) in a normal process and one step below (-1)
        // in a high-priority one.
        EXPECT_EQ(GetThreadPriority(t->handle()), cls == NORMAL_PRIORITY_CLASS ? 0 : -1);
        // Level 6 is refused, yet level() reports it afterwards, so the stored level need not
        // match the thread's real priority.
        EXPECT_FALSE(t->setPriority(6));
        EXPECT_EQ(t->level(), 6);
        EXPECT_TRUE(t->setPriority(0));
        EXPECT_EQ(GetThreadPriority(t->handle()), THREAD_PRIORITY_IDLE);
        remote->release();
    }
    // The priority class belongs to the whole process and would carry over into later tests.
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

TEST_F(Worker, TheThreadIsNamedAndHasComWhileItRuns)
{
    const int com = plat::win32::comInitializedThreads();
    auto* remote = new ReadyRemote;
    remote->start(1000);
    // Once the worker waits, its start-up is done, so its name and COM state can be read without a
    // race.
    ASSERT_TRUE(workerWaiting());
    EXPECT_STREQ(plat::win32::threadName(remote->thread()->handle()), "FThread");
    EXPECT_STREQ(remote->thread()->name().text8(), "FThread");
    EXPECT_EQ(plat::win32::comInitializedThreads(), com + 1);
    remote->stop(30000);
    EXPECT_EQ(plat::win32::comInitializedThreads(), com);
    remote->release();
}

TEST_F(Worker, TheSchedulingLibraryIsHeldWhileThreadObjectsExist)
{
    ASSERT_FALSE(FThread::avrtLoadFailed());
    EXPECT_EQ(plat::win32::systemLibraryLoadCount("avrt.dll"), 0);
    auto* a = new ReadyRemote;
    auto* b = new ReadyRemote;
    a->start(1000);
    b->start(1000);
    EXPECT_EQ(FThread::avrtHolderCount(), 2);
    // Two holders share one load of the library; it is unloaded when the last thread object goes,
    // not the first.
    EXPECT_EQ(plat::win32::systemLibraryLoadCount("avrt.dll"), 1);
    a->release();
    EXPECT_EQ(FThread::avrtHolderCount(), 1);
    b->release();
    EXPECT_EQ(FThread::avrtHolderCount(), 0);
    EXPECT_EQ(plat::win32::systemLibraryLoadCount("avrt.dll"), 0);
}

TEST_F(Worker, AThreadThatCouldNotBeCreatedSendsNothingAndStopsCleanly)
{
    auto* remote = new ReadyRemote;
    remote->attach(device.get());
    plat::win32::failThreadCreation(1);
    remote->start(1000);
    // The manager keeps the thread object even though its handle is null, so stop() has to cope
    // with a thread that never ran.
    EXPECT_TRUE(remote->isThreadHeld());
    EXPECT_EQ(remote->thread()->handle(), nullptr);
    remote->stop(30000);
    EXPECT_FALSE(remote->isThreadHeld());
    EXPECT_EQ(sent(), 0u);
    remote->release();
}
