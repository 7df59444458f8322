// The whole editor in one process: the real main window with its model,
// views and document, started as main starts it, talking to a simulated
// VRX-PD through the multimedia stand-in. Intervals are shortened; the
// splash is ended through its own slots instead of waiting it out.
#pragma once

#include "CConnectionMonitor.h"
#include "CConnectionTiming.h"
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "application.h"
#include "c4velosetupview.h"
#include "cbuttongroups.h"
#include "cmainwindow.h"
#include "cnormalview.h"
#include "cpad.h"
#include "cvelocurveview.h"
#include "filedialogs.h"
#include "frameresources.h"
#include "menumanager.h"
#include "onlinemark.h"
#include "overlapview.h"
#include "padstyle.h"
#include "pdunit/pdunit.h"
#include "productconstants.h"
#include "shlobj.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QPropertyAnimation>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <mmprovider.h>

#include <memory>
#include <vector>

namespace mwtest {

using sim::pd::MessageType;

// Events, and the deletions views ask for when they close.
inline void pump()
{
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename Pred>
bool pumpUntil(Pred pred, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        pump();
        QTest::qSleep(2);
    }
    return true;
}

inline bool clipboardHas(const QString& format)
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(format);
}

inline void settle(int ms = 30)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        pump();
}

class MainWindowTest : public ::testing::Test {
protected:
    static constexpr int StartMs = 20;
    static constexpr int KeepAliveMs = 60;
    static constexpr int WatchdogMs = 3000;

    void SetUp() override
    {
        CConnectionTiming::setIntervals(StartMs, KeepAliveMs, WatchdogMs);
        ASSERT_TRUE(documents.isValid());
        plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, documents.path());
        QApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        applicationMainWindow = nullptr;
        window.reset();
        if (unit)
            plat::mme::detachProvider(unit);
        unit.reset();
        plat::mme::clearFaults();
        plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, QString());
        CConnectionTiming::reset();
        QApplication::clipboard()->clear();
    }

    void attachUnit()
    {
        unit = std::make_shared<sim::PdUnit>();
        plat::mme::attachProvider(unit);
    }

    // As main does: initialize, show, and known to the application object.
    void start()
    {
        window = std::make_unique<CMainWindow>();
        window->initialize();
        window->show();
        applicationMainWindow = window.get();
    }

    // The splash ends (its time-out slot) and slides away (its close slot).
    void finishSplash()
    {
        ASSERT_TRUE(window->splashView());
        window->splashView()->timeout();
        if (window->splashView())
            window->splashView()->closeView();
        settle();
        ASSERT_FALSE(window->isInitialising());
    }

    // Started with the unit, online, the unit's memory read, splash over.
    void startOnline()
    {
        attachUnit();
        start();
        ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
        ASSERT_TRUE(unit->waitForType(MessageType::CurrentStateRequest, 1, std::chrono::milliseconds(3000)));
        // The unit's answers are in the model.
        settle(100);
        finishSplash();
        clearUnit();
    }

    std::vector<sim::PdReceived> sysex()
    {
        plat::mme::flushCallbacks();
        std::vector<sim::PdReceived> out;
        for (const sim::PdReceived& r : unit->received())
            if (r.port == sim::PdUnit::kSysExPort && r.type != MessageType::KeepAlive)
                out.push_back(r);
        return out;
    }
    std::vector<int> types()
    {
        std::vector<int> out;
        for (const auto& r : sysex())
            out.push_back(r.type);
        return out;
    }
    void clearUnit()
    {
        plat::mme::flushCallbacks();
        unit->clearReceived();
    }

    // A click as the user makes it: the buttons look at the pointer itself.
    void clickOn(QWidget* button)
    {
        const QPoint centre = button->rect().center();
        QCursor::setPos(button->mapToGlobal(centre));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, centre);
        settle();
    }

    // The online lamp is lit (0) or dark (255), or fading there.
    bool lampFadesTo(int alpha)
    {
        QPropertyAnimation* fade = window->onlineMark()->animation();
        if (fade && fade->state() == QAbstractAnimation::Running)
            return fade->endValue().toInt() == alpha;
        return window->onlineMark()->alpha() == alpha;
    }

    QAction* editAction(int index) { return window->menuManager()->editAction(index); }

    QTemporaryDir documents;
    std::shared_ptr<sim::PdUnit> unit;
    std::unique_ptr<CMainWindow> window;
};

} // namespace mwtest
