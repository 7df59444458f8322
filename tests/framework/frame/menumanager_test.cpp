/*
 * Checks the menu bar that CMenuManager builds for a window: its place and font, the menus and
 * their shortcuts, and the slots the entries call. The fixture creates the bar on a SlotWindow
 * before its tests run; they then trigger actions or emit menu signals and read the window's
 * counters, which are keyed by slot name. Menus and edit actions are addressed by position, so
 * reordering them changes what the tests look at. The last two tests use a manager of their own,
 * one given no window and one that outlives its window.
 */
#include "menumanager.h"
#include "uistrings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <map>

namespace {

// Stands in for a main window: counts the slots the menus call.
class SlotWindow : public QWidget {
    Q_OBJECT
public:
    std::map<std::string, int> calls;

public slots:
    void open() { ++calls["open"]; }
    void save() { ++calls["save"]; }
    void saveAs() { ++calls["saveAs"]; }
    void copy() { ++calls["copy"]; }
    void paste() { ++calls["paste"]; }
    void revert() { ++calls["revert"]; }
    void factoryReset() { ++calls["factoryReset"]; }
    void manual() { ++calls["manual"]; }
    void about() { ++calls["about"]; }
    void setEditMenuEnable() { ++calls["setEditMenuEnable"]; }
};

struct Item {
    QString text; // empty for a separator
    QKeySequence shortcut;
    const char* slot;
};

class MenuManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.createMenuBar(&window); }

    QList<QMenu*> menus() const
    {
        QList<QMenu*> result;
        // The bar's own action list sets the order: 0 is File, 1 is Edit and 2 is Help.
        for (QAction* action : manager.menuBar()->actions())
            result.append(action->menu());
        return result;
    }

    // Declared before the manager, so it is destroyed after it; the opposite order has its own
    // test below.
    SlotWindow window;
    CMenuManager manager;
};

TEST_F(MenuManagerTest, BarSitsInTheTitleAreaInTheSmallFont)
{
    QMenuBar* bar = manager.menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &window);
    EXPECT_EQ(bar->geometry(), QRect(100, 18, 110, 21));
    EXPECT_EQ(bar->minimumSize(), QSize(110, 21));
    EXPECT_EQ(bar->maximumSize(), QSize(110, 21));
    EXPECT_EQ(bar->font().family(), FONT_BOLD_7);
    EXPECT_EQ(bar->font().pointSize(), 7);
    EXPECT_EQ(bar->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    // A native bar would leave the window for the system's menu bar on platforms that have one,
    // and the geometry above would mean nothing.
    EXPECT_FALSE(bar->isNativeMenuBar());
}

TEST_F(MenuManagerTest, MenusHoldTheirItemsAndCallTheWindowSlots)
{
    const QList<QMenu*> all = menus();
    ASSERT_EQ(all.size(), 3);
    const std::vector<std::pair<QString, std::vector<Item>>> expected = {
        {"&File",
         {{"&Open", QKeySequence("Ctrl+O"), "open"},
          {"", {}, nullptr},
          {"&Save", QKeySequence("Ctrl+S"), "save"},
          {"Save &As...", QKeySequence(), "saveAs"}}},
        {"&Edit",
         {{"&Copy", QKeySequence("Ctrl+C"), "copy"},
          {"&Paste", QKeySequence("Ctrl+V"), "paste"},
          {"&Revert To Initial State", QKeySequence(), "revert"},
          {"&Load Factory Preset", QKeySequence(), "factoryReset"}}},
        {"&Help", {{"&Manual", QKeySequence("F1"), "manual"}, {"&About", QKeySequence(), "about"}}},
    };
    for (int m = 0; m < 3; ++m) {
        QMenu* menu = all[m];
        EXPECT_EQ(menu->title(), expected[m].first);
        EXPECT_EQ(menu->parentWidget(), &window);
        EXPECT_EQ(menu->font().family(), FONT_BOLD_7);
        EXPECT_EQ(menu->font().pointSize(), 7);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(expected[m].second.size())) << menu->title().toStdString();
        for (size_t i = 0; i < expected[m].second.size(); ++i) {
            const Item& item = expected[m].second[i];
            QAction* action = actions[qsizetype(i)];
            if (item.text.isEmpty()) {
                EXPECT_TRUE(action->isSeparator());
                // A separator has a null slot, which must not reach the map: building a
                // std::string key from it is undefined.
                continue;
            }
            EXPECT_EQ(action->text(), item.text);
            EXPECT_EQ(action->shortcut(), item.shortcut) << item.text.toStdString();
            // Starting from an empty map makes the size check work: if Open called save, the map
            // would hold save = 1 and, after the lookup, open = 0, giving size 2.
            window.calls.clear();
            action->trigger();
            EXPECT_EQ(window.calls[item.slot], 1) << item.slot;
            EXPECT_EQ(window.calls.size(), 1u) << item.slot;
        }
    }
}

TEST_F(MenuManagerTest, SaveAsHasNoShortcut)
{
    // The separator takes index 1, so Save is action 2 and Save As is action 3.
    QMenu* file = menus()[0];
    EXPECT_TRUE(file->actions()[3]->shortcut().isEmpty());
    EXPECT_EQ(file->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(file->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

TEST_F(MenuManagerTest, EditMenuAsksTheWindowBeforeShowing)
{
    QMenu* edit = menus()[1];
    // Emitting the signal directly runs the connected slot without opening a popup.
    emit edit->aboutToShow();
    EXPECT_EQ(window.calls["setEditMenuEnable"], 1);
}

TEST_F(MenuManagerTest, EditActionsByIndex)
{
    for (int index = 0; index < 4; ++index) {
        QAction* action = manager.editAction(index);
        ASSERT_NE(action, nullptr);
        manager.setEditActionEnabled(index, false);
        EXPECT_FALSE(action->isEnabled()) << index;
        manager.setEditActionEnabled(index, true);
        EXPECT_TRUE(action->isEnabled()) << index;
    }
    EXPECT_EQ(manager.editAction(0)->text(), MENU_COPY);
    EXPECT_EQ(manager.editAction(3)->text(), MENU_FACTORY_PRESET);
}

TEST_F(MenuManagerTest, OtherIndexesChangeNothing)
{
    for (int index : {4, -1, 100}) {
        manager.setEditActionEnabled(index, false);
        EXPECT_EQ(manager.editAction(index), nullptr);
    }
    for (int index = 0; index < 4; ++index)
        EXPECT_TRUE(manager.editAction(index)->isEnabled());
    for (QMenu* menu : menus())
        for (QAction* action : menu->actions())
            EXPECT_TRUE(action->isEnabled());
}

TEST_F(MenuManagerTest, WholeBarCanBeDisabled)
{
    manager.setMenuBarEnabled(false);
    EXPECT_FALSE(manager.menuBar()->isEnabled());
    manager.setMenuBarEnabled(true);
    EXPECT_TRUE(manager.menuBar()->isEnabled());
}

TEST(MenuManager, NothingBeforeTheBarExists)
{
    CMenuManager manager;
    // With no window no bar is made, and the later calls have to do nothing rather than reach for
    // it.
    manager.createMenuBar(nullptr);
    EXPECT_EQ(manager.menuBar(), nullptr);
    manager.setMenuBarEnabled(false);
    manager.setEditActionEnabled(0, false);
    EXPECT_EQ(manager.editAction(0), nullptr);
}

TEST(MenuManager, OutlivingTheWindowIsSafe)
{
    CMenuManager manager;
    {
        SlotWindow window;
        // The bar is a child of the window, so the end of this scope deletes it and the manager
        // must notice.
        manager.createMenuBar(&window);
    }
    EXPECT_EQ(manager.menuBar(), nullptr);
    manager.setMenuBarEnabled(false);
    manager.setEditActionEnabled(1, false);
}

} // namespace

#include "menumanager_test.moc"
