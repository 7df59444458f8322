/*
 * Ties a push button's checked state to a stored parameter and draws it from one combined image.
 * Pressed, released and toggled all lead to checkUpdate, which stores the on or off value if the
 * state has changed and the parameter differs. In the other direction, updateFromParam sets the
 * checked state from the parameter; the toggle this causes comes back to checkUpdate, which finds
 * the value already stored and only redraws.
 */
#include "conoffbutton.h"

#include "imagecell.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

COnOffButton::COnOffButton(QWidget* parent)
    : QPushButton(parent)
    , DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
    m_lastDown = isDown();
    m_lastChecked = isChecked();
    // Direct connections made in the constructor run before slots connected later, so those
    // already find the new value stored.
    connect(this, &QAbstractButton::pressed, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::released, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::toggled, this, &COnOffButton::checkUpdate, Qt::DirectConnection);
}

COnOffButton::~COnOffButton() = default;

void COnOffButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void COnOffButton::setOnValue(int value)
{
    m_onValue = value;
    // Only the value of the current state is written at once. On an unchecked button a new on
    // value waits until the button is checked, while a new off value goes straight to the
    // parameter.
    if (isChecked())
        setParamValue(m_onValue);
}

void COnOffButton::setOffValue(int value)
{
    m_offValue = value;
    if (!isChecked())
        setParamValue(m_offValue);
}

void COnOffButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImage = image;
    invalidate();
}

void COnOffButton::setHasDownImage(bool hasDownImage)
{
    m_hasDownImage = hasDownImage;
    invalidate();
}

void COnOffButton::setImageCategories(int categories)
{
    m_imageCategories = categories < 1 ? 1 : categories;
    invalidate();
}

int COnOffButton::imageRow() const { return imageButtonRow(m_hasDownImage, isDown(), isChecked()); }

void COnOffButton::paintBuffer(QPainter* painter)
{
    // The row count and imageRow both depend on m_hasDownImage, so they have to change together.
    drawImageCell(painter, m_combinedImage, m_imageCategories, m_hasDownImage ? 3 : 2, imageRow(), m_alignment,
                  size());
}

void COnOffButton::updateFromParam()
{
    if (!isCheckable())
        return;
    // A stored value that is neither the on nor the off value leaves the button as it is: with 1
    // and 0, a stored 2 changes nothing.
    const int value = paramValue();
    if (value == m_onValue && !isChecked())
        setChecked(true);
    else if (value == m_offValue && isChecked())
        setChecked(false);
}

void COnOffButton::checkUpdate()
{
    const bool down = isDown();
    const bool checked = isChecked();
    // In one click the toggle comes before the release, so the released signal usually finds
    // nothing new and ends here.
    if (down == m_lastDown && checked == m_lastChecked)
        return;
    // Remembered before the send because a refusal re-enters this method. With on 1, off 0 and 0
    // stored, checking the button tries to store 1; if refused, updateFromParam unchecks it, and
    // the nested call finds 0 wanted and 0 stored, so it sends nothing.
    m_lastDown = down;
    m_lastChecked = checked;
    const int wanted = checked ? m_onValue : m_offValue;
    // A refused send leaves the button showing the stored value.
    if (wanted != paramValue() && !setParamValue(wanted))
        updateFromParam();
    invalidate();
}

bool COnOffButton::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

bool COnOffButton::hitButton(const QPoint& pos) const
{
    // The whole rectangle takes clicks, including parts where the image is transparent.
    return rect().contains(pos);
}

void COnOffButton::mousePressEvent(QMouseEvent* e)
{
    if (isCheckable() && e->button() == Qt::LeftButton) {
        if (m_onStateTrigger == buttonPush && !isChecked())
            click();
        if (m_offStateTrigger == buttonPush && isChecked())
            click();
    }
    QAbstractButton::mousePressEvent(e);
}

namespace {
bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}
} // namespace

void COnOffButton::keyPressEvent(QKeyEvent* e)
{
    // Arrow keys neither move the focus nor toggle the button.
    if (isArrowKey(e->key()))
        return;
    QPushButton::keyPressEvent(e);
}

void COnOffButton::keyReleaseEvent(QKeyEvent* e)
{
    // Returning without ignoring the event leaves it accepted, so the parent does not get the
    // arrow key either.
    if (isArrowKey(e->key()))
        return;
    QPushButton::keyReleaseEvent(e);
}
