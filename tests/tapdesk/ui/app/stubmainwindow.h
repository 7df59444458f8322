// A main window for testing the application object: records what the
// hand-over does to it instead of editing anything.
#pragma once

#include "instancewindow.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class CStubMainWindow : public QWidget, public CInstanceWindow {
    Q_OBJECT
public:
    CStubMainWindow();

    // Initialising lasts until finishInitialising().
    void initialize();
    // As when the splash view has finished: the stored document is opened,
    // then initialising ends.
    void finishInitialising();

    QWidget* mainWidget() override { return this; }
    bool isInitialising() const override { return m_initialising; }
    void setDocumentPath(const QString& path) override { m_documentPath = path; }
    // "opened <path>" when a path is stored, as the real window opens it.
    void applicationFileOpen() override;

    QString documentPath() const { return m_documentPath; }
    // In order: "restored" (from minimised), "activated", "raised",
    // "opened <path>".
    const QStringList& events() const { return m_events; }
    void clearEvents() { m_events.clear(); }

signals:
    void happened(const QString& event);

protected:
    bool event(QEvent* event) override;

private:
    void record(const QString& event);

    bool m_initialising = false;
    QString m_documentPath;
    QStringList m_events;
};
