// dialdesk over the user-mode driver: the program's MIDI calls go to
// `wiremm`, loaded as a MIDI driver, which finds the VRX-QC on the simulated
// older driver and names its ports; the unit takes what the driver's send
// controls carry and answers in the driver's input records, which wiremm's
// readers hand back to the program. The module offers no ports of its own,
// so every byte passes wiremm. The program runs with its own intervals
// (keep-alive, the 5 s watchdog).
#include "programrun.h"
#include "qcprogram.h"
#include "qcunit/qccodec.h"
#include "testsession.h"
#include "testwait.h"

#include <win32/winsection.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "xscreen.h"
#include <X11/keysym.h>

#include <cstdlib>

namespace {

namespace qc = sim::qc;

using testsupport::logLines;

using dialdesk_e2e::closing;
using dialdesk_e2e::keepAliveAnswer;
using dialdesk_e2e::line;
using dialdesk_e2e::waitFor;

const QString dataRequest = line("rx", qc::dataRequest());

class DialdeskOverWiremm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { screen = new dialdesk_e2e::VirtualScreen; }
    static void TearDownTestSuite()
    {
        delete screen;
        screen = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("qcunit.log");
        unplugFile = home.filePath("unplugged");
    }
    void TearDown() override
    {
        // The driver's and the simulated driver's shared memory of the
        // programs' session.
        const QByteArray session = home.filePath("session").toLocal8Bit();
        const char* before = std::getenv("VRX_SESSION_DIR");
        const std::string saved = before ? before : "";
        ::setenv("VRX_SESSION_DIR", session.constData(), 1);
        plat::win32::removeSharedSection("wiremm.shdata");
        plat::win32::removeSharedSection("wirekrn-sim");
        before ? ::setenv("VRX_SESSION_DIR", saved.c_str(), 1) : ::unsetenv("VRX_SESSION_DIR");
    }

    static bool haveScreen() { return screen && !screen->display().isEmpty(); }

    // With the driver and the unit, or (for a second start that only hands
    // over) none; on the test's X server or offscreen.
    QProcessEnvironment environment(bool withStack = true, bool onScreen = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (onScreen) {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", screen->display());
            env.insert("QT_XCB_NO_XI2", "1");
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        env.insert("HOME", home.path());
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        env.remove("VRX_MIDI_PROVIDERS");
        env.remove("VRX_MIDI_DRIVERS");
        if (withStack) {
            env.insert("VRX_MIDI_PROVIDERS", WIREKRN_MODULE);
            env.insert("VRX_MIDI_DRIVERS", WIREMM_DRIVER);
            env.insert("VRX_QCUNIT_LOG", logPath);
            env.insert("VRX_WIREKRN_UNPLUG", unplugFile);
        }
        return env;
    }
    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(DIALDESK_PROGRAM, arguments, env);
    }
    QStringList unitLog() const { return logLines(logPath); }
    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }
    QString dump() const { return unitLog().join('\n'); }
    bool unitSentKnobs(const qc::Memory& memory) const
    {
        for (int k = 0; k < qc::kKnobs; ++k)
            if (count(line("tx", qc::knobRecord(k, memory.knobs[size_t(k)]))) != 1)
                return false;
        return true;
    }
    // A picture the program writes, once it is whole.
    static bool waitForPicture(const QString& path)
    {
        return waitFor(
            [&] {
                if (!QFile::exists(path)) {
                    QThread::msleep(20);
                    return false;
                }
                QThread::msleep(200);
                return !QImage(path).isNull();
            },
            15000);
    }
    static int terminate(QProcess* process) { return testsupport::ProgramRuns::terminate(process); }

    static dialdesk_e2e::VirtualScreen* screen;
    QTemporaryDir home;
    QString logPath;
    QString unplugFile;
    testsupport::ProgramRuns runs;
};

dialdesk_e2e::VirtualScreen* DialdeskOverWiremm::screen = nullptr;

TEST_F(DialdeskOverWiremm, HandshakeTheUnitsKnobsAWheelEditAndGoodbyeThroughTheDriver)
{
    if (!haveScreen())
        GTEST_SKIP() << "no Xvfb";
    // Knob 0 as the unit holds it, unlike the factory data the editor starts
    // with: the edit below carries it back only if the unit's record came
    // through the driver's input into the editor.
    qc::Memory unit = qc::Memory::factory();
    unit.knobs[0] = {20, 5, 100, 3, 1};
    QProcessEnvironment env = environment(true, true);
    env.insert("VRX_QCUNIT_KNOBS", "20,5,100,3,1");
    QProcess* dialdesk = launch({}, env);
    ASSERT_TRUE(waitFor([&] { return count(dataRequest) == 1 && count(keepAliveAnswer) >= 1; })) << dump().toStdString();

    const QStringList log = unitLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], line("rx", qc::systemMessage(qc::StartRequest)));
    EXPECT_EQ(log[1], line("tx", qc::systemMessage(qc::StartRequest)));
    EXPECT_GT(log.indexOf(dataRequest), 1);
    EXPECT_TRUE(waitFor([&] { return unitSentKnobs(unit); })) << dump().toStdString();

    // One wheel step up on knob 1's CC number, once the splash is gone: the
    // knob's whole record, with what the unit had sent for it.
    qc::KnobData edited = unit.knobs[0];
    edited.cc = 21;
    const QString record = line("rx", qc::knobRecord(0, edited));
    ASSERT_TRUE(waitFor(
        [&] {
            screen->wheelUp("VRX-QC Editor", 23 + 40, 58 + 142 + 7);
            return waitFor([&] { return count(record) >= 1; }, 300);
        },
        20000))
        << dump().toStdString();
    EXPECT_EQ(count(record), 1);
    EXPECT_EQ(count(dataRequest), 1);

    // Closed as the session ends it; the edit is not to be saved.
    dialdesk->terminate();
    ASSERT_TRUE(waitFor([&] {
        screen->typeKey(XK_n);
        return dialdesk->waitForFinished(300);
    })) << "the program did not end";
    EXPECT_EQ(dialdesk->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dialdesk->exitCode(), 0);
    QStringList received = unitLog().filter(QRegularExpression("^rx"));
    ASSERT_FALSE(received.isEmpty());
    // The goodbye is the last message the editor sends; the reset of its
    // output as it closes it only turns off any notes left on its cable.
    QStringList silence;
    for (uint8_t controller : {0x40, 0x7B})
        for (int channel = 0; channel < 16; ++channel)
            silence << line("rx", sim::Bytes{uint8_t(0xB0 | channel), controller, 0x00});
    const qsizetype goodbye = received.lastIndexOf(closing);
    ASSERT_GE(goodbye, 0);
    EXPECT_EQ(received.mid(goodbye + 1), silence);
    EXPECT_EQ(received.count(closing), 1);
}

TEST_F(DialdeskOverWiremm, AHandedOverDocumentSendsEveryKnobThroughTheDriver)
{
    QProcess* dialdesk = launch({}, environment());
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; })) << dump().toStdString();

    qc::Memory memory = qc::Memory::factory();
    memory.knobs[6] = {12, 4, 90, 9, 3};
    memory.knobs[7] = {127, 15, 127, 0, 3};
    const QString document = home.filePath("over wiremm.XQC");
    ASSERT_TRUE(dialdesk_e2e::writeDocument(document, memory));
    const QString knob7 = line("rx", qc::knobRecord(7, memory.knobs[7]));
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch({document}, environment(false));
        ASSERT_TRUE(second->waitForFinished(testsupport::kSecondStartMs));
        opened = waitFor([&] { return count(knob7) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << dump().toStdString();
    // The eight records in knob order, each once, as the unit took them.
    QStringList records;
    for (const QString& entry : unitLog())
        if (entry.startsWith("rx 3 F0 43 10 3E 18 05 02 03 "))
            records << entry;
    QStringList expected;
    for (int k = 0; k < qc::kKnobs; ++k)
        expected << line("rx", qc::knobRecord(k, memory.knobs[size_t(k)]));
    EXPECT_EQ(records, expected);

    EXPECT_EQ(terminate(dialdesk), 0);
    EXPECT_EQ(count(closing), 1);
}

TEST_F(DialdeskOverWiremm, UnpluggingWhileOnlineReportsTheLostLinkAndANewStartComesOnline)
{
    const QString lostPicture = home.filePath("lost.png");
    QProcessEnvironment env = environment();
    const QString firstOnline = home.filePath("first online.png");
    env.insert("VRX_LOST_SCREENSHOT", lostPicture);
    env.insert("VRX_SCREENSHOT", firstOnline);
    QProcess* dialdesk = launch({}, env);
    ASSERT_TRUE(waitForPicture(firstOnline)) << dump().toStdString();

    QFile pulled(unplugFile);
    ASSERT_TRUE(pulled.open(QIODevice::WriteOnly));
    pulled.close();
    // Nothing reaches the unit any more; after the watchdog's 5 s the editor
    // marks the link lost and shows it.
    ASSERT_TRUE(waitForPicture(lostPicture));
    EXPECT_EQ(dialdesk->state(), QProcess::Running);
    EXPECT_EQ(terminate(dialdesk), 0);
    EXPECT_EQ(count(closing), 0);

    // Plugged in again, a new start comes online (its window shows it) and
    // says goodbye.
    QFile::remove(unplugFile);
    QFile::remove(logPath);
    const QString onlinePicture = home.filePath("online.png");
    env = environment();
    env.insert("VRX_SCREENSHOT", onlinePicture);
    QProcess* again = launch({}, env);
    ASSERT_TRUE(waitFor([&] { return count(dataRequest) == 1 && count(keepAliveAnswer) >= 1; }))
        << dump().toStdString();
    EXPECT_TRUE(waitFor([&] { return unitSentKnobs(qc::Memory::factory()); }));
    ASSERT_TRUE(waitForPicture(onlinePicture));
    EXPECT_EQ(terminate(again), 0);
    EXPECT_EQ(count(closing), 1) << dump().toStdString();
}

} // namespace
