#include "cursorhit.h"

#include <QCursor>
#include <QWidget>

bool cursorOverWidget(const QWidget* widget)
{
    const QPoint global = QCursor::pos();
    const QWidget* parent = widget->parentWidget();
    // A window's geometry is already in desktop coordinates.
    const QPoint point = parent && !widget->isWindow() ? parent->mapFromGlobal(global) : global;
    return widget->geometry().contains(point);
}
