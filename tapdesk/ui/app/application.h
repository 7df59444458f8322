// The editor's application object: the toolkit's application, which also
// takes the document a second start of the program hands over.
#pragma once

#include "fontwarmup.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QString>

class CInstanceWindow;
class QTimer;

// The registered hand-over message; 0 until main has registered it.
extern UINT applicationMessage;
// The main window once it has been shown, else null.
extern CInstanceWindow* applicationMainWindow;

class CApplication : public QApplication, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // A font warm-up started for this application begins here and is
    // finished before the toolkit's application goes (see CFontWarmUp).
    CApplication(int& argc, char** argv, CFontWarmUp* fontWarmUp = nullptr);
    ~CApplication() override;

    // The hand-over message addressed to the main window brings it forward
    // and opens the offered document; addressed to another of our windows
    // it is dropped. Never writes *result: the sender is answered 0.
    // While a modal dialog is open (a question, Save As's file dialog) the
    // document waits until none is: the command that opened the dialog
    // would otherwise go on with the handed document in the model.
    bool winEventFilter(MSG* message, qintptr* result);

    // A handed document waiting for the modal dialogs to close, looked for
    // this often.
    QString pendingDocument() const { return m_pendingDocument; }
    static constexpr int pendingCheckMs = 50;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void openHandedDocument(const QString& path);
    void openPendingDocument();

    CFontWarmUp* m_fontWarmUp;
    QString m_pendingDocument;
    QTimer* m_pendingTimer = nullptr;
};
