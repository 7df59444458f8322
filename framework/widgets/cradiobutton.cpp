/*
 * Keeps a picture-drawn radio button and its parameter in step. Presses, releases and toggles all
 * reach checkUpdate, which compares the down and checked states with the last ones seen, writes
 * `onValue` if the button is checked and the parameter differs, and asks for a redraw. In the
 * other direction updateFromParam checks the button when the parameter equals `onValue`; the
 * toggle that follows finds the parameter already right, so nothing is written back.
 */
#include "cradiobutton.h"

#include "cursorhit.h"
#include "imagecell.h"
#include "picturestore.h"

#include <QMouseEvent>
#include <QPainter>

CRadioButton::CRadioButton(QWidget* parent)
    : QRadioButton(parent)
    , DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
    // Neither field has an initialiser in the class, so both must be set before checkUpdate first
    // reads them.
    m_lastDown = isDown();
    m_lastChecked = isChecked();
    connect(this, &QAbstractButton::pressed, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::released, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::toggled, this, &CRadioButton::checkUpdate, Qt::DirectConnection);
}

CRadioButton::~CRadioButton() = default;

void CRadioButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CRadioButton::setOnValue(int value)
{
    m_onValue = value;
    // A checked button passes its new value on at once; an unchecked one waits until it is
    // checked.
    if (isChecked())
        setParamValue(m_onValue);
}

QPixmap CRadioButton::combinedImage() const
{
    if (!m_combinedImagePath.isEmpty()) {
        // The path doubles as the mark for "not loaded yet". It is cleared after the look-up, so
        // even a null picture is looked up just once.
        m_combinedImage = storedPicture(m_combinedImagePath);
        m_combinedImagePath.clear();
    }
    return m_combinedImage;
}

void CRadioButton::setCombinedImage(const QPixmap& image)
{
    m_combinedImagePath.clear();
    m_combinedImage = image;
    invalidate();
}

void CRadioButton::setCombinedImagePicture(const QString& path)
{
    m_combinedImage = QPixmap();
    m_combinedImagePath = path;
    invalidate();
}

void CRadioButton::setHasDownImage(bool hasDownImage)
{
    m_hasDownImage = hasDownImage;
    invalidate();
}

void CRadioButton::setImageCategories(int categories)
{
    m_imageCategories = categories < 1 ? 1 : categories;
    invalidate();
}

int CRadioButton::imageRow() const { return imageButtonRow(m_hasDownImage, isDown(), isChecked()); }

void CRadioButton::paintBuffer(QPainter* painter)
{
    drawImageCell(painter, combinedImage(), m_imageCategories, m_hasDownImage ? 3 : 2, imageRow(), m_alignment,
                  size());
}

void CRadioButton::updateFromParam()
{
    // A different value never unchecks: the button group's exclusivity does.
    if (isCheckable() && paramValue() == m_onValue && !isChecked())
        setChecked(true);
}

void CRadioButton::checkUpdate()
{
    const bool down = isDown();
    const bool checked = isChecked();
    if (down == m_lastDown && checked == m_lastChecked)
        return;
    // Recorded before the write, so that a nested call during it finds no change and returns.
    m_lastDown = down;
    m_lastChecked = checked;
    if (checked && m_onValue != paramValue())
        setParamValue(m_onValue);
    invalidate();
}

bool CRadioButton::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    // Skips QAbstractButton::event, which would swallow mouse events on a disabled button; here
    // they go on to the parent.
    return QWidget::event(e);
}

bool CRadioButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void CRadioButton::mousePressEvent(QMouseEvent* e)
{
    // A press whose pointer is no longer over the button is dropped.
    if (!cursorOverWidget(this))
        return;
    if (isCheckable() && m_radioStateTrigger == buttonPush)
        click();
    QAbstractButton::mousePressEvent(e);
}

void CRadioButton::mouseMoveEvent(QMouseEvent* e)
{
    // In push mode the press does the checking, so an unchecked button leaves moves and releases
    // to its parent.
    if (m_radioStateTrigger == buttonPush && !isChecked()) {
        e->ignore();
        return;
    }
    QRadioButton::mouseMoveEvent(e);
}

void CRadioButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_radioStateTrigger == buttonPush && !isChecked()) {
        e->ignore();
        return;
    }
    QRadioButton::mouseReleaseEvent(e);
}
