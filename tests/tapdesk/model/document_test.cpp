/*
 * Runs pad documents through a CFileWrapper attached to a CMemAPIWrapper and compares the files
 * written and the model state left behind with expected values. The expected text comes from
 * factoryDocument(), which many tests also edit to produce versions that must be refused. A usual
 * test fills the model, saves or opens a file in a temporary directory, then checks the model, the
 * remembered path and the recorded message boxes. stateOf() takes a snapshot of the model before
 * an operation so that a change can be detected afterwards. The fixture initializes the model but
 * loads no data, so tests have to load, fill or open something before they can save.
 */
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "document_fixtures.h"
#include "filedialogs.h"
#include "windowutils.h"

#include <QDomDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using doctest::readBytes;
using doctest::writeBytes;
using Pad = CMemAPIWrapper;

// The .XPD of the factory data, built line by line from the factory tables,
// independently of the model and the writer.
QByteArray factoryDocument()
{
    // Bank 0 is the one normal bank with irregular notes, so it needs a table. The other banks
    // count upwards from 4: bank 1 pad 0 is 4 and bank 7 pad 15 is 4 + 96 + 15 = 115.
    const int normalBank0[16] = {35, 36, 38, 40, 39, 44, 42, 46, 41, 45, 47, 48, 51, 55, 49, 56};
    const int velocities[16] = {31, 31, 31, 31, 63, 63, 63, 63, 95, 95, 95, 95, 127, 127, 127, 127};
    QByteArray out;
    // Indentation is four spaces per level and lines end in a bare newline. The result is compared
    // byte for byte, so spacing matters as much as the values do.
    auto line = [&out](int level, const QByteArray& text) { out += QByteArray(4 * level, ' ') + text + '\n'; };
    auto leaf = [&line](int level, int id, int value) {
        line(level, "<key" + QByteArray::number(id) + '>' + QByteArray::number(value) + "</key"
                        + QByteArray::number(id) + '>');
    };
    out = "<!DOCTYPE VRXTapDesk>\n";
    line(0, "<parameters version=\"1.0\">");
    line(1, "<bankData>");
    line(2, "<key0>");
    for (int bank = 0; bank < 8; ++bank) {
        line(3, "<key" + QByteArray::number(bank) + '>');
        // Ids run upwards with the pad number, 3000 to 3015. Other tests search for these lines by
        // exact text and indentation, so a change here can stop their patterns from matching.
        for (int pad = 0; pad < 16; ++pad)
            leaf(4, 3000 + pad, bank == 0 ? normalBank0[pad] : 4 + 16 * (bank - 1) + pad);
        line(3, "</key" + QByteArray::number(bank) + '>');
    }
    line(2, "</key0>");
    line(2, "<key1>");
    // The second mode has the same bank layout but 21 values in a bank: 16 velocities, four line
    // notes and an edit type. Velocities repeat in every bank, while line notes move up by four:
    // bank 0 has 35 to 38 and bank 7 has 63 to 66.
    for (int bank = 0; bank < 8; ++bank) {
        line(3, "<key" + QByteArray::number(bank) + '>');
        for (int pad = 0; pad < 16; ++pad)
            leaf(4, 2000 + pad, velocities[pad]);
        for (int k = 0; k < 4; ++k)
            leaf(4, 2100 + k, 35 + 4 * bank + k);
        leaf(4, 2300, 1);
        line(3, "</key" + QByteArray::number(bank) + '>');
    }
    line(2, "</key1>");
    line(1, "</bankData>");
    line(1, "<currentmode>");
    leaf(2, 1000, 0);
    line(1, "</currentmode>");
    // The two modes keep separate bank selections, so this element has one child for each mode:
    // normal bank 3 and four-velocity bank 0.
    line(1, "<currentbank>");
    line(2, "<key0>");
    leaf(3, 3100, 3);
    line(2, "</key0>");
    line(2, "<key1>");
    leaf(3, 2200, 0);
    line(2, "</key1>");
    line(1, "</currentbank>");
    line(1, "<currentpad>");
    leaf(2, 1100, 0);
    line(1, "</currentpad>");
    line(1, "<currentcurve>");
    leaf(2, 4000, 0);
    line(1, "</currentcurve>");
    line(0, "</parameters>");
    return out;
}

// Every parameter with a value of its own, and selections away from the
// factory ones.
void fillDistinct(CMemAPIWrapper& memory)
{
    for (int bank = 0; bank < 8; ++bank) {
        for (int pad = 0; pad < 16; ++pad) {
            // The modulo keeps notes within 0 to 127: bank 7 pad 15 gives 112 + 45 = 157, which
            // wraps to 29. No two of the 128 notes coincide, so a value read into the wrong pad or
            // bank shows up. Bank 0 pad 0 gets 0, which the version test relies on.
            memory.setParam(Pad::NormalMode, bank, Pad::NormalNoteId + pad, (bank * 16 + pad * 3) % 128);
            // Velocities fall from 127 in bank 0 pad 0 to 0 in bank 7 pad 15, covering both ends
            // of the accepted range.
            memory.setParam(Pad::FourVeloMode, bank, Pad::FourVeloVelocityId + pad, 127 - (bank * 16 + pad));
        }
        for (int k = 0; k < 4; ++k)
            memory.setParam(Pad::FourVeloMode, bank, Pad::LineNoteId + k, 60 + bank + 8 * k);
        // Edit types are limited to 0 and 1, so they alternate between banks instead of being
        // unique.
        memory.setParam(Pad::FourVeloMode, bank, Pad::EditTypeId, bank % 2);
    }
    memory.setCurrentMode(Pad::ModeId, Pad::FourVeloMode);
    // A normal bank selection may go up to 15 although the tree holds eight normal banks. Using 12
    // checks that the selection is not held to the tree's range; the four-velocity selection has
    // to stay below 8.
    memory.setCurrentBankOfMode(Pad::NormalMode, Pad::NormalBankId, 12);
    memory.setCurrentBankOfMode(Pad::FourVeloMode, Pad::FourVeloBankId, 5);
    memory.setCurrentPad(Pad::PadId, 9);
    memory.setCurveValue(Pad::CurveId, 14);
}

// The modified flag is part of the comparison, so two states with equal parameters still differ if
// one has unsaved changes. A new member must also be added to the initializer in stateOf(), in the
// same order.
struct ModelState {
    QVariantMap tree, mode, bank, pad, curve;
    bool modified;
    bool operator==(const ModelState&) const = default;
};

ModelState stateOf(const CMemAPIWrapper& memory)
{
    return {memory.parameterMap(), memory.currentModeMap(), memory.currentBankMap(), memory.currentPadMap(),
            memory.curveMap(), memory.isModified()};
}

// Members are constructed in declaration order and destroyed in reverse. The file wrapper receives
// pointers to the window and the model, so it has to stay declared after both.
class PadDocumentTest : public ::testing::Test {
protected:
    PadDocumentTest() { memory.initialize(); }
    QString pathOf(const QString& name) const { return dir.filePath(name); }
    QString factoryFile(const QString& name = QStringLiteral("factory.XPD"))
    {
        const QString path = pathOf(name);
        // A failed write is reported without stopping the test, because the fatal gtest assertions
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(writeBytes(path, factoryDocument()));
        return path;
    }

    QTemporaryDir dir;
    QWidget window;
    CMemAPIWrapper memory;
    CFileWrapper file{&window, &memory};
};

TEST_F(PadDocumentTest, NamesAndFilterOfTheXpdDocument)
{
    EXPECT_EQ(file.rootTagName(), QStringLiteral("VRXTapDesk"));
    EXPECT_EQ(file.fileFilter(), QStringLiteral("VRX-PD files (*.XPD)"));
}

TEST_F(PadDocumentTest, FactoryDataIsWrittenByteForByte)
{
    memory.loadFactoryData();
    const QString path = pathOf("factory.XPD");
    ASSERT_EQ(file.writeFile(path), QString());
    const QByteArray bytes = readBytes(path);
    // The opening lines are spelled out here as well, so a mistake in the indentation helper of
    // factoryDocument() cannot go unnoticed by matching the same mistake in the output.
    EXPECT_TRUE(bytes.startsWith("<!DOCTYPE VRXTapDesk>\n<parameters version=\"1.0\">\n    <bankData>\n"));
    EXPECT_EQ(bytes, factoryDocument());

    QDomDocument document;
    ASSERT_TRUE(document.setContent(bytes));
    QStringList children;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    EXPECT_EQ(children, (QStringList{"bankData", "currentmode", "currentbank", "currentpad", "currentcurve"}));
}

TEST_F(PadDocumentTest, RoundTripKeepsEveryValueAndTheSelections)
{
    fillDistinct(memory);
    const ModelState saved = stateOf(memory);
    const QString path = pathOf("round.XPD");
    ASSERT_EQ(file.writeFile(path), QString());

    QWidget otherWindow;
    CMemAPIWrapper other;
    other.initialize();
    // The receiving model starts with factory values and selections, so anything the reader fails
    // to replace shows up as a difference from the saved set.
    other.loadFactoryData();
    CFileWrapper otherFile(&otherWindow, &other);
    MessageBoxRecorder boxes;
    ASSERT_TRUE(otherFile.openFile(path));
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_FALSE(other.isModified());

    for (int mode = 0; mode < 2; ++mode) {
        const QVariantMap banks = saved.tree.value(QString::number(mode)).toMap();
        ASSERT_EQ(banks.size(), 8);
        for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank) {
            const QVariantMap ids = bank.value().toMap();
            const QVariantMap readIds =
                other.parameterMap().value(QString::number(mode)).toMap().value(bank.key()).toMap();
            // Comparing the key lists first catches missing and extra ids. The value loop walks
            // the saved ids alone and would not notice an extra one.
            ASSERT_EQ(readIds.keys(), ids.keys());
            for (auto id = ids.cbegin(); id != ids.cend(); ++id) {
                bool ok = false;
                // The value is converted through text and the conversion is checked, since a
                // failed one would yield 0 and could pass for a real 0. The next comparison reads
                // the same value through param().
                EXPECT_EQ(readIds.value(id.key()).toString().toInt(&ok), id.value().toInt());
                EXPECT_TRUE(ok);
                EXPECT_EQ(other.param(mode, bank.key().toInt(), id.key().toInt()), id.value().toInt());
            }
        }
    }
    EXPECT_EQ(other.currentMode(), 1);
    // currentBank() answers for the current mode, here four-velocity. The normal mode's own
    // selection has to be asked for separately, which shows that loading restores both.
    EXPECT_EQ(other.currentBank(), 5);
    EXPECT_EQ(other.padParams()->selectedBank(Pad::NormalMode, Pad::NormalBankId), 12);
    EXPECT_EQ(other.currentPad(), 9);
    EXPECT_EQ(other.currentCurve(), 14);
    EXPECT_EQ(other.getParameter(Pad::LineNoteId + 2), 60 + 5 + 16);

    // Written again, the loaded set gives the same document.
    const QString again = pathOf("again.XPD");
    ASSERT_EQ(otherFile.writeFile(again), QString());
    EXPECT_EQ(readBytes(again), readBytes(path));
}

TEST_F(PadDocumentTest, VersionsFromOneOnAreRead)
{
    struct Case {
        const char* version;
        bool loads;
    };
    // Versions above 1.0 are accepted, including 1.5 and 2.0. A lower number, an empty version and
    // a word are refused.
    const Case cases[] = {{"1.0", true}, {"2.0", true}, {"1.5", true}, {"0.9", false}, {"", false}, {"one", false}};
    for (const Case& c : cases) {
        QByteArray bytes = factoryDocument();
        bytes.replace("version=\"1.0\"", "version=\"" + QByteArray(c.version) + '"');
        const QString path = pathOf("version.XPD");
        ASSERT_TRUE(writeBytes(path, bytes));
        // Refilling before each read puts 0 in the note checked below, where the factory document
        // has 35. That tells a loaded document from a refused one, and from one loaded in an
        // earlier round.
        fillDistinct(memory);
        // readFile() reports success as an empty string and failure as a message.
        EXPECT_EQ(file.readFile(path).isEmpty(), c.loads) << c.version;
        EXPECT_EQ(memory.param(Pad::NormalMode, 0, Pad::NormalNoteId), c.loads ? 35 : 0) << c.version;
    }
}

// A document that is refused leaves the model exactly as it was, and the
// unit never sees its values.
TEST_F(PadDocumentTest, RefusedDocumentsLeaveTheModelAsItWas)
{
    struct Case {
        const char* name;
        QByteArray from;
        QByteArray to;
    };
    // Several values lie one past a limit: note 128, normal bank 16, four-velocity bank 8, pad 16
    // and curve 16. The others alter the header, the structure or the text form of a number.
    const Case cases[] = {
        {"other editor's document", "<!DOCTYPE VRXTapDesk>", "<!DOCTYPE VRXDialDesk>"},
        {"no version", " version=\"1.0\"", ""},
        {"version 0.9", "version=\"1.0\"", "version=\"0.9\""},
        {"no parameter tree", "bankData>", "bankdata>"},
        {"no current pad", "    <currentpad>\n        <key1100>0</key1100>\n    </currentpad>\n", ""},
        {"empty current mode", "<currentmode>\n        <key1000>0</key1000>\n    </currentmode>", "<currentmode/>"},
        {"note above 127", "<key3000>35</key3000>", "<key3000>128</key3000>"},
        {"negative note", "<key3000>35</key3000>", "<key3000>-1</key3000>"},
        {"note not a number", "<key3000>35</key3000>", "<key3000>x5</key3000>"},
        {"velocity above 127", "<key2015>127</key2015>", "<key2015>200</key2015>"},
        {"edit type 2", "<key2300>1</key2300>", "<key2300>2</key2300>"},
        {"mode 2 in the tree", "        <key1>\n            <key0>", "        <key2>\n            <key0>"},
        {"bank 8 in the tree", "            <key7>\n                <key3000>", "            <key8>\n                <key3000>"},
        {"bank key not plain decimal", "            <key7>\n                <key3000>",
         "            <key07>\n                <key3000>"},
        {"tree nested too deep", "<key3000>35</key3000>", "<key3000><key0>35</key0></key3000>"},
        {"mode selection 2", "<key1000>0</key1000>", "<key1000>2</key1000>"},
        {"normal bank selection 16", "<key3100>3</key3100>", "<key3100>16</key3100>"},
        {"four-velocity bank selection 8", "<key2200>0</key2200>", "<key2200>8</key2200>"},
        {"pad 16", "<key1100>0</key1100>", "<key1100>16</key1100>"},
        {"curve 16", "<key4000>0</key4000>", "<key4000>16</key4000>"},
        {"second entry in a selection", "<key1100>0</key1100>", "<key1100>0</key1100><key1101>0</key1101>"},
        {"selection as text", "<currentpad>\n        <key1100>0</key1100>\n    </currentpad>",
         "<currentpad>0</currentpad>"},
    };
    fillDistinct(memory);
    const QString good = pathOf("good.XPD");
    ASSERT_EQ(file.writeFile(good), QString());
    // Opening the good file gives the wrapper a path that each refused open must leave in place.
    // The edit that follows changes the note from 44 to 77 and sets the modified flag.
    ASSERT_TRUE(file.openFile(good));
    memory.setParam(Pad::NormalMode, 2, Pad::NormalNoteId + 4, 77); // modified since
    const ModelState before = stateOf(memory);
    // The flag has to be set beforehand; otherwise a refused open that wrongly cleared it would go
    // undetected.
    ASSERT_TRUE(before.modified);

    for (const Case& c : cases) {
        QByteArray bytes = factoryDocument();
        const int at = bytes.indexOf(c.from);
        // A pattern that no longer occurs in the factory text stops the test here, before the
        // replacement is made at a position of -1.
        ASSERT_GE(at, 0) << c.name;
        bytes.replace(at, c.from.size(), c.to);
        const QString bad = pathOf("bad.XPD");
        ASSERT_TRUE(writeBytes(bad, bytes));

        MessageBoxRecorder boxes(QMessageBox::Ok);
        EXPECT_FALSE(file.openFile(bad)) << c.name;
        // The model has unsaved changes, yet the warning is the sole box expected: openFile() does
        // not ask about saving. That question belongs to openWithDialog().
        ASSERT_EQ(boxes.records().size(), 1u) << c.name;
        EXPECT_EQ(boxes.records()[0].icon, QMessageBox::Warning) << c.name;
        EXPECT_EQ(boxes.records()[0].title, QStringLiteral("Open file")) << c.name;
        EXPECT_EQ(boxes.records()[0].text, QStringLiteral("Failed to open the data.")) << c.name;
        EXPECT_TRUE(stateOf(memory) == before) << c.name;
        EXPECT_EQ(file.path(), good) << c.name;
    }
    // The untouched factory document itself loads.
    EXPECT_TRUE(file.openFile(factoryFile()));
}

// Every bank of both modes with all its pads and parameters, or nothing:
// what a cut-down document lacks would reach the unit as 0.
TEST_F(PadDocumentTest, CutDownDocumentsAreRefusedAndTheWholeOneOpens)
{
    struct Case {
        const char* name;
        QByteArray from; // the first line cut
        QByteArray to;   // the end of the cut; empty: to the end of that line
    };
    // The patterns include following lines to pick the right mode, since both modes have banks
    // with the same keys. For whole modes, the leading newline ties the match to eight spaces of
    // indentation, so a bank line with twelve is not taken for it.
    const Case cases[] = {
        {"normal bank 7 missing", "            <key7>\n                <key3000>", "            </key7>\n"},
        {"four-velocity bank 0 missing", "            <key0>\n                <key2000>", "            </key0>\n"},
        {"four-velocity mode missing", "\n        <key1>\n            <key0>\n", "\n        </key1>"},
        {"normal mode missing", "\n        <key0>\n            <key0>\n                <key3000>", "\n        </key0>"},
        {"pad 5's note missing", "                <key3005>", ""},
        {"pad 15's note missing", "                <key3015>", ""},
        {"pad 9's velocity missing", "                <key2009>", ""},
        {"line 3's note missing", "                <key2103>", ""},
        {"edit type missing", "                <key2300>", ""},
    };
    fillDistinct(memory);
    const QString good = pathOf("good.XPD");
    ASSERT_EQ(file.writeFile(good), QString());
    ASSERT_TRUE(file.openFile(good));
    const ModelState before = stateOf(memory);

    for (const Case& c : cases) {
        QByteArray bytes = factoryDocument();
        const int at = bytes.indexOf(c.from);
        ASSERT_GE(at, 0) << c.name;
        // With an empty end marker the cut runs through the next newline, so pad 5's note loses
        // exactly its one line in bank 0. Otherwise it runs through the first end marker after the
        // start. If that marker is absent, the sum is a small number before the start and the
        // check below fails.
        const int end = c.to.isEmpty() ? bytes.indexOf('\n', at) + 1 : bytes.indexOf(c.to, at) + int(c.to.size());
        ASSERT_GT(end, at) << c.name;
        bytes.remove(at, end - at);
        const QString cut = pathOf("cut.XPD");
        ASSERT_TRUE(writeBytes(cut, bytes));
        QDomDocument parsed;
        ASSERT_TRUE(parsed.setContent(bytes)) << c.name; // well-formed, only short

        MessageBoxRecorder boxes(QMessageBox::Ok);
        EXPECT_FALSE(file.openFile(cut)) << c.name;
        ASSERT_EQ(boxes.records().size(), 1u) << c.name;
        EXPECT_EQ(boxes.records()[0].text, QStringLiteral("Failed to open the data.")) << c.name;
        EXPECT_TRUE(stateOf(memory) == before) << c.name;
        EXPECT_EQ(file.path(), good) << c.name;
    }
    // The whole factory document beside them opens.
    MessageBoxRecorder boxes(QMessageBox::Ok);
    EXPECT_TRUE(file.openFile(factoryFile()));
    EXPECT_TRUE(boxes.records().empty());
    EXPECT_EQ(memory.param(Pad::FourVeloMode, 7, Pad::EditTypeId), 1);
}

TEST_F(PadDocumentTest, NothingToSaveBeforeTheUnitsDataIsAFailedSave)
{
    const QString path = pathOf("empty.XPD");
    // The fixture has initialized the model but given it no data. The save must be refused before
    // a file appears, not leave an empty document behind.
    EXPECT_EQ(file.writeFile(path), QStringLiteral("Failed to save."));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(PadDocumentTest, ModelThatIsNotThePadsIsRefusedBothWays)
{
    CParamManager manager;
    CMemAPI plain;
    plain.setParamManager(&manager);
    // The plain manager holds one value, so the refusal cannot be put down to an empty tree as in
    // the test above. The factory file used for reading opens with the pad model, so there too it
    // is the model that is refused.
    manager.setParameterMap({{"0", QVariantMap{{"0", QVariantMap{{"3000", 1}}}}}});
    CFileWrapper plainFile(&window, &plain);
    const QString path = pathOf("plain.XPD");
    EXPECT_EQ(plainFile.writeFile(path), QStringLiteral("Failed to save."));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(plainFile.readFile(factoryFile()), QStringLiteral("Failed to open the data."));
}

TEST_F(PadDocumentTest, SaveAsShowsTheXpdFilterAndAsksBeforeOverwriting)
{
    memory.loadFactoryData();
    const QString existing = pathOf("mine.XPD");
    ASSERT_TRUE(writeBytes(existing, "old"));
    MessageBoxRecorder boxes;
    // Answering No to the overwrite question brings the file dialog back, so the same name is
    // queued twice. The second round answers Yes, and saveAs() then succeeds after two dialogs and
    // two questions.
    boxes.queueAnswer(QMessageBox::No);
    boxes.queueAnswer(QMessageBox::Yes);
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(existing);
    dialogs.queueAnswer(existing);
    EXPECT_TRUE(file.saveAs());
    ASSERT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(dialogs.records()[0].filter, QStringLiteral("VRX-PD files (*.XPD)"));
    ASSERT_EQ(boxes.records().size(), 2u);
    EXPECT_EQ(boxes.records()[0].title, QStringLiteral("Save file"));
    EXPECT_EQ(boxes.records()[0].text,
              QStringLiteral("\"mine.XPD\" already exists.\r\nThe data will be overwritten.\r\nContinue?"));
    EXPECT_EQ(readBytes(existing), factoryDocument());
    EXPECT_FALSE(memory.isModified());
}

TEST_F(PadDocumentTest, AnEditTypeFromTheUnitOutsideOffAndOnIsSavedSoThatItOpensAgain)
{
    memory.loadFactoryData();
    // Four-velocity bank 2 with edit type 9, then line note and the four
    // velocities of each line.
    std::vector<uchar> bank = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x03, 0x01, 0x02, 0x09};
    for (int line = 0; line < 4; ++line)
        bank.insert(bank.end(), {uchar(40 + line), 10, 20, 30, 40});
    bank.push_back(0xF7);
    ASSERT_TRUE(memory.receiveMessage(bank.data(), int(bank.size())));
    // The received 9 is stored as 1. Kept as 9, it would be written to the file and then refused
    // on opening, since documents may hold just 0 or 1 here.
    EXPECT_EQ(memory.param(Pad::FourVeloMode, 2, Pad::EditTypeId), 1);

    // Saved under a name typed without the ending, then opened again.
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(pathOf("pads"));
    ASSERT_TRUE(file.saveAs());
    EXPECT_EQ(file.path(), pathOf("pads.XPD"));
    // The snapshot is taken after saving, so its modified flag matches that of a freshly opened
    // document. Setting the edit type to 0 afterwards means that opening has to bring the 1 back
    // for the states to be equal.
    const ModelState saved = stateOf(memory);
    memory.setParam(Pad::FourVeloMode, 2, Pad::EditTypeId, 0);
    MessageBoxRecorder boxes(QMessageBox::Ok);
    EXPECT_TRUE(file.openFile(pathOf("pads.XPD")));
    EXPECT_EQ(stateOf(memory), saved);
}

TEST_F(PadDocumentTest, FailedSaveKeepsTheOldDocument)
{
    memory.loadFactoryData();
    const QString path = factoryFile();
    ASSERT_TRUE(file.openFile(path));
    // The model now differs from the file on disk, so a partial or completed write would change
    // the bytes checked below.
    fillDistinct(memory);

    MessageBoxRecorder boxes(QMessageBox::Ok);
    {
        // The limit is well under the document's size: the 128 normal notes alone take at least 37
        // bytes a line, or 4736 bytes. Writing therefore starts but cannot finish. The inner block
        // confines the limit to the save.
        doctest::FileSizeLimit fullDisk(4096);
        EXPECT_FALSE(file.save());
    }
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].title, QStringLiteral("Save file"));
    EXPECT_EQ(boxes.records()[0].text, QStringLiteral("Failed to save."));
    EXPECT_EQ(readBytes(path), factoryDocument());
    // The directory must hold just the original file, so a failed save may not leave a partial or
    // temporary one beside it.
    EXPECT_EQ(doctest::entries(dir.path()), QStringList{"factory.XPD"});
    // The flag stays set, so the user is still asked about the unsaved changes later.
    EXPECT_TRUE(memory.isModified());
}

TEST_F(PadDocumentTest, ModifiedQuestionBeforeOpening)
{
    const QString current = factoryFile("current.XPD");
    const QString next = factoryFile("next.XPD");
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool opened;
        bool saved;
    };
    const Case cases[] = {
        {"Yes saves, then opens", QMessageBox::Yes, true, true},
        {"No opens without saving", QMessageBox::No, true, false},
        {"Cancel opens nothing", QMessageBox::Cancel, false, false},
    };
    for (const Case& c : cases) {
        // The Yes case saves 99 into this file and then moves on to the other one. Rewriting and
        // reopening it gives each case the same start: factory values, this path and no unsaved
        // changes.
        ASSERT_TRUE(writeBytes(current, factoryDocument()));
        ASSERT_TRUE(file.openFile(current));
        memory.setParam(Pad::NormalMode, 0, Pad::NormalNoteId, 99);

        MessageBoxRecorder boxes;
        boxes.queueAnswer(c.answer);
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(next);
        EXPECT_EQ(file.openWithDialog(), c.opened) << c.name;
        ASSERT_EQ(boxes.records().size(), 1u) << c.name;
        EXPECT_EQ(boxes.records()[0].text, QStringLiteral("The parameter is modified.\r\nSave?")) << c.name;
        EXPECT_EQ(boxes.records()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << c.name;
        // Cancel ends the operation before the file dialog appears, so the queued name stays
        // unused in that case.
        EXPECT_EQ(dialogs.records().size(), c.opened ? 1u : 0u) << c.name;
        // The current file is checked, not the one being opened: the save must go to the old path
        // before the new document replaces the model.
        EXPECT_EQ(readBytes(current).contains("<key3000>99</key3000>"), c.saved) << c.name;
        EXPECT_EQ(file.path(), c.opened ? next : current) << c.name;
        // The next file holds the factory note 35, so 35 shows that it was loaded. After Cancel
        // the edit to 99 remains, still marked as modified.
        EXPECT_EQ(memory.param(Pad::NormalMode, 0, Pad::NormalNoteId), c.opened ? 35 : 99) << c.name;
        EXPECT_EQ(memory.isModified(), !c.opened) << c.name;
    }
}

} // namespace
