/*
 * Draws a knob's LED ring and fades between its frames when the position or the LED type changes.
 * updateFromParam fetches the position, and updateLED turns it, with the type read from the model,
 * into a frame number through the band tables. If the frame differs, the old and new numbers are
 * kept and an animation drives the alpha property. Each step of it calls setAlpha, which asks for
 * a repaint, and paintEvent blends the two frames.
 */
#include "cknobled.h"

#include "CMemAPI.h"
#include "picturestore.h"
#include "productconstants.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>

namespace {

// Both ends are inclusive, and the bands of a table follow one another without gaps from 0 to 127,
// so each position in that range finds a frame.
struct Band {
    int low;
    int high;
};
// Six ranges of positions for the filling types, eleven for the types
// that spread from or gather to the centre.
constexpr Band sixBands[] = {{0, 0}, {1, 32}, {33, 63}, {64, 94}, {95, 126}, {127, 127}};
constexpr Band elevenBands[] = {{0, 0},   {1, 16},   {17, 32},   {33, 48},   {49, 63},  {64, 64},
                                {65, 78}, {79, 94}, {95, 110}, {111, 126}, {127, 127}};
constexpr int fill[] = {0, 1, 2, 3, 4, 5};
constexpr int drain[] = {5, 4, 3, 2, 1, 0};
// The centre band, 64 alone, shows frame 0 and the ends show frame 5; position 20 is in the third
// band and gives frame 3.
constexpr int spread[] = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5};
constexpr int gather[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0};

// The shared N makes the compiler reject a band table paired with a frame list of another length.
// A value outside the bands gives frame 0.
template <size_t N>
int frameOf(const Band (&bands)[N], const int (&frames)[N], int value)
{
    for (size_t i = 0; i < N; ++i)
        if (value >= bands[i].low && value <= bands[i].high)
            return frames[i];
    return 0;
}

} // namespace

CKnobLED::CKnobLED(QWidget* parent)
    : QWidget(parent)
{
    m_animation = new QPropertyAnimation(this, "alpha", this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::Linear);
}

CKnobLED::~CKnobLED()
{
    unregisterProxy();
}

int CKnobLED::ledFrame(int type, int value)
{
    switch (type) {
    case 0:
        return frameOf(sixBands, fill, value);
    case 1:
        return frameOf(sixBands, drain, value);
    case 2:
        return frameOf(elevenBands, spread, value);
    case 3:
        return frameOf(elevenBands, gather, value);
    default:
        return 0;
    }
}

void CKnobLED::setAlpha(int alpha)
{
    m_alpha = alpha;
    update();
}

void CKnobLED::updateFromParam()
{
    m_knobValue = knobValueFromModel();
    updateLED();
}

void CKnobLED::updateLED()
{
    CMemAPI* model = memAPI();
    // The ring's own id is that of the knob value, and 500 further on lies the same knob's LED
    // type: 1003 leads to 1503.
    const int type = model ? model->getParameter(controllerID() + 500) : 0;
    const int frame = ledFrame(type, m_knobValue);
    // Leaving early keeps a fade that is already running towards this frame from starting again at
    // each small movement of the knob.
    if (frame == m_currentFrame)
        return;
    m_previousFrame = m_currentFrame;
    m_currentFrame = frame;
    if (!m_animation)
        return;
    // The higher frame is the one that fades, in when the number grows and out when it falls. From
    // 4 to 1, frame 4 goes from 255 to 0 and uncovers frame 1.
    const bool growing = m_previousFrame < m_currentFrame;
    // start() does nothing on a running animation, so a fade in progress is stopped first.
    m_animation->stop();
    m_animation->setStartValue(growing ? ledAnimationStart : int(ledAnimationEnd));
    m_animation->setEndValue(growing ? int(ledAnimationEnd) : ledAnimationStart);
    m_animation->start();
}

void CKnobLED::mousePressEvent(QMouseEvent* event)
{
    emit selected();
    QWidget::mousePressEvent(event);
}

void CKnobLED::paintEvent(QPaintEvent*)
{
    const QPixmap ring = storedPicture(knobLedImage);
    if (ring.isNull())
        return;
    const int lo = std::min(m_previousFrame, m_currentFrame);
    const int hi = std::max(m_previousFrame, m_currentFrame);
    const int h = ring.height() / knobLedFrames;
    QPainter painter(this);
    painter.drawPixmap(ringRect, ring, QRect(0, lo * h, ring.width(), h));
    // ARGB32 gives 32-bit pixels whose colours are not premultiplied, so the loop can scale the
    // alpha and leave red, green and blue as they are.
    QImage top = ring.copy(0, hi * h, ring.width(), h).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < top.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(top.scanLine(y));
        for (int x = 0; x < top.width(); ++x) {
            const int a = qAlpha(line[x]);
            // The fade multiplies the picture's own transparency: a pixel of alpha 200 at m_alpha
            // 128 becomes 100. Fully transparent pixels need no change.
            if (a != 0)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), int(m_alpha / 255.0 * a));
        }
    }
    painter.drawImage(ringRect, top);
}
