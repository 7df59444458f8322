// Builds the editors' small in-window menu bar (File, Edit, Help). The menus
// call slots of the main window by name: open(), save(), saveAs(), copy(),
// paste(), revert(), factoryReset(), manual(), about(), and the Edit menu's
// aboutToShow() calls setEditMenuEnable().
#pragma once

#include <QAction>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;

class CMenuManager : public QObject {
    Q_OBJECT
public:
    // Edit actions by index, as setEditActionEnabled takes them.
    enum EditAction { CopyAction = 0, PasteAction = 1, RevertAction = 2, FactoryPresetAction = 3 };

    CMenuManager();
    ~CMenuManager() override;

    void createMenuBar(QWidget* window);
    QMenu* createFileMenu(QWidget* window);
    QMenu* createEditMenu(QWidget* window);
    QMenu* createHelpMenu(QWidget* window);

    void setMenuBarEnabled(bool enabled);
    void setEditActionEnabled(int index, bool enabled);

    QMenuBar* menuBar() const { return m_menuBar; }
    // The Edit action of the index, null for any other index or before the
    // Edit menu exists.
    QAction* editAction(int index) const;

private:
    QPointer<QMenuBar> m_menuBar;
    QPointer<QAction> m_copyAction;
    QPointer<QAction> m_pasteAction;
    QPointer<QAction> m_revertAction;
    QPointer<QAction> m_factoryPresetAction;
};
