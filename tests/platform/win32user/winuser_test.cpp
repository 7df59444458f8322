/*
 * Checks what SetWindowPos does to a real Qt window: its topmost flag, place, size and visibility.
 * Each test gets a freshly shown window, calls SetWindowPos on its native handle and compares the
 * QWidget's state, the recorded calls or the last error. The record and the armed failures belong
 * to the process and not to the window, so the fixture resets them.
 */
#include <windows.h>

#include <QWidget>
#include <gtest/gtest.h>

namespace {

class SetWindowPosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::win32::clearSetWindowPosCalls();
        plat::win32::failSetWindowPos(0);
        window.setGeometry(120, 80, 300, 200);
        window.show();
    }
    void TearDown() override { plat::win32::failSetWindowPos(0); }

    // Asking for winId makes Qt create the native window if the widget has none yet.
    HWND hwnd() { return reinterpret_cast<HWND>(window.winId()); }

    QWidget window;
};

TEST_F(SetWindowPosTest, TopmostBandKeepsPlaceSizeAndVisibility)
{
    const QRect before = window.geometry();
    const HWND handle = hwnd();
    // The four zeros are ignored because of the two flags; without those the window would move to
    // 0,0.
    ASSERT_TRUE(SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry(), before);
    // QWidget::setWindowFlags hides a visible widget, so a change of band made that way has to
    // show it again.
    EXPECT_TRUE(window.isVisible());
    // The same handle still names the window afterwards.
    EXPECT_EQ(hwnd(), handle);

    ASSERT_TRUE(SetWindowPos(handle, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.geometry(), before);
    EXPECT_TRUE(window.isVisible());

    // The record keeps the calls in order, with the arguments as given and the result.
    const auto calls = plat::win32::setWindowPosCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, handle);
    EXPECT_EQ(calls[0].insertAfter, HWND_TOPMOST);
    EXPECT_EQ(calls[0].flags, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(calls[0].result, TRUE);
    EXPECT_EQ(calls[1].insertAfter, HWND_NOTOPMOST);
}

TEST_F(SetWindowPosTest, HiddenWindowStaysHidden)
{
    window.hide();
    ASSERT_TRUE(SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The counterpart of the visible case: a change of band must not show a window that was hidden
    // before.
    EXPECT_FALSE(window.isVisible());
}

TEST_F(SetWindowPosTest, MovesAndSizesWithoutTheFlags)
{
    // With no flags the numbers count: position 40,50 and size 200 by 100.
    ASSERT_TRUE(SetWindowPos(hwnd(), HWND_NOTOPMOST, 40, 50, 200, 100, 0));
    EXPECT_EQ(window.pos(), QPoint(40, 50));
    EXPECT_EQ(window.size(), QSize(200, 100));
}

TEST_F(SetWindowPosTest, UnknownWindowFails)
{
    SetLastError(ERROR_SUCCESS);
    // A made-up handle that names no widget of the test.
    EXPECT_FALSE(SetWindowPos(reinterpret_cast<HWND>(0x7fff1234), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(SetWindowPos(nullptr, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    const auto calls = plat::win32::setWindowPosCalls();
    // Failed calls are recorded too, the one with the null handle included.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].result, FALSE);
}

TEST_F(SetWindowPosTest, InjectedFailureLeavesTheWindowAlone)
{
    plat::win32::failSetWindowPos(1);
    EXPECT_FALSE(SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The failure was armed for one call, so the same request now goes through and sets the flag.
    EXPECT_TRUE(SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(SetWindowPosTest, ChildWindowsHaveNoTopmostBand)
{
    QWidget* child = new QWidget(&window);
    child->setGeometry(5, 5, 20, 20);
    const HWND handle = reinterpret_cast<HWND>(child->winId());
    // The call succeeds for a child but sets no flag on it, and the child keeps its geometry in
    // its parent.
    ASSERT_TRUE(SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(child->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(child->geometry(), QRect(5, 5, 20, 20));
}

} // namespace
