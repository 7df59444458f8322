/*
 * Checks how documents are encoded, opened and saved, and how unsaved changes are asked about,
 * through a small CFile subclass. Data goes from the parameter map through writeDocument and
 * writeMap into a file, and back through readFile, readDocument and readMap. Each test has its own
 * temporary folder, manager, memory and file object; the path and the modified flag are the state
 * that open and save change. Recorders stand in for dialogs and message boxes: a test queues the
 * answers first and checks the requests afterwards.
 */
#include "CFile.h"
#include "CMemAPI.h"
#include "CParamManager.h"
#include "document_fixtures.h"
#include "filedialogs.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QDomDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using doctest::readBytes;
using doctest::writeBytes;

// A product with one element "tree" under "root" holding the whole map; it
// applies what it read only when the read succeeded.
class TestFile : public CFile {
public:
    using CFile::CFile;

    QString readDocument(const QDomDocument& document) override
    {
        // Counts the documents that got past the checks in CFile, so a test can tell a refusal
        // there from an error found here.
        ++reads;
        QVariant tree;
        // If root has no such child this is a null element, which readMap refuses, so it needs no
        // check of its own.
        const QString error = readMap(document.documentElement().firstChildElement("tree"), &tree);
        if (error.isEmpty())
            memory()->setParameterMap(tree.toMap());
        return error;
    }
    QString writeDocument(QDomDocument& document) override
    {
        // Lets a test make the product fail before anything is added to the document.
        if (!writeError.isEmpty())
            return writeError;
        QDomElement root = document.createElement("root");
        QDomElement tree = document.createElement("tree");
        const QString error = writeMap(memory()->parameterMap(), &document, &tree);
        root.appendChild(tree);
        document.appendChild(root);
        return error;
    }
    // Has to equal the document type in the sample bytes, letter case included, or readFile
    // refuses them.
    QString rootTagName() const override { return QStringLiteral("VRXTest"); }
    QString fileFilter() const override { return QStringLiteral("Test files (*.XTS)"); }

    int reads = 0;
    QString writeError;
};

// One nested bank and two plain values. The keys are strings, so "1000" sorts before "2", which
// fixes the order of the elements in the bytes below.
const QVariantMap sampleTree = {
    {"0", QVariantMap{{"3000", 35}, {"3001", 36}}},
    {"1000", 1},
    {"2", 5},
};

// Qt's DOM with an indent of 4, no XML declaration, keys in text order.
const QByteArray sampleBytes = "<!DOCTYPE VRXTest>\n"
                               "<root>\n"
                               "    <tree>\n"
                               "        <key0>\n"
                               "            <key3000>35</key3000>\n"
                               "            <key3001>36</key3001>\n"
                               "        </key0>\n"
                               "        <key1000>1</key1000>\n"
                               "        <key2>5</key2>\n"
                               "    </tree>\n"
                               "</root>\n";

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        memory.setParamManager(&manager);
    }
    QString pathOf(const QString& name) const { return dir.filePath(name); }
    void setTree(const QVariantMap& tree, bool modified)
    {
        // The flag is set after the map, so it ends as the caller asked whatever setting the map
        // does to it.
        memory.setParameterMap(tree);
        memory.setModified(modified);
    }

    // The folder and its contents are removed with the fixture, so each test starts with an empty
    // one.
    QTemporaryDir dir;
    QWidget window;
    CParamManager manager;
    CMemAPI memory;
    // Declared last, as it holds the addresses of the window and the memory, and is therefore
    // destroyed before them.
    TestFile file{&window, &memory};
};

// ---- encoding ----

TEST_F(FileTest, WritesNestedKeyElementsWithIndentFour)
{
    setTree(sampleTree, true);
    const QString path = pathOf("doc.xts");
    EXPECT_EQ(file.writeFile(path), QString());
    EXPECT_EQ(readBytes(path), sampleBytes);
}

TEST_F(FileTest, ReadsBackWhatItWroteValuesAsText)
{
    setTree(sampleTree, true);
    const QString path = pathOf("doc.xts");
    ASSERT_EQ(file.writeFile(path), QString());
    // Cleared in between, so the values checked below must have come from the file.
    setTree({}, false);
    EXPECT_EQ(file.readFile(path), QString());
    const QVariantMap tree = memory.parameterMap();
    EXPECT_EQ(tree["0"].toMap()["3001"], QVariant(QStringLiteral("36")));
    EXPECT_EQ(tree["2"], QVariant(QStringLiteral("5")));
    // The map holds the text "1" after reading, yet the manager still gives the parameter as the
    // number 1.
    EXPECT_EQ(manager.parameter(1000), 1);
}

// One row of the readMap table. The expected value counts for failures too, because an error can
// leave the value untouched, empty or partly filled.
struct ReadMapCase {
    const char* name;
    const char* xml;   // the element read is <e>
    bool ok;
    QVariant expected; // the value afterwards
};

TEST_F(FileTest, ReadMapCases)
{
    const QVariant untouched(QStringLiteral("untouched"));
    // The name loses each "key" in it: "keykey5" gives "5", while "Key5" stays whole. An error
    // ends the map at that point: with key2 empty, only key1 remains and key3 is not reached. A
    // failed inner map is not inserted, so four levels leave the outer map empty.
    const ReadMapCase cases[] = {
        {"text", "<e>64</e>", true, QStringLiteral("64")},
        {"empty element", "<e/>", false, untouched},
        {"empty leaf", "<e><key5/></e>", false, QVariantMap{}},
        {"key removed everywhere", "<e><keykey5>1</keykey5></e>", true, QVariantMap{{"5", "1"}}},
        {"key is case sensitive", "<e><Key5>1</Key5></e>", true, QVariantMap{{"Key5", "1"}}},
        {"same name twice reads the first", "<e><key1>1</key1><key1>2</key1></e>", true, QVariantMap{{"1", "1"}}},
        {"stops at the first error, keeps the rest", "<e><key1>1</key1><key2/><key3>3</key3></e>", false,
         QVariantMap{{"1", "1"}}},
        {"three levels", "<e><key0><key1><key2>7</key2></key1></key0></e>", true,
         QVariantMap{{"0", QVariantMap{{"1", QVariantMap{{"2", "7"}}}}}}},
        {"four levels are refused", "<e><key0><key1><key2><key3>7</key3></key2></key1></key0></e>", false,
         QVariantMap{}},
    };
    for (const ReadMapCase& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray(c.xml), true)) << c.name;
        QVariant value = untouched;
        const QString error = file.readMap(document.documentElement(), &value);
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(error, MSG_OPEN_FAILED) << c.name;
        }
        EXPECT_EQ(value, c.expected) << c.name;
    }
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray("<e>1</e>")));
    EXPECT_EQ(file.readMap(document.documentElement(), nullptr), MSG_OPEN_FAILED);
    QVariant value = untouched;
    // A null node stands for an element that was not found. Unlike an empty leaf, it leaves the
    // value as it was.
    EXPECT_EQ(file.readMap(QDomNode(), &value), MSG_OPEN_FAILED); // a missing element
    EXPECT_EQ(value, untouched);
}

TEST_F(FileTest, WriteMapRefusesWhatCouldNotBeReadBack)
{
    QDomDocument document;
    QDomElement parent = document.createElement("p");
    EXPECT_EQ(file.writeMap(sampleTree, nullptr, &parent), MSG_SAVE_FAILED);
    EXPECT_EQ(file.writeMap(sampleTree, &document, nullptr), MSG_SAVE_FAILED);

    // Each of these would produce something readMap refuses: a fourth level, or an element with
    // neither children nor text. Refusing them on writing keeps a save from making a file that
    // cannot be opened.
    const QVariantMap unreadable[] = {
        {{"0", QVariantMap{{"1", QVariantMap{{"2", QVariantMap{{"3", 1}}}}}}}}, // four levels
        {},                                                                    // nothing at all
        {{"0", QVariantMap{}}},                                                // an empty bank
        {{"5", QString()}},                                                    // no text
    };
    for (const QVariantMap& map : unreadable) {
        EXPECT_EQ(file.writeMap(map, &document, &parent), MSG_SAVE_FAILED);
        EXPECT_FALSE(parent.hasChildNodes()); // the unfinished element is not attached
    }
}

// ---- reading files ----

TEST_F(FileTest, ReadFileRefusesWhatIsNotOurDocument)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The first two fail as XML. The other three are well-formed and hold a readable tree, so only
    // the document type can be the reason for refusing them.
    const Case cases[] = {
        {"not XML", "this is not a document"},
        {"not well-formed", "<!DOCTYPE VRXTest>\n<root><tree><key1>1</key1></root>"},
        {"no document type", "<root><tree><key1>1</key1></tree></root>"},
        {"other editor's type", "<!DOCTYPE VRXOther>\n<root><tree><key1>1</key1></tree></root>"},
        {"type in other letter case", "<!DOCTYPE vrxtest>\n<root><tree><key1>1</key1></tree></root>"},
    };
    for (const Case& c : cases) {
        const QString path = pathOf("bad.xts");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        EXPECT_EQ(file.readFile(path), MSG_OPEN_FAILED) << c.name;
    }
    EXPECT_EQ(file.reads, 0); // none of them reached the product
    EXPECT_EQ(file.readFile(pathOf("missing.xts")), MSG_OPEN_FAILED);
    // A path that exists but is a folder fails in the same way as a missing file.
    EXPECT_EQ(file.readFile(dir.path()), MSG_OPEN_FAILED);
    EXPECT_EQ(file.reads, 0);
}

TEST_F(FileTest, DeeplyNestedFileIsAFailedOpenNotACrash)
{
    QByteArray bytes = "<!DOCTYPE VRXTest>\n<root><tree>";
    // Deep enough to exhaust the stack of a parser or walk that recurses once per level. The count
    // of reads stays 0, so the refusal comes before the product sees the document.
    const int depth = 200000;
    bytes += QByteArray("<key0>").repeated(depth);
    bytes += "1";
    bytes += QByteArray("</key0>").repeated(depth);
    bytes += "</tree></root>\n";
    const QString path = pathOf("deep.xts");
    ASSERT_TRUE(writeBytes(path, bytes));
    // Gives the memory known contents, so the last check can show that the failed read changed
    // nothing.
    setTree(sampleTree, false);

    EXPECT_EQ(file.readFile(path), MSG_OPEN_FAILED);
    EXPECT_EQ(file.reads, 0);
    EXPECT_EQ(memory.parameterMap(), sampleTree);
}

TEST_F(FileTest, AMapWiderThanAnyDocumentIsAFailedOpenAndAWideOneIsReadWhole)
{
    // One map with n leaves, each a different key; a repeated key keeps its
    // first value.
    auto wide = [&](int n) {
        QByteArray bytes = "<!DOCTYPE VRXTest><root><tree><key0>";
        for (int i = 0; i < n; ++i)
            bytes += QByteArray("<key") + QByteArray::number(i) + ">" + QByteArray::number(i % 128) + "</key"
                     + QByteArray::number(i) + ">";
        // Repeats key7, whose first value is 7, so n different keys make n + 1 child elements.
        bytes += "<key7>99</key7></key0></tree></root>";
        return bytes;
    };
    const QString path = pathOf("wide.xts");
    // With one key less than the limit, the repeated key7 brings the children exactly to the
    // limit, and this is still read.
    ASSERT_TRUE(writeBytes(path, wide(CFile::maxMapChildren - 1)));
    ASSERT_EQ(file.readFile(path), QString());
    const QVariantMap read = memory.parameterMap().value("0").toMap();
    EXPECT_EQ(read.size(), CFile::maxMapChildren - 1);
    // The values run from 0 to 127 and start again: 1000 is 7 times 128 plus 104, so the leaf
    // holds 104.
    EXPECT_EQ(read.value("1000").toString(), QString::number(1000 % 128));
    EXPECT_EQ(read.value("7").toString(), "7");

    setTree(sampleTree, false);
    // With n equal to the limit, the repeated key makes one child too many. Refusal is total: the
    // memory keeps the old tree, not a shortened new one.
    for (int n : {CFile::maxMapChildren, 40000}) {
        ASSERT_TRUE(writeBytes(path, wide(n)));
        EXPECT_EQ(file.readFile(path), MSG_OPEN_FAILED) << n;
        EXPECT_EQ(memory.parameterMap(), sampleTree);
    }
}

TEST_F(FileTest, NestingJustWithinTheLimitIsRead)
{
    // root, tree and three map levels with their leaf: six elements deep.
    const QString path = pathOf("ok.xts");
    ASSERT_TRUE(writeBytes(path, "<!DOCTYPE VRXTest><root><tree><key0><key1><key2>9</key2></key1></key0></tree></root>"));
    EXPECT_EQ(file.readFile(path), QString());
    EXPECT_EQ(memory.parameterMap(), (QVariantMap{{"0", QVariantMap{{"1", QVariantMap{{"2", "9"}}}}}}));
}

// ---- open ----

TEST_F(FileTest, OpenFailureWarnsAndKeepsEverything)
{
    MessageBoxRecorder boxes(QMessageBox::Ok);
    setTree(sampleTree, true);
    const QString good = pathOf("good.xts");
    ASSERT_TRUE(writeBytes(good, sampleBytes));
    ASSERT_TRUE(file.openFile(good));
    // The successful open cleared the flag. It is set again to show that a failed open leaves it
    // alone.
    memory.setModified(true);

    const QString bad = pathOf("bad.xts");
    // Well-formed and of the right type, so it gets as far as readMap, which fails at the empty
    // leaf. Even this late the path, the flag and the parameters must stay.
    ASSERT_TRUE(writeBytes(bad, "<!DOCTYPE VRXTest>\n<root><tree><key1/></tree></root>"));
    EXPECT_FALSE(file.openFile(bad));
    ASSERT_EQ(boxes.records().size(), 1u);
    const MessageBoxRecorder::Record& box = boxes.records()[0];
    EXPECT_EQ(box.parent, &window);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("Open file"));
    EXPECT_EQ(box.text, QStringLiteral("Failed to open the data."));
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(file.path(), good);
    EXPECT_TRUE(memory.isModified());
    EXPECT_EQ(manager.parameter(2), 5);
}

TEST_F(FileTest, OpenSuccessTakesThePathAndClearsModified)
{
    MessageBoxRecorder boxes;
    const QString path = pathOf("doc.xts");
    ASSERT_TRUE(writeBytes(path, sampleBytes));
    memory.setModified(true);
    EXPECT_TRUE(file.openFile(path));
    EXPECT_EQ(file.path(), path);
    EXPECT_FALSE(memory.isModified());
    EXPECT_EQ(manager.parameter(1000), 1);

    EXPECT_FALSE(file.openFile(QString())); // no path: nothing, no message
    EXPECT_TRUE(boxes.records().empty());
}

// ---- save and save as ----

TEST_F(FileTest, FirstSaveAsksForANameInTheDocumentsFolder)
{
    const QString documents = pathOf("Documents");
    doctest::DocumentsFolder redirect(documents);
    // The path now names a folder and not a document, which is why the first save has to ask for a
    // name.
    file.setDefaultFolder();
    EXPECT_TRUE(QDir(documents).exists()); // created when missing
    EXPECT_EQ(file.path(), documents);

    FileDialogRecorder dialogs;
    const QString chosen = QDir(documents).filePath("first.xts");
    // The name already has the ending in lower case; it is taken as it is, with no second ending
    // added.
    dialogs.queueAnswer(chosen);
    setTree(sampleTree, true);
    EXPECT_TRUE(file.save());

    ASSERT_EQ(dialogs.records().size(), 1u);
    const FileDialogRequest& request = dialogs.records()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Save);
    EXPECT_EQ(request.parent, &window);
    EXPECT_EQ(request.caption, QStringLiteral("Save file"));
    EXPECT_EQ(request.directory, QDir(documents).filePath("untitled"));
    EXPECT_EQ(request.filter, QStringLiteral("Test files (*.XTS)"));
    // The system dialog must not ask about overwriting, because CFile asks itself once the name
    // has its ending.
    EXPECT_EQ(request.options, QFileDialog::Options(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(readBytes(chosen), sampleBytes);
    EXPECT_EQ(file.path(), chosen);
    EXPECT_FALSE(memory.isModified());

    // Now the path names the document: Save writes it without asking.
    memory.setParameterMap({{"2", 6}});
    EXPECT_TRUE(file.save());
    EXPECT_EQ(dialogs.records().size(), 1u);
    EXPECT_TRUE(readBytes(chosen).contains("<key2>6</key2>"));
}

TEST_F(FileTest, SaveAsCancelledWritesNothing)
{
    FileDialogRecorder dialogs; // no answer queued: cancelled
    setTree(sampleTree, true);
    EXPECT_FALSE(file.saveAs());
    EXPECT_EQ(dialogs.records().size(), 1u);
    EXPECT_TRUE(doctest::entries(dir.path()).isEmpty());
    EXPECT_TRUE(memory.isModified());
}

TEST_F(FileTest, SaveAsOntoAnExistingFileAsksFirst)
{
    // The ending is in the filter's letter case, so "doc" completed from the filter gives this
    // very file.
    const QString existing = pathOf("doc.XTS");
    ASSERT_TRUE(writeBytes(existing, "old contents"));
    setTree(sampleTree, true);

    MessageBoxRecorder boxes;
    // The answers are used in order: No for the first question sends the user back to the dialog,
    // Yes for the second lets the save go on.
    boxes.queueAnswer(QMessageBox::No);
    boxes.queueAnswer(QMessageBox::Yes);
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(existing); // answered No: asked again
    dialogs.queueAnswer(pathOf("doc")); // without the ending, the same file; answered Yes: overwritten
    EXPECT_TRUE(file.saveAs());

    ASSERT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(dialogs.records()[1].directory, existing); // the chosen name proposed again
    ASSERT_EQ(boxes.records().size(), 2u);
    const MessageBoxRecorder::Record& question = boxes.records()[0];
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.title, QStringLiteral("Save file"));
    EXPECT_EQ(question.text,
              QStringLiteral("\"doc.XTS\" already exists.\r\nThe data will be overwritten.\r\nContinue?"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    // The second choice was "doc", yet the question names "doc.XTS": the ending is added before
    // the check for an existing file.
    EXPECT_EQ(boxes.records()[1].text, question.text);
    EXPECT_EQ(readBytes(existing), sampleBytes);
    EXPECT_EQ(file.path(), existing);
    EXPECT_EQ(doctest::entries(dir.path()), QStringList{"doc.XTS"});
    EXPECT_FALSE(memory.isModified());
}

TEST_F(FileTest, SaveAsAnsweredNoThenCancelledKeepsTheOldFile)
{
    const QString existing = pathOf("doc.xts");
    ASSERT_TRUE(writeBytes(existing, "old contents"));
    setTree(sampleTree, true);
    MessageBoxRecorder boxes(QMessageBox::No);
    FileDialogRecorder dialogs;
    // Only one answer is queued. After the No the dialog comes up again, finds none and counts as
    // cancelled, which makes two requests.
    dialogs.queueAnswer(existing);
    EXPECT_FALSE(file.saveAs());
    EXPECT_EQ(dialogs.records().size(), 2u);
    EXPECT_EQ(readBytes(existing), QByteArray("old contents"));
    EXPECT_TRUE(memory.isModified());
}

TEST_F(FileTest, ProductWriteErrorIsReturnedAndTouchesNoFile)
{
    const QString existing = pathOf("doc.xts");
    ASSERT_TRUE(writeBytes(existing, "old contents"));
    file.writeError = QStringLiteral("product says no");
    EXPECT_EQ(file.writeFile(existing), QStringLiteral("product says no"));
    // Not even an empty file may appear: the document has to be complete before the target is
    // touched.
    EXPECT_EQ(file.writeFile(pathOf("new.xts")), QStringLiteral("product says no"));
    EXPECT_EQ(readBytes(existing), QByteArray("old contents"));
    EXPECT_EQ(doctest::entries(dir.path()), QStringList{"doc.xts"});
}

TEST_F(FileTest, FullDiskFailsTheSaveAndKeepsTheOldFileWhole)
{
    const QString existing = pathOf("doc.xts");
    const QByteArray old = "<!DOCTYPE VRXTest>\n<root><tree><key1>1</key1></tree></root>\n";
    ASSERT_TRUE(writeBytes(existing, old));
    ASSERT_TRUE(file.openFile(existing));
    // 500 leaves of about twenty characters or more come to over 10,000 bytes, far beyond the
    // limit set below.
    QVariantMap big;
    for (int i = 0; i < 500; ++i)
        big.insert(QString::number(1000 + i), i);
    setTree(big, true);

    MessageBoxRecorder boxes(QMessageBox::Ok);
    {
        // The limit leaves room for the old file plus 64 bytes, so the new document cannot be
        // completed. The scope lifts it again before the files are checked.
        doctest::FileSizeLimit fullDisk(old.size() + 64);
        EXPECT_FALSE(file.save());
    }
    ASSERT_EQ(boxes.records().size(), 1u);
    EXPECT_EQ(boxes.records()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.records()[0].title, QStringLiteral("Save file"));
    EXPECT_EQ(boxes.records()[0].text, QStringLiteral("Failed to save."));
    // The old bytes survive only if the target is not emptied before the new document has been
    // written in full.
    EXPECT_EQ(readBytes(existing), old);
    EXPECT_EQ(doctest::entries(dir.path()), QStringList{"doc.xts"}); // no half-written leftovers
    EXPECT_TRUE(memory.isModified());
    EXPECT_EQ(file.path(), existing);
}

TEST_F(FileTest, SaveAsToAPlaceThatCannotBeWrittenFails)
{
    setTree(sampleTree, true);
    const QString folderAsFile = pathOf("folder.XTS");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.XTS"));
    // The first target lies in a folder that does not exist. The second is itself a folder, so it
    // counts as existing and the overwrite question can come before the failure.
    const QString targets[] = {pathOf("missing/doc.xts"), folderAsFile};
    for (const QString& target : targets) {
        MessageBoxRecorder boxes(QMessageBox::Yes); // overwrite: yes; warning: answered
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(target);
        EXPECT_FALSE(file.saveAs()) << qPrintable(target);
        ASSERT_FALSE(boxes.records().empty());
        // The last box is checked, since a question about overwriting may stand before the
        // warning.
        EXPECT_EQ(boxes.records().back().title, QStringLiteral("Save file"));
        EXPECT_EQ(boxes.records().back().text, QStringLiteral("Failed to save."));
        EXPECT_TRUE(memory.isModified());
        EXPECT_EQ(file.path(), QString());
    }
    EXPECT_TRUE(QFileInfo(folderAsFile).isDir());
    EXPECT_EQ(doctest::entries(dir.path()), QStringList{"folder.XTS"});
    EXPECT_TRUE(doctest::entries(folderAsFile).isEmpty());
}

// ---- the question about unsaved changes ----

TEST_F(FileTest, MaybeSaveAnswers)
{
    const QString path = pathOf("doc.xts");
    ASSERT_TRUE(writeBytes(path, sampleBytes));
    ASSERT_TRUE(file.openFile(path));

    // The result tells whether the caller may go on, which is not the same as saved: No gives true
    // with nothing written.
    struct Case {
        const char* name;
        bool modified;
        QMessageBox::StandardButton answer;
        bool result;
        bool asked;
        bool written;
    };
    const Case cases[] = {
        {"unmodified: no question", false, QMessageBox::Cancel, true, false, false},
        {"Yes saves", true, QMessageBox::Yes, true, true, true},
        {"No discards", true, QMessageBox::No, true, true, false},
        {"Cancel stops", true, QMessageBox::Cancel, false, true, false},
        {"closing the box stops", true, QMessageBox::NoButton, false, true, false},
    };
    for (const Case& c : cases) {
        // Written anew for each row, because the Yes row replaces the contents.
        ASSERT_TRUE(writeBytes(path, sampleBytes));
        // The value 9 differs from the 5 in the sample, so any save shows as a change in the
        // bytes.
        setTree({{"2", 9}}, c.modified);
        MessageBoxRecorder boxes;
        boxes.queueAnswer(c.answer);
        EXPECT_EQ(file.maybeSave(), c.result) << c.name;
        ASSERT_EQ(boxes.records().size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            const MessageBoxRecorder::Record& question = boxes.records()[0];
            EXPECT_EQ(question.icon, QMessageBox::Question) << c.name;
            EXPECT_EQ(question.title, QString()) << c.name;
            EXPECT_EQ(question.text, QStringLiteral("The parameter is modified.\r\nSave?")) << c.name;
            EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << c.name;
            EXPECT_EQ(question.defaultButton, QMessageBox::Yes) << c.name;
        }
        EXPECT_EQ(readBytes(path) != sampleBytes, c.written) << c.name;
        // Only a save clears the flag. After No it stays set, although the caller may go on.
        EXPECT_EQ(memory.isModified(), c.modified && !c.written) << c.name;
    }
}

TEST_F(FileTest, MaybeSaveWithAFailedSaveStops)
{
    setTree(sampleTree, true);
    // Yes leads to a save, the save to a dialog because there is no path yet, and the cancelled
    // dialog back to false. The caller must stop, or the changes would be lost.
    MessageBoxRecorder boxes(QMessageBox::Yes);
    FileDialogRecorder dialogs; // first save asks for a name: cancelled
    EXPECT_FALSE(file.maybeSave());
    EXPECT_TRUE(memory.isModified());

    // Without a memory there is nothing that could be unsaved, so the answer is true and no
    // question is asked.
    CFile* noMemory = new TestFile(&window, nullptr);
    EXPECT_TRUE(noMemory->maybeSave());
    delete noMemory;
}

// ---- open with the dialog ----

TEST_F(FileTest, OpenWithDialog)
{
    const QString path = pathOf("doc.xts");
    ASSERT_TRUE(writeBytes(path, sampleBytes));
    doctest::DocumentsFolder redirect(dir.path());
    file.setDefaultFolder();

    {   // Cancel in the question: no dialog, nothing opened.
        setTree({{"2", 9}}, true);
        MessageBoxRecorder boxes(QMessageBox::Cancel);
        FileDialogRecorder dialogs;
        EXPECT_FALSE(file.openWithDialog());
        EXPECT_TRUE(dialogs.records().empty());
        EXPECT_EQ(manager.parameter(2), 9);
    }
    {   // No: the changes go, the chosen document is opened.
        // The cancelled attempt left the changes in place, so the question comes again, this time
        // answered with No.
        MessageBoxRecorder boxes(QMessageBox::No);
        FileDialogRecorder dialogs;
        dialogs.queueAnswer(path);
        EXPECT_TRUE(file.openWithDialog());
        ASSERT_EQ(dialogs.records().size(), 1u);
        const FileDialogRequest& request = dialogs.records()[0];
        EXPECT_EQ(request.kind, FileDialogRequest::Open);
        EXPECT_EQ(request.caption, QStringLiteral("Open file"));
        EXPECT_EQ(request.directory, dir.path());
        EXPECT_EQ(request.filter, QStringLiteral("Test files (*.XTS)"));
        EXPECT_EQ(manager.parameter(2), 5);
        EXPECT_FALSE(memory.isModified());
        EXPECT_EQ(file.path(), path);
    }
    {   // Cancelled dialog: false, no warning.
        // The open before this cleared the modified flag, so the dialog comes at once with no
        // question.
        MessageBoxRecorder boxes;
        FileDialogRecorder dialogs;
        EXPECT_FALSE(file.openWithDialog());
        EXPECT_EQ(dialogs.records().size(), 1u);
        EXPECT_EQ(dialogs.records()[0].directory, path); // starts from the current document
        EXPECT_TRUE(boxes.records().empty());
    }
}

TEST_F(FileTest, DefaultFolderUnavailableLeavesThePath)
{
    plat::win32::failSHGetSpecialFolderPath(1);
    file.setDefaultFolder();
    EXPECT_EQ(file.path(), QString());
    // The fault would otherwise last beyond this test and make later lookups of the folder fail.
    plat::win32::failSHGetSpecialFolderPath(0);
}

} // namespace
