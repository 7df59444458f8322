// dialdesk over the whole stack: the program's MIDI calls reach the driver
// module's pins through the MIDI layer, the driver turns them into USB-MIDI
// packets on the simulated bus, and the VRX-QC behind its USB descriptors
// reassembles and answers them. Pulling the cable while online leaves a
// program that reports the lost link; a new start finds the unit again.
#include "editorusb.h"
#include "qcprogram.h"
#include "qcunit/qccodec.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

namespace qc = sim::qc;

using dialdesk_e2e::closing;
using dialdesk_e2e::keepAliveAnswer;
using dialdesk_e2e::line;

const QString connect = line("rx", qc::systemMessage(qc::StartRequest));
const QString connectAnswer = line("tx", qc::systemMessage(qc::StartRequest));
const QString dataRequest = line("rx", qc::dataRequest());

class DialdeskOverUsb : public e2e::EditorOverUsb {
protected:
    DialdeskOverUsb() : EditorOverUsb({DIALDESK_PROGRAM, "qc", "VRX_QCUNIT_LOG", keepAliveAnswer, closing}) {}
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
    ASSERT_TRUE(dialdesk_e2e::writeDocument(document, memory));
    const QString knob6 = line("rx", qc::knobRecord(6, memory.knobs[6]));
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        QProcess* second = launch({document}, environment(false));
        ASSERT_TRUE(second->waitForFinished(testsupport::kSecondStartMs));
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
    pullTheCableWhileOnlineThenStartAgain();
}

} // namespace
