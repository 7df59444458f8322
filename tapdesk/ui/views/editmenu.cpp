/*
 * Builds the Copy and Paste menu for a view and wires it to the view's parent by slot name, so
 * this code needs no knowledge of the window's class. A parent without the named slot, or no
 * parent, is simply left unconnected.
 */
#include "editmenu.h"

#include "uistrings.h"
#include "windowutils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QWidget>

namespace {

// The signature must be in Qt's normalized form, without spaces or argument names. Inherited slots
// count too.
bool hasSlot(const QObject* object, const char* signature)
{
    return object && object->metaObject()->indexOfSlot(signature) >= 0;
}

} // namespace

bool pointerOverWidget(const QWidget* widget)
{
    // Both sides are in screen coordinates, since QCursor::pos is global.
    const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return global.contains(QCursor::pos());
}

void execEditMenu(QWidget* view, const QContextMenuEvent* event, bool copyEnabled, bool pasteEnabled)
{
    QWidget* window = view->parentWidget();
    auto* menu = new QMenu(view);
    menu->setFont(QFont(FONT_BOLD_7));
    adjustFonts(menu);
    QAction* copy = menu->addAction(MENU_COPY);
    copy->setShortcut(SHORTCUT_COPY);
    copy->setEnabled(copyEnabled);
    if (hasSlot(window, "copy()"))
        QObject::connect(copy, SIGNAL(triggered()), window, SLOT(copy()));
    QAction* paste = menu->addAction(MENU_PASTE);
    paste->setShortcut(SHORTCUT_PASTE);
    paste->setEnabled(pasteEnabled);
    if (hasSlot(window, "paste()"))
        QObject::connect(paste, SIGNAL(triggered()), window, SLOT(paste()));
    // exec blocks until the menu closes, and the chosen command has run by then, so the menu can
    // be deleted at once.
    menu->exec(event->globalPos());
    delete menu;
}

void connectEditMenuUpdate(QObject* sender, const char* signal, QWidget* view)
{
    QWidget* window = view->parentWidget();
    if (hasSlot(window, "setEditMenuEnable()"))
        QObject::connect(sender, signal, window, SLOT(setEditMenuEnable()));
}
