// A second start's hand-over as the running editor takes it: the real main
// window behind the application object, the block in this process's memory.
#include "instancehandover.h"
#include "mainwindow_fixture.h"

#include <QDialog>
#include <QFile>

#include <cstring>

namespace mwtest {
namespace {

using std::chrono::milliseconds;

class HandOverTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        applicationMessage = RegisterWindowMessageW(applicationMessageName);
        ASSERT_NE(applicationMessage, 0u);
    }

    static std::vector<char> blockOf(uint32_t length, const QByteArray& path)
    {
        std::vector<char> block(4 + size_t(path.size()) + 1, 0);
        std::memcpy(block.data(), &length, 4);
        std::memcpy(block.data() + 4, path.constData(), size_t(path.size()));
        return block;
    }

    // As a second instance offers it.
    DWORD_PTR offer(const std::vector<char>* block)
    {
        DWORD_PTR answer = 12345;
        EXPECT_NE(SendMessageTimeoutW(reinterpret_cast<HWND>(window->winId()), applicationMessage,
                                      block ? WPARAM(block->data()) : 0, LPARAM(GetCurrentProcessId()),
                                      SMTO_NORMAL, handOverTimeoutMs, &answer),
                  0);
        return answer;
    }

    // A saved document whose pad 6 of the current normal bank holds `note`.
    QString documentWithNote(const QString& name, int note)
    {
        const int before = window->memApi()->getParameter(3006);
        window->memApi()->setParameter(3006, note);
        const QString file = documents.filePath(name);
        {
            FileDialogRecorder dialogs;
            dialogs.queueAnswer(file);
            EXPECT_TRUE(window->fileWrapper()->saveAs());
        }
        window->memApi()->setParameter(3006, before);
        return file;
    }
};

TEST_F(HandOverTest, ADocumentHandedOverIsOpenedAfterAskingToSaveAndSentToTheUnit)
{
    startOnline();
    const QString file = documentWithNote("handed.XPD", 101);
    window->memApi()->setModified(true);
    clearUnit();

    // Cancel keeps the old document.
    const std::vector<char> block = blockOf(uint32_t(file.toUtf8().size() + 1), file.toUtf8());
    {
        MessageBoxRecorder boxes(QMessageBox::Cancel);
        EXPECT_EQ(offer(&block), 0u);
        ASSERT_EQ(boxes.records().size(), 1u);
        EXPECT_EQ(boxes.records()[0].text, "The parameter is modified.\r\nSave?");
    }
    EXPECT_NE(window->memApi()->getParameter(3006), 101);
    settle(50);
    EXPECT_TRUE(sysex().empty());

    MessageBoxRecorder boxes(QMessageBox::No);
    EXPECT_EQ(offer(&block), 0u);
    EXPECT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(window->documentPath(), file);
    EXPECT_EQ(window->memApi()->getParameter(3006), 101);
    EXPECT_FALSE(window->memApi()->isModified());
    ASSERT_TRUE(unit->waitForType(MessageType::CurrentState, 1, milliseconds(3000)));
    EXPECT_EQ(types(), (std::vector<int>{MessageType::AllBanks, MessageType::CurrentState}));
}

TEST_F(HandOverTest, ABlockWithABadLengthIsRefused)
{
    startOnline();
    const QString file = documentWithNote("refused.XPD", 102);
    clearUnit();
    const QByteArray path = file.toUtf8();
    MessageBoxRecorder boxes(QMessageBox::No);
    for (uint32_t length : {0u, 32u * 1024u + 1u, 0xFFFFFFFFu}) {
        const std::vector<char> block = blockOf(length, path);
        EXPECT_EQ(offer(&block), 0u);
    }
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_NE(window->memApi()->getParameter(3006), 102);
    settle(50);
    EXPECT_TRUE(sysex().empty());
}

TEST_F(HandOverTest, DuringTheSplashTheWindowComesForwardButNothingIsOpened)
{
    attachUnit();
    start();
    ASSERT_TRUE(window->isInitialising());
    const QString file = documents.filePath("early.XPD");
    QFile::copy(":/nothing", file);
    window->showMinimized();
    const std::vector<char> block = blockOf(uint32_t(file.toUtf8().size() + 1), file.toUtf8());
    MessageBoxRecorder boxes(QMessageBox::No);
    EXPECT_EQ(offer(&block), 0u);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->documentPath().isEmpty());
    EXPECT_TRUE(boxes.records().empty());
}

TEST_F(HandOverTest, TheDocumentNamedAtStartIsOpenedAfterTheSnapshotWithoutAQuestion)
{
    // A document made by an earlier run.
    startOnline();
    const QString file = documentWithNote("atstart.XPD", 103);
    const int unitNote = window->memApi()->getParameter(3006);
    applicationMainWindow = nullptr;
    window.reset();
    plat::mme::detachProvider(unit);
    unit.reset();

    attachUnit();
    window = std::make_unique<CMainWindow>();
    window->initialize();
    window->setDocumentPath(file);
    window->show();
    applicationMainWindow = window.get();
    ASSERT_TRUE(pumpUntil([&] { return window->memApi()->isOnline(); }));
    ASSERT_TRUE(unit->waitForType(MessageType::CurrentStateRequest, 1, milliseconds(3000)));
    settle(100);
    clearUnit();
    MessageBoxRecorder boxes(QMessageBox::Cancel);
    finishSplash();
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_EQ(window->memApi()->getParameter(3006), 103);
    EXPECT_FALSE(window->memApi()->isModified());
    // Revert goes back to the unit's memory as read, not to the document.
    EXPECT_EQ(window->memApi()->initialParameters().value("0").toMap().value(
                  QString::number(window->memApi()->currentBank())).toMap().value("3006").toInt(),
              unitNote);
    ASSERT_TRUE(unit->waitForType(MessageType::CurrentState, 1, milliseconds(3000)));
    EXPECT_EQ(types(), (std::vector<int>{MessageType::AllBanks, MessageType::CurrentState}));
}

// A second start while Save As's file dialog is open: the set being saved
// goes under the chosen name, and the handed document opens afterwards.
TEST_F(HandOverTest, AHandOverDuringSaveAsWaitsUntilTheSaveIsDone)
{
    startOnline();
    const QString handed = documentWithNote("handed.XPD", 105);
    window->memApi()->setParameter(3006, 60);
    window->memApi()->setModified(true);
    const QString chosen = documents.filePath("mine.XPD");
    const std::vector<char> block = blockOf(uint32_t(handed.toUtf8().size() + 1), handed.toUtf8());

    bool openedInside = true;
    FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest&) {
        // The dialog is up when the second start's message comes.
        QDialog dialog(window.get());
        dialog.setModal(true);
        dialog.show();
        EXPECT_EQ(offer(&block), 0u);
        settle(100);
        openedInside = window->documentPath() == handed;
        dialog.close();
        return chosen;
    });
    MessageBoxRecorder boxes(QMessageBox::No);
    window->saveAs();
    setFileDialogHook(std::move(previous));
    EXPECT_FALSE(openedInside);
    EXPECT_TRUE(boxes.records().empty());
    QFile saved(chosen);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("<key3006>60</key3006>"));

    // Then the handed document is served: nothing to save any more.
    ASSERT_TRUE(pumpUntil([&] { return window->documentPath() == handed; }));
    EXPECT_EQ(window->memApi()->getParameter(3006), 105);
    EXPECT_TRUE(boxes.records().empty());
}

// With the product's intervals and the splash's own timers: a unit that
// answers the first connection request (about a second of waiting) and one
// that answers only the third (about three seconds, longer than the
// splash's minimum time).
class SlowUnitStartTest : public HandOverTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowUnitStartTest, SnapshotHoldsTheUnitsAnswersTheDocumentOpensAndNothingIsModified)
{
    startOnline();
    const QString file = documentWithNote("slow.XPD", 104);
    applicationMainWindow = nullptr;
    window.reset();
    plat::mme::detachProvider(unit);
    unit.reset();

    CConnectionTiming::reset();
    attachUnit();
    unit->ignoreConnectionRequests(GetParam());
    sim::pd::Memory memory = sim::pd::Memory::factory();
    memory.normal[2].notes[7] = 99;
    memory.state.normalBank = 2;
    unit->setMemory(memory);

    window = std::make_unique<CMainWindow>();
    window->initialize();
    QElapsedTimer sinceRequests;   // the requests are out when initialize returns
    sinceRequests.start();
    window->setDocumentPath(file);   // where main has always set it
    window->show();
    applicationMainWindow = window.get();
    EXPECT_TRUE(window->isInitialising());
    qint64 finishedAfter = -1;
    if (window->splashView() && !window->splashView()->hasFinished())
        QObject::connect(window->splashView(), &CSplashView::finished,
                         [&] { finishedAfter = sinceRequests.elapsed(); });
    MessageBoxRecorder boxes(QMessageBox::Cancel);
    ASSERT_TRUE(pumpUntil([&] { return !window->isInitialising(); }, 10000));
    EXPECT_GE(finishedAfter, 1800);   // the minimum time counted from the requests
    EXPECT_EQ(unit->countOfType(MessageType::StartRequest), size_t(GetParam() + 1));

    // The snapshot is the unit's memory as it answered...
    const QVariantMap snapshot = window->memApi()->initialParameters();
    EXPECT_EQ(snapshot.value("0").toMap().value("2").toMap().value("3007").toInt(), 99);
    // ...the document named at start is open, without a question...
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_EQ(window->memApi()->getParameter(3006), 104);
    // ...and nothing the unit sent later marks it modified.
    settle(300);
    EXPECT_FALSE(window->memApi()->isModified());
}

INSTANTIATE_TEST_SUITE_P(AnsweredRequest, SlowUnitStartTest, ::testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "First" : "Third"; });

} // namespace
} // namespace mwtest
