// The editors' application style: menu bars, menus, scroll bars, line edits
// and the two popup item views get the flat grey look of the editors'
// pictures; every other widget is handed to the style the application had
// before (the platform's default). Built over the toolkit's Windows style.
//
// Both editor programs use it; each names its own subclass and gives the
// scroll-bar layout it draws.
#pragma once

#include <QMargins>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>

class CAppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Scroll-bar geometry across the bar (along it both editors agree).
    // A span {from, back} covers from .. size - back, where size is the
    // extent metric for arrows, pages and slider and the bar's real
    // thickness for the groove.
    struct Span {
        int from;
        int back;
    };
    struct ScrollBarLayout {
        int extent;              // PM_ScrollBarExtent
        Span arrow;              // both line arrows
        Span page;               // both page areas
        Span slider;
        Span groove;
        QMargins sliderFill;     // slider fill inside its rectangle (absolute x/y)
        int arrowInset;          // arrow picture shrunk at its top and bottom
    };

    explicit CAppStyle(const ScrollBarLayout& layout);
    ~CAppStyle() override;

    static bool isPopupTreeWidget(const QWidget* widget);
    static bool isPopupListWidget(const QWidget* widget);
    static bool isStyledWidget(const QWidget* widget);

    // The style the application had when this one was made.
    QStyle* fallbackStyle() const { return m_fallback; }
    // The palette given to the popup item views.
    const QPalette& popupPalette() const { return m_palette; }
    const ScrollBarLayout& scrollBarLayout() const { return m_layout; }

    void polish(QPalette& palette) override;
    void polish(QApplication* app) override;
    void polish(QWidget* widget) override;
    void unpolish(QApplication* app) override;
    void unpolish(QWidget* widget) override;

    QRect itemTextRect(const QFontMetrics& fm, const QRect& r, int flags, bool enabled,
                       const QString& text) const override;
    QRect itemPixmapRect(const QRect& r, int flags, const QPixmap& pixmap) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, const QPoint& pt,
                                     const QWidget* w = nullptr) const override;
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* opt = nullptr,
                    const QWidget* w = nullptr) const override;
    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& contentsSize,
                           const QWidget* w = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* opt = nullptr, const QWidget* w = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap sp, const QStyleOption* opt = nullptr,
                           const QWidget* w = nullptr) const override;
    QIcon standardIcon(StandardPixmap sp, const QStyleOption* opt = nullptr,
                       const QWidget* w = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* opt) const override;

private:
    QIcon madeStandardIcon(StandardPixmap sp, const QStyleOption* opt, const QWidget* w) const;
    void drawBranch(const QStyleOption* opt, QPainter* p) const;
    void drawMenuBarItem(const QStyleOption* opt, QPainter* p, const QWidget* w) const;
    void drawMenuItem(const QStyleOption* opt, QPainter* p, const QWidget* w) const;
    void drawScrollBar(const QStyleOptionComplex* opt, QPainter* p, const QWidget* w) const;
    QRect scrollBarRect(const QStyleOptionComplex* opt, SubControl sc, const QWidget* w, bool* handled) const;

    ScrollBarLayout m_layout;
    QPointer<QStyle> m_fallback;
    QPalette m_palette;
    QPixmap m_checkOff, m_checkOn;
    QPixmap m_branchClosed, m_branchOpen;
    QPixmap m_arrowUp, m_arrowDown, m_arrowLeft, m_arrowRight;
    QPixmap m_arrowUpPressed, m_arrowDownPressed, m_arrowLeftPressed, m_arrowRightPressed;
};
