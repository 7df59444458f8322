// Shows the open dialogs as Qt windows and passes what a person does back
// to them (clicks, selections, scrolling). Lives on the GUI thread; the
// dialogs themselves run on their own threads.
#pragma once

#include "windlg.h"

#include <QObject>
#include <QWidget>

#include <map>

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

} // namespace plat::win32
