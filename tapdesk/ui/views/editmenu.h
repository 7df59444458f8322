// The context menu of the editing views: Copy and Paste, each calling the
// main window's command of the same name.
#pragma once

class QContextMenuEvent;
class QObject;
class QWidget;

// True when the pointer is over the widget now: a right-click that arrives
// after the pointer has left opens no menu.
bool pointerOverWidget(const QWidget* widget);

// Runs the menu at the event's position; the main window (the view's parent
// widget) gets the chosen command.
void execEditMenu(QWidget* view, const QContextMenuEvent* event, bool copyEnabled, bool pasteEnabled);

// Connects a signal of `sender` to the main window's setEditMenuEnable(),
// when the view's parent has that slot.
void connectEditMenuUpdate(QObject* sender, const char* signal, QWidget* view);
