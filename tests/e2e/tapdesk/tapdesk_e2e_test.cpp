// tapdesk as a program: started against the simulated unit module, it
// finds the unit, reads its memory and says goodbye when closed (SIGTERM is
// taken as closing the window); a second start hands its document to the
// first and ends; a unit that never answers leaves a program that can still
// be closed.
#include "pdunit/pdcodec.h"
#include "pddocument.h"
#include "programrun.h"
#include "testwait.h"
#include "testsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using tapdesk_e2e::writeDocument;

QString line(const char* direction, const sim::pd::Bytes& bytes) { return testsupport::logLine(direction, bytes); }

class TapdeskProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("unit.log");
    }

    QProcessEnvironment environment(bool withUnit, bool silent = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path()); // the documents folder
        // Its own session: another program test running at the same time must
        // not take this editor's single-instance hand-over.
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        if (withUnit) {
            env.insert("VRX_MIDI_PROVIDERS", PDUNIT_MODULE);
            env.insert("VRX_PDUNIT_LOG", logPath);
        }
        if (silent)
            env.insert("VRX_PDUNIT_SILENT", "1");
        return env;
    }

    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(TAPDESK_PROGRAM, arguments, env);
    }

    QStringList unitLog() const { return testsupport::logLines(logPath); }

    template <typename Pred>
    static bool waitFor(Pred pred, int ms = 15000)
    {
        return testsupport::waitFor(pred, ms);
    }

    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }

    static int terminate(QProcess* process) { return testsupport::ProgramRuns::terminate(process); }

    QTemporaryDir home;
    QString logPath;
    testsupport::ProgramRuns runs;
};

const QString closing = line("rx", sim::pd::systemMessage(sim::pd::Closing));
const QString keepAliveAnswer = line("tx", sim::pd::systemMessage(sim::pd::KeepAlive));

TEST_F(TapdeskProgram, StartsReadsTheUnitsBanksAndSaysGoodbyeWhenClosedOnline)
{
    // The window pictures itself once it shows the unit online: only then is
    // a goodbye owed (the unit's answers may still be on their way before).
    QProcessEnvironment env = environment(true);
    const QString onlinePicture = home.filePath("online.png");
    env.insert("VRX_SCREENSHOT", onlinePicture);
    QProcess* tapdesk = launch({}, env);
    const QString stateRequest = line("rx", sim::pd::currentStateRequest());
    ASSERT_TRUE(waitFor([&] { return count(stateRequest) == 1; })) << unitLog().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 2; }));

    const QStringList log = unitLog();
    QStringList expected;
    expected << line("rx", sim::pd::systemMessage(sim::pd::StartRequest))
             << line("tx", sim::pd::systemMessage(sim::pd::StartRequest));
    for (int mode : {1, 0})
        for (int bank = 0; bank < 8; ++bank)
            expected << line("rx", sim::pd::bankRequest(mode, bank));
    expected << stateRequest;
    QStringList requests;
    for (const QString& entry : log)
        if (expected.contains(entry))
            requests << entry;
    EXPECT_EQ(requests, expected);

    ASSERT_TRUE(waitFor([&] { return !QImage(onlinePicture).isNull(); }));
    EXPECT_EQ(terminate(tapdesk), 0);
    const QStringList after = unitLog();
    QStringList received;
    for (const QString& entry : after)
        if (entry.startsWith("rx"))
            received << entry;
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.last(), "rx 3 F0 43 10 3E 18 06 02 02 F7");
    EXPECT_EQ(after.count(closing), 1);
}

TEST_F(TapdeskProgram, AUnitThatNeverAnswersLeavesAProgramThatCanBeClosed)
{
    QProcess* tapdesk = launch({}, environment(true, true));
    const QString request = line("rx", sim::pd::systemMessage(sim::pd::StartRequest));
    ASSERT_TRUE(waitFor([&] { return count(request) >= 2; }));
    EXPECT_EQ(tapdesk->state(), QProcess::Running);
    EXPECT_EQ(terminate(tapdesk), 0);
    for (const QString& entry : unitLog())
        EXPECT_EQ(entry, request) << "only connection requests reach a silent unit";
}

TEST_F(TapdeskProgram, WithoutAUnitItStartsAndCloses)
{
    QProcess* tapdesk = launch({}, environment(false));
    QThread::msleep(500);
    EXPECT_EQ(tapdesk->state(), QProcess::Running);
    EXPECT_EQ(terminate(tapdesk), 0);
}

TEST_F(TapdeskProgram, ASecondStartHandsItsDocumentToTheFirstAndEnds)
{
    const QString document = home.filePath("handed over.XPD");
    const sim::pd::Memory memory = writeDocument(document);
    QProcess* first = launch({}, environment(true));
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; }));

    // During the splash a second start only brings the first forward; once
    // it is over the document is taken. Each second start ends by itself.
    const QString allBanks = line("rx", sim::pd::allBanks(memory));
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch({document}, environment(false));
        ASSERT_TRUE(second->waitForFinished(testsupport::kSecondStartMs));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        opened = waitFor([&] { return count(allBanks) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << "expected " << allBanks.toStdString() << "\n" << unitLog().filter(QRegularExpression("^rx 3 .{300}")).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(line("rx", sim::pd::currentState(memory.state))) >= 1; }));
    EXPECT_EQ(first->state(), QProcess::Running);

    EXPECT_EQ(terminate(first), 0);
    EXPECT_EQ(unitLog().count(closing), 1);
}

} // namespace
