#include "CMemProxyEventObject.h"

#include "CMemAPIProxy.h"

#include <QCoreApplication>

CMemProxyEventObject::CMemProxyEventObject(CMemAPIProxy* owner) : QObject(nullptr), m_owner(owner)
{
    // The slot must run on the GUI thread, wherever the binding was made.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    connect(this, &CMemProxyEventObject::paramUpdateSignal, this, &CMemProxyEventObject::paramUpdateSlot,
            Qt::QueuedConnection);
}

CMemProxyEventObject::~CMemProxyEventObject() = default;

void CMemProxyEventObject::paramUpdateSlot()
{
    if (m_owner)
        m_owner->paramChanged();
}
