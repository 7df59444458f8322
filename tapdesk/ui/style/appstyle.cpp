/*
 * Splits the application's look between two styles: menu bars, menus, scroll bars, line edits and
 * two named popup views are drawn here on top of the Windows base style, and other widgets go to
 * the style that was current before. isStyledWidget makes that choice at the start of the drawing,
 * measuring and icon methods. Scroll bars take their geometry from scrollBarRect, which serves
 * both painting and the mouse hit test. The constructor prepares the palette and pictures that
 * later calls only read.
 */
#include "appstyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QListView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTreeView>

#include <climits>
#include <functional>
#include <vector>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kDark(55, 55, 55);
const QColor kGrey(204, 204, 204);
const QColor kMenuBarSelected(0, 233, 241);
const QColor kMenuBarDisabled(102, 102, 102);
const QColor kMenuPressedText(0, 204, 0);
const QColor kMenuDisabledText(153, 153, 153);
const QColor kScrollSlider(138, 137, 137);
const QColor kBranchLine(153, 153, 153);

// The style's small two-colour pictures, in the XPM format; the rows use
// 'a' for the first colour and 'b' for the second.
QPixmap xpm(const char* header, const QByteArray& colourA, const QByteArray& colourB,
            std::initializer_list<const char*> rows)
{
    // The two strings must stay alive until the pixmap is built, because data holds only pointers
    // into them. The header gives width, height, number of colours and characters per pixel; the
    // colour lines and then the rows must follow it.
    const QByteArray a = "a c " + colourA;
    const QByteArray b = "b c " + colourB;
    std::vector<const char*> data{header, a.constData(), b.constData()};
    data.insert(data.end(), rows.begin(), rows.end());
    return QPixmap(data.data());
}

QPixmap checkBox(const QByteArray& fill)
{
    return xpm("5 5 2 1", "#666666", fill, {"aaaaa", "abbba", "abbba", "abbba", "aaaaa"});
}

QPixmap arrowUp(const QByteArray& mark)
{
    return xpm("10 7 2 1", "#8A8989", mark,
               {"aaaaaaaaaa", "aaaabbaaaa", "aaabbbbaaa", "aabbbbbbaa", "abbbbbbbba", "aaaaaaaaaa", "aaaaaaaaaa"});
}

QPixmap arrowDown(const QByteArray& mark)
{
    return xpm("10 7 2 1", "#8A8989", mark,
               {"aaaaaaaaaa", "aaaaaaaaaa", "abbbbbbbba", "aabbbbbbaa", "aaabbbbaaa", "aaaabbaaaa", "aaaaaaaaaa"});
}

QPixmap arrowLeft(const QByteArray& mark)
{
    return xpm("7 10 2 1", "#8A8989", mark,
               {"aaaaaaa", "aaaabaa", "aaabbaa", "aabbbaa", "abbbbaa", "abbbbaa", "aabbbaa", "aaabbaa", "aaaabaa",
                "aaaaaaa"});
}

QPixmap arrowRight(const QByteArray& mark)
{
    return xpm("7 10 2 1", "#8A8989", mark,
               {"aaaaaaa", "aabaaaa", "aabbaaa", "aabbbaa", "aabbbba", "aabbbba", "aabbbaa", "aabbaaa", "aabaaaa",
                "aaaaaaa"});
}

bool isRightToLeft(const QStyleOption* opt)
{
    return opt && opt->direction == Qt::RightToLeft;
}

} // namespace

// Must run after the QApplication exists, since it reads the current style and makes pixmaps.
// Making the old style a child of this one also keeps QApplication::setStyle from deleting it when
// this style is installed, because that deletes an old style whose parent is the application.
CAppStyle::CAppStyle(const ScrollBarLayout& layout)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
    , m_layout(layout)
    , m_fallback(QApplication::style())
{
    // The previous application style now lives and dies with this one.
    if (m_fallback)
        m_fallback->setParent(this);

    // Roles not set below keep the previous style's standard colours. Only the two popup views
    // receive this palette, in polish; standardPalette still answers with the previous style's.
    m_palette = m_fallback ? m_fallback->standardPalette() : QPalette();
    for (QPalette::ColorGroup group : {QPalette::Disabled, QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
            m_palette.setColor(group, role, kGrey);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            m_palette.setColor(group, role, kDark);
        for (QPalette::ColorRole role : {QPalette::BrightText, QPalette::HighlightedText})
            m_palette.setColor(group, role, kWhite);
        for (QPalette::ColorRole role :
             {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid, QPalette::Shadow})
            m_palette.setColor(group, role, kWhite);
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link, QPalette::LinkVisited})
            m_palette.setColor(group, role, kDark);
    }

    m_checkOff = checkBox("#373737");
    m_checkOn = checkBox("#00CC00");
    m_branchClosed = xpm("9 9 2 1", "#373737", "#CCCCCC",
                         {"aaaaaaaaa", "abbbbbbba", "abbbabbba", "abbbabbba", "abaaaaaba", "abbbabbba",
                          "abbbabbba", "abbbbbbba", "aaaaaaaaa"});
    m_branchOpen = xpm("9 9 2 1", "#373737", "#CCCCCC",
                       {"aaaaaaaaa", "abbbbbbba", "abbbbbbba", "abbbbbbba", "abaaaaaba", "abbbbbbba", "abbbbbbba",
                        "abbbbbbba", "aaaaaaaaa"});
    m_arrowUp = arrowUp("#373737");
    m_arrowDown = arrowDown("#373737");
    m_arrowLeft = arrowLeft("#373737");
    m_arrowRight = arrowRight("#373737");
    m_arrowUpPressed = arrowUp("#00FF00");
    m_arrowDownPressed = arrowDown("#00FF00");
    m_arrowLeftPressed = arrowLeft("#00FF00");
    m_arrowRightPressed = arrowRight("#00FF00");
}

// Once this style has been installed, QApplication::style() is no longer m_fallback, so the
// previous style stays a child and is deleted along with this object.
CAppStyle::~CAppStyle()
{
    // Made but never installed: the previous style is still the
    // application's, so give it back instead of taking it along.
    if (m_fallback && !QCoreApplication::closingDown() && qApp && QApplication::style() == m_fallback)
        m_fallback->setParent(qApp);
}

// Both the type and the object name must match, so an ordinary tree view stays with the previous
// style. The name has to be set before the widget is polished, because polish looks at it to
// choose the style and the palette.
bool CAppStyle::isPopupTreeWidget(const QWidget* widget)
{
    return qobject_cast<const QTreeView*>(widget) && widget->objectName() == QLatin1String("CPopupTreeWidget");
}

bool CAppStyle::isPopupListWidget(const QWidget* widget)
{
    return qobject_cast<const QListView*>(widget) && widget->objectName() == QLatin1String("CPopupListWidget");
}

// The one test that sends a widget to this style or to the previous one. Subclasses of the listed
// types match too, and no widget at all means the previous style.
bool CAppStyle::isStyledWidget(const QWidget* widget)
{
    if (!widget)
        return false;
    return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget)
        || qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || isPopupTreeWidget(widget) || isPopupListWidget(widget);
}

// ---- polishing ----

void CAppStyle::polish(QPalette& palette)
{
    if (m_fallback)
        m_fallback->polish(palette);
    QProxyStyle::polish(palette);
}

void CAppStyle::polish(QApplication* app)
{
    if (m_fallback)
        m_fallback->polish(app);
    QProxyStyle::polish(app);
}

// A widget is polished by one style only, and unpolish repeats the same test so that the style
// that set a widget up also takes it down. Changing a popup's object name between the two calls
// would break the pairing.
void CAppStyle::polish(QWidget* widget)
{
    if (isStyledWidget(widget)) {
        QProxyStyle::polish(widget);
        if (isPopupTreeWidget(widget) || isPopupListWidget(widget))
            widget->setPalette(m_palette);
    } else if (m_fallback) {
        m_fallback->polish(widget);
    }
}

void CAppStyle::unpolish(QApplication* app)
{
    if (m_fallback)
        m_fallback->unpolish(app);
    QProxyStyle::unpolish(app);
}

void CAppStyle::unpolish(QWidget* widget)
{
    if (isStyledWidget(widget))
        QProxyStyle::unpolish(widget);
    else if (m_fallback)
        m_fallback->unpolish(widget);
}

// ---- always the fallback style ----

QRect CAppStyle::itemTextRect(const QFontMetrics& fm, const QRect& r, int flags, bool enabled,
                              const QString& text) const
{
    // The item helpers receive no widget, so isStyledWidget cannot be asked and the previous style
    // answers. That also holds when drawMenuItem and drawMenuBarItem call them for a styled menu.
    return m_fallback ? m_fallback->itemTextRect(fm, r, flags, enabled, text)
                      : QProxyStyle::itemTextRect(fm, r, flags, enabled, text);
}

QRect CAppStyle::itemPixmapRect(const QRect& r, int flags, const QPixmap& pixmap) const
{
    return m_fallback ? m_fallback->itemPixmapRect(r, flags, pixmap) : QProxyStyle::itemPixmapRect(r, flags, pixmap);
}

void CAppStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                             const QString& text, QPalette::ColorRole textRole) const
{
    if (m_fallback)
        m_fallback->drawItemText(painter, rect, flags, pal, enabled, text, textRole);
    else
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
}

void CAppStyle::drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const
{
    if (m_fallback)
        m_fallback->drawItemPixmap(painter, rect, alignment, pixmap);
    else
        QProxyStyle::drawItemPixmap(painter, rect, alignment, pixmap);
}

QPalette CAppStyle::standardPalette() const
{
    return m_fallback ? m_fallback->standardPalette() : QProxyStyle::standardPalette();
}

QPixmap CAppStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* opt) const
{
    return m_fallback ? m_fallback->generatedIconPixmap(mode, pixmap, opt)
                      : QProxyStyle::generatedIconPixmap(mode, pixmap, opt);
}

// ---- primitives ----

void CAppStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    const QWidget* tested = w;
    // A focus rectangle drawn for an item inside a view comes without a
    // widget; the view is the parent of what is being painted.
    if (pe == PE_FrameFocusRect && !w && p && p->device() && p->device()->devType() == QInternal::Widget)
        tested = static_cast<const QWidget*>(p->device())->parentWidget();
    if (!isStyledWidget(tested)) {
        // Without a previous style an unstyled widget is not painted here, whereas the measuring
        // methods turn to QProxyStyle because they must return something.
        if (m_fallback)
            m_fallback->drawPrimitive(pe, opt, p, w);
        return;
    }
    p->setRenderHint(QPainter::TextAntialiasing, false);
    switch (pe) {
    case PE_Frame:
    case PE_FrameMenu:
        p->fillRect(opt->rect, kWhite);
        return;
    // Returning here, instead of reaching the base style, is what keeps the focus rectangle and
    // the menu bar and line edit panels invisible.
    case PE_FrameFocusRect:
    case PE_PanelMenuBar:
    case PE_PanelLineEdit:
        return;
    case PE_IndicatorBranch:
        drawBranch(opt, p);
        return;
    default:
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
}

// Draws the tree lines from the centre of the cell: sideways to the item, down to a following
// sibling, and up to the row above. In a cell 20 wide and 18 high at (0, 0) the centre is (10, 9).
// In right-to-left layout the sideways line goes left.
void CAppStyle::drawBranch(const QStyleOption* opt, QPainter* p) const
{
    p->save();
    const QRect& r = opt->rect;
    const QPoint m(r.left() + r.width() / 2, r.top() + r.height() / 2);
    p->setPen(kBranchLine);
    if (opt->state & State_Item) {
        if (isRightToLeft(opt))
            p->drawLine(r.left(), m.y(), m.x(), m.y());
        else
            p->drawLine(m.x(), m.y(), r.right(), m.y());
    }
    if (opt->state & State_Sibling)
        p->drawLine(m.x(), m.y(), m.x(), r.bottom());
    if (opt->state & (State_Open | State_Children | State_Item | State_Sibling))
        p->drawLine(m.x(), r.top(), m.x(), m.y());
    // Drawn last so that the box covers the crossing lines. The corners are inclusive: around (10,
    // 9) it spans 6 to 14 and 5 to 13, 9 pixels each way like the picture, which is therefore not
    // scaled.
    if (opt->state & State_Children) {
        const QPixmap& picture = (opt->state & State_Open) ? m_branchOpen : m_branchClosed;
        p->drawPixmap(QRect(QPoint(m.x() - 4, m.y() - 4), QPoint(m.x() + 4, m.y() + 4)), picture);
    }
    p->restore();
}

// ---- control elements ----

void CAppStyle::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    if (!isStyledWidget(w)) {
        if (m_fallback)
            m_fallback->drawControl(ce, opt, p, w);
        return;
    }
    switch (ce) {
    case CE_MenuBarItem:
        // An option of another type makes the cast null and leaves the switch for the base style,
        // so the two menu methods can use the cast without testing it.
        if (qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
            drawMenuBarItem(opt, p, w);
            return;
        }
        break;
    case CE_MenuBarEmptyArea:
        p->fillRect(opt->rect, kWhite);
        return;
    case CE_MenuItem:
        if (qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
            drawMenuItem(opt, p, w);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(ce, opt, p, w);
}

void CAppStyle::drawMenuBarItem(const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing, false);
    const bool enabled = mi->state & State_Enabled;
    const bool selected = enabled && (mi->state & State_Selected);
    p->fillRect(mi->rect, kWhite);
    const QColor text = !enabled ? kMenuBarDisabled : selected ? kMenuBarSelected : kBlack;
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!styleHint(SH_UnderlineShortcut, mi, w))
        flags |= Qt::TextHideMnemonic;
    if (!mi->icon.isNull()) {
        const int size = pixelMetric(PM_SmallIconSize, mi, w);
        const QPixmap pix = mi->icon.pixmap(QSize(size, size), enabled ? QIcon::Normal : QIcon::Disabled);
        drawItemPixmap(p, mi->rect, flags, pix);
    } else {
        p->setPen(text);
        p->drawText(mi->rect, flags, mi->text);
    }
    p->restore();
}

// Paints in layers: background, check box or icon, shortcut and label, then the submenu arrow. A
// separator is finished early and does not reach the later steps.
void CAppStyle::drawMenuItem(const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
    const QRect r = mi->rect;
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing, false);

    if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
        p->fillRect(r, kGrey);
        // t is the room the caption takes at the start of the line. A caption 40 pixels wide gives
        // 45, so the line starts 50 pixels from the left edge; without a caption it starts at 5.
        // In right-to-left layout the line is shortened at its right end instead.
        int t = 0;
        if (!mi->text.isEmpty()) {
            p->setFont(mi->font);
            drawItemText(p, QRect(QPoint(r.left() + 5, r.top()), QPoint(r.right() - 5, r.bottom())),
                         Qt::AlignLeft | Qt::AlignVCenter, mi->palette, mi->state & State_Enabled, mi->text);
            t = QFontMetrics(mi->font).horizontalAdvance(mi->text) + 5;
        }
        p->setPen(kDark);
        const int y = r.top() + r.height() / 2;
        if (isRightToLeft(mi))
            p->drawLine(r.left() + 5, y, r.right() - 5 - t, y);
        else
            p->drawLine(r.left() + 5 + t, y, r.right() - 5, y);
        p->restore();
        return;
    }

    const bool enabled = mi->state & State_Enabled;
    const bool selected = enabled && (mi->state & State_Selected);
    const bool pressed = enabled && (mi->state & State_Sunken);
    const bool checkable = mi->checkType != QStyleOptionMenuItem::NotCheckable;
    const bool checked = checkable && mi->checked;

    QColor background = kGrey;
    QColor text = kDark;
    if (!enabled) {
        text = kMenuDisabledText;
    } else if (pressed) {
        background = kDark;
        text = kMenuPressedText;
    } else if (selected) {
        background = kDark;
        text = kWhite;
    }
    p->fillRect(r, background);

    const int centreY = r.top() + r.height() / 2;
    // The 5 by 5 box appears only without an icon; with one, a checked entry is marked by the
    // icon's On state and a one-pixel shift down and right. A pressed entry already shows the on
    // picture.
    if (checkable && mi->icon.isNull()) {
        const QPixmap& picture = (checked || pressed) ? m_checkOn : m_checkOff;
        p->drawPixmap(QRect(QPoint(r.left() + 5, centreY - 2), QPoint(r.left() + 9, centreY + 2)), picture);
    }

    // The column is at least 7 wide so that the label stays clear of the check box: without icons
    // the label starts at 7 + 5 = 12, and the box ends at 9.
    const int column = qMax(mi->maxIconWidth, 7);
    if (!mi->icon.isNull()) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const int size = pixelMetric(PM_SmallIconSize, mi, w);
        const QPixmap pix = mi->icon.pixmap(QSize(size, size), mode, checked ? QIcon::On : QIcon::Off);
        QRect pixRect(QPoint(0, 0), pix.deviceIndependentSize().toSize());
        pixRect.moveCenter(visualRect(mi->direction, r, QRect(r.left(), r.top(), column, r.height())).center());
        if (checked)
            pixRect.translate(1, 1);
        p->drawPixmap(pixRect.topLeft(), pix);
    }

    // For an entry 200 wide at x = 0, with a column of 16 and 50 reserved for shortcuts, the label
    // starts at 21 and is 200 - 16 - 5 - 50 - 14 = 115 wide, ending at 135; the shortcut gets 135
    // to 199. Both are worked out left to right and mirrored afterwards by visualRect.
    const int tabWidth = mi->reservedShortcutWidth;
    const QRect plainText(r.left() + column + 5, r.top() + 2, r.width() - column - 5 - tabWidth - 14,
                          r.height() - 4);
    const QRect textRect = visualRect(mi->direction, r, plainText);
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!styleHint(SH_UnderlineShortcut, mi, w))
        flags |= Qt::TextHideMnemonic;
    QFont font = mi->font;
    if (mi->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setBold(true);
    p->setFont(font);
    p->setPen(text);
    QString label = mi->text;
    // A menu text carries its shortcut after a tab: for Save, tab, Ctrl+S the part after the tab
    // is drawn in the shortcut column and the label is cut to Save. Without the cut the shortcut
    // would be drawn again with the label.
    const qsizetype tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        const QRect shortcutRect =
            visualRect(mi->direction, r, QRect(plainText.topRight(), QPoint(r.right(), plainText.bottom())));
        p->drawText(shortcutRect, flags, label.mid(tab + 1));
        label.truncate(tab);
    }
    p->drawText(textRect, flags, label);

    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int d = (r.height() - 4) / 2;
        const QRect arrowRect =
            visualRect(mi->direction, r, QRect(r.right() - 7 - d, r.top() + r.height() / 2 - d / 2, d, d));
        // The arrow needs its own rectangle, state and colour, and the caller's option is const.
        // The new state carries only whether the entry is enabled.
        QStyleOptionMenuItem arrow = *mi;
        arrow.rect = arrowRect;
        arrow.state = enabled ? State_Enabled : State_None;
        if (selected)
            arrow.palette.setColor(QPalette::ButtonText, Qt::white);
        drawPrimitive(QApplication::isRightToLeft() ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow, p, w);
    }
    p->restore();
}

// ---- scroll bars ----

QRect CAppStyle::scrollBarRect(const QStyleOptionComplex* opt, SubControl sc, const QWidget* w, bool* handled) const
{
    *handled = false;
    // handled stays false for another option type or a missing widget, and subControlRect then
    // asks the base style.
    const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (!sb || !w)
        return QRect();
    *handled = true;
    const bool horizontal = sb->orientation == Qt::Horizontal;
    const QRect& bar = sb->rect;
    const int length = horizontal ? bar.width() : bar.height();
    const int thickness = horizontal ? bar.height() : bar.width();
    const int extent = pixelMetric(PM_ScrollBarExtent, sb, w);
    const int sliderMin = pixelMetric(PM_ScrollBarSliderMin, sb, w);

    // Both arrows sit together at the start; the slider travels from 21 to
    // 4 pixels before the end.
    const int maxlen = length - 25;
    int sliderLength;
    if (sb->maximum == sb->minimum) {
        sliderLength = maxlen;
    } else {
        // 64 bits, because maximum - minimum and pageStep * maxlen can both exceed an int.
        const qint64 range = qint64(sb->maximum) - sb->minimum;
        const qint64 total = range + sb->pageStep;
        // The slider takes the share of the track that one page has in the whole. With a bar 200
        // long, a range of 0 to 300 and a page step of 100, maxlen is 175 and the slider is 100 *
        // 175 / 400 = 43 long.
        sliderLength = total > 0 ? int(qint64(sb->pageStep) * maxlen / total) : sliderMin;
        // Very large ranges go straight to the minimum length. The limit to maxlen comes second,
        // so on a short bar the track wins: with a length of 30 maxlen is 5, and the slider is 5,
        // not 10.
        if (sliderLength < sliderMin || range > INT_MAX / 2)
            sliderLength = sliderMin;
        if (sliderLength > maxlen)
            sliderLength = maxlen;
    }
    // The slider's first pixel can move over maxlen - sliderLength pixels. In the example that is
    // 132, so the middle value 150 gives pos 66 and start 87.
    const int pos = sliderPositionFromValue(sb->minimum, sb->maximum, sb->sliderPosition, maxlen - sliderLength,
                                            sb->upsideDown);
    const int start = pos + 21;

    int alongFrom = 0, alongTo = -1;
    Span across{0, 0};
    int acrossSize = extent;
    // Both ends are inclusive. In the example the parts follow without gaps: sub page 21 to 86,
    // slider 87 to 129, add page 130 to 195. At the minimum the sub page runs from 21 to 20, and
    // at the maximum the add page from 196 to 195, so those rectangles are empty.
    switch (sc) {
    case SC_ScrollBarSubLine:
        // Each arrow gets 7 pixels along the bar, the same as the arrow pictures: 10 by 7 for up
        // and down, 7 by 10 for left and right.
        alongFrom = 3, alongTo = 9, across = m_layout.arrow;
        break;
    case SC_ScrollBarAddLine:
        alongFrom = 11, alongTo = 17, across = m_layout.arrow;
        break;
    case SC_ScrollBarSubPage:
        alongFrom = 21, alongTo = 21 + pos - 1, across = m_layout.page;
        break;
    case SC_ScrollBarAddPage:
        alongFrom = start + sliderLength, alongTo = length - 5, across = m_layout.page;
        break;
    case SC_ScrollBarSlider:
        alongFrom = start, alongTo = start + sliderLength - 1, across = m_layout.slider;
        break;
    case SC_ScrollBarGroove:
        alongFrom = 21, alongTo = length - 5, across = m_layout.groove, acrossSize = thickness;
        break;
    default:
        return QRect();
    }
    // back is counted from the far edge and gives an inclusive end. With an extent of 15, from 2
    // and back 3, the part covers pixels 2 to 12, 11 in all.
    const int acrossFrom = across.from;
    const int acrossTo = acrossSize - across.back;
    QRect r = horizontal ? QRect(QPoint(bar.left() + alongFrom, bar.top() + acrossFrom),
                                 QPoint(bar.left() + alongTo, bar.top() + acrossTo))
                         : QRect(QPoint(bar.left() + acrossFrom, bar.top() + alongFrom),
                                 QPoint(bar.left() + acrossTo, bar.top() + alongTo));
    return visualRect(sb->direction, sb->rect, r);
}

QRect CAppStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                                const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->subControlRect(cc, opt, sc, w) : QProxyStyle::subControlRect(cc, opt, sc, w);
    if (cc == CC_ScrollBar) {
        bool handled = false;
        const QRect r = scrollBarRect(opt, sc, w, &handled);
        if (handled)
            return r;
    }
    return QProxyStyle::subControlRect(cc, opt, sc, w);
}

void CAppStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                                   const QWidget* w) const
{
    if (!isStyledWidget(w)) {
        if (m_fallback)
            m_fallback->drawComplexControl(cc, opt, p, w);
        return;
    }
    if (cc != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(cc, opt, p, w);
        return;
    }
    drawScrollBar(opt, p, w);
}

// Paints the dark bar, then the groove's outline, the slider and the arrows on top. The rectangles
// come from subControlRect, which the hit test uses too, so what is drawn and what can be clicked
// move together when the geometry changes.
void CAppStyle::drawScrollBar(const QStyleOptionComplex* opt, QPainter* p, const QWidget* w) const
{
    const auto* sb = qstyleoption_cast<const QStyleOptionSlider*>(opt);
    if (!sb || !w)
        return;
    p->save();
    p->fillRect(sb->rect, kDark);
    if (sb->subControls & SC_ScrollBarGroove) {
        const QRect groove = subControlRect(CC_ScrollBar, sb, SC_ScrollBarGroove, w);
        if (groove.isValid()) {
            p->setPen(QPen(kScrollSlider, 1));
            p->setBrush(Qt::NoBrush);
            // drawRect with a one-pixel pen also covers the pixel after the right and bottom edge.
            // For a groove from 21 to 195 the outline lies at 20 and 196, just outside the groove.
            p->drawRect(QRect(QPoint(groove.left() - 1, groove.top() - 1), QPoint(groove.right(), groove.bottom())));
        }
    }
    const bool canSub = sb->sliderValue > sb->minimum;
    const bool canAdd = sb->sliderValue < sb->maximum;
    // With nothing to scroll either way the slider and arrows are left out, and only the dark bar
    // and the groove remain.
    if (canSub || canAdd) {
        const bool horizontal = sb->orientation == Qt::Horizontal;
        const bool sunken = sb->state & State_Sunken;
        // The margins shrink only the painted slider; its clickable rectangle stays whole.
        const QMargins& fill = m_layout.sliderFill;
        if (sb->subControls & SC_ScrollBarSlider) {
            const QRect slider = subControlRect(CC_ScrollBar, sb, SC_ScrollBarSlider, w);
            if (slider.isValid())
                p->fillRect(QRect(QPoint(slider.left() + fill.left(), slider.top() + fill.top()),
                                  QPoint(slider.right() - fill.right(), slider.bottom() - fill.bottom())),
                            kScrollSlider);
        }
        const int inset = m_layout.arrowInset;
        if (sb->subControls & SC_ScrollBarSubLine) {
            const QRect r = subControlRect(CC_ScrollBar, sb, SC_ScrollBarSubLine, w);
            if (r.isValid()) {
                // The pressed picture shows only while there is still room to scroll that way: at
                // the minimum this arrow stays normal even when held.
                const bool down = canSub && (sb->activeSubControls & SC_ScrollBarSubLine) && sunken;
                const QPixmap& picture = horizontal ? (down ? m_arrowLeftPressed : m_arrowLeft)
                                                    : (down ? m_arrowUpPressed : m_arrowUp);
                p->drawPixmap(r.adjusted(0, inset, 0, -inset), picture);
            }
        }
        if (sb->subControls & SC_ScrollBarAddLine) {
            const QRect r = subControlRect(CC_ScrollBar, sb, SC_ScrollBarAddLine, w);
            if (r.isValid()) {
                const bool down = canAdd && (sb->activeSubControls & SC_ScrollBarAddLine) && sunken;
                const QPixmap& picture = horizontal ? (down ? m_arrowRightPressed : m_arrowRight)
                                                    : (down ? m_arrowDownPressed : m_arrowDown);
                p->drawPixmap(r.adjusted(0, inset, 0, -inset), picture);
            }
        }
    }
    p->restore();
}

QStyle::SubControl CAppStyle::hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt,
                                                    const QPoint& pt, const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->hitTestComplexControl(cc, opt, pt, w)
                          : QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
    // The common hit test asks this style for the sub-control rectangles.
    return QProxyStyle::hitTestComplexControl(cc, opt, pt, w);
}

// ---- metrics and hints ----

int CAppStyle::pixelMetric(PixelMetric metric, const QStyleOption* opt, const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->pixelMetric(metric, opt, w) : QProxyStyle::pixelMetric(metric, opt, w);
    switch (metric) {
    case PM_DefaultFrameWidth: return 1;
    case PM_ScrollBarExtent: return m_layout.extent;
    case PM_ScrollBarSliderMin: return 10;
    case PM_MenuBarPanelWidth: return 0;
    default: return QProxyStyle::pixelMetric(metric, opt, w);
    }
}

QSize CAppStyle::sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& contentsSize,
                                  const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->sizeFromContents(ct, opt, contentsSize, w)
                          : QProxyStyle::sizeFromContents(ct, opt, contentsSize, w);
    // Menu entries keep the base style's size, so moving things in drawMenuItem does not make an
    // entry larger; the offsets there must fit the size given here.
    return QProxyStyle::sizeFromContents(ct, opt, contentsSize, w);
}

int CAppStyle::styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w,
                         QStyleHintReturn* returnData) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->styleHint(hint, opt, w, returnData)
                          : QProxyStyle::styleHint(hint, opt, w, returnData);
    // With this hint on, the selection also covers the branch or other decoration beside an item:
    // off for the popup tree, on for the popup list.
    if (hint == SH_ItemView_ShowDecorationSelected) {
        if (isPopupTreeWidget(w))
            return false;
        if (isPopupListWidget(w))
            return true;
    }
    return QProxyStyle::styleHint(hint, opt, w, returnData);
}

QPixmap CAppStyle::standardPixmap(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->standardPixmap(sp, opt, w) : QProxyStyle::standardPixmap(sp, opt, w);
    return QProxyStyle::standardPixmap(sp, opt, w);
}

namespace {

// An icon that is made only when it is first drawn or measured.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    // A copy taken before the first use carries the function along and makes its own icon later;
    // one taken afterwards shares the finished icon.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon()
    {
        // Clearing m_make marks the icon as made and releases what the function holds. A null
        // result counts as made too and is not tried again.
        if (m_make) {
            m_icon = m_make();
            m_make = nullptr;
        }
        return m_icon;
    }

    std::function<QIcon()> m_make;
    QIcon m_icon;
};

} // namespace

QIcon CAppStyle::standardIcon(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const
{
    // Every menu bar asks for the icon of its overflow button when it is
    // made. The base style reads that icon's picture files by letting the
    // toolkit find their format, which loads every image plug-in: at start-up,
    // for a button that shows only when the menus do not fit. The same icon is
    // made when the button is first drawn.
    if (!opt && (sp == SP_ToolBarHorizontalExtensionButton || sp == SP_ToolBarVerticalExtensionButton)) {
        // The icon may outlive the style and the widget, so both are held by pointers that become
        // null when their object is deleted. Only calls without an option are put off, since the
        // caller's option need not exist any more by then.
        const QPointer<const CAppStyle> style(this);
        const QPointer<const QWidget> widget(w);
        return QIcon(new DeferredIconEngine([style, widget, sp] {
            // This has to call madeStandardIcon: standardIcon would return another deferred icon,
            // and making that one would never end. A deleted style gives an empty icon; a deleted
            // widget counts as unstyled and gets the previous style's icon.
            return style ? style->madeStandardIcon(sp, nullptr, widget) : QIcon();
        }));
    }
    return madeStandardIcon(sp, opt, w);
}

QIcon CAppStyle::madeStandardIcon(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const
{
    if (!isStyledWidget(w))
        return m_fallback ? m_fallback->standardIcon(sp, opt, w) : QProxyStyle::standardIcon(sp, opt, w);
    return QProxyStyle::standardIcon(sp, opt, w);
}
