/*
 * Checks the velocity curve view and the button groups that choose mode, bank and pad, with a real
 * model and a simulated unit that records what it is sent. A click runs from the button through
 * its group into the model and, when online, on to the unit as a message. The other way, a model
 * notification or updateView moves the checked button and must send nothing. Tests therefore go
 * online, and often clear the recorded messages, just before the step they measure.
 */
#include "cbuttongroups.h"
#include "cpad.h"
#include "cradiobutton.h"

#include <QSignalSpy>
#include "view_fixtures.h"

using namespace vtest;

namespace {

// Both sides of a comparison get the same pixel format, since QImage equality fails for images
// whose formats differ.
QImage part(const QImage& image, const QRect& r)
{
    return image.copy(r).convertToFormat(QImage::Format_ARGB32);
}

TEST(CVeloCurveView, Layout)
{
    Views v;
    v.show(v.curve);
    CVeloCurveView* view = v.curve;
    EXPECT_EQ(view->size(), QSize(446, 606));
    EXPECT_EQ(view->objectName(), QStringLiteral("VeloCurveView"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("VeloCurveView"));
    EXPECT_EQ(view->font().family(), QStringLiteral("Norvane RDX10 Bold"));
    EXPECT_EQ(view->backgroundPixmap().size(), QSize(446, 606));
    EXPECT_EQ(CVeloCurveView::curveGraphRect, QRect(356, 17, 45, 45));
    EXPECT_EQ(CVeloCurveView::curveNamePos, QPoint(164, 44));
    for (int a = 0; a < 16; ++a) {
        CRadioButton* pad = view->curvePad(a);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->geometry(), padRects[a]);
        EXPECT_EQ(pad->combinedImage().toImage(), QPixmap(curveImages.at(a)).toImage());
        EXPECT_TRUE(pad->isCheckable());
    }
    EXPECT_EQ(view->curveGroup()->controllerID(), 4000);
    const QImage grab = view->grab().toImage();
    EXPECT_EQ(grab.size(), QSize(446, 606));
    grab.save(QStringLiteral("/tmp/vrx_views/velocity_curve_view.png"));
}

TEST(CVeloCurveView, ChoosingACurve)
{
    Views v;
    v.show(v.curve);
    CVeloCurveView* view = v.curve;
    EXPECT_EQ(v.model.currentCurve(), 0);
    EXPECT_EQ(view->curveGroup()->checkedId(), 0);

    const QImage graphs(QStringLiteral(":/images/vrx_pd_velo_curve_images.png"));
    // Sixteen graphs of 45 rows each, stacked by curve number: 16 * 45 = 720, and curve c begins
    // at row 45 * c.
    ASSERT_EQ(graphs.size(), QSize(45, 720));
    const QRect nameArea(160, 30, 150, 20);
    QImage before = view->grab().toImage();
    EXPECT_EQ(part(before, CVeloCurveView::curveGraphRect), part(graphs, QRect(0, 0, 45, 45)));

    // Cleared once the view is up, so that the flag checked below can come from the click alone.
    v.model.setModified(false);
    v.goOnline();
    clickOn(view->curvePad(7));
    EXPECT_EQ(v.model.currentCurve(), 7);
    EXPECT_TRUE(v.model.isModified());
    EXPECT_EQ(v.model.currentMode(), 0);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    // Mode 0, pad 0, normal bank 3, four-velocity bank 0, curve 7.
    EXPECT_EQ(messages[0].bytes, frame({0x05, 0x00, 0x00, 0x03, 0x00, 0x07}));
    EXPECT_TRUE(view->hasFocus());

    QImage after = view->grab().toImage();
    // The eighth strip, rows 315-359, and the name "4 Step".
    EXPECT_EQ(part(after, CVeloCurveView::curveGraphRect), part(graphs, QRect(0, 315, 45, 45)));
    // The drawn name is checked for change only, as its exact pixels depend on the font rendering;
    // the entry in curveNames pins the words.
    EXPECT_NE(part(after, nameArea), part(before, nameArea));
    EXPECT_EQ(curveNames.at(7), QStringLiteral("4 Step"));
}

TEST(CVeloCurveView, ShowsTheStoredCurveWithoutStoringIt)
{
    Views v;
    v.show(v.curve);
    v.model.setCurveValue(4000, 12);
    v.model.setModified(false);
    v.goOnline();
    // Refreshing must read the model and not write to it. The model is online and its modified
    // flag cleared, so a stray store or send would show.
    v.curve->updateView();
    settle();
    EXPECT_EQ(v.curve->curveGroup()->checkedId(), 12);
    EXPECT_FALSE(v.model.isModified());
    EXPECT_TRUE(v.unit.messages().empty());
}

TEST(CVeloCurveView, HiddenItPaintsOnlyItsBackground)
{
    Views v;
    v.show(v.normal);
    CVeloCurveView* view = v.curve;
    EXPECT_FALSE(view->isVisible());
    view->setBackgroundPixmap(view->backgroundPixmap());
    // A hidden widget gets no paint events, so the buffer is rendered by hand. The cast picks
    // DoubleBuffer's render, as QWidget has functions of that name too.
    static_cast<DoubleBuffer*>(view)->render();
    const QImage buffer = view->bufferPixmap().toImage();
    const QImage background = view->backgroundPixmap().toImage();
    EXPECT_EQ(part(buffer, CVeloCurveView::curveGraphRect), part(background, CVeloCurveView::curveGraphRect));
    EXPECT_EQ(part(buffer, QRect(160, 30, 150, 20)), part(background, QRect(160, 30, 150, 20)));
}

TEST(CVeloCurveView, FactoryPreset)
{
    Views v;
    v.model.setCurveValue(4000, 9);
    v.curve->loadFactoryPreset();
    EXPECT_EQ(v.model.currentCurve(), 0);
    CVeloCurveView bare(nullptr, &v.model);
    bare.loadFactoryPreset(); // no group yet: nothing
    bare.updateView();
}

// The main window's mode tabs, as it makes them: four-velocity 1, normal 0,
// velocity curve 2.
struct Tabs {
    CModeButtonGroup* group;
    CRadioButton* tab[3];
    std::vector<int> clicked;

    explicit Tabs(Views& v)
    {
        group = new CModeButtonGroup(&v.window);
        group->setControllerID(1000);
        // Indexed by button id, not by creation order: the tab with id 1 is the leftmost.
        // Neighbours overlap by 3 pixels (26 + 133 = 159 against 156), and the tab created later
        // lies on top.
        const QRect places[3] = {QRect(156, 45, 133, 28), QRect(26, 45, 133, 28), QRect(286, 45, 133, 28)};
        for (int id : {1, 0, 2}) {
            tab[id] = new CRadioButton(&v.window);
            tab[id]->setCheckable(true);
            tab[id]->setRadioStateTrigger(CRadioButton::buttonPush);
            tab[id]->setGeometry(places[id]);
            tab[id]->show();
            group->addButton(tab[id], id);
        }
        // The lambda keeps this, so a Tabs must stay where it was built; clicks would not reach
        // the list of a copy.
        QObject::connect(group, &QButtonGroup::idClicked, [this](int id) { clicked.push_back(id); });
        group->setMemAPI(&v.model);
        group->setPortName(devicePortName);
        settle();
    }
};

TEST(CModeButtonGroup, TabsAndTheStoredMode)
{
    Views v;
    Tabs t(v);
    v.model.notifyMode();
    EXPECT_EQ(t.group->checkedId(), 0);
    // No tab was checked before the notification, so a single id is reported.
    EXPECT_EQ(t.clicked, (std::vector<int>{0}));

    v.goOnline();
    clickOn(t.tab[1]);
    EXPECT_EQ(v.model.currentMode(), 1);
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState}));
    clickOn(t.tab[0]);
    v.unit.clear();
    // The curve tab is a view, not a mode.
    clickOn(t.tab[2]);
    EXPECT_EQ(v.model.currentMode(), 0);
    EXPECT_TRUE(v.unit.messages().empty());

    // With the curve tab up, a stored mode 0 keeps it ...
    t.clicked.clear();
    v.model.notifyMode();
    EXPECT_EQ(t.group->checkedId(), 2);
    // One notification reports two ids, the tab shown before and the one shown after; here both
    // are 2.
    EXPECT_EQ(t.clicked, (std::vector<int>{2, 2}));
    // ... and mode 1 goes to the four-velocity tab, without sending.
    v.model.setCurrentMode(1000, 1);
    v.model.notifyMode();
    EXPECT_EQ(t.group->checkedId(), 1);
    EXPECT_TRUE(v.unit.messages().empty());
    EXPECT_EQ(v.model.currentMode(), 1);
}

TEST(CBankButtonGroup, ShowsTheModelWithoutSending)
{
    Views v;
    v.goOnline();
    QSignalSpy clicks(v.normal->bankGroup(), &QButtonGroup::idClicked);
    v.model.setCurrentBank(3100, 6);
    v.model.notifyBank();
    // The old bank, then the new one.
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);
    EXPECT_EQ(clicks.at(1).at(0).toInt(), 6);
    EXPECT_EQ(v.normal->bankGroup()->checkedId(), 6);
    EXPECT_EQ(v.model.currentBank(), 6);
    // Sending must be on after a notification, or the user's next choice of a bank would not reach
    // the unit.
    EXPECT_TRUE(v.normal->bankGroup()->sendEnabled());
    EXPECT_TRUE(v.unit.messages().empty());
    EXPECT_EQ(v.normal->notePad(0)->value(), 84);
}

TEST(CPadButtonGroup, AFailedSendShowsTheStoredSelectionAgain)
{
    Views v;
    v.goOnline();
    for (int port = 0; port < 3; ++port)
        plat::mme::setOutputFault(port, plat::mme::Fault::FailSend);
    clickOn(v.normal->notePad(7));
    EXPECT_EQ(v.model.currentPad(), 0);
    // Qt has already checked pad 7 when the send fails, so the group has to check the stored pad
    // again.
    EXPECT_EQ(v.normal->notePadGroup()->checkedId(), 0);
    clickOn(v.normal->bankButton(2));
    EXPECT_EQ(v.model.currentBank(), 3);
    EXPECT_EQ(v.normal->bankGroup()->checkedId(), 3);
    // The faults are set per port for the whole process and would make sends fail in later tests.
    plat::mme::clearFaults();

    // Offline a choice is stored and nothing is sent.
    v.model.setOnline(false);
    v.unit.clear();
    clickOn(v.normal->notePad(7));
    EXPECT_EQ(v.model.currentPad(), 7);
    EXPECT_TRUE(v.unit.messages().empty());
}

} // namespace
