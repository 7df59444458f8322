/*
 * Carries window messages between the processes of a session on top of Qt. On the GUI thread a
 * tracker follows native window ids, opens this process's port and publishes top-level windows as
 * small files; enumeration reads those files and gives foreign windows local handles. A send to an
 * own window runs at once or is queued to the GUI thread. A send to a foreign window connects to
 * that process's port and serves memory reads until the reply comes. One mutex guards the shared
 * state and is free while a message is dispatched.
 */
#include "windows.h"

#include "winchannel.h"
#include "winsession.h"

#include "clock/clock.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using plat::win32::channel::Frame;
namespace channel = plat::win32::channel;

namespace {

// Registered ids run from 0xC000 to 0xFFFF, one for each of the 0x4000 possible lines of the
// session's table.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kRegisteredMessageCount = 0x4000;
constexpr size_t kMaxMessageName = 255;
// Another process's window under this process's numbering, far above the
// toolkit's own window ids.
constexpr uintptr_t kForeignWindowBase = uintptr_t(0x5EC0) << 48;
// How long one frame of a channel may take to arrive once it is due.
constexpr int kFrameMs = 2000;

// A pid can be reused, so a process is identified by pid and start time together. Port paths,
// published files and foreign handles are keyed that way.
struct Self {
    DWORD pid;
    uint64_t start;
};

const Self& self()
{
    static const Self s{DWORD(::getpid()), plat::win32::processStartTime(DWORD(::getpid()))};
    return s;
}

std::string processKey(DWORD pid, uint64_t start) { return std::to_string(pid) + "." + std::to_string(start); }

std::string portPath(const std::string& folder, DWORD pid, uint64_t start)
{
    return folder + "/" + processKey(pid, start);
}

struct OwnWindow {
    QWidget* widget; // identity only; the entry goes when the native window does
    std::u16string className;
    std::string entry; // published file, empty if not published
};

struct ForeignWindow {
    DWORD pid;
    uint64_t start;
    uint64_t id; // the window's id in its own process
    DWORD thread;
    std::u16string className;
    std::string entry;
};

// A message being delivered to one of our windows from another process;
// the sender serves reads of its memory on it until it gets the reply.
struct Inbound {
    // Takes ownership of the socket. When the last shared pointer goes, the socket closes and a
    // sender still waiting sees the connection end.
    Inbound(int fd, DWORD peer) : fd(fd), peer(peer) {}
    ~Inbound() { ::close(fd); }
    const int fd;
    const DWORD peer;
    // Held over a whole request with its answer, and for the reply, so that traffic from two
    // threads does not mix on the socket.
    std::mutex mutex;
    // Set after a failed exchange, when the position in the stream is no longer known; later reads
    // are refused.
    bool broken = false;
};

class Tracker;

struct State {
    // Guards the fields below. It is not recursive, so onGuiThread, isOwnWindow, foreignWindow and
    // foreignHandle must be called without it.
    std::mutex mutex;
    Tracker* tracker = nullptr;
    // Zero before tracking starts and after it stops; onGuiThread then answers false on every
    // thread.
    DWORD guiThread = 0;
    std::map<uintptr_t, OwnWindow> own;
    std::map<uintptr_t, ForeignWindow> foreign;
    // From pid, start time and window id to the handle, so that a window keeps its handle through
    // repeated enumerations.
    std::map<std::tuple<DWORD, uint64_t, uint64_t>, uintptr_t> foreignIds;
    // Incremented before use, so the first foreign handle is 0x5EC0000000000001.
    uintptr_t nextForeign = kForeignWindowBase;
    // A stack of the deliveries in progress; it holds more than one when a handler runs a nested
    // event loop.
    std::vector<std::shared_ptr<Inbound>> inbound;
    std::vector<plat::win32::AttachThreadInputCall> attachCalls;
    std::set<std::pair<DWORD, DWORD>> attached;
};

State& state()
{
    static auto* s = new State; // used from static destructors and other threads
    return *s;
}

std::atomic<int> g_registerFailures{0};

// Takes one pending failure. A failed exchange reloads pending, a successful one leaves the old
// value in it: with 2 pending the counter becomes 1, pending stays 2 and the result is true.
bool takeRegisterFailure()
{
    int pending = g_registerFailures.load();
    while (pending > 0 && !g_registerFailures.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

bool writeFile(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool onGuiThread()
{
    std::lock_guard lock(state().mutex);
    return state().guiThread != 0 && state().guiThread == GetCurrentThreadId();
}

std::string utf8(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
}

std::u16string utf16(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

// Qt 4 on Windows registered these window classes.
std::u16string classNameOf(const QWidget* widget)
{
    // windowType() leaves out the hint flags, so a frameless tooltip still counts as Qt::ToolTip
    // and gets QPopup.
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
        return u"QPopup";
    case Qt::Tool:
        return u"QTool";
    default:
        return u"QWidget";
    }
}

// The window procedure: the application's native event filters, else the
// default answer 0.
LRESULT dispatchToWindow(MSG& message)
{
    qintptr result = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // The state mutex must be free here, because a filter may call the functions of this API that
    // lock it.
    if (dispatcher && dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &message, &result))
        return LRESULT(result);
    return 0;
}

bool isOwnWindow(HWND window)
{
    std::lock_guard lock(state().mutex);
    return state().own.count(reinterpret_cast<uintptr_t>(window)) != 0;
}

// ---------------------------------------------------------------------------
// Reads of a sender's memory through the channel of its message.

bool readFromSender(DWORD pid, uint64_t address, void* buffer, size_t size, size_t* read)
{
    // Searched from the newest, since with nested deliveries the innermost one is being handled.
    // The copied pointer keeps the socket open after the state lock is released.
    std::shared_ptr<Inbound> inbound;
    {
        std::lock_guard lock(state().mutex);
        for (auto it = state().inbound.rbegin(); it != state().inbound.rend(); ++it) {
            if ((*it)->peer == pid) {
                inbound = *it;
                break;
            }
        }
    }
    if (!inbound)
        return false;
    std::lock_guard lock(inbound->mutex);
    if (inbound->broken)
        return false;
    size_t done = 0;
    while (done < size) {
        // Large reads go in pieces of at most 1 MiB: 1.5 MiB is asked for as 1048576 and then
        // 524288 bytes.
        const size_t chunk = std::min(size - done, channel::kMaxReadChunk);
        Frame answer{};
        // The order of the conditions matters: answer.a is compared with chunk before that many
        // bytes are received, or a larger count would run past the buffer.
        if (!channel::writeFrame(inbound->fd, channel::Read, address + done, chunk)
            || !channel::readFrame(inbound->fd, answer, kFrameMs) || answer.kind != channel::ReadData
            || answer.a > chunk
            || !channel::readFully(inbound->fd, static_cast<char*>(buffer) + done, size_t(answer.a), kFrameMs)) {
            inbound->broken = true;
            return false;
        }
        done += size_t(answer.a);
        // A short answer means the sender could copy no more. The call still succeeds and reports
        // the smaller count through read.
        if (answer.a < chunk)
            break;
    }
    *read = done;
    return true;
}

// Registers a delivery while its message is handled, so that readFromSender can find its channel.
// The destructor pops the last entry, so scopes must end in reverse order; they do, because
// deliveries nest on the GUI thread.
class InboundScope {
public:
    explicit InboundScope(std::shared_ptr<Inbound> inbound)
    {
        plat::win32::setSenderMemoryReader(&readFromSender);
        std::lock_guard lock(state().mutex);
        state().inbound.push_back(std::move(inbound));
    }
    ~InboundScope()
    {
        std::lock_guard lock(state().mutex);
        state().inbound.pop_back();
    }
};

// On the GUI thread: one message from another process to one of our windows.
void deliverInbound(const std::shared_ptr<Inbound>& inbound, const Frame& request)
{
    const auto window = reinterpret_cast<HWND>(uintptr_t(request.a));
    // The window may have closed since the sender enumerated it; a reply with a = 0 says so.
    if (!isOwnWindow(window)) {
        channel::writeFrame(inbound->fd, channel::Reply, 0, 0);
        return;
    }
    // lParam travels sign-extended to 64 bits and returns through int64_t, so -1 arrives as -1.
    MSG message{window, UINT(request.b), WPARAM(request.c), LPARAM(int64_t(request.d)), GetTickCount()};
    LRESULT answer = 0;
    {
        // The scope ends before the reply is written, because the sender stops serving reads once
        // it has the reply.
        InboundScope scope(inbound);
        answer = dispatchToWindow(message);
    }
    // Waits for a read still running on another thread, so the reply cannot land inside its
    // exchange.
    std::lock_guard lock(inbound->mutex);
    channel::writeFrame(inbound->fd, channel::Reply, 1, uint64_t(answer));
}

// ---------------------------------------------------------------------------
// The port: where other processes connect to send to our windows.

class Port {
public:
    ~Port() { stop(); }

    bool running() const { return m_listen >= 0; }

    // Called for each window to be published. The first success binds the socket and starts the
    // thread, and later calls return at once. A failure leaves m_listen at -1, so the next window
    // tries again.
    bool start(Tracker* tracker)
    {
        if (running())
            return true;
        const std::string folder = plat::win32::sessionFolder("ports");
        if (folder.empty())
            return false;
        m_path = portPath(folder, self().pid, self().start);
        m_listen = channel::listenAt(m_path);
        if (m_listen < 0)
            return false;
        // The thread polls without a time-out, so stop() needs this pipe to wake it.
        if (::pipe2(m_wake, O_CLOEXEC) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return false;
        }
        m_thread = std::thread([this, tracker] { run(tracker); });
        return true;
    }

    void stop()
    {
        if (!running())
            return;
        const char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
        // Joined before the descriptors are closed, as run() still polls them until it returns.
        // Setting m_listen to -1 at the end turns a second stop(), such as the destructor's, into
        // a no-op.
        m_thread.join();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        ::unlink(m_path.c_str());
        m_listen = -1;
    }

private:
    void run(Tracker* tracker);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::string m_path;
    std::thread m_thread;
};

// Lives on the GUI thread while the application does: publishes the
// application's top-level windows and delivers messages that arrive.
class Tracker : public QObject {
public:
    Port port;

    // Returning false lets each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange && watched->isWidgetType())
            track(static_cast<QWidget*>(watched));
        return false;
    }

    void unpublishAll()
    {
        std::lock_guard lock(state().mutex);
        for (auto& [id, window] : state().own) {
            if (!window.entry.empty())
                ::unlink(window.entry.c_str());
        }
        state().own.clear();
    }

private:
    // Follows a widget whose native window was created, replaced or destroyed. Entries of the same
    // widget under another id go together with their files, so an id of 0 just removes it. Child
    // widgets and ids already known are not published.
    void track(QWidget* widget)
    {
        const uintptr_t id = uintptr_t(widget->internalWinId());
        {
            std::lock_guard lock(state().mutex);
            auto& own = state().own;
            for (auto it = own.begin(); it != own.end();) {
                if (it->second.widget == widget && it->first != id) {
                    if (!it->second.entry.empty())
                        ::unlink(it->second.entry.c_str());
                    it = own.erase(it);
                } else {
                    ++it;
                }
            }
            if (!id || !widget->isWindow() || own.count(id))
                return;
        }
        // Called after the lock is released, since publish() takes it again.
        publish(widget, id);
    }

    void publish(QWidget* widget, uintptr_t id)
    {
        OwnWindow window{widget, classNameOf(widget), {}};
        // The port opens before the file appears, so whoever reads the file can connect. If
        // publishing fails, the window is still recorded, with an empty entry, and works within
        // this process.
        const std::string folder = port.start(this) ? plat::win32::sessionFolder("windows") : std::string();
        if (!folder.empty()) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id));
            // Window 0x1c of process 812 with start time 90 becomes "812.90.1c", which
            // sessionWindows parses back.
            const std::string name = processKey(self().pid, self().start) + "." + hex;
            // Written under a dot name, which sessionWindows skips, and then renamed, so a reader
            // finds either no entry or a complete one.
            const std::string temporary = folder + "/." + name;
            const std::string content =
                std::to_string(GetCurrentThreadId()) + " " + utf8(window.className) + "\n";
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                const bool written = writeFile(fd, content);
                ::close(fd);
                if (written && ::rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0)
                    window.entry = folder + "/" + name;
                else
                    ::unlink(temporary.c_str());
            }
        }
        // A message that reaches the port before this point is queued to the GUI thread, where
        // this runs too, so it is delivered after the window is recorded.
        std::lock_guard lock(state().mutex);
        state().own[id] = std::move(window);
    }
};

// Takes one connection at a time, reads its first frame and leaves the handling to the GUI thread,
// so a slow handler does not keep others from connecting.
void Port::run(Tracker* tracker)
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so stopping goes ahead of connections still
        // waiting.
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Frame request{};
        // A connection that stays silent is dropped after 2000 ms, as no other is accepted
        // meanwhile.
        if (!channel::readFrame(fd, request, kFrameMs) || request.kind != channel::Send) {
            ::close(fd);
            continue;
        }
        // From here the Inbound owns fd. The peer's pid comes from the kernel, not from the frame,
        // and readFromSender selects the channel by it.
        auto inbound = std::make_shared<Inbound>(fd, channel::peerProcess(fd));
        QMetaObject::invokeMethod(
            tracker, [inbound, request] { deliverInbound(inbound, request); }, Qt::QueuedConnection);
    }
}

// The order matters. Clearing the pointer under the lock stops sendToOwnWindow from posting to the
// tracker; stopping the port joins the other thread that posts to it; after that it can be
// deleted.
void stopWindowTracking()
{
    Tracker* tracker = nullptr;
    {
        std::lock_guard lock(state().mutex);
        tracker = state().tracker;
        state().tracker = nullptr;
        state().guiThread = 0;
    }
    if (!tracker)
        return;
    tracker->port.stop();
    tracker->unpublishAll();
    delete tracker; // drops deliveries still queued, closing their channels
}

// Runs while the application object is being constructed, so the current thread is recorded as the
// GUI thread and the filter is in place before widgets exist. The post routine undoes this when
// the application is destroyed.
void startWindowTracking()
{
    auto* tracker = new Tracker;
    QCoreApplication::instance()->installEventFilter(tracker);
    {
        std::lock_guard lock(state().mutex);
        state().tracker = tracker;
        state().guiThread = GetCurrentThreadId();
    }
    qAddPostRoutine(stopWindowTracking);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWindowTracking)

namespace {

// ---------------------------------------------------------------------------
// Sending.

struct PendingCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT answer = 0;
};

// Returns 1 with the handler's answer in result, or 0 with the last error set. An answer of 0 is
// therefore still a success.
LRESULT sendToOwnWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout, PDWORD_PTR result)
{
    MSG msg{window, message, wParam, lParam, GetTickCount()};
    // Queuing from the GUI thread would wait for work that the same thread has to run, so it
    // dispatches directly; the time-out plays no part here.
    if (onGuiThread()) {
        // A window of the calling thread: its procedure runs at once.
        const LRESULT answer = dispatchToWindow(msg);
        if (result)
            *result = DWORD_PTR(answer);
        return 1;
    }
    // Shared with the queued lambda, which may run after this function has timed out and returned.
    auto call = std::make_shared<PendingCall>();
    {
        // Held across the post, so stopWindowTracking cannot delete the tracker between the check
        // and the call.
        std::lock_guard lock(state().mutex);
        if (!state().tracker) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        QMetaObject::invokeMethod(
            state().tracker,
            [call, msg]() mutable {
                // Checked again because the window may close while the call is queued.
                const LRESULT answer = isOwnWindow(msg.hwnd) ? dispatchToWindow(msg) : 0;
                std::lock_guard lock(call->mutex);
                call->answer = answer;
                call->finished = true;
                call->done.notify_all();
            },
            Qt::QueuedConnection);
    }
    std::unique_lock lock(call->mutex);
    // The clock counts nanoseconds: a time-out of 50 ms adds 50000000.
    const int64_t deadline = plat::clock().nowNs() + int64_t(timeout) * 1000000;
    // The predicate catches an answer that came before the wait began. A time-out does not
    // withdraw the queued call, so the message may still be handled later.
    if (!plat::clock().waitUntil(lock, call->done, deadline, [&] { return call->finished; })) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result)
        *result = DWORD_PTR(call->answer);
    return 1;
}

// Copies the record out, so the caller can do its socket work without the lock.
bool foreignWindow(HWND window, ForeignWindow& out)
{
    std::lock_guard lock(state().mutex);
    auto it = state().foreign.find(reinterpret_cast<uintptr_t>(window));
    if (it == state().foreign.end())
        return false;
    out = it->second;
    return true;
}

// Common exit for failed sends; fd may be -1 when no socket was opened.
LRESULT failSend(int fd, DWORD error)
{
    if (fd >= 0)
        ::close(fd);
    SetLastError(error);
    return 0;
}

// Sends one frame, then acts as a server for the receiver: it answers Read requests from its own
// memory until a Reply arrives or the deadline passes. The receiver's handler can thus follow
// pointers passed in the message.
LRESULT sendToForeignWindow(const ForeignWindow& window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout,
                            PDWORD_PTR result)
{
    const int64_t deadline = plat::nowMs() + timeout;
    const std::string folder = plat::win32::sessionFolder("ports");
    // The start time is compared first, so a new process that reuses the pid is not mistaken for
    // the window's owner.
    const int fd = folder.empty() || plat::win32::processStartTime(window.pid) != window.start
                       ? -1
                       : channel::connectTo(portPath(folder, window.pid, window.start));
    if (fd < 0) {
        ::unlink(window.entry.c_str()); // its process has gone
        return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
    }
    if (!channel::writeFrame(fd, channel::Send, window.id, message, uint64_t(wParam), uint64_t(int64_t(lParam))))
        return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
    std::vector<char> bytes;
    for (;;) {
        // Checked in every round, so time spent serving reads counts towards the time-out as well.
        const int64_t left = deadline - plat::nowMs();
        if (left <= 0)
            return failSend(fd, ERROR_TIMEOUT);
        // Short real slices, so a stepped clock is noticed.
        if (!channel::waitReadable(fd, int(std::min<int64_t>(left, 10))))
            continue;
        Frame frame{};
        if (!channel::readFrame(fd, frame, kFrameMs))
            return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
        if (frame.kind == channel::Read) {
            const size_t size = size_t(std::min<uint64_t>(frame.b, channel::kMaxReadChunk));
            bytes.resize(size);
            // Fewer bytes than asked may be copied. The frame announces the real count and exactly
            // that many bytes follow, which keeps the stream in step.
            const size_t copied = plat::win32::readOwnMemory(frame.a, bytes.data(), size);
            if (!channel::writeFrame(fd, channel::ReadData, copied) || !channel::writeFully(fd, bytes.data(), copied))
                return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
        } else if (frame.kind == channel::Reply) {
            if (!frame.a)
                return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
            ::close(fd);
            if (result)
                *result = DWORD_PTR(frame.b);
            return 1;
        } else {
            return failSend(fd, ERROR_INVALID_WINDOW_HANDLE);
        }
    }
}

// ---------------------------------------------------------------------------
// Enumeration.

HWND foreignHandle(ForeignWindow window)
{
    std::lock_guard lock(state().mutex);
    State& s = state();
    // The window id alone is unique just within its own process, so the key includes the process
    // too.
    const auto key = std::make_tuple(window.pid, window.start, window.id);
    auto it = s.foreignIds.find(key);
    uintptr_t handle;
    if (it != s.foreignIds.end()) {
        handle = it->second;
    } else {
        handle = ++s.nextForeign;
        s.foreignIds.emplace(key, handle);
    }
    // Replaced on each enumeration, so thread, class name and path are those last read from the
    // published file.
    s.foreign[handle] = std::move(window);
    return reinterpret_cast<HWND>(handle);
}

// Own windows come first, then those of other processes. Without a session folder the list holds
// own windows alone.
std::vector<HWND> sessionWindows()
{
    std::vector<HWND> windows;
    {
        std::lock_guard lock(state().mutex);
        for (const auto& [id, window] : state().own)
            windows.push_back(reinterpret_cast<HWND>(id));
    }
    const std::string folder = plat::win32::sessionFolder("windows");
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return windows;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes repeated enumerations agree.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        unsigned long pid = 0;
        unsigned long long start = 0, id = 0;
        if (std::sscanf(name.c_str(), "%lu.%llu.%llx", &pid, &start, &id) != 3)
            continue;
        if (DWORD(pid) == self().pid && start == self().start)
            continue; // ours are listed above
        const std::string path = folder + "/" + name;
        // A different start time means that the process has ended, even if its pid is in use
        // again.
        if (plat::win32::processStartTime(DWORD(pid)) != start) {
            // Left behind by a process that has ended, with its port.
            ::unlink(path.c_str());
            if (const std::string ports = plat::win32::sessionFolder("ports"); !ports.empty())
                ::unlink(portPath(ports, DWORD(pid), start).c_str());
            continue;
        }
        FILE* file = std::fopen(path.c_str(), "re");
        if (!file)
            continue;
        unsigned long thread = 0;
        char className[256] = {};
        // The limit of 255 leaves room for the terminating zero. %s stops at white space, which
        // the class names from classNameOf do not contain.
        const int fields = std::fscanf(file, "%lu %255s", &thread, className);
        std::fclose(file);
        if (fields != 2)
            continue;
        windows.push_back(foreignHandle({DWORD(pid), start, id, DWORD(thread), utf16(className), path}));
    }
    return windows;
}

// ---------------------------------------------------------------------------
// Registered messages: one table per session, a line per name.

std::string escapeName(const std::string& name)
{
    // A raw newline would split a name over two lines and shift the ids of later names. Doubling
    // the backslash keeps a typed backslash and n distinct from an escaped newline.
    std::string out;
    for (char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

// A message's id is its name's line position in the session's table plus 0xC000, so processes
// sharing the table get the same id. Lines must therefore not be removed or reordered.
UINT WINAPI RegisterWindowMessageW(LPCWSTR name)
{
    const std::u16string wide = name ? std::u16string(name) : std::u16string();
    // A null name becomes an empty one and is refused with it; the limit of 255 counts UTF-16
    // units.
    if (wide.empty() || wide.size() > kMaxMessageName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (takeRegisterFailure()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const std::string folder = plat::win32::sessionDirectory();
    if (folder.empty())
        return 0;
    const std::string path = folder + "/messages";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to this open of the file, so it holds off other threads of this process as
    // well as other processes. It covers the search and the append, or two callers could claim the
    // same line.
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
    std::string table;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        table.append(buffer, size_t(n));
    const QString wanted = QString::fromUtf16(wide.data(), qsizetype(wide.size()));
    const std::string line = escapeName(wanted.toStdString());
    // Counts the lines passed. After a search without a match it is the position of the line to be
    // added: with two names in the table, a new one gets 0xC002.
    UINT index = 0;
    size_t at = 0;
    UINT found = 0;
    while (at < table.size()) {
        const size_t end = table.find('\n', at);
        const std::string entry = table.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Case is ignored, so "Foo" and "FOO" share one id.
        if (QString::fromStdString(entry).compare(QString::fromStdString(line), Qt::CaseInsensitive) == 0) {
            found = kFirstRegisteredMessage + index;
            break;
        }
        ++index;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (!found) {
        // The last usable index is 0x3FFF, which gives 0xFFFF.
        if (index >= kRegisteredMessageCount) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } else {
            const std::string record = line + "\n";
            if (::lseek(fd, 0, SEEK_END) >= 0 && writeFile(fd, record))
                found = kFirstRegisteredMessage + index;
            else
                SetLastError(ERROR_ACCESS_DENIED);
        }
    }
    ::close(fd); // drops the lock
    return found;
}

BOOL WINAPI EnumWindows(WNDENUMPROC enumFunc, LPARAM parameter)
{
    if (!enumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The list is complete before the first callback and no lock is held, so the callback may call
    // the other window functions. A callback that returns zero ends the walk and makes the result
    // FALSE.
    for (HWND window : sessionWindows()) {
        if (!enumFunc(window, parameter))
            return FALSE;
    }
    return TRUE;
}

int WINAPI GetClassNameW(HWND window, LPWSTR className, int maxCount)
{
    std::u16string name;
    {
        std::lock_guard lock(state().mutex);
        const auto id = reinterpret_cast<uintptr_t>(window);
        if (auto it = state().own.find(id); it != state().own.end())
            name = it->second.className;
        else if (auto f = state().foreign.find(id); f != state().foreign.end())
            name = f->second.className;
        else {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    if (!className || maxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Leaves room for the terminating zero: "QWidget" with maxCount 4 is cut to "QWi" and returns
    // 3.
    const size_t count = std::min(name.size(), size_t(maxCount - 1));
    name.copy(className, count);
    className[count] = 0;
    return int(count);
}

LRESULT WINAPI SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                   UINT timeout, PDWORD_PTR result)
{
    // Cleared first, so the caller finds 0 there after a failed send.
    if (result)
        *result = 0;
    if (isOwnWindow(window))
        return sendToOwnWindow(window, message, wParam, lParam, timeout, result);
    ForeignWindow foreign;
    // Foreign handles are made during enumeration, so one that EnumWindows has not yet produced in
    // this process is unknown here.
    if (!foreignWindow(window, foreign)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return sendToForeignWindow(foreign, message, wParam, lParam, timeout, result);
}

// Returns the GUI thread for own windows; for foreign ones, the thread id read from the published
// file at the last enumeration.
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    std::lock_guard lock(state().mutex);
    const auto id = reinterpret_cast<uintptr_t>(window);
    if (state().own.count(id)) {
        if (processId)
            *processId = self().pid;
        return state().guiThread;
    }
    if (auto it = state().foreign.find(id); it != state().foreign.end()) {
        if (processId)
            *processId = it->second.pid;
        return it->second.thread;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

HWND WINAPI GetForegroundWindow()
{
    // Widget state belongs to the GUI thread, so other threads get null. An active window of
    // another process is not reported either.
    if (!onGuiThread())
        return nullptr;
    QWidget* active = QApplication::activeWindow();
    return active ? reinterpret_cast<HWND>(active->internalWinId()) : nullptr;
}

// Keeps a record of attached pairs and a log of calls; the threads' input itself is not touched.
BOOL WINAPI AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach)
{
    std::lock_guard lock(state().mutex);
    State& s = state();
    plat::win32::AttachThreadInputCall call{attach, attachTo, doAttach, FALSE};
    const auto pair = std::make_pair(attach, attachTo);
    if (attach == attachTo || !plat::win32::threadExists(attach) || !plat::win32::threadExists(attachTo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (doAttach) {
        // Attaching a pair twice succeeds and stores it once, so a single detach removes it. Order
        // counts: after attaching 5 to 7, detaching 7 from 5 fails.
        s.attached.insert(pair);
        call.result = TRUE;
    } else if (s.attached.erase(pair)) {
        call.result = TRUE;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    // Refused calls are logged too, with result FALSE.
    s.attachCalls.push_back(call);
    return call.result;
}

namespace plat::win32 {

// Replaces the pending count rather than adding to it; a negative n counts as 0.
void failRegisterWindowMessage(int n) { g_registerFailures.store(n > 0 ? n : 0); }

std::vector<AttachThreadInputCall> attachThreadInputCalls()
{
    std::lock_guard lock(state().mutex);
    return state().attachCalls;
}

void clearAttachThreadInputCalls()
{
    // Clears the log alone; attached pairs stay attached.
    std::lock_guard lock(state().mutex);
    state().attachCalls.clear();
}

} // namespace plat::win32
