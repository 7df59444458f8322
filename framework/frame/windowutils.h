// Window utilities the whole editor framework shares: stay on top, the fixed
// interface fonts and the plain message boxes.
#pragma once

#include <QFont>
#include <QMessageBox>

#include <functional>
#include <vector>

class QWidget;

// Puts the window into the topmost band of the desktop (or takes it out)
// without moving or resizing it.
void setStaysOnTop(QWidget* window, bool onTop);

// Gives the widget and everything below it one of the three interface fonts
// at its fixed size without antialiasing, or the parent's font.
void adjustFonts(QWidget* widget);

// The interface font of that family as adjustFonts sets it on a widget.
QFont interfaceFont(const QString& family);

// Modal, fixed-size message box; answers the button the user chose.
QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);
QMessageBox::StandardButton showWarning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton);
QMessageBox::StandardButton showQuestion(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton);

// Seam for tests: with a hook installed, showMessageBox builds the box as
// usual and asks the hook for the answer instead of running it.
struct MessageBoxRequest {
    QWidget* parent;
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox* box; // the box that would have run; valid during the call only
};
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
// Installs the hook (an empty one removes it); answers the previous hook.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// Answers every message box shown while it lives and records it. Queued
// answers go first, in order; then the fixed answer; with NoButton as the
// fixed answer each box is answered with its default button.
class MessageBoxRecorder {
public:
    struct Record {
        QWidget* parent;
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        Qt::WindowFlags windowFlags;
        bool modal;
    };

    explicit MessageBoxRecorder(QMessageBox::StandardButton answer = QMessageBox::NoButton);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void queueAnswer(QMessageBox::StandardButton answer) { m_queued.push_back(answer); }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const std::vector<Record>& records() const { return m_records; }
    void clear() { m_records.clear(); }

private:
    QMessageBox::StandardButton answer(const MessageBoxRequest& request);

    MessageBoxHook m_previous;
    QMessageBox::StandardButton m_answer;
    std::vector<QMessageBox::StandardButton> m_queued;
    std::vector<Record> m_records;
};
