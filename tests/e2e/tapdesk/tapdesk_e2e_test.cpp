// tapdesk as a program: started against the simulated unit module, it
// finds the unit, reads its memory and says goodbye when closed (SIGTERM is
// taken as closing the window); a second start hands its document to the
// first and ends; a unit that never answers leaves a program that can still
// be closed.
#include "tapdesk_program.h"

namespace {

using namespace tapdesk_e2e;

TEST_F(TapdeskProgram, StartsReadsTheUnitsBanksAndSaysGoodbyeWhenClosedOnline)
{
    QProcess* tapdesk = launch({}, environment(true));
    const QString stateRequest = line("rx", sim::pd::currentStateRequest());
    ASSERT_TRUE(waitFor([&] { return count(stateRequest) == 1; })) << unitLog().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 2; }));

    const QStringList log = unitLog();
    const QStringList expected = startupLines();
    QStringList requests;
    for (const QString& entry : log)
        if (expected.contains(entry))
            requests << entry;
    EXPECT_EQ(requests, expected);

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
        ASSERT_TRUE(second->waitForFinished(10000));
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
