// The main window's start-up, closing, title strip, tabs and overlay views,
// with the simulated unit or without it.
#include "cpad.h"
#include "doublebuffer.h"
#include "mainwindow_fixture.h"
#include "testsession.h"

#include "win32/winuser.h"

#include <QScreen>

#include <atomic>
#include <thread>

namespace mwtest {
namespace {

using std::chrono::milliseconds;

TEST_F(MainWindowTest, FormIsTheFramelessPictureWindowWithItsButtonsTabsAndMenus)
{
    start();
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->size(), QSize(446, 680));
    EXPECT_EQ(window->windowTitle(), "VRX-PD Editor");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->closeWindowBtn->geometry(), QRect(13, 15, 20, 20));
    EXPECT_EQ(window->minimumWindowBtn->geometry(), QRect(38, 15, 20, 20));
    EXPECT_EQ(window->holdWindowInFrontBtn->geometry(), QRect(63, 15, 20, 20));
    EXPECT_TRUE(window->holdWindowInFrontBtn->isCheckable());
    // The tabs overlap by 3 pixels: the first spans x 26 to 158 (26 + 133 = 159) and the next
    // starts at 156, as the third does at 286 against 289. They end at y 73 (45 + 28), one row
    // above the views at y 74.
    EXPECT_EQ(window->fourVeloSetupModeBtn->geometry(), QRect(26, 45, 133, 28));
    EXPECT_EQ(window->normalModeBtn->geometry(), QRect(156, 45, 133, 28));
    EXPECT_EQ(window->curveSetupBtn->geometry(), QRect(286, 45, 133, 28));
    // Ids 1 and 0 are also the model's mode numbers for these two tabs, so a changed id would
    // select the wrong mode. Id 2 has no stored mode behind it.
    EXPECT_EQ(window->modeGroup()->id(window->fourVeloSetupModeBtn), 1);
    EXPECT_EQ(window->modeGroup()->id(window->normalModeBtn), 0);
    EXPECT_EQ(window->modeGroup()->id(window->curveSetupBtn), 2);
    EXPECT_EQ(window->modeGroup()->controllerID(), 1000);
    EXPECT_EQ(window->onlineMark()->pos(), QPoint(403, 6));
    // The overlay starts at the top of the tabs, so it covers them and the views but not the title
    // strip's buttons, which end at y 35 (15 + 20).
    EXPECT_EQ(window->overlay()->geometry(), QRect(12, 45, 421, 580));
    for (QWidget* view : {static_cast<QWidget*>(window->normalView()), static_cast<QWidget*>(window->fourVeloView()),
                          static_cast<QWidget*>(window->curveView())})
        EXPECT_EQ(view->pos(), QPoint(0, 74));
    QMenuBar* bar = window->menuManager()->menuBar();
    ASSERT_TRUE(bar);
    QStringList titles;
    for (QAction* menu : bar->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Help"}));
    // Every binding below the window has the model and the unit's port.
    int bound = 0;
    // findChildren() searches the whole tree below the window, not just its direct children. The
    // dynamic_cast picks out the objects that also are a CMemAPIProxy and gives null for the rest.
    for (QObject* object : window->findChildren<QObject*>()) {
        if (auto* proxy = dynamic_cast<CMemAPIProxy*>(object)) {
            EXPECT_EQ(proxy->memAPI(), window->memApi());
            EXPECT_EQ(proxy->portName(), "Corvale VRX-PD-3");
            ++bound;
        }
    }
    // Without this lower bound the test would also pass if the cast found nothing, since the
    // expectations in the loop would then never run.
    EXPECT_GT(bound, 50);
}

// No unit is attached before start(), so there is nothing to wait for: by the time start() returns
// the window is visible, no longer connecting, and offline.
TEST_F(MainWindowTest, WithoutTheUnitTheWindowShowsAtOnceOfflineWithRevertAndFactoryPresetDisabled)
{
    start();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isConnecting());
    EXPECT_FALSE(window->memApi()->isOnline());
    EXPECT_EQ(window->onlineMark()->alpha(), 255);
    EXPECT_FALSE(editAction(CMenuManager::RevertAction)->isEnabled());
    EXPECT_FALSE(editAction(CMenuManager::FactoryPresetAction)->isEnabled());
    EXPECT_TRUE(window->overlay()->isVisible());
    EXPECT_EQ(window->lockCount(), 1); // the splash locks the window
    EXPECT_FALSE(window->menuManager()->menuBar()->isEnabled());
    // Ending the splash gives back its lock. The count falls from 1 to 0 and the menu bar,
    // disabled while the window is locked, can be used again.
    finishSplash();
    EXPECT_EQ(window->lockCount(), 0);
    EXPECT_TRUE(window->menuManager()->menuBar()->isEnabled());
    EXPECT_FALSE(window->memApi()->isModified());
    // The normal view shows, the curve tab is there.
    EXPECT_TRUE(window->normalView()->isVisible());
    EXPECT_TRUE(window->curveSetupBtn->isVisible());
}

TEST_F(MainWindowTest, StartupWaitsForTheUnitInAShownWindowThenReadsItsMemory)
{
    attachUnit();
    // Two ignored requests force a third, which is why the expected traffic below begins with
    // three connection requests.
    unit->ignoreConnectionRequests(2);
    sim::pd::Memory memory = sim::pd::Memory::factory();
    // This note differs from the factory's memory, so finding it in the model shows that the unit
    // was really read. Pad 7 of normal bank 2 is parameter 3000 + 7 = 3007, which is checked
    // further down as param(0, 2, 3007).
    memory.normal[2].notes[7] = 99;
    memory.state.normalBank = 2;
    unit->setMemory(memory);

    bool shownWhileWaiting = false;
    // start() returns only after the waiting is over, so what happens meanwhile has to be sampled
    // from a timer that fires in the events start() runs. The window pointer is tested first
    // because a tick may come before the window exists.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (window && window->isConnecting() && window->isVisible())
            shownWhileWaiting = true;
    });
    probe.start(5);
    start();
    probe.stop();
    EXPECT_TRUE(shownWhileWaiting);

    // Three connection requests, then 8 four-velocity banks, 8 normal banks
    // and the state request.
    ASSERT_TRUE(unit->waitForType(MessageType::CurrentStateRequest, 1, milliseconds(3000)));
    std::vector<int> expected{0, 0, 0};
    expected.insert(expected.end(), 16, MessageType::BankRequest);
    expected.push_back(MessageType::CurrentStateRequest);
    EXPECT_EQ(types(), expected);
    const auto requests = sysex();
    // The first three messages are the connection requests, so bank request i is message 3 + i.
    // For example, i = 10 is message 13 and asks for mode 0, bank 10 % 8 = 2; i = 5 is message 8
    // and asks for mode 1, bank 5.
    for (int i = 0; i < 16; ++i) {
        const int mode = i < 8 ? 1 : 0;
        EXPECT_EQ(requests[size_t(3 + i)].bytes, sim::pd::bankRequest(mode, i % 8)) << i;
    }

    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    // The lamp is polled because it gets there by fading: alpha 0 stands for online and 255 for
    // offline.
    ASSERT_TRUE(pumpUntil([&] { return lampFadesTo(0); }));
    EXPECT_TRUE(editAction(CMenuManager::RevertAction)->isEnabled());
    EXPECT_TRUE(editAction(CMenuManager::FactoryPresetAction)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->param(0, 2, 3007) == 99; }));
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->currentBank() == 2; }));
    finishSplash();
    EXPECT_FALSE(window->memApi()->isModified());
    // The snapshot holds the unit's memory as read.
    EXPECT_EQ(window->memApi()->initialParameters(), window->memApi()->parameterMap());
}

TEST_F(MainWindowTest, ClosingWhileASilentUnitIsAwaitedEndsTheStartupAndSendsNothingMore)
{
    attachUnit();
    unit->setSilent(true);
    // The user closes the window once the unit has ignored two requests.
    bool closedWhileWaiting = false;
    // The closing has to come from a timer, as start() is still waiting for the unit and the
    // test's own code can't go on until it returns.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!window || !window->isConnecting() || unit->countOfType(MessageType::StartRequest) < 2)
            return;
        // Stopped before close(), so that a later tick can't close the window a second time.
        user.stop();
        closedWhileWaiting = window->isVisible();
        window->close();
    });
    user.start(5);
    start();
    EXPECT_TRUE(closedWhileWaiting);
    EXPECT_TRUE(window->isStartupCancelled());
    EXPECT_FALSE(window->isConnecting());
    EXPECT_FALSE(window->memApi()->isOnline());
    // The program would show the window once more: it closes straight away.
    ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
    // Taken while the window still exists and compared again after a pause and the window's
    // destruction: a request still being repeated in the background would raise the count.
    const size_t requests = unit->countOfType(MessageType::StartRequest);
    EXPECT_GE(requests, 2u);
    settle(100);
    window.reset();
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->countOfType(MessageType::StartRequest), requests);
    EXPECT_EQ(unit->countOfType(MessageType::KeepAlive), 0u);
    EXPECT_EQ(unit->countOfType(MessageType::BankRequest), 0u);
    // The link never came up, so there is no goodbye to send either.
    EXPECT_EQ(unit->countOfType(MessageType::Closing), 0u);
}

TEST_F(MainWindowTest, ClosingOnlineStopsTheKeepAliveAndThenSaysGoodbye)
{
    startOnline();
    // Waiting for the second keep-alive shows that it is repeating, so the silence checked later
    // is the result of the closing.
    ASSERT_TRUE(unit->waitForType(MessageType::KeepAlive, 2, milliseconds(2000)));
    window.reset();
    plat::mme::flushCallbacks();
    const auto all = unit->received();
    ASSERT_FALSE(all.empty());
    // The goodbye must be the very last message. If the window sent it before stopping the
    // keep-alive, a keep-alive could slip in behind it and be the last one here.
    EXPECT_EQ(all.back().bytes, (sim::pd::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x02, 0xF7}));
    const size_t count = unit->receivedCount();
    // Three intervals are long enough for a keep-alive that is still running to show itself.
    settle(3 * KeepAliveMs);
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->receivedCount(), count); // no keep-alive after the goodbye
}

TEST_F(MainWindowTest, ClosingWhileTheUnitSendsEditsReachesNoWidgetThatIsGone)
{
    startOnline();
    // A person keeps turning the unit's controls while the editor closes.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread person([&] {
        // The remainders keep the edits in range however long the loop runs: pads 0 to 15, notes
        // 36 to 95, velocities 1 to 127. For example, n = 130 edits pad 2, with note 36 + 10 = 46
        // and velocity 1 + 3 = 4.
        for (int n = 0; !stop; ++n) {
            unit->editNote(0, n % 16, 36 + n % 60);
            unit->editVelocity(0, n % 16, 1 + n % 127);
            ++sent;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The window is destroyed only once edits are flowing, so that some are likely to be on their
    // way through it at that moment.
    ASSERT_TRUE(pumpUntil([&] { return sent > 50; }));
    settle(20);
    window.reset();
    const int atClose = sent;
    // No values are compared here. The test is that the program survives edits arriving after the
    // widgets are gone, so at least 20 more rounds must be sent after the destruction.
    ASSERT_TRUE(pumpUntil([&] { return sent > atClose + 20; }));   // and on after it
    // The flag has to be set before join(), since the thread's loop ends on nothing else.
    stop = true;
    person.join();
    plat::mme::flushCallbacks();
}

TEST_F(MainWindowTest, SupervisionStopsWhenTheWindowGoesOfflineToo)
{
    // Supervision runs while the link is not online: the unit's answers no
    // longer come in (its "-3" input is gone), the keep-alive still goes out.
    startOnline();
    plat::mme::setInputFault(sim::PdUnit::kSysExPort, plat::mme::Fault::DeviceGone);
    plat::mme::flushCallbacks();
    settle(50);
    // Set by hand, so the test needn't wait for the loss to be noticed. The watchdog and the
    // keep-alive thread must both still run afterwards, which is the state the window is then
    // destroyed in.
    window->memApi()->setOnline(false);
    ASSERT_TRUE(window->connectionMonitor()->watchdog()->isActive());
    ASSERT_TRUE(window->connectionMonitor()->keepAliveThread()->isRunning());
    // Counted after going offline, so the wait below is met only by a keep-alive sent in that
    // state and not by an earlier one.
    const size_t before = unit->countOfType(MessageType::KeepAlive);
    ASSERT_TRUE(unit->waitForType(MessageType::KeepAlive, before + 1, milliseconds(2000)));
    window.reset();
    plat::mme::flushCallbacks();
    const size_t count = unit->receivedCount();
    settle(3 * KeepAliveMs);
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->receivedCount(), count);
    // The goodbye depends on being online: the keep-alive stops here just as it does for an online
    // window, but nothing is said to the unit.
    EXPECT_EQ(unit->countOfType(MessageType::Closing), 0u);
}

TEST_F(MainWindowTest, ClosingAsksToSaveChangesExceptDuringTheSplash)
{
    startOnline();
    window->memApi()->setModified(true);
    {
        // This recorder lives in its own block, so it is gone before the next one answers
        // differently. Cancel makes close() return false and leaves the window open with its
        // change still pending, so the second close() has to ask again.
        MessageBoxRecorder boxes(QMessageBox::Cancel);
        EXPECT_FALSE(window->close());
        ASSERT_EQ(boxes.records().size(), 1u);
        EXPECT_EQ(boxes.records()[0].text, "The parameter is modified.\r\nSave?");
        EXPECT_EQ(boxes.records()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_TRUE(window->isVisible());
    }
    MessageBoxRecorder boxes(QMessageBox::No);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(boxes.records().size(), 1u);
}

TEST_F(MainWindowTest, ClosingDuringTheSplashAsksNothing)
{
    attachUnit();
    start();
    window->memApi()->setModified(true);
    // Cancel is the telling answer here: if a box did open, it would be recorded and would also
    // keep the window from closing, so both expectations below would fail.
    MessageBoxRecorder boxes(QMessageBox::Cancel);
    EXPECT_TRUE(window->isInitialising());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(boxes.records().empty());
}

TEST_F(MainWindowTest, OnlyTheEditorsOwnClipboardDataIsCleared)
{
    QApplication::clipboard()->setText("the user's text");
    start();
    finishSplash();
    EXPECT_EQ(QApplication::clipboard()->text(), "the user's text");
    // Destroying the window is the second moment at which the clipboard is cleared, after
    // start-up. Foreign text must outlast both.
    window.reset();
    EXPECT_EQ(QApplication::clipboard()->text(), "the user's text");

    auto* own = new QMimeData;
    own->setData(mimeTypeNormalBank, QByteArray("bank"));
    // The clipboard takes ownership of the QMimeData, so it isn't deleted here and a new object is
    // needed for the second round.
    QApplication::clipboard()->setMimeData(own);
    start();
    EXPECT_FALSE(clipboardHas(mimeTypeNormalBank));
    finishSplash();
    auto* again = new QMimeData;
    again->setData(mimeTypeNote, QByteArray("note"));
    QApplication::clipboard()->setMimeData(again);
    window.reset();
    EXPECT_FALSE(clipboardHas(mimeTypeNote));
}

// The order of the clicks matters: the curve tab is hidden in four-velocity mode, so the way to
// the curve view leads back through the normal tab.
TEST_F(MainWindowTest, TabsSwitchViewsAndTheCurveTabOnlyFromNormalMode)
{
    start();
    finishSplash();
    clickOn(window->fourVeloSetupModeBtn);
    settle();
    EXPECT_EQ(window->memApi()->currentMode(), 1);
    EXPECT_TRUE(window->fourVeloView()->isVisible());
    EXPECT_FALSE(window->normalView()->isVisible());
    EXPECT_FALSE(window->curveSetupBtn->isVisible());
    EXPECT_TRUE(editAction(CMenuManager::CopyAction)->isEnabled());

    clickOn(window->normalModeBtn);
    settle();
    EXPECT_EQ(window->memApi()->currentMode(), 0);
    EXPECT_TRUE(window->normalView()->isVisible());
    EXPECT_TRUE(window->curveSetupBtn->isVisible());

    clickOn(window->curveSetupBtn);
    settle();
    EXPECT_EQ(window->memApi()->currentMode(), 0); // not a stored mode
    EXPECT_TRUE(window->curveView()->isVisible());
    EXPECT_FALSE(window->normalView()->isVisible());
    // Copy in mode 0 with the curve view shown: disabled by the switch.
    EXPECT_FALSE(editAction(CMenuManager::CopyAction)->isEnabled());
    EXPECT_FALSE(editAction(CMenuManager::PasteAction)->isEnabled());
}

// Pictures are drawn when first shown; each view must then look as it does
// drawn afresh, every double-buffered widget in it drawn again.
TEST_F(MainWindowTest, EachViewShowsWhatAFreshDrawingOfItShows)
{
    start();
    finishSplash();
    // A failed ASSERT leaves only this lambda, so the other views are still compared.
    auto compare = [](QWidget* view, const char* name) {
        settle();
        ASSERT_TRUE(view->isVisible()) << name;
        // Grabbed before anything is invalidated, so this picture comes from the buffers as the
        // normal showing left them.
        const QImage shown = view->grab().toImage();
        QList<QWidget*> widgets = view->findChildren<QWidget*>();
        widgets.prepend(view);
        // qt_metacast() gives null for a widget that isn't a DoubleBuffer, and such a widget is
        // skipped. The view itself was put in front because findChildren() doesn't return it.
        for (QWidget* w : widgets)
            if (auto* buffer = static_cast<DoubleBuffer*>(w->qt_metacast("DoubleBuffer")))
                buffer->invalidate();
        const QImage fresh = view->grab().toImage();
        EXPECT_TRUE(shown == fresh) << name;
    };
    compare(window->normalView(), "normal view at start");
    clickOn(window->fourVeloSetupModeBtn);
    compare(window->fourVeloView(), "four-velocity view");
    clickOn(window->normalModeBtn);
    clickOn(window->curveSetupBtn);
    compare(window->curveView(), "velocity-curve view");
}

// At start the splash covers the normal view's pads: they are neither drawn
// nor their pictures decoded until it leaves. Once it has slid away the
// window on the screen is what a fresh drawing of it shows.
TEST_F(MainWindowTest, WhatTheSplashCoversIsDrawnWhenItLeaves)
{
    start();
    settle();
    const QList<CNotePad*> pads = window->normalView()->findChildren<CNotePad*>();
    ASSERT_EQ(pads.size(), 16);
    // With this attribute Qt takes the overlay to fill its whole area and doesn't paint the
    // widgets behind it. That is how the pads can be visible below and yet have no picture.
    EXPECT_TRUE(window->overlay()->testAttribute(Qt::WA_OpaquePaintEvent));
    for (CNotePad* pad : pads) {
        EXPECT_TRUE(pad->isVisible());
        EXPECT_TRUE(pad->bufferPixmap().isNull());
    }

    window->splashView()->timeout(); // ends it: it slides away
    // The attribute has to go as soon as the slide begins: the overlay no longer hides everything
    // behind it, and the uncovered parts must be painted.
    EXPECT_FALSE(window->overlay()->testAttribute(Qt::WA_OpaquePaintEvent));
    ASSERT_TRUE(pumpUntil([&] { return !window->splashView(); }));
    settle();
    for (CNotePad* pad : pads)
        EXPECT_FALSE(pad->bufferPixmap().isNull());
    // grabWindow() reads what is on the screen while grab() renders the widgets. Both are
    // converted to RGB32 so that the comparison rests on the colours and not on the pixel format
    // or alpha.
    const QImage onScreen = window->screen()->grabWindow(window->winId()).toImage();
    EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32),
              window->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainWindowTest, TabMovesNoFocus)
{
    start();
    finishSplash();
    QWidget* before = QApplication::focusWidget();
    for (QWidget* target : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(window->normalView()->notePad(3))}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QKeyEvent backPress(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        // The call goes through QObject, where eventFilter() is public; being virtual, it still
        // reaches the window's own filter. True means the key was swallowed. Shift+Tab arrives as
        // Key_Backtab, a key of its own, and so needs its own check.
        EXPECT_TRUE(static_cast<QObject*>(window.get())->eventFilter(target, &press));
        EXPECT_TRUE(static_cast<QObject*>(window.get())->eventFilter(target, &backPress));
        QTest::keyClick(target, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), before);
    // An ordinary key must pass, or the filter would block typing as well.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(static_cast<QObject*>(window.get())->eventFilter(window.get(), &other));
}

TEST_F(MainWindowTest, StayOnTopButtonPutsTheWindowIntoTheTopmostBandAndOut)
{
    start();
    finishSplash();
    // Calls made during start-up are dropped, so that the two clicks account for the two calls
    // expected. The button is checkable: the first click switches it on, the second off.
    plat::win32::clearSetWindowPosCalls();
    window->holdWindowInFrontBtn->click();
    window->holdWindowInFrontBtn->click();
    const auto calls = plat::win32::setWindowPosCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, reinterpret_cast<HWND>(window->winId()));
    EXPECT_EQ(calls[0].insertAfter, HWND_TOPMOST);
    EXPECT_EQ(calls[1].insertAfter, HWND_NOTOPMOST);
    // The flags make the call change the stacking order alone; without them its position and size
    // arguments would take effect.
    EXPECT_EQ(calls[0].flags, SWP_NOMOVE | SWP_NOSIZE);
}

TEST_F(MainWindowTest, DraggingTheTitleStripOffEveryScreenPutsItBackUnderTheCursor)
{
    start();
    finishSplash();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window->move(screen.topLeft() + QPoint(50, 50));
    const QPoint grab = window->pos() + QPoint(200, 20);
    // The local position is worked out anew for each event because the window moves between them;
    // the global one is what the drag follows.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, window->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    EXPECT_TRUE(window->isDragging());
    EXPECT_EQ(window->dragOffset(), grab - window->pos());
    // Far above the screen's top: the title strip left every screen.
    const QPoint away = grab + QPoint(30, -400);
    // With the screen's corner at (0, 0), the window starts at (50, 50) and is grabbed at (250,
    // 70). The move to (280, -330) puts it at (80, -350). Its lower part, down to y 330, is still
    // on the screen, so it is the strip's position that decides. The release then gives (80, 0): y
    // is corrected and x is kept.
    send(QEvent::MouseMove, away, Qt::LeftButton);
    EXPECT_EQ(window->pos(), away - QPoint(200, 20));
    send(QEvent::MouseButtonRelease, away, Qt::NoButton);
    EXPECT_FALSE(window->isDragging());
    EXPECT_EQ(window->dragOffset(), QPoint(0, 0));
    EXPECT_EQ(window->pos().y(), screen.top());
    EXPECT_EQ(window->pos().x(), away.x() - 200);

    // A drop that leaves the strip reachable stays where it is.
    send(QEvent::MouseButtonPress, window->pos() + QPoint(5, 5), Qt::LeftButton);
    // In the same numbers, the press at (85, 5) and the move to (95, 35) take the window from (80,
    // 0) to (90, 30), where the strip can still be grabbed.
    const QPoint inside = window->pos() + QPoint(5, 5) + QPoint(10, 30);
    send(QEvent::MouseMove, inside, Qt::LeftButton);
    const QPoint there = window->pos();
    send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
    EXPECT_EQ(window->pos(), there);
}

TEST_F(MainWindowTest, AboutLocksTheWindowAndNothingOpensOverALockedWindow)
{
    start();
    EXPECT_EQ(window->lockCount(), 1);
    window->about(); // the splash still locks it
    EXPECT_FALSE(window->aboutView());
    finishSplash();
    pumpUntil([&] { return !window->splashView(); });

    window->about();
    ASSERT_TRUE(window->aboutView());
    EXPECT_EQ(window->lockCount(), 1);
    EXPECT_FALSE(window->menuManager()->menuBar()->isEnabled());
    EXPECT_TRUE(window->overlay()->isVisible());
    CAboutView* first = window->aboutView();
    window->about();
    // The same pointer shows that the second call didn't replace the open view. It added no lock
    // either, since closing this one view brings the count back to 0.
    EXPECT_EQ(window->aboutView(), first);
    first->closeView();
    ASSERT_TRUE(pumpUntil([&] { return !window->aboutView(); }));
    EXPECT_EQ(window->lockCount(), 0);
    EXPECT_TRUE(window->menuManager()->menuBar()->isEnabled());
    EXPECT_FALSE(window->overlay()->isVisible());
}

TEST_F(MainWindowTest, ALostLinkDarkensTheLampDisablesRevertAndFactoryPresetAndWarns)
{
    CConnectionTiming::setIntervals(StartMs, KeepAliveMs, 300);
    // Created before the link comes up, so that the warning is recorded whenever it opens while
    // events are being run.
    MessageBoxRecorder boxes(QMessageBox::Ok);
    startOnline();
    // The lamp must first have reached its online end, or the later wait for 255 could be met by a
    // lamp that never changed.
    ASSERT_TRUE(pumpUntil([&] { return lampFadesTo(0); }));
    unit->setSilent(true);
    ASSERT_TRUE(pumpUntil([&] { return !window->memApi()->isOnline(); }));
    EXPECT_FALSE(editAction(CMenuManager::RevertAction)->isEnabled());
    EXPECT_FALSE(editAction(CMenuManager::FactoryPresetAction)->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return lampFadesTo(255); }));
    ASSERT_FALSE(boxes.records().empty());
    EXPECT_EQ(boxes.records()[0].text,
              "Lost the connection.\r\nPlease connect the device properly to the computer, and restart this editor.");
    // Offline now: closing sends no goodbye.
    clearUnit();
    window.reset();
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->countOfType(MessageType::Closing), 0u);
}

} // namespace
} // namespace mwtest

int main(int argc, char** argv)
{
    // This must come before the application is constructed, because Qt chooses its platform plugin
    // there. A platform set from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CApplication application(argc, argv);
    // QApplication takes ownership of the style. The style and the resources are set up before the
    // first test builds a window.
    QApplication::setStyle(new CPadStyle);
    initFrameworkResources();
    ::testing::InitGoogleTest(&argc, argv);
    // The application object lives in main(), so it outlasts the windows the tests create and
    // destroy.
    return RUN_ALL_TESTS();
}
