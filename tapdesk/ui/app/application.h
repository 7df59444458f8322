// The editor's application object: the toolkit's application, which also
// takes the document a second start of the program hands over.
#pragma once

#include "fontwarmup.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>

class CInstanceWindow;

// The registered hand-over message; 0 until main has registered it.
extern UINT applicationMessage;
// The main window once it has been shown, else null.
extern CInstanceWindow* applicationMainWindow;

class CApplication : public QApplication, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Starts loading the fonts of the first frame beside the window's
    // construction (see CFontWarmUp).
    CApplication(int& argc, char** argv);
    // Waits for that before the toolkit's application goes.
    ~CApplication() override;

    CFontWarmUp& fontWarmUp() { return m_fontWarmUp; }

    // The hand-over message addressed to the main window brings it forward
    // and opens the offered document; addressed to another of our windows
    // it is dropped. Never writes *result: the sender is answered 0.
    bool winEventFilter(MSG* message, qintptr* result);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    CFontWarmUp m_fontWarmUp;
};
