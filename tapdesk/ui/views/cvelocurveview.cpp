/*
 * Shows sixteen checkable pads in a group tied to the curve parameter and paints the graph and
 * name of the checked one. A click only asks for a repaint; paintBuffer then reads the group's
 * checked id, so the view keeps no copy of the choice. Pictures are loaded once, by whichever of
 * setVisible and the Show event comes first.
 */
#include "cvelocurveview.h"
#include "picturestore.h"

#include "CMemAPIWrapper.h"
#include "cbuttongroups.h"
#include "cradiobutton.h"
#include "padconstants.h"
#include "padunit.h"
#include "windowutils.h"

#include <QPainter>

namespace {

constexpr int curveId = pad::CurveId;
constexpr int curves = 16;
// Sixteen graphs stacked, graph k for curve k.
const char* const curveGraphs = ":/images/vrx_pd_velo_curve_images.png";
const char* const background = ":/images/vrx_pd_velo_curve.png";

} // namespace

const QRect CVeloCurveView::curveGraphRect = QRect(356, 17, 45, 45);
const QPoint CVeloCurveView::curveNamePos = QPoint(164, 44);

CVeloCurveView::CVeloCurveView(QWidget* parent, CMemAPIWrapper* memAPI)
    : CFrame(parent)
    , m_memAPI(memAPI)
{
}

CVeloCurveView::~CVeloCurveView() = default;

void CVeloCurveView::initialize()
{
    setupUi(this);
    m_curveGroup = new CCurvePadButtonGroup(this);
    connect(m_curveGroup, &QButtonGroup::idClicked, this, &CVeloCurveView::padClicked);
    m_curveGroup->setControllerID(curveId);
    m_curveGroup->registerProxy();
    // The button id is the curve number. The pads get no pictures here; showPictures adds them.
    for (int a = 0; a < curves; ++a) {
        auto* button = new CRadioButton(this);
        button->setGeometry(padRects[a]);
        button->setHasDownImage(true);
        button->setCheckable(true);
        button->setRadioStateTrigger(CRadioButton::buttonPush);
        m_curveGroup->addButton(button, a);
    }
    adjustFonts(this);
    loadFactoryPreset();
}

void CVeloCurveView::setVisible(bool visible)
{
    // Done before the base call, so the pictures are in place for the first paint.
    if (visible)
        showPictures();
    CFrame::setVisible(visible);
}

bool CVeloCurveView::event(QEvent* e)
{
    // Shown with its window without being shown itself.
    if (e->type() == QEvent::Show)
        showPictures();
    return CFrame::event(e);
}

void CVeloCurveView::showPictures()
{
    if (m_picturesShown)
        return;
    m_picturesShown = true;
    setBackgroundPixmap(storedPicture(QString::fromLatin1(background)));
    for (int a = 0; a < curves; ++a)
        if (CRadioButton* button = curvePad(a))
            button->setCombinedImage(storedPicture(curveImages.at(a)));
}

// Needs the group, so it has no effect before initialize.
void CVeloCurveView::loadFactoryPreset()
{
    if (m_memAPI && m_curveGroup)
        m_memAPI->setCurveValue(curveId, CMemAPIWrapper::FactoryCurve);
}

void CVeloCurveView::updateView()
{
    if (!m_memAPI)
        return;
    // The map's keys are parameter ids written as text. keys() returns a separate list, so the
    // loop doesn't depend on the map staying unchanged during the notifications.
    const QStringList ids = m_memAPI->curveMap().keys();
    for (const QString& id : ids)
        m_memAPI->notifyProxies(id.toInt());
}

CRadioButton* CVeloCurveView::curvePad(int curve) const
{
    return m_curveGroup ? qobject_cast<CRadioButton*>(m_curveGroup->button(curve)) : nullptr;
}

// The id isn't needed, because paintBuffer asks the group. Clicks on a hidden view neither take
// the focus nor repaint.
void CVeloCurveView::padClicked(int)
{
    if (!isVisible())
        return;
    setFocus(Qt::MouseFocusReason);
    invalidate();
}

void CVeloCurveView::paintBuffer(QPainter* painter)
{
    // The background goes first, as the graph and name are drawn over it.
    CFrame::paintBuffer(painter);
    if (!isVisible())
        return;
    const QPixmap graphs = storedPicture(QString::fromLatin1(curveGraphs));
    const int a = m_curveGroup ? m_curveGroup->checkedId() : 0;
    // checkedId is -1 when no pad is checked; then neither graph nor name is drawn.
    if (a < 0 || a >= curves)
        return;
    // Each curve takes a sixteenth of the strip's height. In a strip 720 pixels high, h is 45 and
    // curve 3 starts at 135. The slice is scaled to fit curveGraphRect.
    const int h = graphs.height() / curves;
    painter->drawPixmap(curveGraphRect, graphs, QRect(0, a * h, graphs.width(), h));
    painter->drawText(curveNamePos, curveNames.at(a));
}

// This and the two handlers below bypass CFrame, so the ignored event goes on to the parent
// widget.
void CVeloCurveView::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
}

void CVeloCurveView::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
}

void CVeloCurveView::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
}
