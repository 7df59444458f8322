// The window kit's rules: where a dragged window lands, which bindings get
// the model, which clipboard content is the editor's own.
#include "windowkit.h"

#include "CMemAPI.h"
#include "CMemAPIProxy.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QMimeData>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Missing clipboard data counts as a missing format, so callers need no null check.
bool clipboardHas(const QString& format)
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(format);
}

const QRect screen(0, 0, 1920, 1080); // right 1919, bottom 1079

// A window position and whether the screen above is expected to hold it.
struct HoldCase {
    const char* name;
    QRect window;
    bool held;
};

class HoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldTest, AScreenHoldsAWindowWhoseTitleStripItCanReach)
{
    EXPECT_EQ(windowkit::screenHoldsWindow(GetParam().window, screen), GetParam().held);
}

// The cases sit in pairs one pixel apart around each limit. Vertically the top may be 0 but not
// -1, and 1079 - 23 = 1056 but not 1057. Horizontally a left edge of 1907 is held and 1908 is not.
// On the other side a left edge of -433 puts the right edge at -433 + 445 = 12, which is held,
// while 11 is not.
INSTANTIATE_TEST_SUITE_P(
    Windows, HoldTest,
    ::testing::Values(HoldCase{"Inside", QRect(100, 100, 446, 680), true},
                      HoldCase{"AboveTheTop", QRect(100, -1, 446, 680), false},
                      HoldCase{"StripJustReachable", QRect(100, 1079 - 23, 446, 680), true},
                      HoldCase{"StripBelowTheBottom", QRect(100, 1079 - 22, 446, 680), false},
                      HoldCase{"RightEdgeStillReachable", QRect(1919 - 12, 100, 446, 680), true},
                      HoldCase{"OffToTheRight", QRect(1919 - 11, 100, 446, 680), false},
                      HoldCase{"LeftEdgeStillReachable", QRect(-445 + 12, 100, 446, 680), true},
                      HoldCase{"OffToTheLeft", QRect(-445 + 11, 100, 446, 680), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The cursor position at the drop and the top left corner the window should get.
struct DropCase {
    const char* name;
    QPoint cursor;
    QPoint expected;
};

class DropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropTest, AWindowNoScreenHoldsIsPulledBackUnderTheCursor)
{
    const QRect window(0, 0, 446, 680); // span right - left = 445
    // Where the cursor grips the window, measured from its top left corner. Cursor minus offset is
    // the position asked for.
    const QPoint offset(200, 10);
    EXPECT_EQ(windowkit::dropPosition(window, GetParam().cursor, offset, screen), GetParam().expected);
}

// For AlreadyFine, (500, 500) minus (200, 10) gives (300, 490), which is kept. Each other case
// corrects one axis only: AboveTheTop asks for y = -310 and gets 0, BelowTheBottom asks for 1065
// and gets 1057, OffTheLeft asks for x = -500 and gets -435, OffTheRight asks for 2100 and gets
// 1908.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Values(DropCase{"AboveTheTop", QPoint(500, -300), QPoint(300, 0)},
                      DropCase{"BelowTheBottom", QPoint(500, 1075), QPoint(300, 1079 - 22)},
                      DropCase{"OffTheLeft", QPoint(-300, 500), QPoint(10 - 445, 490)},
                      DropCase{"OffTheRight", QPoint(2300, 500), QPoint(1919 - 11, 490)},
                      DropCase{"AlreadyFine", QPoint(500, 500), QPoint(300, 490)}),
    [](const auto& info) { return std::string(info.param.name); });

class Binding : public QObject, public CMemAPIProxy {
public:
    using QObject::QObject;
    // Nothing to refresh: the test reads back only the memory and the port name.
    void updateFromParam() override {}
};

class BoundGroup : public QButtonGroup, public CMemAPIProxy {
public:
    using QButtonGroup::QButtonGroup;
    void updateFromParam() override {}
};

class BoundWidget : public QWidget, public CMemAPIProxy {
public:
    using QWidget::QWidget;
    void updateFromParam() override {}
};

// The tree is root, plain, then deep and group side by side, with underObject below group. The
// objects below root belong to it and are deleted with it, before memory, which was declared
// first.
TEST(WindowKit, EveryBindingBelowTheRootIsBoundButNotTheRootItself)
{
    CMemAPI memory;
    BoundWidget root;
    // Not a binding itself, so deep and group are found only if the walk goes on through it.
    auto* plain = new QWidget(&root);
    auto* deep = new BoundWidget(plain);
    auto* group = new BoundGroup(plain); // not a widget
    auto* underObject = new Binding(group); // below a non-widget: not reached
    windowkit::bindProxies(&root, &memory, "Port-3");
    EXPECT_EQ(root.memAPI(), nullptr);
    EXPECT_EQ(deep->memAPI(), &memory);
    EXPECT_EQ(deep->portName(), "Port-3");
    EXPECT_EQ(group->memAPI(), &memory);
    EXPECT_EQ(underObject->memAPI(), nullptr);
}

TEST(WindowKit, OnlyTheEditorsOwnClipboardDataIsCleared)
{
    // Ownership is decided by the start of the format name, so another format that differs only
    // after "vrx-" must survive.
    const QString prefix = "application/x-norvane-vrx-pd-";
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText("user text");
    EXPECT_FALSE(windowkit::clipboardHoldsOwnData(prefix));
    windowkit::clearOwnClipboard(prefix);
    EXPECT_EQ(clipboard->text(), "user text");

    // setMimeData() takes ownership of the object, so the test never deletes it.
    auto* other = new QMimeData;
    other->setData("application/x-norvane-vrx-qc-knob", "k");
    clipboard->setMimeData(other);
    windowkit::clearOwnClipboard(prefix);
    EXPECT_TRUE(clipboardHas("application/x-norvane-vrx-qc-knob"));

    auto* own = new QMimeData;
    own->setData(prefix + "note", "n");
    // Text that travels with an own format goes too: the whole clipboard is emptied, not just the
    // matching format.
    own->setText("and text");
    clipboard->setMimeData(own);
    windowkit::clearOwnClipboard(prefix);
    EXPECT_FALSE(clipboardHas(prefix + "note"));
    EXPECT_TRUE(clipboard->text().isEmpty());
}

TEST(WindowKit, TheManualPathJoinsTheProgramFolder)
{
    // Backslashes become slashes, and the leading one serves as the separator after the folder, so
    // no double slash appears.
    EXPECT_EQ(windowkit::manualFile("/opt/vrx", "\\Corvale\\VRX\\VRX-PD_Editor_OperationManual.pdf"),
              "/opt/vrx/Corvale/VRX/VRX-PD_Editor_OperationManual.pdf");
    // The test program sits in no "bin" folder: its own folder stands in.
    EXPECT_EQ(windowkit::programFilesFolder(), QCoreApplication::applicationDirPath());
}

} // namespace
