// The stub program's main window: the members the kit's main-window and
// program sources use, nothing else.
#pragma once

#include "CMemAPIWrapper.h"
#include "instancewindow.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class COnlineMark;

class CMainWindow : public QWidget, public CInstanceWindow {
public:
    QWidget* mainWidget() override { return this; }
    bool isInitialising() const override { return false; }
    void setDocumentPath(const QString&) override {}
    void applicationFileOpen() override {}

    // The kit's main-window source.
    void manual();
    void bindProxies(QObject* root);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The kit's program source.
    CMemAPIWrapper* memApi() const { return m_memApi; }
    COnlineMark* onlineMark() const { return nullptr; }
    QWidget* overlay() const { return nullptr; }

    CMemAPIWrapper* m_memApi = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
