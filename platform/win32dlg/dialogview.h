// Shows the open dialogs as Qt windows and passes what a person does back
// to them (clicks, selections, scrolling). Lives on the GUI thread; the
// dialogs themselves run on their own threads.
#pragma once

#include "cpl.h"
#include "windlg.h"

#include <QObject>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>

class QApplication;

namespace plat::win32 {

class DialogViews final : public QObject, public dialogs::Observer {
    Q_OBJECT
public:
    explicit DialogViews(QObject* parent = nullptr);
    ~DialogViews() override;

    // The window of an open dialog (null when none is shown).
    QWidget* view(HWND dialog) const;

    void opened(HWND dialog) override;
    void changed(HWND dialog, int id) override;
    void closed(HWND dialog) override;

signals:
    void shown(QWidget* window);

private:
    void build(HWND dialog);
    void refresh(HWND dialog, int id);
    std::map<HWND, QWidget*> m_views;
};

// Opens an applet as the Control Panel does while the views show it to a
// person: the dialog runs on a thread of its own, the application's event
// loop here until the dialog ends. `alongside`, when given, runs on a third
// thread and should return soon after `done` turns true.
void runAppletDialog(QApplication& app, ControlPanelHost& host,
                     const std::function<void(const std::atomic<bool>& done)>& alongside = {});

} // namespace plat::win32
