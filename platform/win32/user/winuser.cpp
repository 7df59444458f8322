/*
 * Applies window position requests to the toolkit's widgets and logs each one with its outcome. A
 * request starts out marked as failed and every exit goes through record, so injected failures and
 * unknown handles show up in the log too. The log and the failure counter share one mutex, which
 * the helpers release before a widget is touched.
 */
#include "windows.h"

#include <QWidget>

#include <mutex>

namespace {
std::mutex g_mutex;
std::vector<plat::win32::SetWindowPosCall> g_calls;
int g_failures = 0;

BOOL record(const plat::win32::SetWindowPosCall& call)
{
    std::lock_guard lock(g_mutex);
    g_calls.push_back(call);
    return call.result;
}

bool takeFailure()
{
    std::lock_guard lock(g_mutex);
    if (g_failures <= 0)
        return false;
    --g_failures;
    return true;
}

// Windows keeps a top-level window's place and size when only its z-order
// band changes; Qt hides a widget whose window flags change, so show it
// again where it was.
void setTopmost(QWidget* window, bool topmost)
{
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    // Both values must be read before the flag changes: once the widget is hidden, isVisible would
    // answer false and the window would stay hidden.
    const QRect geometry = window->geometry();
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (window->geometry() != geometry)
        window->setGeometry(geometry);
    if (visible)
        window->show();
}
} // namespace

BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    plat::win32::SetWindowPosCall call{window, insertAfter, x, y, cx, cy, flags, FALSE};
    if (takeFailure()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return record(call);
    }
    QWidget* widget = window ? QWidget::find(reinterpret_cast<WId>(window)) : nullptr;
    if (!widget) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return record(call);
    }
    // The topmost band exists only for top-level windows.
    if (widget->isWindow()) {
        // Other insertAfter values change no stacking here; the move and resize below still follow
        // the flags.
        if (insertAfter == HWND_TOPMOST)
            setTopmost(widget, true);
        else if (insertAfter == HWND_NOTOPMOST)
            setTopmost(widget, false);
    }
    if (!(flags & SWP_NOMOVE))
        widget->move(x, y);
    if (!(flags & SWP_NOSIZE))
        widget->resize(cx, cy);
    call.result = TRUE;
    return record(call);
}

namespace plat::win32 {
std::vector<SetWindowPosCall> setWindowPosCalls()
{
    std::lock_guard lock(g_mutex);
    return g_calls;
}

void clearSetWindowPosCalls()
{
    std::lock_guard lock(g_mutex);
    g_calls.clear();
}

void failSetWindowPos(int n)
{
    std::lock_guard lock(g_mutex);
    // A negative n acts like 0, because takeFailure treats a count of 0 or less as nothing
    // pending.
    g_failures = n;
}
} // namespace plat::win32
