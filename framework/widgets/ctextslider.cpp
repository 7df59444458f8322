/*
 * Shows a slider's value as formatted text and lets the user change it by drag, wheel or typing.
 * The integer value is what counts: it is displayed as value * multiplier + offset, and acceptEdit
 * runs that backwards on typed text. A change reaches updateValue, which writes the parameter or,
 * if that fails, takes the parameter's value back. Mouse events feed m_drag, while a double click
 * opens a line edit that closes through acceptEdit or abortEdit. While it is open the slider
 * paints no text of its own.
 */
#include "ctextslider.h"

#include "clineedit.h"
#include "cursorhit.h"

#include <QApplication>
#include <QCursor>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QIntValidator>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A display format must take exactly the one double it is given: literal
// text, "%%", and at most one floating-point conversion without '*'.
bool isDoubleFormat(const QString& format)
{
    // Each conversion is read in printf order: flags, width, precision, `l`, letter. "%.1f dB" and
    // "%5.2f%%" pass; "%d", "%*f", a lone "%" at the end and "%.1f %.1f" do not.
    int conversions = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%'))
            continue;
        ++i;
        if (i < format.size() && format.at(i) == QLatin1Char('%'))
            continue;
        while (i < format.size() && QStringLiteral("-+ #0").contains(format.at(i)))
            ++i;
        int digits = 0;
        while (i < format.size() && format.at(i).isDigit())
            ++i, ++digits;
        // Three digits at most, here and for the precision, keep the formatted text from growing
        // to a huge length.
        if (digits > 3)
            return false;
        if (i < format.size() && format.at(i) == QLatin1Char('.')) {
            ++i;
            digits = 0;
            while (i < format.size() && format.at(i).isDigit())
                ++i, ++digits;
            if (digits > 3)
                return false;
        }
        if (i < format.size() && format.at(i) == QLatin1Char('l'))
            ++i;
        if (i >= format.size() || !QStringLiteral("fFeEgGaA").contains(format.at(i)))
            return false;
        ++conversions;
    }
    return conversions <= 1;
}

bool isWhole(double x)
{
    // Infinity equals its own trunc, so it has to be ruled out separately.
    return std::isfinite(x) && x == std::trunc(x);
}

} // namespace

CTextSlider::CTextSlider(QWidget* parent)
    : QAbstractSlider(parent)
    , DoubleBuffer(this)
    , m_drag(this, &CTextSlider::dragStepFactor)
{
    // The drag's cursor goes where this slider (or a subclass) puts it.
    m_drag.hideCursor = [this](const QCursor& cursor) { setDragCursor(cursor); };
    m_drag.restoreCursor = [this] { restoreDragCursor(); };
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractSlider::valueChanged, this, &CTextSlider::updateValue);
    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
}

CTextSlider::~CTextSlider() = default;

CLineEdit* CTextSlider::lineEdit()
{
    // Made at the first direct edit (or first ask): a line edit costs a text
    // layout and a font look-up, and most sliders are never typed into.
    if (!m_editor) {
        m_editor = new CLineEdit(this);
        m_editor->hide();
        m_editor->setAlignment(m_alignment);
        applyEditTextColor();
        connect(m_editor, &CLineEdit::accepted, this, &CTextSlider::acceptEdit);
        connect(m_editor, &CLineEdit::aborted, this, &CTextSlider::abortEdit);
        // Runs once, after the set-up above. Geometry, length, validator, alignment and text are
        // set at each double click, so they override what a subclass chooses for them here.
        prepareLineEdit(m_editor);
    }
    return m_editor;
}

void CTextSlider::prepareLineEdit(CLineEdit*) {}

bool CTextSlider::isEditing() const
{
    // isHidden rather than isVisible: an open editor still counts while its window is not showing.
    return m_editor && !m_editor->isHidden();
}

void CTextSlider::setEditTextColor(const QColor& color)
{
    m_editTextColor = color;
    applyEditTextColor();
}

void CTextSlider::applyEditTextColor()
{
    // An invalid colour means none was chosen, and the editor keeps its own. A colour set before
    // the editor exists is applied when lineEdit makes it.
    if (!m_editor || !m_editTextColor.isValid())
        return;
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, m_editTextColor);
    m_editor->setPalette(palette);
}

void CTextSlider::setDragCursor(const QCursor& cursor)
{
    // Override cursors are stacked for the whole application, so each one set needs exactly one
    // restore.
    QApplication::setOverrideCursor(cursor);
}

void CTextSlider::restoreDragCursor()
{
    QApplication::restoreOverrideCursor();
}

void CTextSlider::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    if (m_editor)
        m_editor->setAlignment(alignment);
    invalidate();
}

void CTextSlider::setFormat(const QString& format)
{
    m_format = format;
    invalidate();
}

void CTextSlider::setOffset(double offset)
{
    m_offset = offset;
    invalidate();
}

void CTextSlider::setMultiplier(double multiplier)
{
    m_multiplier = multiplier;
    invalidate();
}

QString CTextSlider::formattedValue() const
{
    // The format comes from the forms; one that would read anything but the
    // one double falls back to the plain number.
    const QString format = isDoubleFormat(m_format) ? m_format : QStringLiteral("%.0f");
    // For example, value 25 with multiplier 0.1, offset -2 and format "%.1f" gives "0.5".
    return QString::asprintf(format.toLatin1().constData(), double(value()) * m_multiplier + m_offset);
}

// Narrow ranges get smaller factors, and shift makes them finer still. A range of 20 gives 0.5, or
// 0.125 with shift. A range of 1000 gives 10, but 0.25 with shift, because shift also drops the
// coarse factor.
double CTextSlider::dragStepFactor(int range, bool shift)
{
    double f;
    if (range <= 8)
        f = 0.125;
    else if (range <= 16)
        f = 0.25;
    else if (range <= 32)
        f = 0.5;
    else if (range >= 1000 && !shift)
        f = 10.0;
    else
        f = 1.0;
    if (shift)
        f = std::min(f * 0.25, 1.0);
    return f;
}

void CTextSlider::paintBuffer(QPainter* painter)
{
    if (isEditing())
        return;
    // Kept as well as drawn: the next edit starts from the text last painted.
    m_displayText = formattedValue();
    const QColor old = painter->pen().color();
    painter->setPen(m_textColor);
    painter->drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), int(m_alignment), m_displayText);
    painter->setPen(old);
}

void CTextSlider::updateFromParam()
{
    setValue(paramValue());
}

QSize CTextSlider::sizeHint() const { return QSize(64, 16); }
QSize CTextSlider::minimumSizeHint() const { return QSize(0, 0); }

void CTextSlider::acceptEdit()
{
    // After an abort an accept only closes the editor. The flag stays set until the next double
    // click.
    if (!m_aborted) {
        bool ok = false;
        const double x = m_editor ? m_editor->text().toDouble(&ok) : 0.0;
        if (ok && std::isfinite(x) && m_multiplier != 0.0) {
            double scaled = (x - m_offset) / m_multiplier;
            if (std::isfinite(scaled)) {
                // Typed text can be any size; keep it inside the range before
                // it becomes an int. The shown value typed back must give the
                // same value, so a quotient a rounding error short of a whole
                // number counts as that number.
                scaled = std::clamp(scaled, double(minimum()), double(maximum()));
                // With multiplier 0.1 and offset 0, typing 0.3 gives 2.9999999999999996, which
                // would be cut to 2; the nudge makes it 3. Real fractions are still cut towards
                // zero, so 0.37 also gives 3.
                const double nudged = scaled + (scaled >= 0 ? 1e-9 : -1e-9);
                setValue(int(std::clamp(std::trunc(nudged), double(minimum()), double(maximum()))));
                // Sent even when the typed number equals the old value, a case where setValue
                // emits nothing.
                emit actionTriggered(SliderNoAction);
            }
        }
    }
    if (m_editor)
        m_editor->hide();
    setFocus(Qt::MouseFocusReason);
    invalidate();
}

void CTextSlider::abortEdit()
{
    // Set before the editor is hidden, so that any accept arriving while it closes leaves the
    // value alone.
    m_aborted = true;
    if (m_editor)
        m_editor->hide();
    setFocus(Qt::MouseFocusReason);
    invalidate();
}

void CTextSlider::endEdit()
{
    // Ends a drag as well as an open edit; the editor is hidden on return.
    if (m_drag.isDragging())
        m_drag.end();
    if (isEditing()) {
        m_editor->abort();
        // A line that never took the focus has no edit open to abort.
        if (isEditing())
            abortEdit();
    }
}

void CTextSlider::updateValue()
{
    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
}

bool CTextSlider::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

void CTextSlider::mousePressEvent(QMouseEvent* e)
{
    if (!cursorOverWidget(this))
        return;
    setSliderDown(true);
    m_drag.press(e);
}

void CTextSlider::mouseMoveEvent(QMouseEvent* e)
{
    m_drag.move(e);
}

void CTextSlider::mouseReleaseEvent(QMouseEvent* e)
{
    m_drag.release(e);
}

void CTextSlider::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!cursorOverWidget(this))
        return;
    if (!m_directEdit || e->button() != Qt::LeftButton)
        return;
    m_aborted = false;
    // Called for its side effect: m_editor may not exist before this.
    lineEdit();
    m_editor->setGeometry(rect());
    m_editor->setMaxLength(m_editMaxLength);
    // What the number validator accepts is what toDouble reads.
    QValidator* validator;
    // With a whole offset and multiplier each value is shown as a whole number, so digits suffice.
    // A multiplier of 0.1 needs the decimal validator.
    if (isWhole(m_offset) && isWhole(m_multiplier))
        validator = new QIntValidator(m_editor);
    else
        validator = new QDoubleValidator(m_editor);
    validator->setLocale(QLocale::c());
    m_editor->setValidator(validator);
    // Deleted only after the new validator is installed, so the editor never refers to a deleted
    // one.
    delete m_editValidator;
    m_editValidator = validator;
    m_editor->setAlignment(m_alignment);
    m_editor->setText(m_displayText);
    m_editor->selectAll();
    // Shown before it is given the focus, since a hidden widget cannot take it at once.
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
    invalidate();
}

void CTextSlider::focusOutEvent(QFocusEvent* e)
{
    // Once the focus is gone the release may not arrive here, so the drag is ended now.
    if (m_drag.isDragging())
        m_drag.end();
    QAbstractSlider::focusOutEvent(e);
}

void CTextSlider::wheelEvent(QWheelEvent* e)
{
    // The click focus policy does not cover the wheel, so the focus is taken explicitly.
    setFocus(Qt::MouseFocusReason);
    RelativeDrag::wheelStep(this, e);
}
