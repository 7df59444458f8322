/*
 * Builds the menu bar at a fixed place in the window and ties its entries to the window's slots.
 * Qt looks those slots up by name at run time, so a renamed slot still compiles and merely leaves
 * its entry dead, with a warning. The window owns the bar and the menus; the manager keeps
 * QPointers, which turn null when the objects are deleted.
 */
#include "menumanager.h"

#include "uistrings.h"
#include "windowutils.h"

#include <QMenu>
#include <QMenuBar>

CMenuManager::CMenuManager() = default;
CMenuManager::~CMenuManager() = default;

void CMenuManager::createMenuBar(QWidget* window)
{
    if (!window)
        return;
    m_menuBar = new QMenuBar(window);
    // The bar lives inside the window's own title area, never in a desktop
    // menu strip.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->move(100, 18);
    m_menuBar->setFixedSize(110, 21);
    m_menuBar->setFont(QFont(FONT_BOLD_7));
    adjustFonts(m_menuBar);
    m_menuBar->addMenu(createFileMenu(window));
    m_menuBar->addMenu(createEditMenu(window));
    m_menuBar->addMenu(createHelpMenu(window));
}

static void setMenuFont(QMenu* menu)
{
    menu->setFont(QFont(FONT_BOLD_7));
    adjustFonts(menu);
}

QMenu* CMenuManager::createFileMenu(QWidget* window)
{
    // addMenu() does not take ownership, so the window is made the menu's parent and deletes it.
    QMenu* menu = new QMenu(MENU_FILE, window);
    menu->addAction(MENU_OPEN, SHORTCUT_OPEN, window, SLOT(open()));
    menu->addSeparator();
    menu->addAction(MENU_SAVE, SHORTCUT_SAVE, window, SLOT(save()));
    menu->addAction(MENU_SAVE_AS, SHORTCUT_SAVE_AS, window, SLOT(saveAs()));
    setMenuFont(menu);
    return menu;
}

QMenu* CMenuManager::createEditMenu(QWidget* window)
{
    QMenu* menu = new QMenu(MENU_EDIT, window);
    // The actions are kept for editAction(); a second call would point them at the new menu.
    m_copyAction = menu->addAction(MENU_COPY, SHORTCUT_COPY, window, SLOT(copy()));
    m_pasteAction = menu->addAction(MENU_PASTE, SHORTCUT_PASTE, window, SLOT(paste()));
    m_revertAction = menu->addAction(MENU_REVERT, SHORTCUT_REVERT, window, SLOT(revert()));
    m_factoryPresetAction =
        menu->addAction(MENU_FACTORY_PRESET, SHORTCUT_FACTORY_PRESET, window, SLOT(factoryReset()));
    // A shortcut works without opening the menu, so it follows the state the action was last
    // given, not one worked out at the key press.
    connect(menu, SIGNAL(aboutToShow()), window, SLOT(setEditMenuEnable()));
    setMenuFont(menu);
    return menu;
}

QMenu* CMenuManager::createHelpMenu(QWidget* window)
{
    QMenu* menu = new QMenu(MENU_HELP, window);
    menu->addAction(MENU_MANUAL, SHORTCUT_MANUAL, window, SLOT(manual()));
    menu->addAction(MENU_ABOUT, SHORTCUT_ABOUT, window, SLOT(about()));
    setMenuFont(menu);
    return menu;
}

void CMenuManager::setMenuBarEnabled(bool enabled)
{
    if (m_menuBar)
        m_menuBar->setEnabled(enabled);
}

QAction* CMenuManager::editAction(int index) const
{
    switch (index) {
    case CopyAction: return m_copyAction;
    case PasteAction: return m_pasteAction;
    case RevertAction: return m_revertAction;
    case FactoryPresetAction: return m_factoryPresetAction;
    default: return nullptr;
    }
}

void CMenuManager::setEditActionEnabled(int index, bool enabled)
{
    if (QAction* action = editAction(index))
        action->setEnabled(enabled);
}
