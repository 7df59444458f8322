// dialdesk over the whole stack: the program's MIDI calls reach the driver
// module's pins through the MIDI layer, the driver turns them into USB-MIDI
// packets on the simulated bus, and the VRX-QC behind its USB descriptors
// reassembles and answers them. Pulling the cable while online leaves a
// program that reports the lost link; a new start finds the unit again.
#include "qcunit/qccodec.h"
#include "programrun.h"
#include "testsession.h"
#include "testwait.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

namespace qc = sim::qc;

QString line(const char* direction, const sim::Bytes& bytes) { return testsupport::logLine(direction, bytes); }

const QString connect = line("rx", qc::systemMessage(qc::StartRequest));
const QString connectAnswer = line("tx", qc::systemMessage(qc::StartRequest));
const QString keepAliveAnswer = line("tx", qc::systemMessage(qc::KeepAlive));
const QString closing = line("rx", qc::systemMessage(qc::Closing));
const QString dataRequest = line("rx", qc::dataRequest());

// A document of the editor's own with the knobs given.
void writeDocument(const QString& path, const qc::Memory& memory)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out << "<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n<controlview>\n";
    for (int k = 0; k < qc::kKnobs; ++k) {
        const qc::KnobData& d = memory.knobs[size_t(k)];
        out << "<key" << k << ">";
        const int values[5] = {d.cc, d.channel, d.maximum, d.minimum, d.ledType};
        for (int kind = 1; kind <= 5; ++kind)
            out << "<key" << 1000 + 100 * kind + k << ">" << values[kind - 1] << "</key" << 1000 + 100 * kind + k << ">";
        out << "</key" << k << ">\n";
    }
    out << "</controlview>\n</parameters>\n";
}

class DialdeskOverUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        logPath = home.filePath("unit.log");
        unplugFile = home.filePath("unplugged");
    }
    // With the USB stack and a VRX-QC on it, or (for a second start that
    // only hands over) none.
    QProcessEnvironment environment(bool withStack = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        // Its own session: another program test running at the same time must
        // not take this editor's single-instance hand-over.
        env.insert("VRX_SESSION_DIR", home.filePath("session"));
        env.remove("VRX_MIDI_PROVIDERS");
        if (withStack) {
            env.insert("VRX_MIDI_PROVIDERS", USBSTACK_MODULE);
            env.insert("VRX_USB_UNITS", "qc");
            env.insert("VRX_QCUNIT_LOG", logPath);
            env.insert("VRX_USBUNIT_UNPLUG", unplugFile);
        }
        return env;
    }
    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& env)
    {
        return runs.launch(DIALDESK_PROGRAM, arguments, env);
    }
    QStringList unitLog() const { return testsupport::logLines(logPath); }
    int count(const QString& wanted) const { return int(unitLog().count(wanted)); }
    template <typename Pred>
    static bool waitFor(Pred pred, int ms = 15000)
    {
        return testsupport::waitFor(pred, ms);
    }
    static int terminate(QProcess* process) { return testsupport::ProgramRuns::terminate(process); }

    QTemporaryDir home;
    QString logPath;
    QString unplugFile;
    testsupport::ProgramRuns runs;
};

TEST_F(DialdeskOverUsb, HandshakeKnobsAHandedOverDocumentAndGoodbyeThroughTheDriver)
{
    QProcess* dialdesk = launch({}, environment());
    ASSERT_TRUE(waitFor([&] { return count(dataRequest) == 1 && count(keepAliveAnswer) >= 1; }))
        << unitLog().join('\n').toStdString();
    // Connection request and its answer first, then the one data request.
    const QStringList log = unitLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0], connect);
    EXPECT_EQ(log[1], connectAnswer);
    EXPECT_GT(log.indexOf(dataRequest), 1);
    // The unit's eight knob records went back through the driver.
    const auto knobAnswer = [](int k) { return line("tx", qc::knobRecord(k, qc::Memory::factory().knobs[size_t(k)])); };
    EXPECT_TRUE(waitFor([&] {
        for (int k = 0; k < qc::kKnobs; ++k)
            if (count(knobAnswer(k)) != 1)
                return false;
        return true;
    })) << unitLog().join('\n').toStdString();

    // A document handed over is an edit of every knob: the editor sends the
    // eight knob records, which the unit takes and stores.
    qc::Memory memory = qc::Memory::factory();
    memory.knobs[6] = {12, 4, 90, 9, 3};
    const QString document = home.filePath("over usb.XQC");
    writeDocument(document, memory);
    const QString knob6 = line("rx", qc::knobRecord(6, memory.knobs[6]));
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch({document}, environment(false));
        ASSERT_TRUE(second->waitForFinished(10000));
        opened = waitFor([&] { return count(knob6) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << unitLog().join('\n').toStdString();
    for (int k = 0; k < qc::kKnobs; ++k)
        EXPECT_TRUE(waitFor([&] { return count(line("rx", qc::knobRecord(k, memory.knobs[size_t(k)]))) >= 1; }))
            << "knob " << k;

    // Closed online; the opened document is unchanged, so nothing is asked.
    EXPECT_EQ(terminate(dialdesk), 0);
    QStringList received;
    for (const QString& entry : unitLog())
        if (entry.startsWith("rx"))
            received << entry;
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.last(), closing);
    EXPECT_EQ(received.count(closing), 1);
}

TEST_F(DialdeskOverUsb, PullingTheCableWhileOnlineReportsTheLostLinkAndANewStartFindsTheUnit)
{
    const QString lostPicture = home.filePath("lost.png");
    QProcessEnvironment env = environment();
    env.insert("VRX_LOST_SCREENSHOT", lostPicture);
    QProcess* dialdesk = launch({}, env);
    ASSERT_TRUE(waitFor([&] { return count(keepAliveAnswer) >= 1; })) << unitLog().join('\n').toStdString();

    QFile pulled(unplugFile);
    ASSERT_TRUE(pulled.open(QIODevice::WriteOnly));
    pulled.close();
    // The keep-alives go unanswered; after the watchdog's 5 s the editor
    // marks the link lost and shows it.
    ASSERT_TRUE(waitFor([&] { return !QImage(lostPicture).isNull(); }, 15000));
    EXPECT_EQ(dialdesk->state(), QProcess::Running);
    EXPECT_EQ(terminate(dialdesk), 0);

    // Plugged in again, a new start comes online.
    QFile::remove(unplugFile);
    QFile::remove(logPath);
    // Online is what the window shows (the unit's answer to a keep-alive may
    // still be on its way to the editor): closed before, it owes no goodbye.
    const QString onlinePicture = home.filePath("online.png");
    env = environment();
    env.insert("VRX_SCREENSHOT", onlinePicture);
    QProcess* again = launch({}, env);
    ASSERT_TRUE(waitFor([&] { return !QImage(onlinePicture).isNull(); })) << unitLog().join('\n').toStdString();
    EXPECT_GE(count(keepAliveAnswer), 1);
    EXPECT_EQ(terminate(again), 0);
    EXPECT_EQ(unitLog().count(closing), 1) << unitLog().join('\n').toStdString();
}

} // namespace
