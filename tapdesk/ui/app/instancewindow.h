// What the application object needs of the program's main window to take a
// document that a second start of the program hands over.
#pragma once

class QString;
class QWidget;

class CInstanceWindow {
public:
    // The main window itself.
    virtual QWidget* mainWidget() = 0;
    // From the start of the window's initialisation until its splash view
    // has finished.
    virtual bool isInitialising() const = 0;
    virtual void setDocumentPath(const QString& path) = 0;
    // Opens the stored document, asking to save a modified one first.
    virtual void applicationFileOpen() = 0;

protected:
    ~CInstanceWindow() = default;
};
