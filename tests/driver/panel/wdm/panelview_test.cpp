// The applet's dialog as a person sees and uses it: the Qt rendering of the
// dialog stand-in, over the kernel driver with two simulated units. With
// VRX_PANEL_SCREENSHOT set, the window is saved there as a picture.
#include <usbsystem/usbsystem.h>

#include <cpl.h>
#include <dialogview.h>

#include "panel_checks.h"
#include "registry/store.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

QWidget* control(QWidget* window, int id)
{
    return window->findChild<QWidget*>(QStringLiteral("control%1").arg(id));
}

TEST(PanelView, ThePanelIsShownAndUsedThroughItsWindow)
{
    ASSERT_TRUE(sim::usbsystem::loadDriver(WIREKRNW_MODULE));
    plat::registry::machine().deleteKey(
        u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW\\Parameters", true);
    const int pd = sim::usbsystem::plug(0x1000, u"Norvane VRX-PD", 6, 2);
    ASSERT_GE(pd, 0);
    ASSERT_GE(sim::usbsystem::plug(0x1001, u"Norvane VRX-QC", 1, 1), 0);
    plat::win32::DialogViews views;
    QSignalSpy shown(&views, &plat::win32::DialogViews::shown);
    plat::win32::ControlPanelHost host;
    ASSERT_TRUE(host.load(WIREMMW_PATH));
    std::thread runner([&] { host.open(0); });
    ASSERT_TRUE(shown.wait(5000));
    QWidget* window = shown.at(0).at(0).value<QWidget*>();
    ASSERT_NE(window, nullptr);
    const HWND dialog = plat::win32::dialogs::activeDialog();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Norvane USB-MIDI Driver (WDM)"));
    auto* combo = qobject_cast<QComboBox*>(control(window, 1001));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("VRX-PD"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("VRX-QC"));
    EXPECT_EQ(control(window, 1175), nullptr);  // no port-name box here

    // A person's clicks reach the driver: port 1 also plays on cable 2, thru on.
    auto* box = qobject_cast<QCheckBox*>(control(window, 3112));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, 2000));
    auto* thru = qobject_cast<QCheckBox*>(control(window, 1174));
    ASSERT_NE(thru, nullptr);
    QTest::mouseClick(thru, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return control(window, 4121)->isEnabled(); }, 2000));
    QTest::mouseClick(control(window, 4121), Qt::LeftButton, {}, QPoint(4, 4));
    auto* allOff = qobject_cast<QPushButton*>(control(window, 3));
    ASSERT_NE(allOff, nullptr);
    EXPECT_EQ(allOff->text(), QStringLiteral("Send All Note OFF"));
    QTest::mouseClick(allOff, Qt::LeftButton);
    sim::usbsystem::settle();
    EXPECT_EQ(sim::usbsystem::takePackets(pd).size(), 6u * 48u);
    // Input on cable 1 lights its label now and then.
    for (int i = 0; i < 40; ++i) {
        sim::usbsystem::feedIn(pd, {0x09, 0x90, 0x3C, 0x40});
        sim::usbsystem::settle();
        QTest::qWait(10);
    }
    // Six cables out, two in: rows 3 and 4 of IN are empty.
    paneltest::expectIconsDrawn(window, dialog);
    paneltest::expectRowWordsFollowNumbers(window, dialog, 2);

    if (const char* path = std::getenv("VRX_PANEL_SCREENSHOT")) {
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(path)));
    }

    plat::win32::dialogs::click(dialog, IDCANCEL);
    runner.join();
    host.unload();
    EXPECT_TRUE(QTest::qWaitFor([&] { return views.view(dialog) == nullptr; }, 2000));
    sim::usbsystem::unloadDriver();
}

} // namespace
