/*
 * Shows a slider's number as a note name and turns typed text back into a number. A double click
 * copies the shown name into the line edit and opens it; acceptEdit then parses the text and sets
 * the value only if it names a note. While an edit is in progress paintBuffer draws nothing. Drag
 * cursors go either to the parent widget or to the application's override stack.
 */
#include "cnoteslider.h"

#include "clineedit.h"
#include "cursorhit.h"
#include "padconstants.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

CNoteSlider::CNoteSlider(QWidget* parent)
    : CTextSlider(parent)
{
}

void CNoteSlider::prepareLineEdit(CLineEdit* line)
{
    // Note names are typed as well as numbers: any text goes in, and
    // acceptEdit decides what it means.
    line->setInputMask(QString());
    const QRegularExpression anything(QRegularExpression::wildcardToRegularExpression(QStringLiteral("*")));
    line->setValidator(new QRegularExpressionValidator(anything, line));
}

CNoteSlider::~CNoteSlider() = default;

void CNoteSlider::setDragCursor(const QCursor& cursor)
{
    if (m_cursorOnParent) {
        if (QWidget* parent = parentWidget())
            parent->setCursor(cursor);
        return;
    }
    // Override cursors form a stack, so this needs exactly one restoreDragCursor, with
    // m_cursorOnParent unchanged in between.
    QApplication::setOverrideCursor(cursor);
}

void CNoteSlider::restoreDragCursor()
{
    if (m_cursorOnParent) {
        if (QWidget* parent = parentWidget())
            parent->unsetCursor();
        return;
    }
    QApplication::restoreOverrideCursor();
}

void CNoteSlider::paintBuffer(QPainter* painter)
{
    const int note = value();
    if (note < 0 || note >= noteNames.size() || isEditing())
        return;
    setDisplayText(noteNames.at(note));
    const QPen old = painter->pen();
    painter->setPen(textColor());
    painter->drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), int(alignment()), displayText());
    painter->setPen(old);
}

int CNoteSlider::parseNote(const QString& text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber, 10);
    // A number is not tried as a name: "128" gives -1 here without reaching the loop.
    if (isNumber)
        return number >= 0 && number <= 127 ? number : -1;
    for (int n = 0; n < noteNames.size(); ++n)
        if (text.compare(noteNames.at(n), Qt::CaseInsensitive) == 0)
            return n;
    return -1;
}

void CNoteSlider::acceptEdit()
{
    CLineEdit* line = lineEdit();
    if (isAborted() || !line)
        return;
    const int note = parseNote(line->text());
    // Text that names no note leaves the old value in place; the edit closes either way.
    if (note >= 0) {
        setValue(note);
        emit actionTriggered(SliderNoAction);
    }
    line->hide();
    setFocus(Qt::MouseFocusReason);
    invalidate();
}

void CNoteSlider::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!cursorOverWidget(this) || !directEdit() || e->button() != Qt::LeftButton)
        return;
    setAborted(false);
    if (CLineEdit* line = lineEdit()) {
        line->setGeometry(rect());
        // paintBuffer stores the note name here, so at value 60 the edit opens with C3.
        line->setText(displayText());
        line->selectAll();
        line->show();
        line->setFocus(Qt::OtherFocusReason);
    }
    invalidate();
}
