// The control panel's dialog as a person sees and uses it: the Qt
// rendering of the dialog stand-in. With VRX_PANEL_SCREENSHOT set, the
// window is saved there as a picture.
#include "panel_checks.h"
#include "wiremm_fixture.h"

#include <cpl.h>
#include <dialogview.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace wiremmtest;

QWidget* control(QWidget* window, int id)
{
    return window->findChild<QWidget*>(QStringLiteral("control%1").arg(id));
}

TEST_F(Driver, ThePanelIsShownAndUsedThroughItsWindow)
{
    sim::wirekrn::plug(0, {0x00a1, 0, u"Norvane VRX-PD", 2, 2});
    sim::wirekrn::plug(1, {0x00a2, 0, u"Norvane VRX-QC", 1, 1});
    plat::win32::DialogViews views;
    QSignalSpy shown(&views, &plat::win32::DialogViews::shown);
    plat::win32::ControlPanelHost host;
    ASSERT_TRUE(host.load(WIREMM_PATH));
    std::thread runner([&] { host.open(0); });
    ASSERT_TRUE(shown.wait(5000));
    QWidget* window = shown.at(0).at(0).value<QWidget*>();
    ASSERT_NE(window, nullptr);
    const HWND dialog = plat::win32::dialogs::activeDialog();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Norvane USB-MIDI Driver for Windows2000/XP"));
    auto* combo = qobject_cast<QComboBox*>(control(window, 1001));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("VRX-PD"));

    // A person's click reaches the dialog and the device.
    sim::wirekrn::clearSent();
    auto* allOff = qobject_cast<QPushButton*>(control(window, 3));
    ASSERT_NE(allOff, nullptr);
    EXPECT_EQ(allOff->text(), QStringLiteral("Send All Note OFF"));
    QTest::mouseClick(allOff, Qt::LeftButton);
    EXPECT_EQ(sim::wirekrn::sent().size(), 96u);
    auto* box = qobject_cast<QCheckBox*>(control(window, 3112));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(shared().devices[0].OutDir[0], 3u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, 2000));
    // Activity shows on the column label.
    for (int i = 0; i < 60; ++i) {
        poke(shared().devices[0].inActivity[0], uint16_t(1));
        QTest::qWait(10);
    }
    // Two cables each way: rows 3 and 4 of OUT and of IN are empty.
    paneltest::expectIconsDrawn(window, dialog);
    paneltest::expectRowWordsFollowNumbers(window, dialog, 4);

    if (const char* path = std::getenv("VRX_PANEL_SCREENSHOT")) {
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(path)));
    }

    plat::win32::dialogs::click(dialog, IDOK);
    runner.join();
    host.unload();
    EXPECT_TRUE(QTest::qWaitFor([&] { return views.view(dialog) == nullptr; }, 2000));
}

} // namespace
