/*
 * Checks when the buffered widgets CFrame and CText draw their picture, when they reuse it, and
 * what reaches the screen. A setter only marks the widget dirty; the next paint calls paintBuffer
 * and keeps the result in a pixmap for later paints. The tests let posted events run with
 * settle(), force a paint with grab(), and then count draws, compare pixels or look at the buffer
 * itself.
 */
#include "cframe.h"
#include "ctext.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Counts how often the picture is drawn.
class CountingText : public CText {
public:
    using CText::CText;
    // In a widget that keeps a buffer this runs once for each refresh, not for each paint event,
    // so draws tells the two apart.
    void paintBuffer(QPainter* painter) override
    {
        ++draws;
        CText::paintBuffer(painter);
    }
    int draws = 0;
};

QPixmap solid(int w, int h, const QColor& colour)
{
    // A new QPixmap holds undefined pixels, so it must be filled before use.
    QPixmap pixmap(w, h);
    pixmap.fill(colour);
    return pixmap;
}

// Pixels of the colour inside the rectangle.
int countColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    // QRect counts bottom() and right() as inside, hence the <=: QRect(60, 0, 60, 30) scans x 60
    // to 119 and y 0 to 29. The comparison uses rgb(), which leaves alpha out.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

// The second round picks up events that were posted while the first was being handled, such as a
// paint asked for during showing.
void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

TEST(CFrame, DrawsItsBackgroundUnscaledAtTheOrigin)
{
    CFrame frame;
    frame.resize(100, 80);
    frame.setBackgroundPixmap(solid(50, 40, Qt::red));
    EXPECT_EQ(frame.property("backgroundPixmap").value<QPixmap>().size(), QSize(50, 40));
    const QImage shot = frame.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::red));
    // (49, 39) is the last pixel of the 50 x 40 picture. The two points below lie outside it and
    // would be red if the picture were stretched or tiled over the 100 x 80 frame.
    EXPECT_EQ(shot.pixelColor(49, 39), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(60, 10), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(10, 50), QColor(Qt::red));
}

TEST(CFrame, DefaultsAndHints)
{
    CFrame frame;
    EXPECT_EQ(frame.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(frame.sizeHint(), QSize(100, 100));
    EXPECT_EQ(frame.minimumSizeHint(), QSize(0, 0));
    // Never shown or painted, the frame has still to draw its first picture.
    EXPECT_TRUE(frame.isDirty());
    EXPECT_FALSE(frame.isPolished());
    // The class answers with its buffer part when cast by name.
    EXPECT_EQ(frame.qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(&frame)));
    EXPECT_EQ(frame.qt_metacast("CFrame"), static_cast<void*>(&frame));
}

// A frame covered by an opaque background paints all its pixels, so what lies
// behind it is not drawn first; otherwise it is, and shows through.
TEST(CFrame, IsOpaqueOnlyWhileAnOpaqueBackgroundCoversIt)
{
    QPixmap seeThrough(40, 40);
    // Alpha 100 of 255 makes this pixmap translucent, so it covers the whole frame in size and
    // still must not count as opaque.
    seeThrough.fill(QColor(0, 0, 255, 100));
    const struct {
        const char* what;
        QPixmap background;
        QSize size;
        bool opaque;
    } cases[] = {
        {"none", QPixmap(), QSize(40, 40), false},
        {"opaque, same size", solid(40, 40, Qt::red), QSize(40, 40), true},
        {"opaque, larger", solid(60, 50, Qt::red), QSize(40, 40), true},
        {"opaque, too narrow", solid(30, 40, Qt::red), QSize(40, 40), false},
        {"opaque, too low", solid(40, 30, Qt::red), QSize(40, 40), false},
        {"translucent", seeThrough, QSize(40, 40), false},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(80, 80);
        auto* frame = new CFrame(&window);
        frame->resize(c.size);
        frame->setBackgroundPixmap(c.background);
        // Read before the window is shown: the attribute has to follow the size and the background
        // at once. Qt skips painting what lies behind a widget that has it, so a wrong true would
        // leave stale pixels around or under the picture.
        EXPECT_EQ(frame->testAttribute(Qt::WA_OpaquePaintEvent), c.opaque) << c.what;
        window.show();
        settle();
        // What shows is the background over the window's own ground either way.
        const QImage shown = window.grab(QRect(QPoint(0, 0), c.size)).toImage().convertToFormat(QImage::Format_RGB32);
        // Both images are RGB32, so the equality below compares colours without alpha. Drawing the
        // null pixmap of the first case adds nothing and leaves the plain window colour.
        QImage expected(c.size, QImage::Format_RGB32);
        expected.fill(window.palette().color(QPalette::Window));
        QPainter painter(&expected);
        painter.drawPixmap(0, 0, c.background);
        painter.end();
        EXPECT_EQ(shown, expected) << c.what;
    }
    // Growing past its background makes it see-through again.
    CFrame frame;
    frame.resize(40, 40);
    frame.setBackgroundPixmap(solid(40, 40, Qt::red));
    frame.show();
    settle();
    EXPECT_TRUE(frame.testAttribute(Qt::WA_OpaquePaintEvent));
    // The picture is 40 wide, so column 40 is now uncovered. There is no settle() before the
    // check, because the resize itself has to clear the attribute.
    frame.resize(41, 40);
    EXPECT_FALSE(frame.testAttribute(Qt::WA_OpaquePaintEvent));
}

// A plain frame whose opaque background has exactly its size shares that
// picture as its buffer; a subclass drawing more gets a buffer of its own.
TEST(CFrame, APlainFrameSharesItsExactBackgroundAsItsBuffer)
{
    // Its picture is more than the background, so showing the shared background as its buffer
    // would lose the green corner.
    class Marked : public CFrame {
    public:
        void paintBuffer(QPainter* painter) override
        {
            CFrame::paintBuffer(painter);
            painter->fillRect(0, 0, 5, 5, Qt::green);
        }
    };
    const QPixmap background = solid(40, 30, Qt::red);
    CFrame plain;
    Marked marked;
    CFrame larger;
    for (CFrame* frame : {&plain, static_cast<CFrame*>(&marked), &larger}) {
        frame->resize(40, 30);
        // 50 x 30 covers the 40 x 30 frame but is not its exact size, so this frame must make a
        // buffer of its own, cut to 40 x 30.
        frame->setBackgroundPixmap(frame == &larger ? solid(50, 30, Qt::red) : background);
        frame->show();
    }
    settle();
    // Copies of a QPixmap keep one cacheKey as long as they share their data, so equal keys mean
    // that no second picture was made.
    EXPECT_EQ(plain.bufferPixmap().cacheKey(), background.cacheKey());
    EXPECT_NE(marked.bufferPixmap().cacheKey(), background.cacheKey());
    EXPECT_EQ(marked.grab().toImage().pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(marked.grab().toImage().pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(larger.bufferPixmap().size(), QSize(40, 30));
    EXPECT_EQ(plain.grab().toImage(), larger.grab().toImage());
}

TEST(CFrame, SettingTheBackgroundAfterPolishRedraws)
{
    CFrame frame;
    frame.resize(30, 30);
    frame.setBackgroundPixmap(solid(30, 30, Qt::red));
    frame.show();
    settle();
    EXPECT_TRUE(frame.isPolished());
    EXPECT_FALSE(frame.isDirty());
    frame.setBackgroundPixmap(solid(30, 30, Qt::blue));
    // The setter draws nothing yet; the blue appears in the paint that grab() forces.
    EXPECT_TRUE(frame.isDirty());
    EXPECT_EQ(frame.grab().toImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(CText, DefaultsAndProperties)
{
    CText text;
    EXPECT_EQ(text.text(), QString());
    // 0x81 is AlignLeft (0x01) with AlignVCenter (0x80), the same pair as in the next check.
    EXPECT_EQ(int(text.alignment()), 0x81);
    EXPECT_EQ(text.property("alignment").value<Qt::Alignment>(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(text.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(text.sizeHint(), QSize(100, 20));
    EXPECT_EQ(text.minimumSizeHint(), QSize(0, 0));
    text.setProperty("text", QStringLiteral("Func 1"));
    EXPECT_EQ(text.text(), QStringLiteral("Func 1"));
    EXPECT_EQ(text.qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(&text)));
}

TEST(CText, DrawsInThePaletteTextColourWithItsAlignment)
{
    CFrame parent;
    parent.resize(120, 30);
    parent.setBackgroundPixmap(solid(120, 30, Qt::white));
    // The parent owns the text and deletes it at the end of the test.
    CText* text = new CText(&parent);
    text->setGeometry(0, 0, 120, 30);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Text, Qt::blue);
    text->setPalette(palette);
    QFont font(QStringLiteral("DejaVu Sans"), 12);
    font.setStyleStrategy(QFont::NoAntialias); // as the interface fonts are
    text->setFont(font);
    text->setText(QStringLiteral("C#3"));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QImage shot = parent.grab().toImage();
    // No antialiasing: only pure text colour and background.
    EXPECT_GT(countColour(shot, QRect(60, 0, 60, 30), Qt::blue), 10);
    // The three characters fit into the right half, so with right alignment no text pixel may fall
    // on x 0 to 59.
    EXPECT_EQ(countColour(shot, QRect(0, 0, 60, 30), Qt::blue), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            const QRgb c = shot.pixel(x, y);
            // ASSERT stops at the first stray colour; EXPECT could report up to 3600 pixels.
            ASSERT_TRUE(c == QColor(Qt::blue).rgb() || c == QColor(Qt::white).rgb()) << x << "," << y;
        }
}

TEST(CText, EmptyTextStaysTransparentOverItsParent)
{
    CFrame parent;
    parent.resize(60, 20);
    parent.setBackgroundPixmap(solid(60, 20, Qt::red));
    CText* text = new CText(&parent);
    text->setGeometry(0, 0, 60, 20);
    const QImage shot = parent.grab().toImage();
    // All 1200 pixels must stay red, so the text's buffer has to be transparent wherever no glyph
    // is drawn.
    EXPECT_EQ(countColour(shot, shot.rect(), Qt::red), 60 * 20);
}

TEST(CText, PropertySetBeforePolishShowsAtTheFirstPaint)
{
    CountingText text;
    text.resize(80, 20);
    text.setText(QStringLiteral("first"));
    EXPECT_FALSE(text.isPolished());
    text.setText(QStringLiteral("E-2"));
    EXPECT_EQ(text.draws, 0);
    text.show();
    settle();
    EXPECT_TRUE(text.isPolished());
    // Two texts were set before the first paint, yet only the last one is drawn, and once.
    EXPECT_EQ(text.draws, 1);
    EXPECT_EQ(text.text(), QStringLiteral("E-2"));
}

TEST(CText, TwoInvalidationsBeforeOnePaintDrawOnce)
{
    CountingText text;
    text.resize(80, 20);
    text.show();
    settle();
    // Taken after the first showing, so that only the changes below are counted.
    const int before = text.draws;
    text.setText(QStringLiteral("a"));
    text.setAlignment(Qt::AlignCenter);
    EXPECT_TRUE(text.isDirty());
    settle();
    // A further paint after settle(), which must come from the clean buffer and add no draw.
    text.grab();
    EXPECT_EQ(text.draws, before + 1);
    EXPECT_FALSE(text.isDirty());
}

TEST(CText, ResizingAloneKeepsTheOldPicture)
{
    CountingText text;
    text.resize(50, 20);
    text.setText(QStringLiteral("x"));
    text.show();
    settle();
    EXPECT_EQ(text.bufferPixmap().size(), QSize(50, 20));
    const int before = text.draws;
    text.resize(100, 40);
    settle();
    text.grab();
    // A resize does not mark the widget dirty, so the paints after it reuse the 50 x 20 picture.
    // Whoever needs a picture of the new size has to invalidate the widget as well, as the next
    // setText does.
    EXPECT_EQ(text.draws, before);
    EXPECT_EQ(text.bufferPixmap().size(), QSize(50, 20));
    text.setText(QStringLiteral("y"));
    text.grab();
    EXPECT_EQ(text.bufferPixmap().size(), QSize(100, 40));
}

TEST(DoubleBuffer, AHiddenWidgetIsDrawnWhenFirstShownAtItsSizeThen)
{
    CFrame window;
    window.resize(120, 40);
    window.setBackgroundPixmap(solid(120, 40, Qt::white));
    auto* hidden = new CountingText(&window);
    hidden->setGeometry(0, 0, 60, 20);
    hidden->setText(QStringLiteral("x"));
    // An explicit hide() keeps the child hidden when its window is shown.
    hidden->hide();
    window.show();
    settle();
    // Polished with the window, not drawn.
    EXPECT_TRUE(hidden->isPolished());
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_TRUE(hidden->bufferPixmap().isNull());

    // Resized while hidden: the buffer must take the size at the first paint, 80 x 30, not the 60
    // x 20 from before.
    hidden->setGeometry(0, 0, 80, 30);
    hidden->show();
    settle();
    EXPECT_EQ(hidden->draws, 1);
    EXPECT_EQ(hidden->bufferPixmap().size(), QSize(80, 30));
    // What it shows is what a fresh drawing shows.
    const QImage shown = window.grab().toImage();
    // Setting the same text still marks the widget dirty. That gives the fresh drawing to compare
    // with and takes draws from 1 to 2.
    hidden->setText(QStringLiteral("x"));
    EXPECT_EQ(window.grab().toImage(), shown);
    EXPECT_EQ(hidden->draws, 2);
}

// A widget whose drawing is a few pictures draws straight to the screen at
// every paint and keeps no buffer; what it shows is what the buffered drawing
// shows, over what lies behind it.
TEST(DoubleBuffer, AWidgetDrawingStraightKeepsNoBufferAndShowsTheSame)
{
    // Both modes use this one class and differ only in what drawsStraight() answers, so a
    // difference between the two grabs can come only from the way of drawing.
    class Pictures : public CFrame {
    public:
        explicit Pictures(bool straight, QWidget* parent)
            : CFrame(parent)
            , m_straight(straight)
        {
        }
        void paintBuffer(QPainter* painter) override
        {
            ++draws;
            CFrame::paintBuffer(painter);
            QPixmap mark(10, 10);
            mark.fill(QColor(0, 200, 0, 128)); // see-through: shows what lies below
            painter->drawPixmap(5, 5, mark);
        }
        bool drawsStraight() const override { return m_straight; }
        int draws = 0;

    private:
        bool m_straight;
    };
    QPixmap partly(40, 30);
    partly.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the pixmap is free again before it is
    // used as a background.
    QPainter(&partly).fillRect(0, 0, 40, 15, Qt::red); // the lower half lets the window through
    QImage shown[2];
    for (const bool straight : {false, true}) {
        QWidget window;
        window.resize(60, 50);
        auto* frame = new Pictures(straight, &window);
        frame->setGeometry(5, 5, 40, 30);
        frame->setBackgroundPixmap(partly);
        window.show();
        settle();
        EXPECT_EQ(frame->bufferPixmap().isNull(), straight) << straight;
        // Only lower bounds are checked here and below: drawing straight repeats at every paint,
        // and the number of paint events is not fixed.
        EXPECT_GE(frame->draws, 1) << straight;
        shown[straight] = window.grab().toImage();
        // A change is drawn at the next paint.
        const int before = frame->draws;
        frame->setBackgroundPixmap(solid(40, 30, Qt::blue));
        settle();
        EXPECT_GT(frame->draws, before) << straight;
        // (30, 25) in the window is (25, 20) in the frame. That is in the half that was
        // transparent before, and clear of the mark, which covers 5 to 14 both ways.
        EXPECT_EQ(window.grab().toImage().pixelColor(30, 25), QColor(Qt::blue)) << straight;
        EXPECT_EQ(frame->bufferPixmap().isNull(), straight) << straight;
    }
    EXPECT_EQ(shown[true], shown[false]);
}

TEST(DoubleBuffer, PolishIsFinishedByTheBuffer)
{
    // The style never polishes a double-buffered widget.
    class CountingStyleWidget : public CText {
    public:
        using CText::CText;
        bool sawPolishInWidget = false;

    protected:
        // bufferEvent sees each event first, and what it reports as finished goes no further. A
        // Polish event it left over would reach QWidget::event, which has the style polish the
        // widget; the flag records that case.
        bool event(QEvent* e) override
        {
            const bool finished = bufferEvent(e);
            if (e->type() == QEvent::Polish && !finished)
                sawPolishInWidget = true;
            if (finished)
                return false;
            return QWidget::event(e);
        }
    };
    CountingStyleWidget widget;
    widget.show();
    settle();
    EXPECT_TRUE(widget.isPolished());
    EXPECT_FALSE(widget.sawPolishInWidget);
}

} // namespace
