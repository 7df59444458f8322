/*
 * Runs each edit as a session marked by m_editing. Taking the focus saves the text and emits
 * started; accept or abortEdit closes the session and emits the matching signal. Several toolkit
 * signals and focus events can ask for the same ending, so both clear the flag before doing
 * anything else, and later requests find no session left.
 */
#include "clineedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

CLineEdit::CLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Tab does not stop at this line, so tabbing through a window opens no edit.
    setFocusPolicy(Qt::ClickFocus);
    setFrame(false);
    // Return with acceptable text raises both signals. The first one accepts the edit, the second
    // finds m_editing false and returns.
    connect(this, &QLineEdit::editingFinished, this, &CLineEdit::accept);
    connect(this, &QLineEdit::returnPressed, this, &CLineEdit::accept);
    connect(this, &QLineEdit::textChanged, this, &CLineEdit::updateText);
}

CLineEdit::~CLineEdit() = default;

void CLineEdit::setValidatorRegExp(const QString& pattern)
{
    m_validatorRegExp = pattern;
    // QRegularExpressionValidator must match the whole text, not just a part of it. An empty
    // pattern leaves the pointer null, and setValidator then lifts the restriction.
    delete m_validator;
    m_validator = nullptr;
    if (!pattern.isEmpty())
        m_validator = new QRegularExpressionValidator(QRegularExpression(pattern), this);
    setValidator(m_validator);
}

void CLineEdit::updateFromParam() {}

void CLineEdit::accept()
{
    if (!m_editing)
        return;
    m_editing = false;
    // Trimming comes before the signal, so receivers of accepted read the final text. "Lead  "
    // becomes "Lead", while leading and inner blanks stay.
    if (m_endTrim) {
        static const QRegularExpression trailing(QStringLiteral("[ \\t]+$"));
        QString trimmed = text();
        trimmed.remove(trailing);
        setText(trimmed);
    }
    clearFocus();
    emit accepted();
}

void CLineEdit::abort()
{
    if (m_editing)
        abortEdit();
}

void CLineEdit::updateText() {}

void CLineEdit::abortEdit()
{
    // The flag must fall before clearFocus, which runs focusOutEvent: with it still set, that
    // handler would abort a second time or accept the text being thrown away.
    m_editing = false;
    clearFocus();
    setText(m_savedText);
    emit aborted();
}

void CLineEdit::focusInEvent(QFocusEvent* e)
{
    // The focus can return during an open session, for instance when a popup closes. The text
    // saved first is kept then, so an abort still goes back to the start of the edit.
    if (!m_editing) {
        m_editing = true;
        m_savedText = text();
        emit started();
    }
    QLineEdit::focusInEvent(e);
}

void CLineEdit::focusOutEvent(QFocusEvent* e)
{
    // Done before the base class runs, so that an editingFinished it emits finds the session
    // closed and cannot accept the bad text.
    if (m_editing && !hasAcceptableInput())
        abortEdit();
    QLineEdit::focusOutEvent(e);
    // The toolkit reports a finished edit on leaving only when the text was
    // changed; an edit left as it was is accepted all the same.
    if (m_editing && !hasFocus())
        accept();
}

void CLineEdit::keyPressEvent(QKeyEvent* e)
{
    // The base class does not see Escape, whether or not an edit is open.
    if (e->key() == Qt::Key_Escape) {
        if (m_editing)
            abortEdit();
    } else {
        QLineEdit::keyPressEvent(e);
    }
    // No key press reaches the parent.
    e->accept();
}

namespace {
QString menuText(const char* text, QKeySequence::StandardKey key)
{
    // A menu shows what follows the tab as the shortcut, such as Ctrl+Z for Undo. QLineEdit::tr
    // looks the label up among the toolkit's own translations.
    return QLineEdit::tr(text) + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}
} // namespace

void CLineEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    // With a hidden echo mode, such as for passwords, Cut and Copy stay disabled even with a
    // selection.
    const bool normalEcho = echoMode() == QLineEdit::Normal;
    QAction* action = nullptr;
    if (!isReadOnly()) {
        action = menu->addAction(menuText("&Undo", QKeySequence::Undo));
        action->setEnabled(isUndoAvailable());
        connect(action, &QAction::triggered, this, &QLineEdit::undo);
        action = menu->addAction(menuText("&Redo", QKeySequence::Redo));
        action->setEnabled(isRedoAvailable());
        connect(action, &QAction::triggered, this, &QLineEdit::redo);
        menu->addSeparator();
        action = menu->addAction(menuText("Cu&t", QKeySequence::Cut));
        action->setEnabled(hasSelectedText() && normalEcho);
        connect(action, &QAction::triggered, this, &QLineEdit::cut);
    }
    action = menu->addAction(menuText("&Copy", QKeySequence::Copy));
    action->setEnabled(hasSelectedText() && normalEcho);
    connect(action, &QAction::triggered, this, &QLineEdit::copy);
    if (!isReadOnly()) {
        action = menu->addAction(menuText("&Paste", QKeySequence::Paste));
        action->setEnabled(!QApplication::clipboard()->text().isEmpty());
        connect(action, &QAction::triggered, this, &QLineEdit::paste);
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    action = menu->addAction(menuText("Select All", QKeySequence::SelectAll));
    action->setEnabled(!text().isEmpty() && selectedText() != text());
    connect(action, &QAction::triggered, this, &QLineEdit::selectAll);

    QFont font(QStringLiteral("Norvane RDX7 Bold"));
    font.setPointSize(7);
    menu->setFont(font);
    // Blocks in its own event loop until the menu closes, which is why the menu can be deleted on
    // the next line.
    menu->exec(e->globalPos());
    delete menu;
}
