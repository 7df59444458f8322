// The widgets take the cursor position at a press from the pointer itself,
// not from the event, as the desktop reports it.
#pragma once

class QWidget;

// True when the current cursor position lies inside the widget's geometry in
// its parent's coordinates, edges included. A window is tested against its
// own geometry on the desktop.
bool cursorOverWidget(const QWidget* widget);
