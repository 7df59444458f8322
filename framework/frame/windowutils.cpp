/*
 * Sets a window's topmost state, applies the interface fonts and shows the message boxes. Warnings
 * and questions both go through showMessageBox, which runs the box or, if a hook is installed,
 * takes the hook's answer. The hook is one shared slot; MessageBoxRecorder occupies it while it
 * lives and then puts the former hook back, so nested recorders must end in reverse order of
 * creation.
 */
#include "windowutils.h"

#include "uistrings.h"

#include <windows.h>

#include <QWidget>

void setStaysOnTop(QWidget* window, bool onTop)
{
    if (!window)
        return;
    // winId() creates the native window if the widget has none yet.
    HWND hwnd = reinterpret_cast<HWND>(window->winId());
    // The four zeros are ignored because the flags keep position and size.
    SetWindowPos(hwnd, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace {
// The fixed point size of an interface font; 0 for other families.
int interfaceFontSize(const QString& family)
{
    if (family == FONT_BOLD_7)
        return 7;
    if (family == FONT_REGULAR_8)
        return 8;
    if (family == FONT_BOLD_10)
        return 10;
    // Zero tells the callers to leave the point size alone.
    return 0;
}
} // namespace

QFont interfaceFont(const QString& family)
{
    QFont font(family);
    font.setStyleHint(QFont::AnyStyle, QFont::NoAntialias);
    if (const int size = interfaceFontSize(family))
        font.setPointSize(size);
    return font;
}

void adjustFonts(QWidget* widget)
{
    if (!widget)
        return;
    // WA_SetFont is set on widgets that were given a font of their own. Such a widget is changed
    // only if its family is one of the three; another family stays as it is.
    if (widget->testAttribute(Qt::WA_SetFont)) {
        QFont font = widget->font();
        font.setStyleHint(QFont::AnyStyle, QFont::NoAntialias);
        if (const int size = interfaceFontSize(font.family())) {
            font.setPointSize(size);
            widget->setFont(font);
        }
    } else if (QWidget* parent = widget->parentWidget(); parent && parent->testAttribute(Qt::WA_SetFont)) {
        // This marks the widget as having its own font, so its children can copy from it in turn.
        // The walk must therefore handle a parent before its children.
        widget->setFont(parent->font());
    }
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            adjustFonts(static_cast<QWidget*>(child));
    }
}

namespace {
MessageBoxHook& hookSlot()
{
    static MessageBoxHook hook;
    return hook;
}
} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    // The old hook is moved out before the slot is overwritten, so the caller can reinstall it
    // later.
    MessageBoxHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setModal(true);
    box.setDefaultButton(defaultButton);
    // The hook runs from the shared slot itself, so it must not install another hook during the
    // call.
    if (const MessageBoxHook& hook = hookSlot())
        return hook(MessageBoxRequest{parent, icon, title, text, buttons, defaultButton, &box});
    // With standard buttons exec() returns the value of the chosen one, which makes the cast
    // valid.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton showWarning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton showQuestion(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

MessageBoxRecorder::MessageBoxRecorder(QMessageBox::StandardButton answer)
    : m_answer(answer)
{
    // The hook captures this object's address, so the recorder must stay in place; its deleted
    // copy operations ensure that.
    m_previous = setMessageBoxHook([this](const MessageBoxRequest& request) { return this->answer(request); });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    setMessageBoxHook(std::move(m_previous));
}

QMessageBox::StandardButton MessageBoxRecorder::answer(const MessageBoxRequest& request)
{
    // Flags and modality are copied now because the box is gone once showMessageBox returns.
    m_records.push_back(Record{request.parent, request.icon, request.title, request.text, request.buttons,
                               request.defaultButton, request.box->windowFlags(), request.box->isModal()});
    // With Yes as the fixed answer and No queued, the first box gets No and the next one Yes.
    if (!m_queued.empty()) {
        const QMessageBox::StandardButton next = m_queued.front();
        m_queued.erase(m_queued.begin());
        return next;
    }
    return m_answer != QMessageBox::NoButton ? m_answer : request.defaultButton;
}
