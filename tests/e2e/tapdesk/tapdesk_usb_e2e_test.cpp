// tapdesk over the whole stack: the program's MIDI calls reach the driver
// module's pins through the MIDI layer, the driver turns them into USB-MIDI
// packets on the simulated bus, and the VRX-PD behind its USB descriptors
// reassembles and answers them. Pulling the cable while online leaves a
// program that reports the lost link; a new start finds the unit again.
#include "pdunit/pdcodec.h"
#include "pddocument.h"
#include "programrun.h"
#include "testsession.h"
#include "testwait.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tapdesk_e2e::writeDocument;

QString line(const char* direction, const sim::pd::Bytes& bytes) { return testsupport::logLine(direction, bytes); }

const QString closing = line("rx", sim::pd::systemMessage(sim::pd::Closing));
const QString keepAliveAnswer = line("tx", sim::pd::systemMessage(sim::pd::KeepAlive));

class TapdeskOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("unit.log");
        unplugFile = home.filePath("unplugged");
    }
    // With the USB stack, or (for a second start that only hands over) none.
    QProcessEnvironment environment(bool withStack = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        // Its own session: another program test running at the same time must
        // not take this editor's single-instance hand-over.
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        if (withStack) {
            env.insert("VRX_MIDI_PROVIDERS", USBSTACK_MODULE);
            env.insert("VRX_PDUNIT_LOG", logPath);
            env.insert("VRX_USBUNIT_UNPLUG", unplugFile);
        }
        return env;
    }
    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(TAPDESK_PROGRAM, arguments, env);
    }
    QStringList unitLog() const { return testsupport::logLines(logPath); }
    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }
    template <typename Pred>
    static bool waitFor(Pred pred, int ms = 15000)
    {
        return testsupport::waitFor(pred, ms);
    }
    static int terminate(QProcess* process) { return testsupport::ProgramRuns::terminate(process); }

    // Everything the unit took on "-3", as one stream of hex bytes: over USB
    // the unit takes a message of several frames frame by frame.
    QString receivedStream() const
    {
        QString stream;
        for (const QString& entry : unitLog())
            if (entry.startsWith("rx 3"))
                stream += entry.mid(4);
        return stream;
    }

    QTemporaryDir home;
    QString logPath;
    QString unplugFile;
    testsupport::ProgramRuns runs;
};

TEST_F(TapdeskOverUsb, HandshakeBanksAHandedOverDocumentAndGoodbyeThroughTheDriver)
{
    QProcess* tapdesk = launch({}, environment());
    const QString stateRequest = line("rx", sim::pd::currentStateRequest());
    ASSERT_TRUE(waitFor([&] { return count(stateRequest) == 1; })) << unitLog().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; }));

    QStringList expected;
    expected << line("rx", sim::pd::systemMessage(sim::pd::StartRequest))
             << line("tx", sim::pd::systemMessage(sim::pd::StartRequest));
    for (int mode : {1, 0})
        for (int bank = 0; bank < 8; ++bank)
            expected << line("rx", sim::pd::bankRequest(mode, bank));
    expected << stateRequest;
    QStringList requests;
    for (const QString& entry : unitLog())
        if (expected.contains(entry))
            requests << entry;
    EXPECT_EQ(requests, expected);
    // Every bank the unit sent came back through the driver into the editor:
    // it asks for nothing twice.
    EXPECT_EQ(count(line("rx", sim::pd::bankRequest(0, 0))), 1);

    // A document handed over replaces the whole parameter set: the 472-byte
    // all-banks message, split into packets by the driver and reassembled by
    // the unit, then the current state (the editor's selection edit).
    const QString document = home.filePath("over usb.XPD");
    const sim::pd::Memory memory = writeDocument(document);
    const sim::pd::Bytes all = sim::pd::allBanks(memory);
    ASSERT_EQ(all.size(), 472u);
    const QString allBanks = line("rx", all).mid(4);
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch({document}, environment(false));
        ASSERT_TRUE(second->waitForFinished(10000));
        opened = waitFor([&] { return receivedStream().count(allBanks) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << unitLog().filter(QRegularExpression("^rx 3 .{300}")).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(line("rx", sim::pd::currentState(memory.state))) >= 1; }));

    EXPECT_EQ(terminate(tapdesk), 0);
    EXPECT_EQ(unitLog().count(closing), 1);
}

TEST_F(TapdeskOverUsb, PullingTheCableWhileOnlineReportsTheLostLinkAndANewStartFindsTheUnit)
{
    const QString lostPicture = home.filePath("lost.png");
    QProcessEnvironment env = environment();
    // Online as its window shows it (the first keep-alive answer may come
    // before): only then is the loss reported and a goodbye said.
    const QString online = home.filePath("online.png");
    env.insert("VRX_LOST_SCREENSHOT", lostPicture);
    env.insert("VRX_SCREENSHOT", online);
    QProcess* tapdesk = launch({}, env);
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; }));
    ASSERT_TRUE(waitFor([&] { return !QImage(online).isNull(); }, 15000));

    QFile pulled(unplugFile);
    ASSERT_TRUE(pulled.open(QIODevice::WriteOnly));
    pulled.close();
    // The keep-alives go unanswered; after the watchdog's 5 s the editor
    // marks the link lost and shows it.
    ASSERT_TRUE(waitFor([&] { return !QImage(lostPicture).isNull(); }, 15000));
    EXPECT_EQ(tapdesk->state(), QProcess::Running);
    EXPECT_EQ(terminate(tapdesk), 0);

    // Plugged in again, a new start comes online.
    QFile::remove(unplugFile);
    QFile::remove(logPath);
    QFile::remove(online);
    QProcessEnvironment plugged = environment();
    plugged.insert("VRX_SCREENSHOT", online);
    QProcess* again = launch({}, plugged);
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; })) << unitLog().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return !QImage(online).isNull(); }, 15000));
    EXPECT_EQ(terminate(again), 0);
    EXPECT_EQ(unitLog().count(closing), 1);
}

} // namespace
