/*
 * Checks an application-wide Qt style from three sides: which widgets it claims, which metrics and
 * rectangles it answers for them, and which pixels it paints. The suite installs one CPadStyle on
 * the application, and the tests share it. Claimed widgets get the style's own answers, while
 * other widgets must come out as the fallback style, the one installed before, would have them.
 * The painting tests fill in a style option by hand, draw it into an image and read pixels back,
 * so no window has to be shown.
 */
#include "padstyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The program installs its style once before any window; so does this test.
class StyleTest : public ::testing::Test {
protected:
    // The cast keeps a repeated run of the suite from putting a second CPadStyle on top of the
    // first. The old style's name has to be read before setStyle(), because afterwards
    // QApplication::style() is the new one. The application takes ownership of the style passed to
    // it.
    static void SetUpTestSuite()
    {
        if (!qobject_cast<CPadStyle*>(QApplication::style())) {
            previousName = QApplication::style()->name();
            QApplication::setStyle(new CPadStyle);
        }
    }

    // Null when the application's style is not a CPadStyle; most tests use the result without
    // checking, relying on the suite's setup.
    static CPadStyle* style() { return qobject_cast<CPadStyle*>(QApplication::style()); }
    static QString previousName;
};
QString StyleTest::previousName;

// Some checks below write the same colours in hexadecimal: 0x37 is 55, 0xCC is 204, and 0x8A and
// 0x89 are 138 and 137.
const QColor kDark(55, 55, 55);
const QColor kGrey(204, 204, 204);
const QColor kSlider(138, 137, 137);

TEST_F(StyleTest, KeepsThePreviousStyleAsFallback)
{
    ASSERT_NE(style(), nullptr);
    ASSERT_NE(style()->fallbackStyle(), nullptr);
    // The fallback is a child of the new style, so it lives exactly as long as that style unless
    // it is given away again.
    EXPECT_EQ(style()->fallbackStyle()->parent(), style());
    EXPECT_EQ(style()->fallbackStyle()->name(), previousName);
    EXPECT_EQ(QString::fromLatin1(style()->metaObject()->className()), QStringLiteral("CPadStyle"));
    // The base style is a second, separate style: claimed widgets fall back on it where the style
    // has no answer of its own, and unclaimed widgets go to the fallback instead.
    EXPECT_EQ(style()->baseStyle()->name().toLower(), QStringLiteral("windows"));
}

TEST_F(StyleTest, StyledWidgets)
{
    QMenuBar menuBar;
    QMenu menu;
    QScrollBar scrollBar;
    QLineEdit lineEdit;
    QTreeView popupTree;
    popupTree.setObjectName(QStringLiteral("CPopupTreeWidget"));
    QTreeView plainTree;
    plainTree.setObjectName(QStringLiteral("SomeTree"));
    QListView popupList;
    popupList.setObjectName(QStringLiteral("CPopupListWidget"));
    QListView treeNamedList;
    // A list carrying the tree's name must not be claimed: the object name counts only together
    // with the matching widget class.
    treeNamedList.setObjectName(QStringLiteral("CPopupTreeWidget"));
    QPushButton button;

    // Null is a valid argument and is answered with false, which matters because Qt lets callers
    // pass no widget to a style.
    const std::pair<const QWidget*, bool> cases[] = {
        {&menuBar, true},    {&menu, true},          {&scrollBar, true}, {&lineEdit, true}, {&popupTree, true},
        {&plainTree, false}, {&popupList, true},     {&treeNamedList, false}, {&button, false}, {nullptr, false},
    };
    for (const auto& [widget, styled] : cases)
        EXPECT_EQ(CAppStyle::isStyledWidget(widget), styled)
            << (widget ? widget->metaObject()->className() : "null") << " " << (widget ? qPrintable(widget->objectName()) : "");
    EXPECT_TRUE(CAppStyle::isPopupTreeWidget(&popupTree));
    EXPECT_FALSE(CAppStyle::isPopupTreeWidget(&popupList));
    EXPECT_TRUE(CAppStyle::isPopupListWidget(&popupList));
}

// The overflow buttons' icons are made when first drawn or measured, and are
// then the icons the style would have made at once.
TEST_F(StyleTest, OverflowIconsAreTheSameMadeLater)
{
    QWidget plain;
    QMenuBar bar;
    for (const QStyle::StandardPixmap sp :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        // One unclaimed and one claimed widget, since the icon comes from a different style for
        // each.
        for (QWidget* w : {&plain, static_cast<QWidget*>(&bar)}) {
            const QIcon made = style()->standardIcon(sp, nullptr, w);
            // The qualified call skips the virtual override and so yields the icon made at once,
            // to compare with the one made later.
            const QIcon direct = CAppStyle::isStyledWidget(w) ? style()->QProxyStyle::standardIcon(sp, nullptr, w)
                                                   : style()->fallbackStyle()->standardIcon(sp, nullptr, w);
            EXPECT_FALSE(made.isNull());
            EXPECT_EQ(made.availableSizes(), direct.availableSizes());
            for (const int size : {8, 16, 32})
                EXPECT_EQ(made.pixmap(size, size).toImage(), direct.pixmap(size, size).toImage()) << size;
        }
    }
    // The menu bar's own overflow button shows it.
    EXPECT_FALSE(bar.findChild<QToolButton*>()->icon().isNull());
}

TEST_F(StyleTest, MetricsOfStyledWidgets)
{
    QScrollBar bar;
    QPushButton button;
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar), 13);
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, &bar), 10);
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &bar), 1);
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, &bar), 0);
    // A metric the style does not set for a claimed widget comes from the base style, not from the
    // fallback.
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &bar),
              style()->baseStyle()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &bar));
    // Everything else goes to the fallback style.
    for (auto metric : {QStyle::PM_ScrollBarExtent, QStyle::PM_DefaultFrameWidth, QStyle::PM_ButtonMargin})
        EXPECT_EQ(style()->pixelMetric(metric, nullptr, &button),
                  style()->fallbackStyle()->pixelMetric(metric, nullptr, &button));
    // With no widget there is nothing to claim, so the fallback answers.
    EXPECT_EQ(style()->pixelMetric(QStyle::PM_ScrollBarExtent),
              style()->fallbackStyle()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // A real vertical bar takes the extent as its width.
    EXPECT_EQ(bar.sizeHint().width(), 13);
}

TEST_F(StyleTest, PopupViewsGetTheGreyPaletteAndDecorationHint)
{
    QTreeView popupTree;
    popupTree.setObjectName(QStringLiteral("CPopupTreeWidget"));
    QListView popupList;
    popupList.setObjectName(QStringLiteral("CPopupListWidget"));
    QTreeView plainTree;
    // polish() is called by hand because Qt would otherwise do it only when a view is about to be
    // shown.
    style()->polish(&popupTree);
    style()->polish(&popupList);
    style()->polish(&plainTree);
    for (QWidget* view : {static_cast<QWidget*>(&popupTree), static_cast<QWidget*>(&popupList)}) {
        // The colours must be set in all three groups, or a popup would change its look when it
        // loses focus or is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(view->palette().color(group, QPalette::Base), kGrey);
            EXPECT_EQ(view->palette().color(group, QPalette::Text), kDark);
            EXPECT_EQ(view->palette().color(group, QPalette::HighlightedText), QColor(255, 255, 255));
            EXPECT_EQ(view->palette().color(group, QPalette::Shadow), QColor(255, 255, 255));
            EXPECT_EQ(view->palette().color(group, QPalette::Highlight), kDark);
        }
    }
    EXPECT_NE(plainTree.palette().color(QPalette::Base), kGrey);
    // The two popup views differ here on purpose of the check: the hint is off for the tree and on
    // for the list.
    EXPECT_FALSE(style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &popupTree));
    EXPECT_TRUE(style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &popupList));
}

// Builds the option a scroll bar would hand to the style. `length` runs along the bar and
// `thickness` across it, so the rectangle's sides swap with the orientation.
QStyleOptionSlider sliderOption(Qt::Orientation orientation, int length, int thickness, int min, int max, int page,
                                int value)
{
    QStyleOptionSlider opt;
    opt.orientation = orientation;
    opt.rect = orientation == Qt::Horizontal ? QRect(0, 0, length, thickness) : QRect(0, 0, thickness, length);
    opt.minimum = min;
    opt.maximum = max;
    opt.pageStep = page;
    opt.singleStep = 1;
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.state = QStyle::State_Enabled;
    // The state flag has to agree with `orientation`, as the two are separate fields that a style
    // may read independently.
    if (orientation == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.subControls = QStyle::SC_All;
    opt.direction = Qt::LeftToRight;
    return opt;
}

TEST_F(StyleTest, ScrollBarGeometry)
{
    QScrollBar bar(Qt::Vertical);
    // 125 pixels long, range 100, page 10: room 100, slider 9 raised to 10.
    const QStyleOptionSlider opt = sliderOption(Qt::Vertical, 125, 13, 0, 100, 10, 0);
    auto rect = [&](QStyle::SubControl sc) { return style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, &bar); };
    // Rectangles are given by two corners, both included: y 3 to 9 is 7 pixels, and x 0 to 12 is
    // the full 13 of the bar.
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), QRect(QPoint(0, 3), QPoint(12, 9)));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddLine), QRect(QPoint(0, 11), QPoint(12, 17)));
    // The groove runs from 21 to 120, which is 100 pixels. The slider would be 100 * 10 / (100 +
    // 10) = 9 long, and the minimum of 10 makes it 21 to 30, so the page area after it starts at
    // 31.
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), QRect(QPoint(0, 21), QPoint(12, 30)));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddPage), QRect(QPoint(2, 31), QPoint(12, 120)));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), QRect(QPoint(3, 21), QPoint(9, 120)));
    EXPECT_TRUE(rect(QStyle::SC_ScrollBarFirst).isEmpty());
    EXPECT_TRUE(rect(QStyle::SC_ScrollBarLast).isEmpty());

    QStyleOptionSlider atEnd = opt;
    atEnd.sliderPosition = atEnd.sliderValue = 100;
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &atEnd, QStyle::SC_ScrollBarSlider, &bar);
    // At the maximum the slider has moved by the free room, 100 - 10 = 90, so it starts at 21 + 90
    // = 111 and ends with the groove at 120.
    EXPECT_EQ(slider, QRect(QPoint(0, 111), QPoint(12, 120)));
    EXPECT_EQ(style()->subControlRect(QStyle::CC_ScrollBar, &atEnd, QStyle::SC_ScrollBarSubPage, &bar),
              QRect(QPoint(2, 21), QPoint(12, 110)));

    // The normal view's keyboard bar: 391 wide, 0..45, page 7.
    QScrollBar keys(Qt::Horizontal);
    const QStyleOptionSlider h = sliderOption(Qt::Horizontal, 391, 13, 0, 45, 7, 0);
    // The room is 391 - 25 = 366, and 45 + 7 = 52 is range plus page. 366 * 7 / 52 gives 49 in
    // whole numbers, so the slider covers x 21 to 69.
    EXPECT_EQ(style()->subControlRect(QStyle::CC_ScrollBar, &h, QStyle::SC_ScrollBarSlider, &keys),
              QRect(QPoint(21, 0), QPoint(21 + 366 * 7 / 52 - 1, 12)));
}

TEST_F(StyleTest, ScrollBarMirrorsRightToLeft)
{
    QScrollBar bar(Qt::Horizontal);
    QStyleOptionSlider opt = sliderOption(Qt::Horizontal, 200, 13, 0, 100, 10, 0);
    opt.direction = Qt::RightToLeft;
    // Left to right the button covers x 3 to 9. Mirrored in a width of 200 that becomes 199 - 9 =
    // 190 to 199 - 3 = 196.
    EXPECT_EQ(style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSubLine, &bar),
              QRect(QPoint(190, 0), QPoint(196, 12)));
}

TEST_F(StyleTest, SharedStyleTakesAnotherProgramsLayout)
{
    // A 16-pixel bar whose parts sit further inside, as the knob editor
    // draws it.
    const CAppStyle::ScrollBarLayout layout = {16, {3, 4}, {4, 5}, {4, 5}, {4, 5}, QMargins(1, 1, 1, 1), 0};
    // Only passes its layout on, so whatever differs from the checks above comes from the layout
    // alone. It is asked directly and never installed.
    struct OtherStyle : CAppStyle {
        explicit OtherStyle(const ScrollBarLayout& l) : CAppStyle(l) {}
    } other(layout);
    QScrollBar bar(Qt::Horizontal);
    const QStyleOptionSlider opt = sliderOption(Qt::Horizontal, 200, 16, 0, 100, 10, 0);
    auto rect = [&](QStyle::SubControl sc) { return other.subControlRect(QStyle::CC_ScrollBar, &opt, sc, &bar); };
    EXPECT_EQ(other.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar), 16);
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), QRect(QPoint(3, 3), QPoint(9, 12)));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddLine), QRect(QPoint(11, 3), QPoint(17, 12)));
    // The groove from 21 to 195 is 175 long, and 175 * 10 / 110 gives 15 in whole numbers, above
    // the minimum, so the slider ends at 35.
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSlider), QRect(QPoint(21, 4), QPoint(35, 11))); // 15 long
    EXPECT_EQ(rect(QStyle::SC_ScrollBarGroove), QRect(QPoint(21, 4), QPoint(195, 11)));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddPage), QRect(QPoint(36, 4), QPoint(195, 11)));
}

TEST_F(StyleTest, MadeButNeverInstalledGivesTheApplicationStyleBack)
{
    QStyle* installed = QApplication::style();
    {
        CPadStyle spare;
        // Merely constructing the style takes the application's current style as fallback, so its
        // destruction must not take that style along.
        EXPECT_EQ(spare.fallbackStyle(), installed);
    }
    EXPECT_EQ(QApplication::style(), installed);
    // A QObject is deleted with its parent, so the application has to be the parent again once the
    // spare is gone.
    EXPECT_EQ(installed->parent(), qApp);
    // Asking for a metric shows that the installed style still works and still reaches its own
    // fallback.
    EXPECT_EQ(installed->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nullptr),
              style()->fallbackStyle()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nullptr));
}

// The image starts magenta, a colour no check expects, so a pixel the style leaves unpainted
// cannot pass for a painted one. The widget passed in decides whether the style claims the
// drawing.
QImage paintScrollBar(const QStyleOptionSlider& opt, const QWidget* widget)
{
    QImage image(opt.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    QApplication::style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p, widget);
    return image;
}

TEST_F(StyleTest, ScrollBarWithNothingToScrollShowsOnlyTheGroove)
{
    QScrollBar bar(Qt::Vertical);
    // Minimum and maximum are both 0, so there is nowhere to scroll to.
    const QStyleOptionSlider opt = sliderOption(Qt::Vertical, 125, 13, 0, 0, 10, 0);
    const QImage image = paintScrollBar(opt, &bar);
    EXPECT_EQ(image.pixelColor(6, 60), kDark);      // inside the groove, no slider
    EXPECT_EQ(image.pixelColor(2, 60), kSlider);    // groove outline, left of x 3
    EXPECT_EQ(image.pixelColor(6, 6), kDark);       // no arrow
    EXPECT_EQ(image.pixelColor(0, 0), kDark);
}

TEST_F(StyleTest, ScrollBarSliderAndArrows)
{
    QScrollBar bar(Qt::Vertical);
    QStyleOptionSlider opt = sliderOption(Qt::Vertical, 125, 13, 0, 100, 10, 50);
    QImage image = paintScrollBar(opt, &bar);
    // The slider's place is asked from the style, so the pixel checks follow it at value 50
    // without a fixed position.
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_EQ(image.pixelColor(6, slider.center().y()), kSlider);
    EXPECT_EQ(image.pixelColor(0, slider.center().y()), kDark); // fill starts at left + 1
    // Arrow pictures: grey background, dark triangle.
    EXPECT_EQ(image.pixelColor(6, 6), QColor(0x37, 0x37, 0x37));
    EXPECT_EQ(image.pixelColor(0, 6), QColor(0x8A, 0x89, 0x89));

    // Pressed sub-line with room to move: the green picture.
    opt.activeSubControls = QStyle::SC_ScrollBarSubLine;
    // The active sub-control names the part and the sunken state says it is pressed.
    opt.state |= QStyle::State_Sunken;
    image = paintScrollBar(opt, &bar);
    EXPECT_EQ(image.pixelColor(6, 6), QColor(0x00, 0xFF, 0x00));

    // At the minimum a pressed sub-line still shows the normal picture.
    opt.sliderPosition = opt.sliderValue = 0;
    // The option is still sunken with the same active part; only the value has changed, so the
    // picture must depend on whether there is room to move.
    image = paintScrollBar(opt, &bar);
    EXPECT_EQ(image.pixelColor(6, 6), QColor(0x37, 0x37, 0x37));
}

// Draws a single item without opening a menu; the option's rectangle sets the image size.
QImage paintMenuItem(const QStyleOptionMenuItem& opt, const QWidget* widget)
{
    QImage image(opt.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    QApplication::style()->drawControl(QStyle::CE_MenuItem, &opt, &p, widget);
    return image;
}

// Each comparison adds 0 or 1. Only exact matches count, so blended edge pixels of smoothed text
// would be missed; menuItem() turns smoothing off for that reason. The area includes its right and
// bottom edges and must lie inside the image.
int count(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// An enabled, uncheckable item 20 pixels high that callers then adjust. `tabWidth` is the room
// kept for the shortcut column, 0 when there is none.
QStyleOptionMenuItem menuItem(const QString& text, int width, int tabWidth)
{
    QStyleOptionMenuItem opt;
    opt.rect = QRect(0, 0, width, 20);
    opt.text = text;
    opt.menuItemType = QStyleOptionMenuItem::Normal;
    opt.checkType = QStyleOptionMenuItem::NotCheckable;
    opt.maxIconWidth = 0;
    opt.reservedShortcutWidth = tabWidth;
    opt.state = QStyle::State_Enabled;
    opt.font = QFont(QStringLiteral("DejaVu Sans"), 9);
    opt.font.setStyleStrategy(QFont::NoAntialias); // as the menus' fonts are
    opt.direction = Qt::LeftToRight;
    return opt;
}

TEST_F(StyleTest, MenuItemColoursByState)
{
    QMenu menu;
    QStyleOptionMenuItem opt = menuItem(QStringLiteral("Revert"), 160, 0);
    struct Case {
        QStyle::State state;
        QColor background, text;
    };
    // Sunken changes only the text of a selected item, from white to green, while State_None
    // stands for a disabled item with paler text on the normal background.
    const Case cases[] = {
        {QStyle::State_Enabled, kGrey, kDark},
        {QStyle::State_Enabled | QStyle::State_Selected, kDark, QColor(255, 255, 255)},
        {QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Sunken, kDark, QColor(0, 204, 0)},
        {QStyle::State_None, kGrey, QColor(153, 153, 153)},
    };
    for (const Case& c : cases) {
        opt.state = c.state;
        const QImage image = paintMenuItem(opt, &menu);
        EXPECT_EQ(image.pixelColor(1, 1), c.background) << int(c.state);
        // A small minimum instead of an exact count, since the number of text pixels depends on
        // the font's glyphs.
        EXPECT_GT(count(image, image.rect(), c.text), 5) << int(c.state);
    }
}

TEST_F(StyleTest, MenuShortcutStartsAtTheTextColumnsRightEdge)
{
    QMenu menu;
    // The tab divides the label from the shortcut, and the 60 reserves the shortcut's column.
    const QStyleOptionMenuItem opt = menuItem(QStringLiteral("Open\tCtrl+O"), 200, 60);
    const QImage image = paintMenuItem(opt, &menu);
    // Text column: x 12 .. 200 - 7 - 5 - 60 - 14 + 12 - 1 = 125.
    const int textRight = 7 + 5 + (200 - 7 - 5 - 60 - 14) - 1;
    EXPECT_GT(count(image, QRect(QPoint(12, 0), QPoint(60, 19)), kDark), 5);       // "Open"
    // The strip from x 70 to 124 must hold no text, which pins the shortcut's start to the
    // column's edge at 125 and not merely somewhere to the right.
    EXPECT_EQ(count(image, QRect(QPoint(70, 0), QPoint(textRight - 1, 19)), kDark), 0);
    EXPECT_GT(count(image, QRect(QPoint(textRight, 0), QPoint(199, 19)), kDark), 5); // "Ctrl+O"
}

TEST_F(StyleTest, MenuSeparatorIsALineOnGrey)
{
    QMenu menu;
    QStyleOptionMenuItem opt = menuItem(QString(), 100, 0);
    opt.menuItemType = QStyleOptionMenuItem::Separator;
    opt.rect = QRect(0, 0, 100, 9);
    const QImage image = paintMenuItem(opt, &menu);
    // In a height of 9 the line sits on the middle row, y 4. It stops short of both ends alike: x
    // 5 and x 94 = 99 - 5 are on it, x 2 and x 96 are not.
    EXPECT_EQ(image.pixelColor(2, 4), kGrey);
    EXPECT_EQ(image.pixelColor(5, 4), kDark);
    EXPECT_EQ(image.pixelColor(94, 4), kDark);
    EXPECT_EQ(image.pixelColor(96, 4), kGrey);
    EXPECT_EQ(image.pixelColor(50, 1), kGrey);
}

TEST_F(StyleTest, CheckableMenuItemShowsTheSmallBox)
{
    QMenu menu;
    QStyleOptionMenuItem opt = menuItem(QStringLiteral("Pin"), 100, 0);
    opt.checkType = QStyleOptionMenuItem::NonExclusive;
    opt.checked = true;
    QImage image = paintMenuItem(opt, &menu);
    // The same inner pixel is read in both states, green when checked and dark when not; the pixel
    // at (5, 8) belongs to the box's outline.
    EXPECT_EQ(image.pixelColor(7, 10), QColor(0x00, 0xCC, 0x00));
    EXPECT_EQ(image.pixelColor(5, 8), QColor(0x66, 0x66, 0x66));
    opt.checked = false;
    image = paintMenuItem(opt, &menu);
    EXPECT_EQ(image.pixelColor(7, 10), QColor(0x37, 0x37, 0x37));
}

TEST_F(StyleTest, MenuBarItemIsWhiteWithStateText)
{
    QMenuBar bar;
    QStyleOptionMenuItem opt = menuItem(QStringLiteral("&Edit"), 40, 0);
    opt.menuItemType = QStyleOptionMenuItem::Normal;
    opt.state = QStyle::State_Enabled | QStyle::State_Selected;
    QImage image(opt.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    {
        // The painter has its own scope so that it has finished with the image before pixels are
        // read.
        QPainter p(&image);
        QApplication::style()->drawControl(QStyle::CE_MenuBarItem, &opt, &p, &bar);
    }
    EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 255, 255));
    EXPECT_GT(count(image, image.rect(), QColor(0, 233, 241)), 5);
}

TEST_F(StyleTest, OtherWidgetsAreDrawnByTheFallback)
{
    QPushButton button(QStringLiteral("OK"));
    button.resize(80, 30);
    // Both images get the same size and fill, so pixels that neither style paints still compare
    // equal and the whole images can be compared.
    QImage ours(80, 30, QImage::Format_ARGB32);
    QImage theirs(80, 30, QImage::Format_ARGB32);
    QStyleOptionButton opt;
    // initFrom() copies the button's rectangle, state and palette, so the resize has to come
    // first.
    opt.initFrom(&button);
    opt.text = button.text();
    ours.fill(Qt::white);
    theirs.fill(Qt::white);
    {
        QPainter p(&ours);
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, &button);
    }
    {
        QPainter p(&theirs);
        style()->fallbackStyle()->drawControl(QStyle::CE_PushButton, &opt, &p, &button);
    }
    EXPECT_EQ(ours, theirs);
}

} // namespace
