// dialdesk as a program under Xvfb: started against the simulated unit
// module it comes online and asks for the unit's knobs; a wheel turn over a
// value editor reaches the unit; a second start hands its document to the
// running dialdesk (never to a running tapdesk), which opens it and sends
// the eight knobs; closed online it says goodbye.
#include "pdunit/pdcodec.h"
#include "qcunit/qccodec.h"
#include "programrun.h"
#include "testwait.h"
#include "testsession.h"
#include "qcprogram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>

#include "xscreen.h"
#include <X11/keysym.h>

#include <functional>
#include <memory>

namespace {

namespace qc = sim::qc;

using testsupport::logLines;

using dialdesk_e2e::closing;
using dialdesk_e2e::keepAliveAnswer;
using dialdesk_e2e::line;
using dialdesk_e2e::waitFor;

using dialdesk_e2e::VirtualScreen;

class DialdeskProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { screen = new VirtualScreen; }
    static void TearDownTestSuite()
    {
        delete screen;
        screen = nullptr;
    }

    void SetUp() override
    {
        if (!screen || screen->display().isEmpty())
            GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(home.isValid());
        qcLog = home.filePath("qcunit.log");
        pdLog = home.filePath("pdunit.log");
    }
    QProcessEnvironment environment(const char* module = QCUNIT_MODULE, const char* logVariable = "VRX_QCUNIT_LOG",
                                    const QString& log = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", screen->display());
        // The user's input is sent as core X events, which the toolkit
        // reads only without the input extension.
        env.insert("QT_XCB_NO_XI2", "1");
        env.insert("HOME", home.path());
        // Its own session: another program test running at the same time must
        // not take this editor's single-instance hand-over.
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        env.remove("VRX_MIDI_PROVIDERS");
        if (module) {
            env.insert("VRX_MIDI_PROVIDERS", module);
            env.insert(logVariable, log.isEmpty() ? qcLog : log);
        }
        return env;
    }
    QProcess* launch(const char* program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(QString::fromLocal8Bit(program), arguments, env);
    }
    int count(const QString& wanted) const { return int(logLines(qcLog).count(wanted)); }

    bool wheelUp(const char* title, int x, int y) { return screen->wheelUp(title, x, y); }
    bool typeKey(KeySym key) { return screen->typeKey(key); }

    static VirtualScreen* screen;
    QTemporaryDir home;
    QString qcLog;
    QString pdLog;
    testsupport::ProgramRuns runs;
};

VirtualScreen* DialdeskProgram::screen = nullptr;


TEST_F(DialdeskProgram, ComesOnlineTakesAKnobEditAndSaysGoodbyeWhenClosed)
{
    QProcess* dialdesk = launch(DIALDESK_PROGRAM, {}, environment());
    const QString request = line("rx", qc::dataRequest());
    ASSERT_TRUE(waitFor([&] { return count(request) == 1 && count(keepAliveAnswer) >= 1; }))
        << logLines(qcLog).join('\n').toStdString();
    // The request goes once the unit has answered the connection request.
    const QStringList log = logLines(qcLog);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], line("rx", qc::systemMessage(0)));
    EXPECT_EQ(log[1], line("tx", qc::systemMessage(0)));
    EXPECT_GT(log.indexOf(request), 1);
    // The unit's eight answers may still be on their way to the log.
    const auto knobAnswer = [](int k) { return line("tx", qc::knobRecord(k, qc::Memory::factory().knobs[size_t(k)])); };
    EXPECT_TRUE(waitFor([&] {
        for (int k = 0; k < 8; ++k)
            if (count(knobAnswer(k)) < 1)
                return false;
        return true;
    }));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(count(knobAnswer(k)), 1);

    // Knob 1's CC number, one wheel step up, once the splash is gone.
    qc::KnobData edited = qc::Memory::factory().knobs[0];
    edited.cc = 75;
    const QString record = line("rx", qc::knobRecord(0, edited));
    ASSERT_TRUE(waitFor([&] {
        wheelUp("VRX-QC Editor", 23 + 40, 58 + 142 + 7);
        return waitFor([&] { return count(record) >= 1; }, 300);
    }, 20000)) << logLines(qcLog).join('\n').toStdString();

    // Closed as the session ends it; the edit is not to be saved.
    dialdesk->terminate();
    ASSERT_TRUE(waitFor([&] {
        typeKey(XK_n);
        return dialdesk->waitForFinished(300);
    })) << "the program did not end";
    EXPECT_EQ(dialdesk->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dialdesk->exitCode(), 0);
    QStringList received;
    for (const QString& entry : logLines(qcLog))
        if (entry.startsWith("rx"))
            received << entry;
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.last(), closing);
    EXPECT_EQ(received.count(closing), 1);
}

TEST_F(DialdeskProgram, ASecondStartHandsItsDocumentToDialdeskNeverToTapdesk)
{
    QProcess* tapdesk = launch(TAPDESK_PROGRAM, {}, environment(PDUNIT_MODULE, "VRX_PDUNIT_LOG", pdLog));
    QProcess* dialdesk = launch(DIALDESK_PROGRAM, {}, environment());
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; }));

    qc::Memory memory = qc::Memory::factory();
    memory.knobs[6] = {12, 4, 90, 9, 3};
    const QString document = home.filePath("handed over.XQC");
    ASSERT_TRUE(dialdesk_e2e::writeDocument(document, memory));

    // During the splash a second start only brings the first forward; once
    // it is over the document is taken. Each second start ends by itself.
    const QString knob6 = line("rx", qc::knobRecord(6, memory.knobs[6]));
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch(DIALDESK_PROGRAM, {document}, environment(nullptr));
        ASSERT_TRUE(second->waitForFinished(testsupport::kSecondStartMs));
        EXPECT_EQ(second->exitCode(), 0);
        opened = waitFor([&] { return count(knob6) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << logLines(qcLog).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(line("rx", qc::knobRecord(7, memory.knobs[7]))) == 1; }));
    EXPECT_EQ(tapdesk->state(), QProcess::Running);
    EXPECT_EQ(dialdesk->state(), QProcess::Running);

    EXPECT_EQ(testsupport::ProgramRuns::terminate(dialdesk), 0);
    EXPECT_EQ(testsupport::ProgramRuns::terminate(tapdesk), 0);
    // tapdesk took nothing: after its start-up only keep-alives, then its goodbye.
    for (const QString& entry : logLines(pdLog)) {
        if (!entry.startsWith("rx 3"))
            continue;
        const QStringList bytes = entry.split(' ');
        ASSERT_GE(bytes.size(), 10);
        const int command = bytes[9].toInt(nullptr, 16);
        const bool request = bytes[4] == "30";
        EXPECT_TRUE(request || command <= 2) << "tapdesk sent " << entry.toStdString();
    }
}

} // namespace
