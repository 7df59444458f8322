// The .XQC document: its exact form, the round trip, and documents that
// must not reach the model.
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "filedialogs.h"
#include "productconstants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString k(int n) { return QString::number(n); }

// Closes the warning a failed open shows.
void dismissWarnings()
{
    // The warning blocks the caller in its own event loop, and the zero timer fires only once that
    // loop runs. So call this before the open; afterwards it would be too late.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->done(QMessageBox::Ok);
    });
}

// Each test starts with all five settings of all eight knobs filled in, since a saved document
// must hold them all to open again.
class QcDocument : public ::testing::Test {
protected:
    QcDocument() : file(nullptr, &mem)
    {
        mem.initialize();
        for (int knob = 0; knob < qc::Knobs; ++knob)
            for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind)
                mem.setParam(knob, qc::parameterId(kind, knob), qc::factorySetting(knob, kind));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QString& text)
    {
        QFile f(path(name));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString read(const QString& name)
    {
        QFile f(path(name));
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // A whole document around the given knob elements.
    static QString document(const QString& knobs, const QString& version = QStringLiteral("1.0"))
    {
        return QStringLiteral("<!DOCTYPE VRXDialDesk>\n<parameters version=\"%1\">\n <controlview>%2</controlview>\n"
                              "</parameters>\n")
            .arg(version, knobs);
    }

    // All eight knobs (cc 10 + k, channel k % 16, maximum 120, minimum k,
    // LED type k % 4), without one knob (kind 0) or one setting of it.
    static QString wholeKnobs(int cutKnob = -1, int cutKind = 0)
    {
        QString text;
        for (int knob = 0; knob < qc::Knobs; ++knob) {
            if (knob == cutKnob && cutKind == 0)
                continue;
            // Indexed by kind, which starts at 1, so slot 0 is a filler. Knob 5 gets CC 15,
            // channel 5, maximum 120, minimum 5 and LED type 5 % 4 = 1.
            const int values[] = {0, 10 + knob, knob % 16, 120, knob, knob % 4};
            text += QStringLiteral("<key%1>").arg(knob);
            for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind) {
                if (knob == cutKnob && kind == cutKind)
                    continue;
                const int id = qc::parameterId(kind, knob);
                // Both places marked %1 take the id and the value goes into %2: knob 5's maximum
                // becomes element key1305 with the text 120.
                text += QStringLiteral("<key%1>%2</key%1>").arg(id).arg(values[kind]);
            }
            text += QStringLiteral("</key%1>").arg(knob);
        }
        return text;
    }

    QTemporaryDir dir;
    // Must stand before file, which is constructed with its address: members are built in this
    // order and destroyed in reverse.
    CMemAPIWrapper mem;
    CFileWrapper file;
};

} // namespace

TEST_F(QcDocument, WritesTheKnobTreeIndentedByFour)
{
    mem.setKnobValue(1000, 99); // positions are never written
    ASSERT_TRUE(file.writeFile(path("a.XQC")).isEmpty());
    const QString text = read("a.XQC");
    // Knob 0 at its factory settings, in the order of the kinds. The comparison stops there; the
    // later knobs are only sampled, by the LED type of knob 2.
    EXPECT_TRUE(text.startsWith("<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\">\n    <controlview>\n"
                                "        <key0>\n            <key1100>74</key1100>\n"
                                "            <key1200>0</key1200>\n            <key1300>127</key1300>\n"
                                "            <key1400>0</key1400>\n            <key1500>0</key1500>\n"
                                "        </key0>\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<key1502>2</key1502>"));
    EXPECT_FALSE(text.contains("key1000"));
    EXPECT_EQ(file.rootTagName(), "VRXDialDesk");
    EXPECT_EQ(file.fileFilter(), "VRX-QC files (*.XQC)");
}

TEST_F(QcDocument, SaveThenOpenGivesBackTheSameKnobs)
{
    mem.setParameter(1203, 15);
    mem.setParameter(1507, 3);
    mem.setKnobValue(1003, 50);
    const QVariantMap saved = mem.parameterMap();
    ASSERT_TRUE(file.writeFile(path("b.XQC")).isEmpty());
    // Changed after saving, so that an open that did nothing would not pass.
    mem.setParameter(1203, 0);
    ASSERT_TRUE(file.readFile(path("b.XQC")).isEmpty());
    EXPECT_EQ(mem.parameterMap(), saved);
    EXPECT_EQ(mem.getParameter(1203), 15);
    // The position is not in the document, and opening leaves it alone.
    EXPECT_EQ(mem.knobValue(1003), 50);
}

TEST_F(QcDocument, AnUnsoundDocumentFailsAndLeavesTheModelAsItWas)
{
    // Whole documents but for one fault each.
    const QString whole = wholeKnobs();
    // Spoils a copy of the whole document. The check matters: replace() does nothing when the text
    // is not found, and the document would then be a sound one.
    const auto with = [&whole](const QString& from, const QString& to) {
        EXPECT_TRUE(whole.contains(from)) << from.toStdString();
        return document(QString(whole).replace(from, to));
    };
    // The bad values stand just past a limit where they can: channels end at 15, LED types at 3.
    // The added elements sit inside an otherwise whole document, and key01100 shows that an id
    // must be spelled exactly as it is written, not merely have the right number.
    struct Case {
        const char* what;
        QString text;
    } cases[] = {
        {"CC number 200", with("<key1101>11</key1101>", "<key1101>200</key1101>")},
        {"value -1", with("<key1400>0</key1400>", "<key1400>-1</key1400>")},
        {"channel 16", with("<key1200>0</key1200>", "<key1200>16</key1200>")},
        {"LED type 4", with("<key1500>0</key1500>", "<key1500>4</key1500>")},
        {"not a number", with("<key1100>10</key1100>", "<key1100>x</key1100>")},
        {"knob 9", with("</key7>", "</key7><key9><key1109>1</key1109></key9>")},
        {"another knob's id", with("<key1100>10</key1100>", "<key1100>10</key1100><key1101>5</key1101>")},
        {"a knob position", with("<key1100>10</key1100>", "<key1100>10</key1100><key1000>5</key1000>")},
        {"no knob setting", with("<key1100>10</key1100>", "<key1100>10</key1100><key1600>5</key1600>")},
        {"key not written by us", with("<key1100>10</key1100>", "<key01100>10</key01100>")},
        {"empty tree", document("")},
        {"version 0.9", document(whole, "0.9")},
        {"no version", QStringLiteral("<!DOCTYPE VRXDialDesk>\n<parameters><controlview>%1"
                                      "</controlview></parameters>").arg(whole)},
        {"no controlview", QStringLiteral("<!DOCTYPE VRXDialDesk>\n<parameters version=\"1.0\"/>")},
        {"the pad editor's type", QStringLiteral("<!DOCTYPE VRXTapDesk>\n<parameters version=\"1.0\"><controlview>"
                                                 "%1</controlview></parameters>").arg(whole)},
    };
    // Cleared so that the check after the loop shows that no failed read marks the model as
    // modified.
    mem.setModified(false);
    const QVariantMap before = mem.parameterMap();
    for (const Case& c : cases) {
        write("bad.XQC", c.text);
        // readFile reports through its text and openFile through a warning and false, so each case
        // is tried both ways.
        EXPECT_EQ(file.readFile(path("bad.XQC")), "Failed to open the data.") << c.what;
        EXPECT_EQ(mem.parameterMap(), before) << c.what;
        dismissWarnings();
        EXPECT_FALSE(file.openFile(path("bad.XQC"))) << c.what;
        EXPECT_EQ(mem.parameterMap(), before) << c.what;
    }
    EXPECT_FALSE(mem.isModified());

    // A sound document replaces the tree; a later version is read as this
    // one.
    write("whole.XQC", document(wholeKnobs(), "1.5"));
    EXPECT_TRUE(file.readFile(path("whole.XQC")).isEmpty());
    // The whole tree of knob 0 is compared: nothing of the factory settings, such as CC 74 or
    // maximum 127, may remain.
    EXPECT_EQ(mem.parameterMap().value(k(0)).toMap(),
              (QVariantMap{{k(1100), 10}, {k(1200), 0}, {k(1300), 120}, {k(1400), 0}, {k(1500), 0}}));
    EXPECT_EQ(mem.getParameter(1507), 3);
}

// Every knob's five settings, or nothing: a cut-down document would leave
// the missing settings at 0 and send them so.
TEST_F(QcDocument, ACutDownDocumentIsRefusedAndTheWholeOneOpens)
{
    struct Case {
        const char* what;
        int knob;      // the knob cut, or left whole with -1
        int kind;      // the setting cut, or the whole knob with 0
        bool opens;
    } cases[] = {
        {"whole", -1, 0, true},
        {"knob 0 missing", 0, 0, false},
        {"knob 7 missing", 7, 0, false},
        {"knob 3's CC number missing", 3, qc::CCNumber, false},
        {"knob 0's maximum missing", 0, qc::Maximum, false},
        {"knob 5's minimum missing", 5, qc::Minimum, false},
        {"knob 7's LED type missing", 7, qc::LEDType, false},
        {"knob 2's channel missing", 2, qc::MIDIChannel, false},
    };
    for (const Case& c : cases) {
        // The document holds 10 here, so 74 tells a refused document from one that was read. Set
        // anew each time because the first case, which opens, leaves 10 behind.
        mem.setParameter(1100, 74);
        mem.setModified(false);
        const QVariantMap before = mem.parameterMap();
        write("cut.XQC", document(wholeKnobs(c.knob, c.kind)));
        // Queued for each case, as a refused open would otherwise wait for a click.
        dismissWarnings();
        EXPECT_EQ(file.openFile(path("cut.XQC")), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(mem.getParameter(1100), 10) << c.what;
            EXPECT_EQ(mem.parameterMap().size(), 8) << c.what;
        } else {
            EXPECT_EQ(mem.parameterMap(), before) << c.what;
            EXPECT_FALSE(mem.isModified()) << c.what;
            EXPECT_EQ(file.readFile(path("cut.XQC")), "Failed to open the data.") << c.what;
        }
    }
}

TEST_F(QcDocument, KnobRecordsFromTheUnitOutsideTheRangesAreSavedSoThatTheyOpenAgain)
{
    using Record = std::vector<uchar>;
    // cc, channel, maximum, minimum, LED type
    const Record records[] = {
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x03, 0x07, 0x20, 0x64, 0x01, 0x09, 0xF7},
        {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0x03, 0x06, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7},
    };
    for (const Record& r : records)
        ASSERT_TRUE(mem.receiveMessage(r.data(), int(r.size())));
    // Channel 0x20 is 32 and comes out as 15, LED type 9 as 3: values past a range are stored as
    // its upper limit. Unlimited, they would be saved and then refused on opening, as in the tests
    // above.
    const QVariantMap knob3{{k(1103), 7}, {k(1203), 15}, {k(1303), 100}, {k(1403), 1}, {k(1503), 3}};
    // 0x7F is within the range of CC number, maximum and minimum, so 127 stays there; only channel
    // and LED type are cut, to 15 and 3.
    const QVariantMap knob6{{k(1106), 127}, {k(1206), 15}, {k(1306), 127}, {k(1406), 127}, {k(1506), 3}};
    EXPECT_EQ(mem.parameterMap().value(k(3)).toMap(), knob3);
    EXPECT_EQ(mem.parameterMap().value(k(6)).toMap(), knob6);

    // Saved under a name typed without the ending, then opened again.
    FileDialogRecorder dialogs;
    // The answer must wait in the queue before saveAs() asks for a name.
    dialogs.queueAnswer(path("knobs"));
    ASSERT_TRUE(file.saveAs());
    EXPECT_EQ(file.path(), path("knobs.XQC"));
    const QVariantMap saved = mem.parameterMap();
    // Makes the model differ from the file; opening has to bring back 15.
    mem.setParameter(1203, 0);
    dismissWarnings();
    EXPECT_TRUE(file.openFile(path("knobs.XQC")));
    EXPECT_EQ(mem.parameterMap(), saved);
}
