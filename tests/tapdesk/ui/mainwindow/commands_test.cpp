// The File, Edit and Help commands of the main window against the simulated
// unit: an edit reaching the unit, documents saved and opened, revert and
// factory preset with their questions, copy and paste, the manual.
#include "mainwindow_fixture.h"
#include "windowkit.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace mwtest {
namespace {

using std::chrono::milliseconds;

const sim::pd::Bytes closingMessage{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x02, 0xF7};

// Each test runs against a fresh window and, where one is attached, a fresh simulated unit from
// the fixture. startOnline ends by clearing the unit's log, so message counts in a test start at
// zero.
class CommandTest : public MainWindowTest {
protected:
    // The whole set as the unit got it: one 472-byte all-banks message, then
    // one 14-byte state message, nothing else.
    void expectWholeSetSent()
    {
        // The state message is the last of the two, so once it has arrived the all-banks message
        // should be in the log too. Callers must clear the log before the command under test,
        // because any earlier edit would break the count of two. sysex() leaves out keep-alive
        // messages, which arrive at any time.
        ASSERT_TRUE(unit->waitForType(MessageType::CurrentState, 1, milliseconds(3000)));
        const auto got = sysex();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, MessageType::AllBanks);
        EXPECT_EQ(got[0].bytes.size(), 472u);
        EXPECT_EQ(got[1].type, MessageType::CurrentState);
        EXPECT_EQ(got[1].bytes.size(), 14u);
    }

    // The unit's memory equals what the model holds.
    void expectUnitMatchesModel()
    {
        // The memory is taken once, so all comparisons below see the same moment. Call this only
        // after the messages have arrived, for example after expectWholeSetSent.
        const sim::pd::Memory m = unit->memory();
        CMemAPIWrapper* model = window->memApi();
        for (int b = 0; b < 8; ++b) {
            for (int p = 0; p < 16; ++p) {
                // Parameter ids are a base plus the pad index, under a mode and a bank: pad 5 of
                // normal bank 2 is param(0, 2, 3005) and is compared with normal[2].notes[5].
                // Velocities use mode 1 and base 2000 in the same way.
                EXPECT_EQ(m.normal[size_t(b)].notes[size_t(p)], model->param(0, b, 3000 + p)) << b << " " << p;
                EXPECT_EQ(m.fourVelo[size_t(b)].velocities[size_t(p)], model->param(1, b, 2000 + p));
            }
        }
        EXPECT_EQ(m.state.mode, model->currentMode());
        EXPECT_EQ(m.state.pad, model->currentPad());
        EXPECT_EQ(m.state.curve, model->currentCurve());
    }

    // The folder is the fixture's temporary directory, so saved documents vanish with the test
    // object.
    QString documentPath(const QString& name) const { return documents.filePath(name); }
};

TEST_F(CommandTest, ANoteEditReachesTheUnit)
{
    startOnline();
    // The current bank comes from the model, since the unit's state decides it at start.
    const int bank = window->memApi()->currentBank();
    window->normalView()->notePad(5)->setValue(64);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));
    // The exact bytes are compared, so a message of the right type with a wrong bank, pad or value
    // still fails.
    EXPECT_EQ(sysex().back().bytes, sim::pd::normalNote(0, bank, 5, 64));
    EXPECT_EQ(unit->memory().normal[size_t(bank)].notes[5], 64);
    EXPECT_TRUE(window->memApi()->isModified());
}

TEST_F(CommandTest, SaveAndOpenAnXpdDocumentSendsTheWholeSetAgain)
{
    startOnline();
    window->normalView()->notePad(1)->setValue(77);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));
    const int bank = window->memApi()->currentBank();
    const QString file = documentPath("set.XPD");
    {
        // The inner scope ends this recorder before the next one is made, so each counts only its
        // own dialogs.
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(file);
        window->save(); // never saved before: behaves as Save As
        ASSERT_EQ(dialogs.records().size(), 1u);
        EXPECT_EQ(dialogs.records()[0].kind, FileDialogRequest::Save);
        EXPECT_EQ(dialogs.records()[0].filter, "VRX-PD files (*.XPD)");
    }
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(window->memApi()->isModified());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("<!DOCTYPE VRXTapDesk>"));

    // Changed again, then the saved document opened without saving.
    window->normalView()->notePad(1)->setValue(20);
    // The log was not cleared after the first edit, so the count runs on: setting 77 was message
    // one, setting 20 is message two.
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 2, milliseconds(2000)));
    // Without this the two note messages would still be in the log and expectWholeSetSent would
    // find four messages instead of two.
    clearUnit();
    {
        // No gives up the value 20 but lets the opening go on, so the file still holds 77 when it
        // is read.
        MessageBoxRecorder boxes(QMessageBox::No);
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(file);
        window->open();
        ASSERT_EQ(boxes.records().size(), 1u);
        EXPECT_EQ(boxes.records()[0].text, "The parameter is modified.\r\nSave?");
    }
    // Id 3001 is 3000 plus pad 1. A result of 20 would mean that the edit had survived the
    // opening.
    EXPECT_EQ(window->memApi()->param(0, bank, 3001), 77);
    EXPECT_FALSE(window->memApi()->isModified());
    expectWholeSetSent();
    expectUnitMatchesModel();
    EXPECT_EQ(unit->memory().normal[size_t(bank)].notes[1], 77);
    // The pad shows the opened value.
    ASSERT_TRUE(pumpUntil([&] { return window->normalView()->notePad(1)->value() == 77; }));
}

TEST_F(CommandTest, ADocumentThatFailsToOpenLeavesModelAndUnitAsTheyWere)
{
    startOnline();
    // A document that is right up to its last element.
    const QString good = documentPath("good.XPD");
    {
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(good);
        window->saveAs();
    }
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    in.close();
    // The replacement hits the opening and the closing tag alike, since both end in "key3001>", so
    // the pair still matches.
    text.replace("key3001>", "key3001x>"); // tree fine for XML, wrong for the model
    const int cut = text.indexOf("<currentpad");
    // indexOf gives -1 when the element is not there, and the test must stop then rather than cut
    // at a meaningless place.
    ASSERT_GT(cut, 0);
    const QByteArray truncated = text.left(cut) + "</parameters>\n"; // no "currentpad"
    const QString bad = documentPath("bad.XPD");
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(truncated);
    // Closing flushes the buffered bytes to disk; the window opens the same path later and could
    // otherwise read an incomplete file.
    out.close();

    // This edit makes the model differ from the saved document, which brings up the save question
    // and gives a failed opening something to lose.
    window->normalView()->notePad(2)->setValue(90);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));
    clearUnit();
    // Both copies are taken after the edit, so the later comparisons demand that the value 90
    // survives as well.
    const QVariantMap tree = window->memApi()->parameterMap();
    const sim::pd::Memory unitBefore = unit->memory();
    MessageBoxRecorder boxes(QMessageBox::No);
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(bad);
    window->open();
    ASSERT_EQ(boxes.records().size(), 2u); // save question, then the failure
    EXPECT_EQ(boxes.records()[1].title, "Open file");
    EXPECT_EQ(boxes.records()[1].text, "Failed to open the data.");
    EXPECT_EQ(window->memApi()->parameterMap(), tree);
    // Answering No to the save question must not clear the flag when the opening then fails,
    // because the edit is still unsaved.
    EXPECT_TRUE(window->memApi()->isModified());
    // An absent message cannot be waited for, so events run for 50 ms to give a wrong one time to
    // show up.
    settle(50);
    EXPECT_TRUE(sysex().empty());
    EXPECT_EQ(unit->memory(), unitBefore);
}

TEST_F(CommandTest, RevertAsksAndOnYesRestoresTheUnitsMemoryAsReadAtStart)
{
    startOnline();
    // Taken before the edit, this is what revert must bring back.
    const QVariantMap initial = window->memApi()->parameterMap();
    window->normalView()->notePad(0)->setValue(11);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));
    clearUnit();
    {
        MessageBoxRecorder boxes(QMessageBox::No);
        window->revert();
        ASSERT_EQ(boxes.records().size(), 1u);
        const auto& box = boxes.records()[0];
        EXPECT_EQ(box.title, "");
        EXPECT_EQ(box.text, "All parameters will be restored to their initial state.\r\nContinue?");
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.defaultButton, QMessageBox::No);
    }
    settle(50);
    EXPECT_TRUE(sysex().empty());
    EXPECT_NE(window->memApi()->parameterMap(), initial);

    MessageBoxRecorder boxes(QMessageBox::Yes);
    window->revert();
    EXPECT_EQ(window->memApi()->parameterMap(), initial);
    // Equal values do not clear the flag: after a revert the set still counts as modified.
    EXPECT_TRUE(window->memApi()->isModified());
    expectWholeSetSent();
    expectUnitMatchesModel();
}

TEST_F(CommandTest, FactoryPresetAsksAndOnYesSendsTheFactorySetFromTheCurveView)
{
    sim::pd::Memory odd = sim::pd::Memory::factory();
    for (auto& bank : odd.normal)
        bank.notes.fill(1);
    odd.state = sim::pd::State{1, 9, 5, 6, 7};
    attachUnit();
    // The memory has to be in place before start(), because the editor reads it while connecting.
    // That is why the steps of startOnline are written out here.
    unit->setMemory(odd);
    start();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    // Being online does not yet mean that the unit's state has arrived; curve 7, set above, shows
    // that it has.
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->currentCurve() == 7; }));
    finishSplash();
    clickOn(window->normalModeBtn);
    clickOn(window->curveSetupBtn);
    settle();
    ASSERT_TRUE(window->curveView()->isVisible());
    // Anything sent by the two button clicks is dropped here, so the checks below see only what
    // the reset sends.
    clearUnit();
    {
        MessageBoxRecorder boxes(QMessageBox::No);
        window->factoryReset();
        ASSERT_EQ(boxes.records().size(), 1u);
        const auto& box = boxes.records()[0];
        EXPECT_EQ(box.title, "");
        EXPECT_EQ(box.text, "All the current parameters will be restored to the factory settings.\r\nContinue?");
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.defaultButton, QMessageBox::No);
    }
    settle(50);
    EXPECT_TRUE(sysex().empty());

    MessageBoxRecorder boxes(QMessageBox::Yes);
    window->factoryReset();
    EXPECT_EQ(window->memApi()->currentMode(), 0);
    EXPECT_EQ(window->memApi()->currentPad(), 0);
    EXPECT_TRUE(window->memApi()->isModified());
    expectWholeSetSent();
    // This compares the unit's whole memory, including state fields that expectUnitMatchesModel
    // leaves out.
    EXPECT_EQ(unit->memory(), sim::pd::Memory::factory());
}

TEST_F(CommandTest, RevertAndFactoryPresetFromTheMenuNeedTheUnit)
{
    start(); // no unit
    finishSplash();
    EXPECT_FALSE(editAction(CMenuManager::RevertAction)->isEnabled());
    // The recorder would answer Yes, so an empty list shows that neither command got as far as
    // asking.
    MessageBoxRecorder boxes(QMessageBox::Yes);
    editAction(CMenuManager::RevertAction)->trigger();
    editAction(CMenuManager::FactoryPresetAction)->trigger();
    EXPECT_TRUE(boxes.records().empty());
}

TEST_F(CommandTest, CopyAndPasteGoToTheViewOfTheCurrentMode)
{
    startOnline();
    // Normal mode: the selected pad's note.
    window->normalView()->notePad(3)->click();
    window->normalView()->notePad(3)->setValue(50);
    window->setEditMenuEnable();
    EXPECT_TRUE(editAction(CMenuManager::CopyAction)->isEnabled());
    window->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(mimeTypeNote));
    window->normalView()->notePad(4)->click();
    window->setEditMenuEnable();
    EXPECT_TRUE(editAction(CMenuManager::PasteAction)->isEnabled());
    // The edit of pad 3 also sent a note message; clearing it makes the wait below count only the
    // one from the paste.
    clearUnit();
    window->paste();
    // Id 3004 is pad 4, the pad clicked after copying, and it now holds the 50 copied from pad 3.
    EXPECT_EQ(window->memApi()->getParameter(3004), 50);
    ASSERT_TRUE(unit->waitForType(MessageType::NormalNote, 1, milliseconds(2000)));

    // Four-velocity mode without its own format on the clipboard: paste does
    // nothing.
    clickOn(window->fourVeloSetupModeBtn);
    settle();
    ASSERT_EQ(window->memApi()->currentMode(), 1);
    EXPECT_TRUE(editAction(CMenuManager::CopyAction)->isEnabled());
    EXPECT_FALSE(editAction(CMenuManager::PasteAction)->isEnabled());
    const QVariantMap tree = window->memApi()->parameterMap();
    // The call goes past the disabled menu action, so paste itself has to turn down the note data
    // still on the clipboard.
    window->paste();
    EXPECT_EQ(window->memApi()->parameterMap(), tree);
}

class ManualTest : public CommandTest {
protected:
    void TearDown() override
    {
        // The openers set by the tests capture local variables by reference, so they must be
        // dropped once the test body has ended.
        windowkit::setDocumentOpener({});
        QDir(windowkit::programFilesFolder() + "/Corvale").removeRecursively();
        CommandTest::TearDown();
    }
    QString manual() const
    {
        return windowkit::programFilesFolder() + "/Corvale/VRX/VRX-PD_Editor_OperationManual.pdf";
    }
};

TEST_F(ManualTest, AMissingManualShowsTheFailure)
{
    start();
    finishSplash();
    bool opened = false;
    // The assignment sets the flag and also returns true, so a call would be noticed and reported
    // as a success.
    windowkit::setDocumentOpener([&](const QUrl&) { return opened = true; });
    MessageBoxRecorder boxes;
    window->manual();
    EXPECT_FALSE(opened);
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].title, "");
    EXPECT_EQ(boxes.records()[0].text, "Failed to open the manual.");
    EXPECT_EQ(boxes.records()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.records()[0].buttons, QMessageBox::Ok);
}

TEST_F(ManualTest, TheManualOpensWithTheDesktopsProgramFromTheHelpMenu)
{
    // QFile creates the file but not its folders, so the whole path to it has to exist first.
    QDir().mkpath(QFileInfo(manual()).path());
    QFile pdf(manual());
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
    pdf.close();
    start();
    finishSplash();
    std::vector<QUrl> urls;
    windowkit::setDocumentOpener([&](const QUrl& url) {
        urls.push_back(url);
        return true;
    });
    MessageBoxRecorder boxes;
    QAction* manualAction = nullptr;
    // The search goes through the real menu bar, so it fails if the entry is not in a menu. The
    // text is compared with its ampersand, which marks the mnemonic.
    for (QAction* menu : window->menuManager()->menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (item->text() == "&Manual")
                manualAction = item;
    ASSERT_TRUE(manualAction);
    EXPECT_EQ(manualAction->shortcut(), QKeySequence("F1"));
    manualAction->trigger();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(manual()));
    EXPECT_TRUE(boxes.records().empty());

    // The desktop has no program for it.
    windowkit::setDocumentOpener([](const QUrl&) { return false; });
    // The file still exists, so only the opener's false can cause the message. The recorder was
    // empty until now, hence exactly one box.
    window->manual();
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].text, "Failed to open the manual.");
}

} // namespace
} // namespace mwtest
