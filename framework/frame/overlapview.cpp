/*
 * Draws the about and splash views, which cover the window and slide over it. The base class emits
 * the lock signal on construction and the unlock signal on destruction, so the window stays locked
 * as long as the object exists, not just while it is visible. Each derived view needs setup()
 * before it is shown, as that builds its animation and its timers or button. The splash leaves
 * through tryFinish() once two things are true, in either order: its minimum time has passed and
 * editorReady() was called. timeout() forces both.
 */
#include "overlapview.h"
#include "picturestore.h"

#include "conoffbutton.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QAction>
#include <QEasingCurve>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace {

// QPoint gives the left end of the baseline, so the letters stand above these y values.
void drawTexts(QPainter& painter, const QFont& font, const QString& first, const QString& second,
               const QString& third)
{
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QPoint(116, 500), first);
    painter.drawText(QPoint(116, 515), second);
    painter.drawText(QPoint(116, 538), third);
}

} // namespace

// ---------------------------------------------------------------- COverlapView

COverlapView::COverlapView(QWidget* parent, QWidget* window)
    : QWidget(parent)
{
    if (window) {
        connect(this, SIGNAL(windowLocked()), window, SLOT(windowLock()));
        connect(this, SIGNAL(windowUnlocked()), window, SLOT(windowUnlock()));
    }
    // Comes after the connections, or the window would miss it.
    emit windowLocked();
    setFocus(Qt::OtherFocusReason);
}

COverlapView::~COverlapView()
{
    emit windowUnlocked();
}

void COverlapView::enableShortcut()
{
    for (QAction* action : m_actions)
        action->setEnabled(true);
}

void COverlapView::disableShortcut()
{
    for (QAction* action : m_actions)
        action->setEnabled(false);
}

// ---------------------------------------------------------------- CAboutView

CAboutView::CAboutView(QWidget* parent, QWidget* window, const QPixmap& picture)
    : COverlapView(parent, window)
    , m_picture(picture)
{
}

CAboutView::~CAboutView() = default;

void CAboutView::setup(const QString& first, const QString& second, const QString& third)
{
    setFont(QFont(FONT_REGULAR_8));
    adjustFonts(this);
    m_first = first;
    m_second = second;
    m_third = third;
    m_closeButton = new COnOffButton(this);
    m_closeButton->setGeometry(12, 11, 20, 20);
    m_closeButton->setCombinedImage(storedPicture(QStringLiteral(":images/vrx_btn_close_info.png")));
    m_closeButton->setHasDownImage(false);
    connect(m_closeButton, &QAbstractButton::clicked, this, &CAboutView::hideView);
    m_animation = new QPropertyAnimation(this, "animVariable", this);
    m_animation->setDuration(animationDuration);
}

void CAboutView::showView()
{
    move(0, -height());
    show();
    if (!m_animation)
        return;
    m_animation->stop();
    // y is the negated value: for a height of 600 the view drops from -600 to 0.
    m_animation->setStartValue(height());
    m_animation->setEndValue(0);
    m_animation->setEasingCurve(QEasingCurve::OutBounce);
    m_animation->start();
}

void CAboutView::setAnimVariable(int value)
{
    m_animVariable = value;
    move(0, -value);
}

void CAboutView::hideView()
{
    if (!m_animation)
        return;
    m_animation->stop();
    // The way back up. InBack first runs slightly below 0, so the view dips down before it leaves.
    m_animation->setStartValue(0);
    m_animation->setEndValue(height());
    m_animation->setEasingCurve(QEasingCurve::InBack);
    // A second click while the view leaves must not close it twice.
    connect(m_animation, &QAbstractAnimation::finished, this, &CAboutView::closeView, Qt::UniqueConnection);
    m_animation->start();
}

void CAboutView::closeView()
{
    // A receiver must not delete the view directly in its slot, because close() still runs on it
    // afterwards.
    emit closed();
    close();
}

void CAboutView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
    drawTexts(painter, font(), m_first, m_second, m_third);
}

// ---------------------------------------------------------------- CSplashView

CSplashView::CSplashView(QWidget* parent, QWidget* window, const QPixmap& picture)
    : COverlapView(parent, window)
    , m_picture(picture)
{
}

CSplashView::~CSplashView() = default;

void CSplashView::setup(const QString& first, const QString& second, const QString& third)
{
    setFont(QFont(FONT_REGULAR_8));
    adjustFonts(this);
    m_first = first;
    m_second = second;
    m_third = third;
    m_tickTimer = new QTimer(this);
    connect(m_tickTimer, &QTimer::timeout, this, &CSplashView::showTimeOver);
    m_timeoutTimer = new QTimer(this);
    connect(m_timeoutTimer, &QTimer::timeout, this, &CSplashView::timeout);
    m_animation = new QPropertyAnimation(this, "animVariable", this);
    m_animation->setDuration(animationDuration);
    m_animation->setEasingCurve(QEasingCurve::OutInBack);
    connect(m_animation, &QAbstractAnimation::finished, this, &CSplashView::closeView);
}

void CSplashView::showSplash()
{
    show();
    if (m_tickTimer)
        m_tickTimer->start(tickInterval);
    if (m_timeoutTimer)
        m_timeoutTimer->start(timeoutInterval);
}

// m_elapsed is kept, so the progress bar goes on from where it stood, whereas resumeCount() starts
// the time-out from its full length.
void CSplashView::holdCount()
{
    if (m_tickTimer)
        m_tickTimer->stop();
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
}

void CSplashView::resumeCount()
{
    if (m_finished)
        return;
    // Once the minimum time is over the tick has no more work; the time-out alone still watches
    // for a late editor.
    if (m_tickTimer && m_showing)
        m_tickTimer->start(tickInterval);
    if (m_timeoutTimer)
        m_timeoutTimer->start(timeoutInterval);
}

void CSplashView::setAnimVariable(int value)
{
    m_animVariable = value;
    move(value, 0);
}

void CSplashView::showTimeOver()
{
    // Counts ticks, not clock time, so a held period adds nothing. Up to progressTime each tick
    // redraws the bar; then it waits in silence for minimumTime.
    m_elapsed += tickInterval;
    if (m_elapsed <= progressTime) {
        repaint();
        return;
    }
    if (m_elapsed < minimumTime || !m_showing)
        return;
    m_showing = false;
    if (m_tickTimer)
        m_tickTimer->stop();
    tryFinish();
}

void CSplashView::editorReady()
{
    m_editorReady = true;
    tryFinish();
}

void CSplashView::closeView()
{
    emit closed();
    close();
}

void CSplashView::timeout()
{
    if (m_tickTimer)
        m_tickTimer->stop();
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    // Both conditions are set by hand, so the splash leaves even if editorReady() never came.
    m_showing = false;
    m_editorReady = true;
    tryFinish();
}

void CSplashView::tryFinish()
{
    if (m_showing || !m_editorReady || m_finished)
        return;
    // Set before the signal: a slot that calls editorReady() again then returns at the test above
    // instead of finishing twice.
    m_finished = true;
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    // The window's start-up work runs on this signal and may end the view.
    QPointer<CSplashView> guard(this);
    emit finished();
    if (!guard || !m_animation)
        return;
    // Slides out to the right, x running from 0 to the width; the animation's end calls
    // closeView().
    m_animation->setStartValue(0);
    m_animation->setEndValue(width());
    m_animation->start();
}

void CSplashView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_picture);
    painter.drawPixmap(116, 395, storedPicture(QStringLiteral(":images/vrx_back_status_bar.png")));
    const QPixmap bar = storedPicture(QStringLiteral(":images/vrx_status_bar.png"));
    // m_elapsed runs on past progressTime, hence the cap. At half of progressTime a bar 300 wide
    // shows 150 columns; the product is taken in 64 bits so that it does not overflow on the way.
    const int shown = std::min(bar.width(), int(qint64(bar.width()) * m_elapsed / progressTime));
    if (shown > 0)
        painter.drawPixmap(QPoint(122, 402), bar, QRect(0, 0, shown, bar.height()));
    drawTexts(painter, font(), m_first, m_second, m_third);
}
