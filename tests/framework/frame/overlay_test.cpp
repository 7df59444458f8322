/*
 * Drives the overlay views and the online lamp by hand and checks what they show and signal. The
 * Overlay fixture puts a view in a container on a LockWindow, which counts lock requests: a view
 * locks when it is built and unlocks when it is destroyed, not when it closes. Splash ticks are
 * made by calling showTimeOver, and animations are moved with setCurrentTime, so the tests need
 * not wait out the real times. Closing goes from the end of an animation through the closed signal
 * to a deferred deletion, which deleteClosed carries out.
 */
#include "conoffbutton.h"
#include "frameresources.h"
#include "onlinemark.h"
#include "overlapview.h"
#include "uistrings.h"
#include "widget_fixtures.h"

#include <QAction>
#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>

using namespace wtest;

// Counts the locks the overlay views ask for, as the main window does.
class LockWindow : public QWidget {
    Q_OBJECT
public:
    int locks = 0;
    int unlocks = 0;
public slots:
    void windowLock() { ++locks; }
    void windowUnlock() { ++unlocks; }
};

namespace {

void initResources()
{
    static const int once = initFrameworkResources();
    (void)once;
}

void deleteClosed()
{
    // A closed view is deleted through a deferred event, which waits for the event loop; sending
    // the posted DeferredDelete events runs it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window with its overlay container, as the main windows lay them out.
template <class View>
struct Overlay {
    LockWindow window;
    QWidget* container;
    QPointer<View> view;

    Overlay()
    {
        initResources();
        window.setGeometry(100, 100, 446, 680);
        container = new QWidget(&window);
        container->setGeometry(12, 45, 421, 580);
        container->hide();
        window.show();
        settle();
        view = new View(container, &window, QPixmap(QStringLiteral(":/images/vrx_back.png")));
        view->setup(QStringLiteral("VRX-PD"), QStringLiteral("VRX-PD PAD_CONTROLLER Editor Ver.1.0.1"),
                    QStringLiteral("Notice"));
        // Closing has to destroy the view, because only its destruction unlocks the window.
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setGeometry(0, 0, container->width(), container->height());
        container->raise();
        container->show();
    }
};

TEST(COverlapView, LocksTheWindowWhileItExists)
{
    LockWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* view = new COverlapView(&window, &window);
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.unlocks, 0);
    view->show();
    settle();
    EXPECT_EQ(window.focusWidget(), view);
    // The action list is empty in the editors; the slots act on what it holds.
    QAction action(nullptr);
    view->actions().append(&action);
    view->disableShortcut();
    EXPECT_FALSE(action.isEnabled());
    view->enableShortcut();
    EXPECT_TRUE(action.isEnabled());
    delete view;
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.unlocks, 1);
    // Without a window there is nothing to lock.
    delete new COverlapView(&window, nullptr);
    EXPECT_EQ(window.locks, 1);
}

// The splash driven tick by tick: when does it finish?
TEST(CSplashView, Timing)
{
    struct Case {
        const char* name;
        int readyAtTick; // -1: never reported
        int finishTick;  // -1: only at the time-out
    };
    // The splash ends when the editor is ready and 2000 ms have passed. Tick 117 is at 1989 ms and
    // tick 118 at 2006 ms, so an early report ends at tick 118. Tick 176 is at 2992 ms, past the
    // minimum, so a report there ends it in the same step.
    const Case cases[] = {
        {"ready after one second", 59, 118},       // still the first tick reaching 2000: 2006 ms
        {"ready at the start", 0, 118},
        {"ready after three seconds", 176, 176},   // at that moment
        {"ready just after the minimum", 119, 119},
        {"never ready", -1, -1},                   // at 5000 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay<CSplashView> o;
        CSplashView* view = o.view;
        QSignalSpy finished(view, &CSplashView::finished);
        view->showSplash();
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(view->tickTimer()->isActive());
        EXPECT_EQ(view->tickTimer()->interval(), 17);
        EXPECT_TRUE(view->timeoutTimer()->isActive());
        EXPECT_EQ(view->timeoutTimer()->interval(), 5000);
        if (c.readyAtTick == 0)
            view->editorReady();
        int finishedAt = -1;
        // The last tick is at 294 * 17 = 4998 ms, just short of the 5000 ms time-out. The event
        // loop does not run in here, so the real timers add no ticks of their own.
        for (int tick = 1; tick <= 294 && finishedAt < 0; ++tick) {
            view->showTimeOver();
            // Reported after the tick, so a finish at this same tick comes from editorReady itself
            // and not from showTimeOver.
            if (tick == c.readyAtTick)
                view->editorReady();
            if (finished.count() > 0)
                finishedAt = tick;
        }
        if (c.finishTick < 0) {
            EXPECT_EQ(finishedAt, -1);
            EXPECT_EQ(view->elapsed(), 294 * 17);
            // The tick timer has stopped by now, which leaves the time-out to end a splash that is
            // never ready. Calling timeout also marks the editor as ready.
            EXPECT_FALSE(view->tickTimer()->isActive());
            EXPECT_TRUE(view->timeoutTimer()->isActive());
            view->timeout();
            EXPECT_EQ(finished.count(), 1);
            EXPECT_TRUE(view->isEditorReady());
        } else {
            EXPECT_EQ(finishedAt, c.finishTick);
            EXPECT_EQ(view->elapsed(), c.finishTick * 17);
            EXPECT_EQ(finished.count(), 1);
        }
        EXPECT_FALSE(view->isShowing());
        EXPECT_FALSE(view->tickTimer()->isActive());
        EXPECT_FALSE(view->timeoutTimer()->isActive());
        EXPECT_EQ(view->animation()->state(), QAbstractAnimation::Running);
        // It ends once, whatever is reported afterwards.
        view->editorReady();
        view->timeout();
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(CSplashView, SlidesOutToTheRightAndCloses)
{
    Overlay<CSplashView> o;
    QSignalSpy closed(o.view.data(), &CSplashView::closed);
    o.view->showSplash();
    o.view->timeout();
    QPropertyAnimation* animation = o.view->animation();
    EXPECT_EQ(animation->propertyName(), QByteArray("animVariable"));
    EXPECT_EQ(animation->duration(), 1000);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutInBack);
    EXPECT_EQ(animation->startValue().toInt(), 0);
    EXPECT_EQ(animation->endValue().toInt(), 421);
    animation->setCurrentTime(500);
    EXPECT_EQ(o.view->pos(), QPoint(o.view->animVariable(), 0));
    // OutInBack passes the midpoint at half time: 421 / 2 is 210.5, and the tolerance allows for
    // rounding to an int.
    EXPECT_NEAR(o.view->animVariable(), 210, 1);
    EXPECT_EQ(o.window.unlocks, 0);
    animation->setCurrentTime(1000);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(o.view->pos(), QPoint(421, 0));
    deleteClosed();
    EXPECT_TRUE(o.view.isNull());
    EXPECT_EQ(o.window.locks, 1);
    EXPECT_EQ(o.window.unlocks, 1);
}

// The window's start-up work on `finished` may end the view at once.
TEST(CSplashView, AFinishedHandlerMayDeleteTheView)
{
    Overlay<CSplashView> o;
    // Deletes the sender from inside its own signal, so timeout must not touch the view after it
    // has emitted finished.
    QObject::connect(o.view.data(), &CSplashView::finished, o.view.data(), [&] { delete o.view.data(); });
    o.view->showSplash();
    o.view->timeout();
    EXPECT_TRUE(o.view.isNull());
    EXPECT_EQ(o.window.unlocks, 1);
}

TEST(CSplashView, TheProgressBarFillsInAboutOnePointSevenSeconds)
{
    Overlay<CSplashView> o;
    o.view->showSplash();
    settle();
    const QImage frame(QStringLiteral(":images/vrx_back_status_bar.png"));
    const QImage bar(QStringLiteral(":images/vrx_status_bar.png"));
    ASSERT_EQ(bar.width(), 273);

    // The area as it looks with the bar empty and full.
    auto compose = [&](int barWidth) {
        // Paints the layers at the places where the view should have them: background, frame, then
        // the left barWidth columns of the bar.
        QPixmap pixmap(o.view->size());
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.drawPixmap(pixmap.rect(), QPixmap(QStringLiteral(":/images/vrx_back.png")));
        p.drawImage(116, 395, frame);
        if (barWidth > 0)
            p.drawImage(QPoint(122, 402), bar, QRect(0, 0, barWidth, bar.height()));
        p.end();
        return pixmap.toImage();
    };
    const QImage empty = compose(0);
    const QImage full = compose(273);
    auto close = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    // The columns that the bar changes decide where it ends.
    auto shownWidth = [&] {
        // Measures the bar in a screenshot. In each column the first pixel that differs between
        // the empty and the full picture decides: if the shot matches the full one, the bar
        // reaches at least x + 1 pixels; otherwise it must match the empty one. Columns with no
        // difference are passed over, so the result can fall a little short of the true width.
        const QImage shot = o.view->grab().toImage();
        int shown = 0;
        int decided = 0;
        for (int x = 0; x < 273; ++x) {
            for (int y = 402; y < 430; ++y) {
                const QColor e = empty.pixelColor(122 + x, y);
                const QColor f = full.pixelColor(122 + x, y);
                if (close(e, f))
                    continue;
                const QColor s = shot.pixelColor(122 + x, y);
                ++decided;
                if (close(s, f))
                    shown = x + 1;
                else
                    EXPECT_TRUE(close(s, e)) << x << "," << y;
                break;
            }
        }
        EXPECT_GT(decided, 200);
        return shown;
    };
    EXPECT_EQ(shownWidth(), 0);
    for (int i = 0; i < 50; ++i)
        o.view->showTimeOver();
    // 850 of 1700 ms: half of the bar, 136 pixels.
    const int half = shownWidth();
    // 273 * 850 / 1700 is 136.5, cut to 136. The lower bound leaves room for columns near the edge
    // that cannot be told apart.
    EXPECT_LE(half, 136);
    EXPECT_GE(half, 130);
    for (int i = 0; i < 60; ++i)
        o.view->showTimeOver();
    EXPECT_GE(shownWidth(), 268);
    EXPECT_EQ(o.view->elapsed(), 1870);
}

TEST(CSplashView, SetupAndTexts)
{
    Overlay<CSplashView> o;
    EXPECT_EQ(o.view->font().family(), FONT_REGULAR_8);
    EXPECT_EQ(o.view->font().pointSize(), 8);
    EXPECT_EQ(o.view->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    o.view->showSplash();
    settle();
    // White text on the dark picture below y 488.
    const QImage shot = o.view->grab().toImage();
    // Counts pure white only, which works because the text is drawn without antialiasing; more
    // than 20 such pixels are enough to show that it was drawn at all.
    int white = 0;
    for (int y = 485; y < 542; ++y)
        for (int x = 116; x < 400; ++x)
            white += shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_GT(white, 20);
}

TEST(CAboutView, DropsInAndSwingsOutOnClose)
{
    Overlay<CAboutView> o;
    CAboutView* view = o.view;
    EXPECT_EQ(o.window.locks, 1);
    EXPECT_EQ(view->font().family(), FONT_REGULAR_8);
    EXPECT_EQ(view->font().pointSize(), 8);
    COnOffButton* close = view->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(12, 11, 20, 20));
    EXPECT_FALSE(close->hasDownImage());
    EXPECT_EQ(close->combinedImage().size(), QSize(20, 40));
    QPropertyAnimation* animation = view->animation();
    EXPECT_EQ(animation->propertyName(), QByteArray("animVariable"));
    EXPECT_EQ(animation->duration(), 1000);

    view->showView();
    EXPECT_TRUE(view->isVisible());
    // The view sits at y = -animVariable, so the start value 580 places it wholly above the
    // container, clipped from sight.
    EXPECT_EQ(view->pos(), QPoint(0, -580));
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutBounce);
    EXPECT_EQ(animation->startValue().toInt(), 580);
    EXPECT_EQ(animation->endValue().toInt(), 0);
    animation->setCurrentTime(1000);
    EXPECT_EQ(view->pos(), QPoint(0, 0));

    QSignalSpy closed(view, &CAboutView::closed);
    // The second click lands while the view is already swinging out; closed must still come once.
    // The point is worked out again each time, since the animation may have moved the button.
    for (int i = 0; i < 2; ++i) {
        const QPoint at = close->mapTo(&o.window, QPoint(10, 10));
        QCursor::setPos(o.window.mapToGlobal(at));
        // Sent to the window's handle, so Qt finds the widget under the point itself and the click
        // proves that the button can be reached.
        QTest::mouseClick(o.window.windowHandle(), Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InBack);
    EXPECT_EQ(animation->startValue().toInt(), 0);
    EXPECT_EQ(animation->endValue().toInt(), 580);
    animation->setCurrentTime(1000);
    EXPECT_EQ(view->pos(), QPoint(0, -580));
    EXPECT_EQ(closed.count(), 1);
    deleteClosed();
    EXPECT_TRUE(o.view.isNull());
    EXPECT_EQ(o.window.unlocks, 1);
}

TEST(COnlineMark, FadesOnlyOnceSetUp)
{
    initResources();
    Host host;
    auto* mark = new COnlineMark(&host);
    const QImage picture(QStringLiteral(":/images/vrx_led_online.png"));
    EXPECT_EQ(mark->alpha(), 255);
    EXPECT_EQ(mark->lampPixmap().size(), QSize(37, 74));
    EXPECT_EQ(mark->animation(), nullptr);
    mark->turnOn();
    EXPECT_EQ(mark->alpha(), 255);

    mark->setupAnimation();
    mark->move(403, 6);
    mark->show();
    EXPECT_EQ(mark->size(), QSize(37, 37));
    // Setup keeps only the lower 37 by 37 half of the 37 by 74 picture. Both sides are converted
    // to one format so that only the pixels are compared.
    EXPECT_EQ(mark->lampPixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              picture.copy(0, 37, 37, 37).convertToFormat(QImage::Format_ARGB32));
    QPropertyAnimation* animation = mark->animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->propertyName(), QByteArray("alpha"));
    EXPECT_EQ(animation->duration(), 1000);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InQuad);

    // Off: a white patch.
    QImage shot = mark->grab().toImage();
    // Alpha is the strength of the white over the lamp: 255 hides the lamp and 0 shows it, so
    // turning on runs downwards.
    EXPECT_EQ(shot.pixelColor(18, 18), QColor(Qt::white));

    mark->turnOn();
    EXPECT_EQ(animation->startValue().toInt(), 255);
    EXPECT_EQ(animation->endValue().toInt(), 0);
    animation->setCurrentTime(500);
    // InQuad gives 0.5 * 0.5 = 0.25 at half time, so alpha is 255 - 0.25 * 255 = 191.25.
    EXPECT_NEAR(mark->alpha(), 191, 1);
    animation->setCurrentTime(1000);
    EXPECT_EQ(mark->alpha(), 0);
    // On: the lit lamp.
    shot = mark->grab().toImage();
    const QImage lamp = picture.copy(0, 37, 37, 37);
    EXPECT_EQ(shot.pixelColor(18, 18).rgb(), lamp.pixelColor(18, 18).rgb());

    mark->turnOff();
    EXPECT_EQ(animation->startValue().toInt(), 0);
    EXPECT_EQ(animation->endValue().toInt(), 255);
    // Lost before it was fully lit: starts over from lit.
    animation->setCurrentTime(300);
    // Turning on in the middle of turnOff jumps to 255 and takes the full second again, rather
    // than going on from the value reached.
    mark->turnOn();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(mark->alpha(), 255);
    animation->setCurrentTime(1000);
    EXPECT_EQ(mark->alpha(), 0);
}

} // namespace

#include "overlay_test.moc"
