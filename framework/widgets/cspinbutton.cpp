/*
 * Implements a stepper whose value lives in the QAbstractSlider base. Clicks and auto-repeats of
 * the two child halves run stepUp and stepDown, while wheel and key steps go through the slider's
 * own actions. A changed value lands in updateValue, which writes the parameter and repaints. The
 * picture depends on two shown-pressed flags: they follow the real state of the halves, except
 * that flash sets them for a moment after a wheel or key step, until its timer runs checkUpdate.
 */
#include "cspinbutton.h"

#include "conoffbutton.h"
#include "imagecell.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

CSpinButton::CSpinButton(QWidget* parent)
    : QAbstractSlider(parent)
    , DoubleBuffer(this)
    , m_upButton(nullptr)
    , m_downButton(nullptr)
{
    setFocusPolicy(Qt::ClickFocus);
    // Made before the halves are connected, because checkUpdate stops this timer on each call.
    m_flashTimer = new QTimer(this);
    m_flashTimer->setSingleShot(true);
    connect(m_flashTimer, &QTimer::timeout, this, &CSpinButton::checkUpdate);

    m_upButton = new COnOffButton(this);
    m_downButton = new COnOffButton(this);
    for (COnOffButton* half : {m_upButton, m_downButton}) {
        // Without focus of their own the halves leave the keys to the spin button. Auto-repeat
        // makes a held half click, and so step, again and again.
        half->setFocusPolicy(Qt::NoFocus);
        half->setAutoRepeat(true);
        connect(half, &QAbstractButton::pressed, this, &CSpinButton::checkUpdate);
        connect(half, &QAbstractButton::released, this, &CSpinButton::checkUpdate);
    }
    m_upShownPressed = m_upButton->isDown();
    m_downShownPressed = m_downButton->isDown();
    placeHalves();
    connect(m_upButton, &QAbstractButton::clicked, this, &CSpinButton::stepUp, Qt::DirectConnection);
    connect(m_downButton, &QAbstractButton::clicked, this, &CSpinButton::stepDown, Qt::DirectConnection);
    connect(this, &QAbstractSlider::valueChanged, this, &CSpinButton::updateValue);

    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
    enableHalves();
}

CSpinButton::~CSpinButton() = default;

void CSpinButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CSpinButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    invalidate();
}

void CSpinButton::setImageCategories(int categories)
{
    m_imageCategories = categories < 1 ? 1 : categories;
    invalidate();
}

int CSpinButton::imageRow() const
{
    // A pressed row is shown only while a step that way is still possible. With a range of 0 to 10
    // and the value at 10, a held upper half gives row 4, not 2. If minimum and maximum are equal,
    // the result is row 0.
    if (m_downShownPressed && value() > minimum())
        return 3;
    if (m_upShownPressed && value() < maximum())
        return 2;
    if (value() <= minimum())
        return 0;
    if (value() < maximum())
        return 1;
    return 4;
}

void CSpinButton::releaseHalves()
{
    for (COnOffButton* half : {m_upButton, m_downButton}) {
        if (!half->isDown())
            continue;
        // Cleared before the release is sent: the base then finds the half already up and does not
        // click, so no step is made.
        half->setDown(false);
        // The toolkit takes the button for pressed until a release reaches
        // it, and would hold it down again at the next move over it. Handed
        // to the half alone: the release is not the user's, nothing else is
        // to hear of it.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), half->mapToGlobal(QPointF(-1, -1)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // The cast is for access: event is public in QObject but protected in COnOffButton. The
        // virtual call still reaches the button's own version.
        static_cast<QObject*>(half)->event(&release);
    }
    // setDown emits no released signal, so the shown state has to be refreshed by hand.
    checkUpdate();
}

void CSpinButton::paintBuffer(QPainter* painter)
{
    drawImageCell(painter, m_combinedImage, m_imageCategories, 5, imageRow(), m_alignment, size());
}

void CSpinButton::updateFromParam()
{
    setValue(paramValue());
}

QSize CSpinButton::sizeHint() const { return QSize(16, 16); }
QSize CSpinButton::minimumSizeHint() const { return QSize(0, 0); }

void CSpinButton::checkUpdate()
{
    // This call may be the end of a flash or a real press that cuts one short. Either way the
    // flags go back to what the halves really are.
    m_flashTimer->stop();
    const bool up = m_upButton->isDown();
    const bool down = m_downButton->isDown();
    if (m_upShownPressed == up && m_downShownPressed == down)
        return;
    m_upShownPressed = up;
    m_downShownPressed = down;
    invalidate();
}

void CSpinButton::updateValue()
{
    // If the write reports false, the slider returns to the parameter's value. setValue signals
    // only a real change, so this method runs again only if the value moved.
    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
}

void CSpinButton::stepDown()
{
    // Inverted controls swap the two actions: from 5 with a single step of 1, stepDown then goes
    // to 6.
    triggerAction(invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub);
}

void CSpinButton::stepUp()
{
    triggerAction(invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd);
}

bool CSpinButton::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

void CSpinButton::sliderChange(SliderChange change)
{
    if (change != SliderRangeChange && change != SliderValueChange)
        return;
    // A value change needs no redraw from here, since updateValue asks for it on valueChanged.
    enableHalves();
    // A new range can move the value onto a limit without changing it; the
    // limit pictures must follow.
    if (change == SliderRangeChange)
        invalidate();
}

void CSpinButton::resizeEvent(QResizeEvent* e)
{
    placeHalves();
    QAbstractSlider::resizeEvent(e);
}

void CSpinButton::wheelEvent(QWheelEvent* e)
{
    // Accepted even at a limit, so that the parent does not scroll instead.
    e->accept();
    if (!rect().contains(e->position().toPoint()))
        return;
    const QPoint angle = e->angleDelta();
    // Only the sign counts: a delta of 120 and one of 360 both make one step. Sideways movement is
    // used when there is no vertical one.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const bool inverted = invertedControls();
    if (delta > 0) {
        if (inverted ? value() > minimum() : value() < maximum()) {
            flash(true);
            triggerAction(inverted ? SliderSingleStepSub : SliderSingleStepAdd);
        }
    } else if (delta < 0) {
        if (inverted ? value() < maximum() : value() > minimum()) {
            flash(false);
            triggerAction(inverted ? SliderSingleStepAdd : SliderSingleStepSub);
        }
    }
}

void CSpinButton::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        // Only the picture is chosen here; the base handler at the end makes the step.
        if (value() > minimum())
            flash(false);
        break;
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
        if (value() < maximum())
            flash(true);
        break;
    default:
        break;
    }
    QAbstractSlider::keyPressEvent(e);
}

void CSpinButton::mousePressEvent(QMouseEvent* e)
{
    // Only a disabled half lets a press through to here: a half at its limit
    // swallows it instead of handing it to the parent.
    const bool upper = e->position().toPoint().y() <= height() / 2;
    if ((upper && value() >= maximum()) || (!upper && value() <= minimum())) {
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void CSpinButton::placeHalves()
{
    const int w = width();
    const int h = height();
    // An odd height gives its extra row to the lower half: 17 pixels split into 0 to 7 and 8 to
    // 16.
    m_upButton->setGeometry(QRect(QPoint(0, 0), QPoint(w - 1, h / 2 - 1)));
    m_downButton->setGeometry(QRect(QPoint(0, h / 2), QPoint(w - 1, h - 1)));
}

void CSpinButton::enableHalves()
{
    // Called from sliderChange, which the base constructor may reach first.
    if (!m_upButton || !m_downButton)
        return;
    m_upButton->setEnabled(value() < maximum());
    m_downButton->setEnabled(value() > minimum());
}

void CSpinButton::flash(bool up)
{
    // The halves themselves are not touched. Starting a running timer restarts it, so quick steps
    // keep the pressed picture up until one interval after the last.
    m_upShownPressed = up;
    m_downShownPressed = !up;
    invalidate();
    m_flashTimer->start(flashInterval);
}
