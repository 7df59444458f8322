/*
 * Checks registered messages, window listing and sends with a timeout, inside this process and
 * against a peer program started as a real second process. Windows are found by listing them all
 * and filtering by process id; a Receiver or the peer then answers the message sent to them. A
 * send to another thread needs that thread to process events, so the tests either pump the event
 * loop while the sender waits or leave it idle on purpose to reach the timeout. The timeouts run
 * on a manual clock, which may be moved only after the sender has begun to wait.
 */
#include <windows.h>

#include "childprocess.h"
#include "clock/clock.h"
#include "testsession.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// PEER_PROGRAM has to be defined by the build as a string literal, the path of the peer program.
const QString kPeer = QStringLiteral(PEER_PROGRAM);

struct Window {
    HWND handle;
    DWORD pid;
    DWORD thread;
    std::u16string className;
};

// The parameter carries the address of the vector to fill, as the callback has no other way to
// reach it. Returning TRUE keeps the enumeration going; FALSE would end it at the first window.
BOOL CALLBACK collect(HWND window, LPARAM parameter)
{
    WCHAR name[64];
    const int length = GetClassNameW(window, name, 64);
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    reinterpret_cast<std::vector<Window>*>(parameter)->push_back({window, pid, thread, std::u16string(name, length)});
    return TRUE;
}

// Enumeration covers the windows of other processes too, so the same filter serves this process
// and a peer. An ended or unknown process gives an empty list.
std::vector<Window> windowsOf(DWORD pid)
{
    std::vector<Window> all, of;
    EnumWindows(collect, LPARAM(&all));
    for (const Window& w : all) {
        if (w.pid == pid)
            of.push_back(w);
    }
    return of;
}

// winId() creates the native window if the widget has none yet, so this belongs on the GUI thread.
HWND handleOf(QWidget& widget) { return reinterpret_cast<HWND>(widget.winId()); }

// Answers `message` with the thread it ran on and counts the deliveries.
class Receiver : public QAbstractNativeEventFilter {
public:
    // Needs a live QApplication, both here and in the destructor. While it exists the filter sees
    // every native event of the application.
    explicit Receiver(UINT message) : message(message) { qApp->installNativeEventFilter(this); }
    ~Receiver() override { qApp->removeNativeEventFilter(this); }

    // Returning false passes the event on, so other messages get the default answer. For its own
    // message it keeps a copy, since data belongs to the caller, and answers with the id of the
    // thread it runs on. That tells a test where the delivery took place.
    bool nativeEventFilter(const QByteArray& type, void* data, qintptr* result) override
    {
        auto* msg = static_cast<MSG*>(data);
        if (type != "windows_generic_MSG" || msg->message != message)
            return false;
        last = *msg;
        ++count;
        *result = qintptr(GetCurrentThreadId());
        return true;
    }

    const UINT message;
    MSG last{};
    std::atomic<int> count{0};
};

TEST(RegisteredMessage, OneNumberPerNameInEveryProcess)
{
    const UINT tap = RegisterWindowMessageW(u"Corvale CVRX Tap Desk Message");
    const UINT qc = RegisterWindowMessageW(u"Corvale VRX QC Editor Message");
    // Registered messages have the range 0xC000 to 0xFFFF to themselves.
    EXPECT_GE(tap, 0xC000u);
    EXPECT_LE(tap, 0xFFFFu);
    EXPECT_GE(qc, 0xC000u);
    EXPECT_NE(tap, qc);
    EXPECT_EQ(RegisterWindowMessageW(u"Corvale CVRX Tap Desk Message"), tap);
    EXPECT_EQ(RegisterWindowMessageW(u"CORVALE cvrx TAP DESK MESSAGE"), tap);

    // The peer registers a new name first and ours after it: ours keep
    // their numbers, and its new one is known here under the same number.
    ChildProcess peer(kPeer, {"register", "Peer Only", "Corvale CVRX Tap Desk Message", "Corvale VRX QC Editor Message"});
    EXPECT_EQ(peer.waitForExit(), 0);
    const QStringList lines = peer.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QString("message Corvale CVRX Tap Desk Message %1").arg(tap));
    EXPECT_EQ(lines[2], QString("message Corvale VRX QC Editor Message %1").arg(qc));
    // The peer has ended by now, and its name must still give the same number here.
    EXPECT_EQ(lines[0], QString("message Peer Only %1").arg(RegisterWindowMessageW(u"Peer Only")));
}

TEST(RegisteredMessage, RefusedNamesAndFailures)
{
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessageW(std::u16string(256, u'm').c_str()), 0u);
    // Only one call fails, and registering the same name again then succeeds.
    plat::win32::failRegisterWindowMessage(1);
    EXPECT_EQ(RegisterWindowMessageW(u"Failing"), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_NE(RegisterWindowMessageW(u"Failing"), 0u);
}

TEST(OwnWindows, TopLevelWindowsAreListedWithTheirClass)
{
    QWidget plain;
    QWidget tool(nullptr, Qt::Tool);
    QWidget child(&plain);
    QWidget neverShown;
    plain.show();
    tool.show();
    const DWORD pid = GetCurrentProcessId();

    std::vector<Window> windows = windowsOf(pid);
    // Only plain and tool count: child is not a top-level window, and neverShown was not shown.
    ASSERT_EQ(windows.size(), 2u);
    for (const Window& w : windows) {
        EXPECT_EQ(w.thread, GetCurrentThreadId());
        // The order of the list is not fixed, so the expected class is chosen by handle.
        EXPECT_EQ(w.className, w.handle == handleOf(plain) ? u"QWidget" : u"QTool");
    }
    EXPECT_TRUE(windows[0].handle == handleOf(plain) || windows[1].handle == handleOf(plain));

    WCHAR shortName[4];
    // Four units leave room for three characters and the terminator: "QWidget" is cut to "QWi" and
    // the result is 3.
    EXPECT_EQ(GetClassNameW(handleOf(plain), shortName, 4), 3);
    EXPECT_EQ(std::u16string(shortName), u"QWi");

    {
        QWidget gone;
        gone.show();
        EXPECT_EQ(windowsOf(pid).size(), 3u);
    }
    EXPECT_EQ(windowsOf(pid).size(), 2u);
    EXPECT_EQ(GetClassNameW(reinterpret_cast<HWND>(uintptr_t(0x7777)), shortName, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(OwnWindows, SendFromTheWindowsThreadRunsAtOnceFromAnotherOnTheGuiThread)
{
    Receiver receiver(RegisterWindowMessageW(u"Own Message"));
    QWidget window;
    window.show();

    DWORD_PTR answer = 0;
    // Sender and window share a thread, so the filter runs inside this call and no event loop has
    // to turn.
    ASSERT_NE(SendMessageTimeoutW(handleOf(window), receiver.message, 5, 6, SMTO_NORMAL, 3000, &answer), 0);
    EXPECT_EQ(answer, GetCurrentThreadId());
    EXPECT_EQ(receiver.last.hwnd, handleOf(window));
    EXPECT_EQ(receiver.last.wParam, 5u);
    EXPECT_EQ(receiver.last.lParam, 6);

    // An unfiltered message gets the default answer.
    EXPECT_NE(SendMessageTimeoutW(handleOf(window), receiver.message + 1, 0, 0, SMTO_NORMAL, 3000, &answer), 0);
    EXPECT_EQ(answer, 0u);

    // Fetched here because the widget must not be touched from the worker thread.
    const HWND handle = handleOf(window);
    auto sent = std::async(std::launch::async, [&] {
        DWORD_PTR result = 0;
        const LRESULT ok = SendMessageTimeoutW(handle, receiver.message, 0, 0, SMTO_NORMAL, 3000, &result);
        return std::make_pair(ok, result);
    });
    // The sender waits for this thread, so events are processed until it is done. Blocking in
    // get() at once would leave the message undelivered until the send timed out.
    while (sent.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QApplication::processEvents();
    const auto [ok, result] = sent.get();
    EXPECT_NE(ok, 0);
    // The worker sent the message, but the answer is the id of this thread, where the filter ran.
    EXPECT_EQ(result, GetCurrentThreadId());
}

TEST(OwnWindows, SendFromAnotherThreadTimesOutWhileTheGuiThreadIsBusy)
{
    plat::ScopedManualClock clock;
    Receiver receiver(RegisterWindowMessageW(u"Own Message"));
    QWidget window;
    window.show();
    const HWND handle = handleOf(window);
    auto sent = std::async(std::launch::async, [&] {
        const LRESULT ok = SendMessageTimeoutW(handle, receiver.message, 0, 0, SMTO_NORMAL, 3000, nullptr);
        // The last error is kept per thread, so it is read in the worker and handed back with the
        // result.
        return std::make_pair(ok, GetLastError());
    });
    // The sender has to be waiting before the clock moves, or its 3000 ms would be counted from a
    // later start.
    while (clock->waiters() == 0)
        std::this_thread::yield();
    clock->advanceMs(2999);
    // At 2999 of 3000 ms the send must still be waiting; the short real wait gives a wrong early
    // return time to show. One more millisecond ends it.
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advanceMs(1);
    const auto [ok, error] = sent.get();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, DWORD(ERROR_TIMEOUT));
    QApplication::processEvents(); // the late delivery finds nobody waiting
    EXPECT_EQ(receiver.count, 1);
}

class PeerWindowTest : public ::testing::Test {
protected:
    // The window can be looked up once the peer has printed its "ready" line, whose second field
    // is the id of its GUI thread. Checks here are EXPECT because ASSERT works only in functions
    // that return void; with no window found, an empty Window comes back.
    Window peerWindow(ChildProcess& peer)
    {
        const QString ready = peer.waitForLine("ready");
        EXPECT_FALSE(ready.isEmpty());
        const std::vector<Window> windows = windowsOf(DWORD(peer.pid()));
        EXPECT_EQ(windows.size(), 1u);
        if (windows.empty())
            return {};
        EXPECT_EQ(windows[0].thread, ready.section(' ', 1).toULong());
        return windows[0];
    }

    const UINT message = RegisterWindowMessageW(u"VRX Peer Message");
};

TEST_F(PeerWindowTest, AnotherProcessesWindowAnswersOnItsGuiThread)
{
    ChildProcess peer(kPeer, {"window", "--answer", "4242"});
    const Window window = peerWindow(peer);
    EXPECT_EQ(window.className, u"QWidget");
    EXPECT_NE(window.thread, GetCurrentThreadId());

    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(window.handle, message, 0, 0, SMTO_NORMAL, 3000, &answer), 0);
    EXPECT_EQ(answer, 4242u);
    // A message the peer does not filter: sent, answered 0.
    answer = 1;
    // The answer starts at 1, so reading 0 afterwards shows that the call wrote it.
    ASSERT_NE(SendMessageTimeoutW(window.handle, message + 1, 0, 0, SMTO_NORMAL, 3000, &answer), 0);
    EXPECT_EQ(answer, 0u);

    ChildProcess tool(kPeer, {"window", "--tool"});
    EXPECT_EQ(peerWindow(tool).className, u"QTool");
}

TEST_F(PeerWindowTest, SendTimesOutWhenTheReceiverDoesNotAnswer)
{
    ChildProcess peer(kPeer, {"window", "--hang"});
    const Window window = peerWindow(peer);
    plat::ScopedManualClock clock;
    std::atomic<int64_t> returnedAt{-1};
    auto sent = std::async(std::launch::async, [&] {
        DWORD_PTR answer = 99;
        const LRESULT ok = SendMessageTimeoutW(window.handle, message, 0, 0, SMTO_NORMAL, 3000, &answer);
        returnedAt = plat::nowMs();
        return std::make_tuple(ok, GetLastError(), answer);
    });
    // The clock stands still until the peer reports "hanging". A send begun after the step would
    // have its deadline beyond 3000, and the checks below would not hold.
    ASSERT_FALSE(peer.waitForLine("hanging").isEmpty());
    clock->advanceMs(2999);
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    clock->advanceMs(1);
    const auto [ok, error, answer] = sent.get();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, DWORD(ERROR_TIMEOUT));
    // A timeout overwrites the 99 from before the call with 0.
    EXPECT_EQ(answer, 0u);
    // The manual clock starts at 0, so 2999 + 1 is the moment the send gave up.
    EXPECT_EQ(returnedAt, 3000);
}

TEST_F(PeerWindowTest, WindowsOfAnEndedProcessAreGone)
{
    ChildProcess peer(kPeer, {"window"});
    const Window window = peerWindow(peer);
    // Read before the kill, as QProcess reports 0 for a process that no longer runs.
    const DWORD pid = DWORD(peer.pid());
    peer.kill();
    EXPECT_TRUE(windowsOf(pid).empty());
    EXPECT_EQ(SendMessageTimeoutW(window.handle, message, 0, 0, SMTO_NORMAL, 3000, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(ThreadInput, AttachAndDetachPairsOfLiveThreads)
{
    plat::win32::clearAttachThreadInputCalls();
    const DWORD self = GetCurrentThreadId();
    DWORD other = 0;
    // Keeps the worker alive during the calls below, so that its id belongs to a running thread.
    std::promise<void> release;
    std::thread worker([&, done = release.get_future()]() mutable {
        other = GetCurrentThreadId();
        done.wait();
    });
    while (!other)
        std::this_thread::yield();
    EXPECT_TRUE(AttachThreadInput(self, other, TRUE));
    EXPECT_TRUE(AttachThreadInput(self, other, FALSE));
    EXPECT_FALSE(AttachThreadInput(self, other, FALSE)); // not attached
    EXPECT_FALSE(AttachThreadInput(self, self, TRUE));
    EXPECT_FALSE(AttachThreadInput(self, 0, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    release.set_value();
    worker.join();
    // Refused calls are recorded too: two that succeeded and three that failed make 5.
    EXPECT_EQ(plat::win32::attachThreadInputCalls().size(), 5u);
}

} // namespace
