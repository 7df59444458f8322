// dialdesk's main window against the simulated VRX-QC: start-up and the
// data request, edits, documents, revert and factory preset, the window
// buttons, closing and the clipboard.
#include "CConnectionTiming.h"
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "application.h"
#include "ccontrolview.h"
#include "cmainwindow.h"
#include "filedialogs.h"
#include "frameresources.h"
#include "menumanager.h"
#include "onlinemark.h"
#include "picturestore.h"
#include "productconstants.h"
#include "qcstyle.h"
#include "shlobj.h"
#include "slideeditor.h"
#include "uistrings.h"
#include "windowutils.h"

#include "qcunit/qcunit.h"
#include "testwait.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QMimeData>
#include <QResource>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace {

using std::chrono::milliseconds;
using testsupport::pump;
using testsupport::pumpUntil;
namespace qcs = sim::qc;

// Runs the event loop for at least the given time. Used where a test expects nothing to happen,
// since there is then no condition for pumpUntil() to wait on.
void settle(int ms = 30)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        pump();
}

// Runs the real main window against a simulated unit. A test calls attachUnit() if it wants one,
// then start(), then finishSplash(); startOnline() does all three and empties the unit's list.
class QcWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CConnectionTiming::setIntervals(20, 60, 3000);
        ASSERT_TRUE(documents.isValid());
        // Points the user's documents folder at the temporary directory, so that no test touches
        // the real one. TearDown() undoes it because the setting outlasts the fixture.
        plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, documents.path());
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The global pointer is cleared first, so that nothing reaches the window through it while
        // it is being destroyed.
        applicationMainWindow = nullptr;
        // The window goes before the unit is detached, because closing online still sends the unit
        // a message.
        window.reset();
        if (unit)
            plat::mme::detachProvider(unit);
        unit.reset();
        plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, QString());
        CConnectionTiming::reset();
        QApplication::clipboard()->clear();
    }
    // Call this before start(), which is where the window connects.
    void attachUnit()
    {
        unit = std::make_shared<sim::QcUnit>();
        plat::mme::attachProvider(unit);
    }
    void start()
    {
        window = std::make_unique<CMainWindow>();
        // Events can run in here while the window is connecting: the silent-unit test closes the
        // window from a timer during start().
        window->initialize();
        window->show();
        applicationMainWindow = window.get();
    }
    // Ends the splash by hand instead of waiting for its timer. An ASSERT that fails in here
    // leaves this helper but not the test that called it.
    void finishSplash()
    {
        ASSERT_TRUE(window->splashView());
        window->splashView()->timeout();
        // The timeout may already have removed the splash, so it is looked up again before it is
        // closed.
        if (window->splashView())
            window->splashView()->closeView();
        settle();
        ASSERT_FALSE(window->isInitialising());
    }
    // Waits in turn for the connection, for the data request to reach the unit and for the model
    // to become modified. The unit's list is emptied last, so a test sees just the traffic it
    // causes itself.
    void startOnline()
    {
        attachUnit();
        start();
        ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
        ASSERT_TRUE(unit->waitForType(qcs::DataRequest, 1, milliseconds(3000)));
        ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isModified(); }));
        settle(50);
        finishSplash();
        clearUnit();
    }
    // What reached the unit's third cable, keep-alives left out.
    std::vector<sim::Bytes> sysex()
    {
        // Messages still under way are delivered first, or the list could miss the latest ones.
        // Keep-alives are dropped below because they come by the clock and would upset exact
        // comparisons.
        plat::mme::flushCallbacks();
        std::vector<sim::Bytes> out;
        for (const sim::UnitReceived& r : unit->received())
            if (r.port == sim::MidiUnit::kSysExPort && r.type != qcs::KeepAlive)
                out.push_back(r.bytes);
        return out;
    }
    void clearUnit()
    {
        // Flushing before clearing keeps a late message from turning up in the next list.
        plat::mme::flushCallbacks();
        unit->clearReceived();
    }
    // The records stand in knob order, so comparing them with sysex() checks the order of sending
    // too.
    std::vector<sim::Bytes> eightRecords(const qcs::Memory& memory)
    {
        std::vector<sim::Bytes> out;
        for (int k = 0; k < 8; ++k)
            out.push_back(qcs::knobRecord(k, memory.knobs[size_t(k)]));
        return out;
    }
    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = documents.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The model's knobs as the unit holds them.
    qcs::Memory modelKnobs()
    {
        qcs::Memory m;
        for (int k = 0; k < 8; ++k) {
            auto v = [&](int kind) { return uint8_t(window->memApi()->getParameter(qc::parameterId(kind, k))); };
            // The five kinds in the order of the unit's record: CC number, channel, maximum,
            // minimum, LED type.
            m.knobs[size_t(k)] = {v(1), v(2), v(3), v(4), v(5)};
        }
        return m;
    }

    QTemporaryDir documents;
    std::shared_ptr<sim::QcUnit> unit;
    std::unique_ptr<CMainWindow> window;
};

TEST_F(QcWindowTest, FormWithTheEightKnobPanels)
{
    start();
    EXPECT_EQ(window->objectName(), "MainWindow");
    EXPECT_EQ(window->size(), QSize(446, 680));
    EXPECT_EQ(window->windowTitle(), "VRX-QC Editor");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // A QRect made from two points includes both corners, so 14 to 33 is 20 pixels.
    EXPECT_EQ(window->closeWindowBtn->geometry(), QRect(QPoint(14, 14), QPoint(33, 33)));
    EXPECT_EQ(window->minimizeWindowBtn->geometry(), QRect(QPoint(38, 14), QPoint(57, 33)));
    EXPECT_EQ(window->holdWindowInFrontBtn->geometry(), QRect(QPoint(62, 14), QPoint(81, 33)));
    EXPECT_EQ(window->closeWindowBtn->controllerID(), 100);
    EXPECT_EQ(window->minimizeWindowBtn->controllerID(), 101);
    EXPECT_EQ(window->holdWindowInFrontBtn->controllerID(), 102);
    EXPECT_EQ(window->onlineMark()->pos(), QPoint(403, 6));
    EXPECT_EQ(window->overlay()->geometry(), QRect(QPoint(12, 45), QPoint(432, 624)));
    ASSERT_EQ(window->controlViews().size(), 8);
    // Also given as inclusive corners: 23 to 109 is 87 pixels wide and 58 to 336 is 279 high.
    const QRect expected[8] = {
        QRect(QPoint(23, 58), QPoint(109, 336)),  QRect(QPoint(126, 58), QPoint(212, 336)),
        QRect(QPoint(229, 58), QPoint(315, 336)), QRect(QPoint(332, 58), QPoint(418, 336)),
        QRect(QPoint(23, 341), QPoint(109, 619)), QRect(QPoint(126, 341), QPoint(212, 619)),
        QRect(QPoint(229, 341), QPoint(315, 619)), QRect(QPoint(332, 341), QPoint(418, 619)),
    };
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(window->controlViews()[k]->geometry(), expected[k]);
        EXPECT_EQ(window->controlViews()[k]->knob(), k);
    }
    // Without a unit: offline, Revert and Load Factory Preset disabled, the
    // factory values shown.
    EXPECT_FALSE(window->memApi()->isOnline());
    EXPECT_FALSE(window->menuManager()->editAction(CMenuManager::RevertAction)->isEnabled());
    EXPECT_FALSE(window->menuManager()->editAction(CMenuManager::FactoryPresetAction)->isEnabled());
    EXPECT_EQ(window->controlViews()[6]->ccNumberEditor()->value(), 91);
    EXPECT_EQ(window->controlViews()[2]->ledTypeEditor()->value(), 2);
}

// The window's backgrounds are the compiled-in pictures, shown from where they
// lie and drawn as the toolkit reads them: the title strip from the frame's
// background, the strip below the knob panels from the lower picture.
TEST_F(QcWindowTest, BackgroundsAreTheCompiledInPicturesAsTheToolkitReadsThem)
{
    start();
    const QString back = QStringLiteral(":/images/vrx_back.png");
    // Equal cache keys mean that the window shares the stored pixmap and has not made its own
    // copy.
    EXPECT_EQ(window->backgroundPixmap().cacheKey(), storedPicture(back).cacheKey());
    for (const QString& path : {back, mainWindowImage}) {
        const QResource resource(path);
        // Only the address is used. The temporary image is gone after this line, so the pointer
        // must not be read through.
        const uchar* bits = storedPicture(path).toImage().constBits();
        // An address inside the resource's own data shows that the pixels were not copied out of
        // it.
        EXPECT_TRUE(bits >= resource.data() && bits < resource.data() + resource.size()) << qPrintable(path);
    }
    settle();
    // Images of different formats never compare equal, so both sides are converted to the same
    // one.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage title = QImage(back).convertToFormat(QImage::Format_RGB32).copy(0, 0, 446, 6);
    EXPECT_EQ(shown.copy(0, 0, 446, 6), title);
    const QImage lower = QImage(mainWindowImage).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(lower.height(), 635);
    // The lower picture lies 45 pixels down the window: its row 581 appears at row 626, and its
    // 635 rows end at the window's bottom edge, 680.
    EXPECT_EQ(shown.copy(0, 626, 446, 54), lower.copy(0, 581, 446, 54));
}

TEST_F(QcWindowTest, StartupAsksForTheUnitsKnobsOnceItHasAnswered)
{
    attachUnit();
    qcs::Memory memory = qcs::Memory::factory();
    // Knob 4 differs from the factory settings, so the 20 awaited below can only have come from
    // the unit.
    memory.knobs[4] = {20, 3, 100, 10, 1};
    unit->setMemory(memory);
    start();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->getParameter(1104) == 20; }));
    settle(50);
    const auto got = sysex();
    // The greeting has to come before the request: the unit is asked for its data once it has
    // answered.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], qcs::systemMessage(0));
    EXPECT_EQ(got[1], qcs::dataRequest());
    EXPECT_EQ(unit->countOfType(qcs::DataRequest), 1u);
    EXPECT_TRUE(window->menuManager()->editAction(CMenuManager::RevertAction)->isEnabled());
    EXPECT_EQ(window->controlViews()[4]->midiChannelEditor()->value(), 3);
    EXPECT_EQ(window->controlViews()[4]->ledTypeEditor()->value(), 1);
    finishSplash();
    // The snapshot holds what the unit sent.
    EXPECT_EQ(window->memApi()->initialState().value("4").toMap().value("1104").toInt(), 20);
}

TEST_F(QcWindowTest, ASilentUnitGetsNoDataRequest)
{
    attachUnit();
    unit->setSilent(true);
    // Plays a user who closes the window while it is still connecting. It has to be running before
    // start(), which does not return until the attempt is over.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // Two start requests prove that the window has tried again without an answer, so the close
        // falls in the middle of the attempt.
        if (!window || !window->isConnecting() || unit->countOfType(qcs::StartRequest) < 2)
            return;
        // Stopped first, so that the window is closed once and not on every tick.
        user.stop();
        window->close();
    });
    user.start(5);
    start();
    EXPECT_TRUE(window->isStartupCancelled());
    ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
    // The window is destroyed before the counting, so anything its destructor might send is
    // counted too.
    window.reset();
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->countOfType(qcs::DataRequest), 0u);
    EXPECT_EQ(unit->countOfType(qcs::Closing), 0u);
    EXPECT_EQ(unit->countOfType(qcs::KeepAlive), 0u);
}

TEST_F(QcWindowTest, ADocumentNamedAtStartIsOpenedAfterTheSnapshotWithoutAQuestion)
{
    QByteArray text = "<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n<controlview>"
                      "<key0><key1100>5</key1100><key1200>1</key1200><key1300>99</key1300>"
                      "<key1400>2</key1400><key1500>3</key1500></key0>";
    for (int k = 1; k < 8; ++k) // the other knobs as they leave the factory
        text += QStringLiteral("<key%1><key110%1>%2</key110%1><key120%1>0</key120%1><key130%1>127</key130%1>"
                               "<key140%1>0</key140%1><key150%1>%3</key150%1></key%1>")
                    .arg(k)
                    .arg(qc::factorySetting(k, qc::CCNumber))
                    .arg(qc::factorySetting(k, qc::LEDType))
                    .toUtf8();
    const QString file = write("start.XQC", text + "</controlview>\n</parameters>\n");
    attachUnit();
    // Does by hand what start() does, because the document path has to be set between construction
    // and initialize().
    window = std::make_unique<CMainWindow>();
    window->setDocumentPath(file); // as main does, before start-up
    window->initialize();
    window->show();
    applicationMainWindow = window.get();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    ASSERT_TRUE(unit->waitForType(qcs::DataRequest, 1, milliseconds(3000)));
    settle(50);
    EXPECT_EQ(window->memApi()->getParameter(1100), 74); // the unit's, not yet the document's
    clearUnit();
    // Any question would be answered with Cancel and recorded; the empty list proves that none was
    // asked.
    MessageBoxRecorder boxes(QMessageBox::Cancel);
    finishSplash();
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_EQ(window->memApi()->getParameter(1100), 5);
    EXPECT_FALSE(window->memApi()->isModified());
    // The document goes out as eight whole records, including the knobs that equal the factory
    // settings.
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 8, milliseconds(3000)));
    EXPECT_EQ(sysex().front(), qcs::knobRecord(0, {5, 1, 99, 2, 3}));
    // Revert goes back to what the unit had before the document.
    EXPECT_EQ(window->memApi()->initialState().value("0").toMap().value("1100").toInt(), 74);
}

TEST_F(QcWindowTest, AKnobEditReachesTheUnit)
{
    startOnline();
    // Goes through the editor, as a user's change would, so the value travels from widget to model
    // to unit.
    window->controlViews()[5]->ccNumberEditor()->setValue(33);
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 1, milliseconds(2000)));
    qcs::KnobData expected = qcs::Memory::factory().knobs[5];
    expected.cc = 33;
    // One record and no more, carrying all five settings although just the CC number changed.
    EXPECT_EQ(sysex(), (std::vector<sim::Bytes>{qcs::knobRecord(5, expected)}));
    EXPECT_EQ(unit->memory().knobs[5], expected);
    EXPECT_TRUE(window->memApi()->isModified());
}

TEST_F(QcWindowTest, TheWindowButtonsSendNothingToTheUnit)
{
    startOnline();
    for (COnOffButton* button : {window->closeWindowBtn, window->minimizeWindowBtn, window->holdWindowInFrontBtn})
        EXPECT_EQ(button->memAPI(), window->memApi()); // bound like every widget, and refused by the model
    // Clicked twice, so the window ends up as it was. The other two buttons are not clicked, as
    // that would close or minimize it.
    window->holdWindowInFrontBtn->click();
    window->holdWindowInFrontBtn->click();
    for (COnOffButton* button : {window->closeWindowBtn, window->minimizeWindowBtn, window->holdWindowInFrontBtn}) {
        // Pushes values along the path a knob's widget would use, to show that the model refuses
        // these ids.
        button->setParamValue(1);
        button->setParamValue(0);
    }
    settle(50);
    EXPECT_TRUE(sysex().empty());
    EXPECT_EQ(modelKnobs(), qcs::Memory::factory());
}

TEST_F(QcWindowTest, SaveAndReopenSendsTheEightKnobs)
{
    startOnline();
    // Changes the model directly. Unlike an edit through a panel, this sends the unit nothing.
    window->memApi()->setParameter(1203, 7);
    const QString file = documents.filePath("knobs.XQC");
    {
        // The recorder lives for this block alone, so the one for open() further down starts with
        // empty records.
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(file);
        window->saveAs();
        ASSERT_EQ(dialogs.records().size(), 1u);
    }
    EXPECT_FALSE(window->memApi()->isModified());
    const qcs::Memory saved = modelKnobs();
    // Channel 7 is replaced by 1, so that reopening the file has something to bring back.
    window->memApi()->setParameter(1203, 1);
    // Marked as unmodified because no recorder stands ready here for a question about unsaved
    // changes.
    window->memApi()->setModified(false);
    clearUnit();
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(file);
    window->open();
    EXPECT_EQ(window->memApi()->getParameter(1203), 7);
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 8, milliseconds(3000)));
    // Compares contents and order: the records must arrive from knob 0 to knob 7.
    EXPECT_EQ(sysex(), eightRecords(saved));
    EXPECT_EQ(window->controlViews()[3]->midiChannelEditor()->value(), 7);
}

TEST_F(QcWindowTest, AnUnsoundDocumentChangesNothingAndSendsNothing)
{
    startOnline();
    const QByteArray head = "<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n<controlview>";
    const QByteArray tail = "</controlview>\n</parameters>\n";
    // The first case has a CC number above 127. The second has a valid knob 0 followed by a knob 9
    // that does not exist, so it fails if values are applied before the whole document has been
    // checked.
    const QByteArray cases[] = {
        head + "<key0><key1100>200</key1100></key0>" + tail,
        head + "<key0><key1100>1</key1100></key0><key9><key1109>1</key1109></key9>" + tail,
    };
    const QVariantMap before = window->memApi()->parameterMap();
    for (const QByteArray& text : cases) {
        window->setDocumentPath(write("bad.XQC", text));
        MessageBoxRecorder boxes(QMessageBox::Ok);
        window->applicationFileOpen();
        ASSERT_EQ(boxes.records().size(), 1u);
        EXPECT_EQ(boxes.records()[0].title, "Open file");
        EXPECT_EQ(boxes.records()[0].text, "Failed to open the data.");
        EXPECT_EQ(window->memApi()->parameterMap(), before);
    }
    settle(50);
    EXPECT_TRUE(sysex().empty());
    EXPECT_EQ(unit->memory(), qcs::Memory::factory());
}

TEST_F(QcWindowTest, RevertAndFactoryPresetAskThenSendEightRecordsKnobZeroFirst)
{
    qcs::Memory odd = qcs::Memory::factory();
    // Knob 0 differs from the factory settings, so that revert and factory preset lead to
    // different records.
    odd.knobs[0] = {1, 2, 3, 4, 3};
    attachUnit();
    unit->setMemory(odd);
    start();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->getParameter(1100) == 1; }));
    settle(50);
    finishSplash();
    clearUnit();

    // Moves the model away from both targets. The unit is not told, which is why sysex() can be
    // empty after the two refusals.
    window->memApi()->setParameter(1100, 50);
    {
        MessageBoxRecorder boxes(QMessageBox::No);
        window->factoryReset();
        ASSERT_EQ(boxes.records().size(), 1u);
        EXPECT_EQ(boxes.records()[0].text,
                  "All the current parameters will be restored to the factory settings.\r\nContinue?");
        EXPECT_EQ(boxes.records()[0].defaultButton, QMessageBox::No);
        window->revert();
        // The same recorder is still in place, so revert's question is the second record.
        EXPECT_EQ(boxes.records()[1].text, "All parameters will be restored to their initial state.\r\nContinue?");
    }
    settle(50);
    EXPECT_TRUE(sysex().empty());
    EXPECT_EQ(window->memApi()->getParameter(1100), 50);

    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        window->revert();
    }
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 8, milliseconds(3000)));
    // Revert returns to what the unit sent at start-up, not to the factory settings.
    EXPECT_EQ(sysex(), eightRecords(odd));
    clearUnit();

    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        window->factoryReset();
    }
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 8, milliseconds(3000)));
    const auto got = sysex();
    EXPECT_EQ(got, eightRecords(qcs::Memory::factory()));
    ASSERT_FALSE(got.empty());
    // Spelled out byte by byte, so the format on the wire is checked apart from knobRecord(),
    // which builds the expected list above.
    EXPECT_EQ(got[0], (sim::Bytes{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x00, 0x4A, 0x00, 0x7F, 0x00, 0x00,
                                  0xF7}));
    EXPECT_EQ(window->controlViews()[0]->ledTypeEditor()->value(), 0);
}

TEST_F(QcWindowTest, CopyAndPasteThroughTheEditMenu)
{
    startOnline();
    // No panel clicked yet: panel 0, the whole knob.
    EXPECT_EQ(window->selectedKnob(), 0);
    window->copy();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(mimeTypeKnob));
    window->controlViews()[7]->knobSelect();
    EXPECT_EQ(window->selectedKnob(), 7);
    window->setEditMenuEnable();
    EXPECT_TRUE(window->menuManager()->editAction(CMenuManager::CopyAction)->isEnabled());
    EXPECT_TRUE(window->menuManager()->editAction(CMenuManager::PasteAction)->isEnabled());
    // Knob 7 is the selected panel and receives the settings of knob 0, sent as a single record.
    window->paste();
    ASSERT_TRUE(unit->waitForType(qcs::KnobRecord, 1, milliseconds(2000)));
    EXPECT_EQ(sysex(), (std::vector<sim::Bytes>{qcs::knobRecord(7, qcs::Memory::factory().knobs[0])}));

    window->controlViews()[7]->sliderSelect(window->controlViews()[7]->minEditor());
    // The clipboard still holds a whole knob, which a single editor does not take. The menu is
    // worked out again here for the new selection.
    window->setEditMenuEnable();
    EXPECT_FALSE(window->menuManager()->editAction(CMenuManager::PasteAction)->isEnabled());
}

TEST_F(QcWindowTest, ClosingOnlineStopsTheKeepAliveThenSaysGoodbyeAndLeavesOthersClipboard)
{
    startOnline();
    // Two keep-alives prove that the timer is running; without that, the silence checked later
    // would mean nothing.
    ASSERT_TRUE(unit->waitForType(qcs::KeepAlive, 2, milliseconds(2000)));
    window->controlViews()[1]->copy();
    window.reset();
    plat::mme::flushCallbacks();
    const auto all = unit->received();
    ASSERT_FALSE(all.empty());
    // The goodbye has to be the very last message, so the keep-alive must stop before it is sent.
    EXPECT_EQ(all.back().bytes, qcs::systemMessage(2));
    const size_t count = unit->receivedCount();
    // Long enough for a keep-alive that was still running to show up in the count.
    settle(200);
    plat::mme::flushCallbacks();
    EXPECT_EQ(unit->receivedCount(), count);
    // Its own knob went from the clipboard.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!data || !data->hasFormat(mimeTypeKnob));

    // Someone else's data stays through a whole run.
    QApplication::clipboard()->setText("from elsewhere");
    // The unit is still attached for this second run, in which nothing is copied.
    start();
    window.reset();
    EXPECT_EQ(QApplication::clipboard()->text(), "from elsewhere");
}

TEST_F(QcWindowTest, StyleHas16PixelScrollBars)
{
    const CQCStyle* style = qobject_cast<const CQCStyle*>(QApplication::style());
    // Holds because main() installs this style before the tests run.
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(CQCStyle::scrollBars.extent, 16);
    QScrollBar bar(Qt::Horizontal);
    bar.setRange(0, 100);
    bar.setPageStep(10);
    bar.resize(200, 16);
    QStyleOptionSlider option;
    // The bar is never shown. The option is filled by hand, and the style is asked directly for
    // its rectangles.
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 10;
    option.sliderPosition = 0;
    option.rect = QRect(0, 0, 200, 16);
    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    // The groove is 175 pixels long, as the last check shows. A page of 10 in a range of 100 takes
    // 175 x 10 / 110 = 15.9, cut to 15.
    EXPECT_EQ(slider.width(), 15);
    EXPECT_EQ(slider, QRect(QPoint(21, 4), QPoint(35, 11)));
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar),
              QRect(QPoint(3, 3), QPoint(9, 12)));
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent, &option, &bar), 16);
    // With nothing to scroll, the slider fills the whole groove.
    option.maximum = 0;
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).width(), 175);
}

// The start-up read against units that answer in time, lose some answers
// once, go quiet after the handshake, or answer only after the start
// document was sent: what the unit never gave is never passed off as its
// memory.
using Fate = sim::MidiUnit::AnswerFate;

// One way for a unit to behave at start-up. The policy is a function that builds a new one, so
// that no state carries over between tests; whole says whether all eight knobs get read, and
// unreadKnobs lists those that do not.
struct StartupRow {
    const char* name;
    std::function<sim::MidiUnit::AnswerPolicy()> policy;
    bool startDocument;
    bool whole;
    std::set<int> unreadKnobs;
};

// GoogleTest finds this by its name and signature and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const StartupRow& row, std::ostream* os) { *os << row.name; }

// Byte 8 of a knob record is the knob's index; any other answer gives -1, which matches no knob.
int recordKnob(const sim::Bytes& answer) { return qcs::frameType(answer) == qcs::KnobRecord ? answer[8] : -1; }

const StartupRow startupRows[] = {
    {"AnswersEverything", [] { return sim::MidiUnit::AnswerPolicy(); }, false, true, {}},
    {"DropsSomeAnswersOnce",
     [] {
         // Held by a shared pointer because std::function copies what it captures: the copies must
         // share one set.
         auto dropped = std::make_shared<std::set<int>>();
         return sim::MidiUnit::AnswerPolicy([dropped](const sim::Bytes& answer) {
             const int knob = recordKnob(answer);
             // insert().second is true just the first time a knob is added, so the first records
             // of knobs 4 and 6 are lost and the repeated ones get through.
             return (knob == 4 || knob == 6) && dropped->insert(knob).second ? Fate::Drop : Fate::Send;
         });
     },
     false, true, {}},
    {"SilentAfterTheHandshake",
     [] { return sim::MidiUnit::AnswerPolicy([](const sim::Bytes&) { return Fate::Drop; }); }, false, false,
     {0, 1, 2, 3, 4, 5, 6, 7}},
    {"LateKnobAnswerAfterTheStartDocument",
     [] {
         // Knob 4's record is held each time it is sent, until the test releases it.
         return sim::MidiUnit::AnswerPolicy(
             [](const sim::Bytes& answer) { return recordKnob(answer) == 4 ? Fate::Hold : Fate::Send; });
     },
     true, false, {4}},
};

class QcStartupReadTest : public QcWindowTest, public ::testing::WithParamInterface<StartupRow> {
protected:
    void SetUp() override
    {
        // The base version has to be called explicitly, since this override replaces it.
        QcWindowTest::SetUp();
        // With a retry this short, the 600 ms wait in the test has room for several requests.
        CConnectionTiming::setStartupRetryMs(30);
    }
};

TEST_P(QcStartupReadTest, WhatTheUnitNeverGaveIsNotPassedOffAsItsMemory)
{
    const StartupRow& row = GetParam();
    qcs::Memory original = qcs::Memory::factory();
    // Knobs 0 and 4 differ from the factory settings, so default values in the model cannot pass
    // for values read from the unit.
    original.knobs[4] = {20, 3, 100, 10, 1};
    original.knobs[0] = {30, 2, 90, 5, 3};
    attachUnit();
    unit->setMemory(original);
    unit->setAnswerPolicy(row.policy());
    qcs::Memory document = qcs::Memory::factory();
    QByteArray text = "<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n<controlview>";
    for (int k = 0; k < 8; ++k) {
        // Different values for each knob, all within range: knob 5 gets 45, 5, 115, 5 and 1. The
        // remainder by 4 keeps the LED type between 0 and 3.
        document.knobs[size_t(k)] = {uint8_t(40 + k), uint8_t(k), uint8_t(120 - k), uint8_t(k), uint8_t(k % 4)};
        const auto& d = document.knobs[size_t(k)];
        text += QStringLiteral("<key%1><key110%1>%2</key110%1><key120%1>%3</key120%1><key130%1>%4</key130%1>"
                               "<key140%1>%5</key140%1><key150%1>%6</key150%1></key%1>")
                    .arg(k)
                    .arg(d.cc)
                    .arg(d.channel)
                    .arg(d.maximum)
                    .arg(d.minimum)
                    .arg(d.ledType)
                    .toUtf8();
    }
    text += "</controlview>\n</parameters>\n";
    const QString file = write("start.XQC", text);

    start();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    // Set after the connection but before finishSplash(), since the document is opened when the
    // splash ends.
    if (row.startDocument)
        window->setDocumentPath(file);
    if (row.whole) {
        // The splash is looked up anew on each pass. It reports ready once all the knobs have been
        // read, even if some had to be asked for twice.
        ASSERT_TRUE(pumpUntil([&] { return window->splashView() && window->splashView()->isEditorReady(); }));
        EXPECT_EQ(modelKnobs().knobs, original.knobs);
    } else {
        settle(600);
        EXPECT_FALSE(window->splashView()->isEditorReady());
        const size_t requests = unit->countOfType(qcs::DataRequest);
        EXPECT_GT(requests, 1u);
        // At most the first request and the permitted retries: a quiet unit is not asked for ever.
        EXPECT_LE(requests, size_t(1 + CConnectionTiming::StartupRetries));
    }

    MessageBoxRecorder boxes(QMessageBox::Yes);
    finishSplash();
    settle(50);
    // Searches all the boxes, because others may be shown as well; just the presence of this
    // message counts.
    bool told = false;
    for (const auto& box : boxes.records())
        told = told || box.text == MSG_READ_INCOMPLETE;
    EXPECT_EQ(told, !row.whole);

    if (row.startDocument) {
        // The unit must hold the whole document before the late answer is released, including knob
        // 4, which was never read.
        ASSERT_TRUE(pumpUntil([&] { return unit->memory().knobs == document.knobs; }));
        // More than zero shows that an answer really was held back; otherwise the checks below
        // would prove nothing.
        EXPECT_GT(unit->releaseHeldAnswers(), 0u);
        settle(100);
        // Knob 4's old settings arrive late and must not overwrite the document in the model.
        EXPECT_EQ(modelKnobs().knobs, document.knobs);
        EXPECT_FALSE(window->memApi()->isModified());
        EXPECT_EQ(unit->memory().knobs, document.knobs);
    } else {
        // With no document opened, start-up must leave the unit's memory as it was, even when
        // nothing could be read.
        EXPECT_EQ(unit->memory().knobs, original.knobs);
    }

    // Revert writes back what was read, and nothing else.
    window->controlViews()[0]->ccNumberEditor()->setValue(11);
    window->controlViews()[4]->ccNumberEditor()->setValue(12);
    settle(50);
    plat::mme::flushCallbacks();
    const qcs::Memory beforeRevert = unit->memory();
    window->revert();
    settle(100);
    plat::mme::flushCallbacks();
    // Starts from the unit's memory just before the revert, so a knob that was never read is
    // expected to keep exactly that. In the row with the late answer, knob 4 keeps the edit to 12.
    qcs::Memory expected = beforeRevert;
    for (int k = 0; k < 8; ++k) {
        if (!row.unreadKnobs.count(k))
            expected.knobs[size_t(k)] = original.knobs[size_t(k)];
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(unit->memory().knobs[size_t(k)], expected.knobs[size_t(k)]) << "knob " << k;

    // One CC edit goes out as the knob's whole record: only for a knob the
    // unit (or the user, with a document) gave.
    const qcs::KnobData knob4 = unit->memory().knobs[4];
    window->controlViews()[4]->ccNumberEditor()->setValue(55);
    settle(50);
    plat::mme::flushCallbacks();
    // The model takes the edit in every row; the rows differ in whether it is sent on.
    EXPECT_EQ(window->memApi()->getParameter(1104), 55);
    // A record would carry four more settings that nobody supplied, so nothing is sent for such a
    // knob. With a document the user supplied them, and the edit goes out.
    if (row.unreadKnobs.count(4) && !row.startDocument) {
        EXPECT_EQ(unit->memory().knobs[4], knob4);
    } else {
        EXPECT_EQ(unit->memory().knobs[4], modelKnobs().knobs[4]);
        EXPECT_EQ(unit->memory().knobs[4].cc, 55);
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Units, QcStartupReadTest, ::testing::ValuesIn(startupRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application is constructed, as Qt picks its platform plugin there. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CApplication application(argc, argv);
    // The application takes ownership of the style.
    QApplication::setStyle(new CQCStyle);
    initFrameworkResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
