// Shared pieces of the editing views' tests: a simulated unit on the
// multimedia stand-in, the pad model opened on it, and a stand-in for the
// main window that hosts the three views, binds them as the real one does
// and takes the views' Edit commands.
#pragma once

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "c4velosetupview.h"
#include "cnormalview.h"
#include "cvelocurveview.h"
#include "frameresources.h"
#include "padconstants.h"
#include "padstyle.h"
#include "pdunit/pdunit.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <mmprovider.h>
#include <vector>

namespace vtest {

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The main window's share: the Edit commands the views call, and the
// binding of every parameter-bound object below it.
class Window : public QWidget {
    Q_OBJECT
public:
    int editMenuUpdates = 0;
    int copies = 0;
    int pastes = 0;

    void bindProxies(CMemAPI* model, QObject* root)
    {
        for (QObject* child : root->children()) {
            if (auto* proxy = dynamic_cast<CMemAPIProxy*>(child)) {
                proxy->setMemAPI(model);
                proxy->setPortName(devicePortName);
            }
            if (child->isWidgetType())
                bindProxies(model, child);
        }
    }

public slots:
    void setEditMenuEnable() { ++editMenuUpdates; }
    void copy() { ++copies; }
    void paste() { ++pastes; }
};

// The simulated unit, attached for the test's lifetime.
struct Unit {
    std::shared_ptr<sim::PdUnit> unit = std::make_shared<sim::PdUnit>();
    Unit() { plat::mme::attachProvider(unit); }
    ~Unit()
    {
        plat::mme::clearFaults();
        plat::mme::detachProvider(unit);
    }
    // What reached the unit's System Exclusive port since the last clear.
    std::vector<sim::PdReceived> messages()
    {
        plat::mme::flushCallbacks();
        std::vector<sim::PdReceived> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort)
                out.push_back(r);
        return out;
    }
    std::vector<int> types()
    {
        std::vector<int> out;
        for (const sim::PdReceived& r : messages())
            out.push_back(r.type);
        return out;
    }
    void clear()
    {
        plat::mme::flushCallbacks();
        unit->clearReceived();
    }
};

// The three views as the main window holds them: each at (0, 74) of a
// 446 x 680 window, bound to the model, the one of the tested mode shown.
struct Views {
    Unit unit;
    CMemAPIWrapper model;
    Window window;
    C4VeloSetupView* fourVelo = nullptr;
    CNormalView* normal = nullptr;
    CVeloCurveView* curve = nullptr;

    explicit Views(int mode = 0)
    {
        static const int once = initFrameworkResources();
        (void)once;
        if (!qobject_cast<CPadStyle*>(QApplication::style()))
            QApplication::setStyle(new CPadStyle);
        QApplication::clipboard()->clear();
        model.initialize();
        window.setGeometry(100, 100, 446, 680);
        fourVelo = new C4VeloSetupView(&window, &model);
        fourVelo->initialize();
        fourVelo->move(0, 74);
        normal = new CNormalView(&window, &model);
        normal->initialize();
        normal->move(0, 74);
        curve = new CVeloCurveView(&window, &model);
        curve->initialize();
        curve->move(0, 74);
        window.bindProxies(&model, &window);
        model.setCurrentMode(1000, mode);
        model.setCurrentPad(1100, 0);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        show(mode == 1 ? static_cast<QWidget*>(fourVelo) : normal);
    }
    ~Views()
    {
        QApplication::clipboard()->clear();
    }

    // As the main window's tabs do: one view shown, then refreshed.
    void show(QWidget* view)
    {
        for (QWidget* w : {static_cast<QWidget*>(fourVelo), static_cast<QWidget*>(normal),
                           static_cast<QWidget*>(curve)})
            if (w != view)
                w->hide();
        view->show();
        view->raise();
        if (view == normal)
            normal->updateView();
        else if (view == fourVelo)
            fourVelo->updateView();
        else
            curve->updateView();
        settle();
    }
    void goOnline()
    {
        model.setOnline(true);
        unit.clear();
    }
};

// A press and release of the left button, with the pointer really there.
inline void clickOn(QWidget* widget, QPoint local = QPoint(-1, -1), Qt::KeyboardModifiers modifiers = {})
{
    if (local == QPoint(-1, -1))
        local = widget->rect().center();
    QCursor::setPos(widget->mapToGlobal(local));
    QTest::mousePress(widget, Qt::LeftButton, modifiers, local);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, local);
    settle();
}

// Something another program put on the clipboard.
inline void putForeignData(const QString& format, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(format, bytes);
    QApplication::clipboard()->setMimeData(data);
}

inline QByteArray clipboardBytes(const QString& format)
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data ? data->data(format) : QByteArray();
}

inline bool clipboardHas(const QString& format)
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(format);
}

inline sim::pd::Bytes frame(std::initializer_list<int> body)
{
    sim::pd::Bytes bytes = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02};
    for (int b : body)
        bytes.push_back(uint8_t(b));
    bytes.push_back(0xF7);
    return bytes;
}

} // namespace vtest
