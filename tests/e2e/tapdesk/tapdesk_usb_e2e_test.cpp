// tapdesk over the whole stack: the program's MIDI calls reach the driver
// module's pins through the MIDI layer, the driver turns them into USB-MIDI
// packets on the simulated bus, and the VRX-PD behind its USB descriptors
// reassembles and answers them. Pulling the cable while online leaves a
// program that reports the lost link; a new start finds the unit again.
#include "pdunit/pdcodec.h"
#include "pddocument.h"
#include "editorusb.h"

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

class TapdeskOverUsb : public e2e::EditorOverUsb {
protected:
    TapdeskOverUsb() : EditorOverUsb({TAPDESK_PROGRAM, "pd", "VRX_PDUNIT_LOG", keepAliveAnswer, closing}) {}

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
        ASSERT_TRUE(second->waitForFinished(testsupport::kSecondStartMs));
        opened = waitFor([&] { return receivedStream().count(allBanks) == 1; }, 500);
    }
    ASSERT_TRUE(opened) << unitLog().filter(QRegularExpression("^rx 3 .{300}")).join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return count(line("rx", sim::pd::currentState(memory.state))) >= 1; }));

    EXPECT_EQ(terminate(tapdesk), 0);
    EXPECT_EQ(unitLog().count(closing), 1);
}

TEST_F(TapdeskOverUsb, PullingTheCableWhileOnlineReportsTheLostLinkAndANewStartFindsTheUnit)
{
    pullTheCableWhileOnlineThenStartAgain();
}

} // namespace
