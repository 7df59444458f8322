// The dialog model. One lock guards every dialog's controls and queue; it is
// never held while a dialog procedure or the observer runs.
#include "windlg.h"

#include <clock/clock.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat::win32 {
namespace {

// The live state of one control, started from its template and changed by the API calls below
// under the model's lock.
struct Control {
    ControlTemplate tmpl;
    std::u16string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::u16string> items;
    int selection = CB_ERR;
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;
    // Starts at 0, so the first paint in the button face colour counts as a change and reaches the
    // view.
    COLORREF background = 0;
    std::shared_ptr<const IconImage> icon;
    bool dirty = true; // to be painted
};

struct Timer {
    UINT_PTR id;
    int64_t periodNs;
    // An absolute time on the platform clock, moved on each time the timer fires.
    int64_t dueNs;
};

// One entry in a dialog's queue. Message 0 sends nothing to the procedure, so a task may carry
// just a model change, or nothing at all and serve as a marker.
struct Task {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> before; // changes the model first (on the dialog thread)
    uint64_t seq = 0;
};

// One running dialog. The map and those waiting on it share ownership, so a waiter can still read
// its fields after the dialog has left the map.
struct Dialog {
    // The window handle as a number, with the low 16 bits zero; control handles fill those bits.
    uintptr_t value = 0;
    DialogTemplate tmpl;
    DLGPROC proc = nullptr;
    std::map<int, Control> controls;
    std::deque<Task> queue;
    std::vector<Timer> timers;
    // The sequence number of the last task queued and of the last one finished; a task is over
    // once done has reached its number.
    uint64_t pushed = 0, done = 0;
    // Set by EndDialog; the loop in DialogBoxParamW sees it after the procedure returns and then
    // takes the dialog down.
    bool ended = false;
    INT_PTR result = 0;
    // A control id, 0 when no focus was set, or -1 for the dialog itself.
    int focus = 0;
    std::thread::id thread;
    std::condition_variable wake;
};

// Brushes and pens share one handle table; the flag keeps a pen from being used as a background
// brush.
struct Gdi {
    bool pen = false;
    COLORREF color = 0;
};

// What an HDC points to during WM_CTLCOLORSTATIC. It lives on the stack of paint, so the handle is
// good only for that call.
struct PaintDc {
    COLORREF bk = 0;
};

struct Model {
    std::mutex mutex;
    // Signalled when tasks finish and when dialogs are shown or go away; each dialog's own wake is
    // for its loop.
    std::condition_variable changed;
    std::map<std::pair<HINSTANCE, int>, DialogTemplate> templates;
    std::map<std::pair<HINSTANCE, UINT>, std::u16string> strings;
    std::map<std::pair<HINSTANCE, int>, std::shared_ptr<const IconImage>> icons;
    std::map<uintptr_t, std::shared_ptr<Dialog>> dialogs;
    // Dialogs that have been shown, oldest first, so the last one is the active one.
    std::vector<uintptr_t> order;
    uintptr_t next = 0x100;
    std::map<uintptr_t, Gdi> gdi;
    uintptr_t nextGdi = 0x6D000;
    std::vector<dialogs::MessageBoxRecord> boxes;
    dialogs::Observer* observer = nullptr;
};

Model& model()
{
    // Never deleted, so threads and static destructors that run late can still use the model and
    // its lock.
    static auto* m = new Model;
    return *m;
}

constexpr COLORREF kButtonFace = RGB(0xF0, 0xF0, 0xF0);

// Finds the dialog for its own handle or that of one of its controls. The first dialog is 0x100 <<
// 16 = 0x1000000 and its control 5 is 0x1000006: clearing the low word gives the dialog, and the
// low word less one gives 5. The dialog's own handle gives id -1. The lock must be held.
std::shared_ptr<Dialog> dialogOf(Model& m, HWND window, int* id = nullptr)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(window);
    auto it = m.dialogs.find(v & ~uintptr_t(0xFFFF));
    if (it == m.dialogs.end())
        return nullptr;
    if (id)
        *id = int(v & 0xFFFF) - 1;
    return it->second;
}

Control* controlOf(Dialog& d, int id)
{
    auto it = d.controls.find(id);
    return it == d.controls.end() ? nullptr : &it->second;
}

// The control behind a control window; null for the dialog itself.
Control* controlOf(Model& m, HWND window, std::shared_ptr<Dialog>* dialog = nullptr)
{
    int id = -1;
    auto d = dialogOf(m, window, &id);
    if (!d || id < 0)
        return nullptr;
    if (dialog)
        *dialog = d;
    return controlOf(*d, id);
}

// The icon a control's text names ("#" and the number); null when none.
std::shared_ptr<const IconImage> namedIcon(Model& m, HINSTANCE module, const std::u16string& name)
{
    if (name.size() < 2 || name[0] != u'#')
        return nullptr;
    int id = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        // The bound is tested before each further digit, so the number stays below 655360 and
        // cannot overflow.
        if (name[i] < u'0' || name[i] > u'9' || id > 0xFFFF)
            return nullptr;
        id = id * 10 + (name[i] - u'0');
    }
    auto it = m.icons.find({module, id});
    return it == m.icons.end() ? nullptr : it->second;
}

// The added one keeps control 0 apart from the dialog itself; an id of -1 gives the dialog's own
// handle.
HWND controlWindow(const Dialog& d, int id) { return reinterpret_cast<HWND>(d.value + uintptr_t(id) + 1); }

// Wakes the waiters and tells the observer. The lock is held on entry and return but released for
// the callback, so the caller must not count on earlier state being unchanged afterwards.
void notify(Model& m, HWND dialog, int id, std::unique_lock<std::mutex>& lk)
{
    dialogs::Observer* o = m.observer;
    m.changed.notify_all();
    if (!o)
        return;
    lk.unlock();
    o->changed(dialog, id);
    lk.lock();
}

// Sends WM_CTLCOLORSTATIC for each static waiting to be painted, as the
// system paints when the queue is empty. Lock held on entry and return.
void paint(Model& m, const std::shared_ptr<Dialog>& d, std::unique_lock<std::mutex>& lk)
{
    // Collected first, because the lock is released for each procedure call below. Statics with a
    // negative id are left out, as they have no control handle of their own.
    std::vector<int> ids;
    for (auto& [id, c] : d->controls)
        if (c.dirty && c.tmpl.kind == ControlKind::Static && id >= 0) {
            // Cleared before the procedure is asked, so a change made during that call marks the
            // static again.
            c.dirty = false;
            ids.push_back(id);
        }
    for (int id : ids) {
        PaintDc dc{kButtonFace};
        lk.unlock();
        const INT_PTR brush = d->proc(reinterpret_cast<HWND>(d->value), WM_CTLCOLORSTATIC,
                                      reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(controlWindow(*d, id)));
        lk.lock();
        COLORREF color = kButtonFace;
        if (brush) {
            // Looked up after the procedure returns, so the brush must still exist then. A pen, a
            // deleted brush or an unknown handle leaves the button face colour.
            auto g = m.gdi.find(uintptr_t(brush));
            if (g != m.gdi.end() && !g->second.pen)
                color = g->second.color;
        }
        // Looked up again, as the lock was open during the call.
        if (Control* c = controlOf(*d, id)) {
            const bool differs = c->background != color;
            c->background = color;
            if (differs)
                notify(m, reinterpret_cast<HWND>(d->value), id, lk);
        }
    }
}

// Queues a task and returns its number, to be compared with done. The lock must be held, so
// numbers rise in queue order.
uint64_t post(Dialog& d, Task t)
{
    t.seq = ++d.pushed;
    d.queue.push_back(std::move(t));
    d.wake.notify_all();
    return d.pushed;
}

// Runs a user action on the dialog's thread and waits for it.
void act(HWND window, Task t)
{
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    auto d = dialogOf(m, window);
    if (!d || d->ended)
        return;
    // On the dialog's own thread the task runs at once: waiting for a queue that this very thread
    // empties would never end. The lock goes first because both steps may take it again.
    if (std::this_thread::get_id() == d->thread) {
        lk.unlock();
        if (t.before)
            t.before();
        if (t.message)
            d->proc(reinterpret_cast<HWND>(d->value), t.message, t.wParam, t.lParam);
        return;
    }
    const uint64_t seq = post(*d, std::move(t));
    // Also ends when the dialog does, in which case the task may never have run.
    m.changed.wait(lk, [&] { return d->done >= seq || d->ended; });
}

} // namespace

// Replaces an earlier template with the same module and id. Dialogs already open keep the copy
// they were started with.
void registerDialogTemplate(HINSTANCE module, int id, DialogTemplate dialog)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.templates[{module, id}] = std::move(dialog);
}

void registerString(HINSTANCE module, UINT id, std::u16string text)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.strings[{module, id}] = std::move(text);
}

bool registerIcon(HINSTANCE module, int id, std::vector<unsigned char> png)
{
    // The size is in the header chunk that follows the signature.
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 24 bytes are needed because the height is read from bytes 20 to 23.
    if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
        return false;
    // Reads four bytes, highest first: 0, 0, 1, 0 gives 256. A set top bit gives a negative
    // number, which the size check refuses.
    auto big32 = [&](size_t at) { return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]); };
    auto icon = std::make_shared<IconImage>();
    icon->width = big32(16);
    icon->height = big32(20);
    if (icon->width <= 0 || icon->height <= 0)
        return false;
    // Moved only after both sizes were read, since the reader above refers to this vector.
    icon->png = std::move(png);
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.icons[{module, id}] = std::move(icon);
    return true;
}

// Drops what the module registered. Open dialogs are not touched: they hold a copy of the template
// and share ownership of their icons.
void unregisterResources(HINSTANCE module)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    std::erase_if(m.templates, [&](const auto& e) { return e.first.first == module; });
    std::erase_if(m.strings, [&](const auto& e) { return e.first.first == module; });
    std::erase_if(m.icons, [&](const auto& e) { return e.first.first == module; });
}

namespace dialogs {

HWND activeDialog()
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.order.empty() ? nullptr : reinterpret_cast<HWND>(m.order.back());
}

// Returns at once when a dialog is already shown, and null when the time runs out first.
HWND waitForDialog(int ms)
{
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    m.changed.wait_for(lk, std::chrono::milliseconds(ms), [&] { return !m.order.empty(); });
    return m.order.empty() ? nullptr : reinterpret_cast<HWND>(m.order.back());
}

// The pointer leads into the dialog itself, so it is good only while that dialog is open.
const DialogTemplate* templateOf(HWND dialog)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, dialog);
    return d ? &d->tmpl : nullptr;
}

void click(HWND dialog, int id)
{
    Task t;
    t.message = WM_COMMAND;
    // Runs on the dialog's thread just before WM_COMMAND, so the procedure already sees the new
    // tick. The dialog is looked up again because it may have ended in between.
    t.before = [dialog, id] {
        Model& m = model();
        std::unique_lock<std::mutex> lk(m.mutex);
        auto d = dialogOf(m, dialog);
        if (Control* c = d ? controlOf(*d, id) : nullptr; c && c->tmpl.kind == ControlKind::CheckBox) {
            c->checked = !c->checked;
            notify(m, dialog, id, lk);
        }
    };
    {
        // This lock ends with the block, as act takes the same mutex, which is not recursive.
        Model& m = model();
        std::lock_guard<std::mutex> g(m.mutex);
        auto d = dialogOf(m, dialog);
        if (!d)
            return;
        t.wParam = MAKEWPARAM(id, BN_CLICKED);
        t.lParam = reinterpret_cast<LPARAM>(controlWindow(*d, id));
    }
    act(dialog, std::move(t));
}

void selectComboItem(HWND dialog, int id, int index)
{
    Task t;
    t.message = WM_COMMAND;
    // Selected before the message goes out, so a handler of CBN_SELCHANGE that asks for
    // CB_GETCURSEL gets the new index.
    t.before = [dialog, id, index] { SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index), 0); };
    t.wParam = MAKEWPARAM(id, CBN_SELCHANGE);
    t.lParam = reinterpret_cast<LPARAM>(GetDlgItem(dialog, id));
    act(dialog, std::move(t));
}

// Only sends the scroll message; the stored position stays until the procedure calls SetScrollPos.
void scroll(HWND dialog, int id, int code, int position)
{
    Task t;
    {
        Model& m = model();
        std::lock_guard<std::mutex> g(m.mutex);
        auto d = dialogOf(m, dialog);
        Control* c = d ? controlOf(*d, id) : nullptr;
        if (!c)
            return;
        t.message = c->tmpl.kind == ControlKind::VScrollBar ? WM_VSCROLL : WM_HSCROLL;
        // The position travels in the high word, so 16 bits of it survive: SB_THUMBTRACK (5) at
        // 300 gives 0x012C0005.
        t.wParam = MAKEWPARAM(code, position);
        t.lParam = reinterpret_cast<LPARAM>(controlWindow(*d, id));
    }
    act(dialog, std::move(t));
}

void repaint(HWND dialog)
{
    Task t;
    // Carries no message. The loop paints after each task and only then counts it as done, so from
    // another thread the wait in act covers the painting too.
    t.before = [dialog] {
        Model& m = model();
        std::lock_guard<std::mutex> g(m.mutex);
        if (auto d = dialogOf(m, dialog))
            for (auto& [id, c] : d->controls)
                c.dirty = true;
    };
    act(dialog, std::move(t));
    sync(dialog);
}

// Waits until everything queued so far has been handled and painted. On the dialog's own thread it
// returns at once, as the wait could never end there.
void sync(HWND dialog)
{
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    auto d = dialogOf(m, dialog);
    if (!d || std::this_thread::get_id() == d->thread)
        return;
    // An empty task works as a marker: tasks run in order, so those queued earlier are done when
    // it is.
    const uint64_t seq = post(*d, Task{});
    m.changed.wait(lk, [&] { return d->done >= seq || d->ended; });
}

// Opens a query: takes the lock for the rest of the function and leaves the control in c, or
// returns the fallback. It expects parameters named dialog and id. The queries return copies, so
// nothing points into the model once the lock is gone.
#define WITH_CONTROL(fallback)                                 \
    Model& m = model();                                        \
    std::lock_guard<std::mutex> g(m.mutex);                    \
    auto d = dialogOf(m, dialog);                              \
    const Control* c = d ? controlOf(*d, id) : nullptr;        \
    if (!c)                                                    \
        return fallback;

std::u16string text(HWND dialog, int id) { WITH_CONTROL({}) return c->text; }
bool checked(HWND dialog, int id) { WITH_CONTROL(false) return c->checked; }
bool enabled(HWND dialog, int id) { WITH_CONTROL(false) return c->enabled; }
bool visible(HWND dialog, int id) { WITH_CONTROL(false) return c->visible; }
std::vector<std::u16string> comboItems(HWND dialog, int id) { WITH_CONTROL({}) return c->items; }
int comboSelection(HWND dialog, int id) { WITH_CONTROL(CB_ERR) return c->selection; }
// The extra parentheses keep the commas inside the braces from splitting the macro's argument.
ScrollState scrollState(HWND dialog, int id) { WITH_CONTROL((ScrollState{0, 0, 0})) return {c->scrollMin, c->scrollMax, c->scrollPos}; }
COLORREF background(HWND dialog, int id) { WITH_CONTROL(0) return c->background; }
IconImage icon(HWND dialog, int id) { WITH_CONTROL({}) return c->icon ? *c->icon : IconImage{}; }

int focus(HWND dialog)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, dialog);
    return d ? d->focus : 0;
}

std::vector<UINT_PTR> timers(HWND dialog)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    std::vector<UINT_PTR> ids;
    if (auto d = dialogOf(m, dialog))
        for (const auto& t : d->timers)
            ids.push_back(t.id);
    return ids;
}

std::vector<MessageBoxRecord> messageBoxes()
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.boxes;
}

void clearMessageBoxes()
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.boxes.clear();
}

// There is one observer at a time; null turns the notices off.
void setObserver(Observer* observer)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.observer = observer;
}

} // namespace dialogs
} // namespace plat::win32

using namespace plat::win32;

// Runs a modal dialog on the calling thread: creates it, sends WM_INITDIALOG, announces it and
// then handles tasks and timers until EndDialog was called. Returns the value given to EndDialog,
// or -1 when there is no procedure or no such template.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND, DLGPROC proc, LPARAM initParam)
{
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    // The name is taken as a number in a pointer, the way MAKEINTRESOURCE packs it.
    const int id = int(reinterpret_cast<uintptr_t>(templateName));
    auto it = m.templates.find({instance, id});
    if (!proc || it == m.templates.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    auto d = std::make_shared<Dialog>();
    d->value = (m.next++) << 16;
    // Copied, so the module may unregister its resources while the dialog is open.
    d->tmpl = it->second;
    d->proc = proc;
    d->thread = std::this_thread::get_id();
    for (const auto& c : d->tmpl.controls) {
        Control control;
        control.tmpl = c;
        control.text = c.text;
        if (c.kind == ControlKind::Icon)
            control.icon = namedIcon(m, instance, c.text);
        // With a repeated id, emplace keeps the first control and ignores the later ones.
        d->controls.emplace(c.id, std::move(control));
    }
    // Entered before WM_INITDIALOG, because the procedure already fills its controls through this
    // handle.
    m.dialogs[d->value] = d;
    const HWND self = reinterpret_cast<HWND>(d->value);
    lk.unlock();
    // If the procedure ends the dialog here, the loop below is passed over, but the observer still
    // gets both opened and closed.
    proc(self, WM_INITDIALOG, 0, initParam);
    lk.lock();
    // Shown once initialised.
    m.order.push_back(d->value);
    m.changed.notify_all();
    if (dialogs::Observer* o = m.observer) {
        lk.unlock();
        o->opened(self);
        lk.lock();
    }
    while (!d->ended) {
        paint(m, d, lk);
        // Painting calls the procedure, which may have ended the dialog.
        if (d->ended)
            break;
        // The next timer due, if any.
        int64_t due = -1;
        // Finds the earliest due time; it stays -1 when there are no timers.
        for (const auto& t : d->timers)
            if (due < 0 || t.dueNs < due)
                due = t.dueNs;
        plat::clock().waitUntil(lk, d->wake, due, [&] { return !d->queue.empty() || d->ended; });
        if (d->ended)
            break;
        // One task per turn, and tasks come before timers: timers are looked at only when the
        // queue is empty.
        if (!d->queue.empty()) {
            // Taken out of the queue before unlocking, since other threads may add to it while the
            // task runs.
            Task t = std::move(d->queue.front());
            d->queue.pop_front();
            lk.unlock();
            if (t.before)
                t.before();
            if (t.message)
                proc(self, t.message, t.wParam, t.lParam);
            lk.lock();
            // Painted before the task counts as done, so whoever waited for it reads the new
            // colours.
            paint(m, d, lk);
            d->done = std::max(d->done, t.seq);
            m.changed.notify_all();
            continue;
        }
        const int64_t now = plat::clock().nowNs();
        // By index and with the size read each time, as the procedure may set or kill timers
        // during its call. A timer passed over because the list shifted is still due and comes up
        // in the next turn.
        for (size_t i = 0; i < d->timers.size(); ++i) {
            Timer& t = d->timers[i];
            if (t.dueNs > now)
                continue;
            // Counted from the last due time, so small delays do not add up: with a 10 ms period,
            // due at 100 and fired at 104, the next is 110. Fired only at 250, it becomes 250 ms
            // plus 1 ns, so a long backlog is not played back tick by tick. Set before the call,
            // so that the procedure can still kill or restart the timer.
            t.dueNs = std::max(t.dueNs + t.periodNs, now + 1);
            // Copied, because the reference may no longer hold once the lock is released.
            const UINT_PTR timerId = t.id;
            lk.unlock();
            proc(self, WM_TIMER, timerId, 0);
            lk.lock();
            if (d->ended)
                break;
        }
    }
    // Whoever waits for a message to this dialog is let go.
    d->done = d->pushed;
    m.dialogs.erase(d->value);
    m.order.erase(std::remove(m.order.begin(), m.order.end(), d->value), m.order.end());
    m.changed.notify_all();
    if (dialogs::Observer* o = m.observer) {
        lk.unlock();
        // Called after the dialog has left the map, so lookups by this handle already find
        // nothing.
        o->closed(self);
        lk.lock();
    }
    return d->result;
}

// Only marks the dialog as ended and stores the result; the procedure runs on to its return, and
// the loop then closes the dialog. A second call before that replaces the result.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    d->timers.clear();
    // Needed when another thread ends the dialog while its loop sleeps.
    d->wake.notify_all();
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, dialog);
    if (!d || !controlOf(*d, id)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return controlWindow(*d, id);
}

// Returns 0 for the dialog's own handle and for an unknown window, as well as for a control whose
// id is 0.
int WINAPI GetDlgCtrlID(HWND control)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    int id = -1;
    auto d = dialogOf(m, control, &id);
    return d && id >= 0 ? id : 0;
}

namespace {

// Changes a control under the lock and tells the view.
template <class F>
BOOL change(HWND dialog, int id, F f)
{
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    auto d = dialogOf(m, dialog);
    Control* c = d ? controlOf(*d, id) : nullptr;
    if (!c) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The function returns whether the view must be told. It runs with the lock held, so it must
    // not call anything that takes the lock.
    if (f(*c))
        notify(m, reinterpret_cast<HWND>(d->value), id, lk);
    return TRUE;
}

// The same for a control's own handle. The handle is resolved under a first, short lock because
// change takes the lock itself; change then looks the dialog up again, so one that closed in
// between gives FALSE.
template <class F>
BOOL changeWindow(HWND window, F f)
{
    Model& m = model();
    int id = -1;
    std::shared_ptr<Dialog> d;
    {
        std::lock_guard<std::mutex> g(m.mutex);
        d = dialogOf(m, window, &id);
    }
    if (!d || id < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return change(reinterpret_cast<HWND>(d->value), id, f);
}

} // namespace

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    const BOOL ok = change(dialog, id, [&](Control& c) {
        c.text = text ? text : u"";
        c.dirty = true; // a static repaints and asks for its colours again
        return true;
    });
    // On the dialog's own thread the static repaints at once, as it does
    // when its text is set.
    Model& m = model();
    std::unique_lock<std::mutex> lk(m.mutex);
    auto d = dialogOf(m, dialog);
    // Painting calls the procedure, which belongs on the dialog's thread. For a call from
    // elsewhere the static stays marked until the loop paints.
    if (ok && d && std::this_thread::get_id() == d->thread)
        paint(m, d, lk);
    return ok;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max)
{
    const std::u16string t = dialogs::text(dialog, id);
    if (!text || max <= 0)
        return 0;
    // max counts the terminator: with max 4, "hello" is stored as "hel" and 3 is returned.
    const size_t n = std::min<size_t>(t.size(), size_t(max - 1));
    std::copy_n(t.begin(), n, text);
    text[n] = 0;
    return UINT(n);
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check)
{
    return change(dialog, id, [&](Control& c) {
        const bool was = c.checked;
        // Any value other than BST_CHECKED clears the tick, and no WM_COMMAND is sent.
        c.checked = check == BST_CHECKED;
        return was != c.checked;
    });
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) { return dialogs::checked(dialog, id) ? BST_CHECKED : BST_UNCHECKED; }

// Answers combo box messages straight from the model, without going through the queue or the
// procedure. Each case returns true when the view has to be refreshed.
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Stays as the answer when the control does not exist.
    LRESULT result = CB_ERR;
    change(dialog, id, [&](Control& c) {
        switch (message) {
        case CB_ADDSTRING:
            // The text is copied, so the caller may free its string afterwards.
            c.items.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
            result = LRESULT(c.items.size() - 1);
            return true;
        case CB_RESETCONTENT:
            c.items.clear();
            c.selection = CB_ERR;
            result = 0;
            return true;
        case CB_GETCOUNT:
            result = LRESULT(c.items.size());
            return false;
        case CB_GETCURSEL:
            result = c.selection;
            return false;
        case CB_SETCURSEL:
            // With three items, index 3 gives CB_ERR. An index of -1 survives the cast as -1,
            // which is CB_ERR, and so clears the selection.
            c.selection = int(wParam) < int(c.items.size()) ? int(wParam) : CB_ERR;
            result = c.selection;
            return true;
        default:
            result = 0;
            return false;
        }
    });
    return result;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    bool was = false;
    changeWindow(window, [&](Control& c) {
        // As in Windows, the return value says whether the window was disabled before.
        was = !c.enabled;
        c.enabled = enable != FALSE;
        // was means "disabled before", so equality marks a change: enabled and now disabled
        // compares false with false, and the view is told.
        return was == c.enabled;
    });
    return was;
}

BOOL WINAPI ShowWindow(HWND window, int command)
{
    bool was = false;
    changeWindow(window, [&](Control& c) {
        was = c.visible;
        // Every command but SW_HIDE shows the control.
        c.visible = command != SW_HIDE;
        return was != c.visible;
    });
    return was;
}

BOOL WINAPI IsWindowEnabled(HWND window)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    const Control* c = controlOf(m, window);
    return c && c->enabled;
}

BOOL WINAPI IsWindowVisible(HWND window)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    const Control* c = controlOf(m, window);
    return c && c->visible;
}

HWND WINAPI SetFocus(HWND window)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    int id = -1;
    auto d = dialogOf(m, window, &id);
    if (!d)
        return nullptr;
    // The dialog itself is stored as -1, which controlWindow turns back into the dialog's own
    // handle.
    const HWND previous = d->focus ? controlWindow(*d, d->focus) : nullptr;
    d->focus = id;
    return previous;
}

BOOL WINAPI InvalidateRect(HWND window, const void*, BOOL)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    int id = -1;
    auto d = dialogOf(m, window, &id);
    if (!d)
        return FALSE;
    // A control's handle marks that control, the dialog's handle marks all of them. The procedure
    // is not called here; painting is left to the loop.
    for (auto& [cid, c] : d->controls)
        if (id < 0 || cid == id)
            c.dirty = true;
    d->wake.notify_all();
    return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, void*)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, window);
    if (!d || id == 0)
        return 0;
    // Milliseconds to nanoseconds, with at least 10 ms: 50 gives 50000000, and 0 gives 10000000.
    const int64_t period = int64_t(std::max<UINT>(elapse, 10)) * 1000000;
    // Setting a timer whose id is in use replaces it and starts its period anew.
    std::erase_if(d->timers, [&](const Timer& t) { return t.id == id; });
    d->timers.push_back(Timer{id, period, plat::clock().nowNs() + period});
    d->wake.notify_all();
    return id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto d = dialogOf(m, window);
    if (!d)
        return FALSE;
    return std::erase_if(d->timers, [&](const Timer& t) { return t.id == id; }) > 0;
}

BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL)
{
    if (bar != SB_CTL)
        return FALSE;
    return changeWindow(window, [&](Control& c) {
        c.scrollMin = minPos;
        c.scrollMax = maxPos;
        // The inner max keeps the upper bound from lying below the lower one, which std::clamp
        // does not allow: a range of 10 to 5 is treated as 10 to 10.
        c.scrollPos = std::clamp(c.scrollPos, minPos, std::max(minPos, maxPos));
        return true;
    });
}

int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL)
{
    int previous = 0;
    if (bar != SB_CTL)
        return 0;
    changeWindow(window, [&](Control& c) {
        previous = c.scrollPos;
        // A new scroll bar has the range 0 to 0, so the range must be set first or every position
        // becomes 0. With 0 to 100, a position of 120 is stored as 100.
        c.scrollPos = std::clamp(pos, c.scrollMin, std::max(c.scrollMin, c.scrollMax));
        return true;
    });
    return previous;
}

int WINAPI GetScrollPos(HWND window, int bar)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    const Control* c = bar == SB_CTL ? controlOf(m, window) : nullptr;
    return c ? c->scrollPos : 0;
}

// Shows nothing and does not wait: the box is recorded for messageBoxes and answered with IDOK,
// whatever buttons the type asks for.
int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    m.boxes.push_back({text ? text : u"", caption ? caption : u"", type});
    m.changed.notify_all();
    return IDOK;
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    auto it = m.strings.find({instance, id});
    // On this path the buffer is left as it was, so callers must look at the returned length
    // before reading it.
    if (it == m.strings.end() || !buffer || max <= 0)
        return 0;
    const size_t n = std::min<size_t>(it->second.size(), size_t(max - 1));
    std::copy_n(it->second.begin(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    // Handles only count up, the first being 0x6D008, so a deleted one is not given out again.
    const uintptr_t h = m.nextGdi += 8;
    m.gdi[h] = Gdi{false, color};
    return reinterpret_cast<HBRUSH>(h);
}

HPEN WINAPI CreatePen(int, int, COLORREF color)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    const uintptr_t h = m.nextGdi += 8;
    m.gdi[h] = Gdi{true, color};
    return reinterpret_cast<HPEN>(h);
}

BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    Model& m = model();
    std::lock_guard<std::mutex> g(m.mutex);
    return m.gdi.erase(reinterpret_cast<uintptr_t>(object)) > 0;
}

// No selection is kept, so the caller gets back the object it passed in and not the previous one.
HGDIOBJ WINAPI SelectObject(HDC, HGDIOBJ object) { return object; }

// Takes no lock, as the context belongs to the paint call in progress. The colour shown comes from
// the brush the procedure returns, not from this value.
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color)
{
    auto* p = reinterpret_cast<PaintDc*>(dc);
    if (!p)
        return 0;
    const COLORREF old = p->bk;
    p->bk = color;
    return old;
}

// Only the button face colour is known; any other index gives 0, which is black.
DWORD WINAPI GetSysColor(int index) { return index == COLOR_BTNFACE ? kButtonFace : 0; }
