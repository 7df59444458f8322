/*
 * Reads and writes a document that holds nothing but the parameter tree, and checks the bytes
 * against a fixed text. Writing goes from the memory's map into one element under the document;
 * reading finds that element, decodes it and gives the map back to the memory. The test takes both
 * ways through a file on disk, then offers a document of another type.
 */
#include "CFileWrapper.h"
#include "CMemAPI.h"
#include "CParamManager.h"
#include "document_fixtures.h"
#include "uistrings.h"

#include <QDomDocument>
#include <QWidget>
#include <gtest/gtest.h>

QString CFileWrapper::writeDocument(QDomDocument& document)
{
    QDomElement parameters = createDocumentElement(document);
    const QString error = writeParameterTree(&document, &parameters);
    // Attached even if the tree could not be written, so the returned error, not the document,
    // tells whether the result can be used.
    document.appendChild(parameters);
    return error;
}

QString CFileWrapper::readDocument(const QDomDocument& document)
{
    QDomElement parameters;
    QVariantMap tree;
    QString error = readDocumentElement(document, &parameters);
    if (error.isEmpty())
        error = readParameterTree(parameters, &tree);
    // The map goes to the memory only after both steps succeeded; an error in either leaves the
    // parameters as they were.
    if (error.isEmpty())
        memory()->setParameterMap(tree);
    return error;
}

namespace {

const QByteArray knobDocument = "<!DOCTYPE VRXStubDesk>\n"
                                "<parameters version=\"1.0\">\n"
                                "    <stubtree>\n"
                                "        <key0>\n"
                                "            <key1100>74</key1100>\n"
                                "            <key1200>0</key1200>\n"
                                "            <key1300>127</key1300>\n"
                                "            <key1400>0</key1400>\n"
                                "            <key1500>0</key1500>\n"
                                "        </key0>\n"
                                "    </stubtree>\n"
                                "</parameters>\n";

TEST(EditorKitDocument, BuildsWithTheProgramsConstants)
{
    QTemporaryDir dir;
    QWidget window;
    CParamManager manager;
    CMemAPI memory;
    // The test sets and reads the manager while the file works through the memory; this link makes
    // both see the same map.
    memory.setParamManager(&manager);
    CFileWrapper file(&window, &memory);
    EXPECT_EQ(file.rootTagName(), QStringLiteral("VRXStubDesk"));
    EXPECT_EQ(file.fileFilter(), QStringLiteral("Stub files (*.XST)"));

    const QVariantMap knob0 = {{"1100", 74}, {"1200", 0}, {"1300", 127}, {"1400", 0}, {"1500", 0}};
    manager.setParameterMap({{"0", knob0}});
    const QString path = dir.filePath("knobs.XST");
    ASSERT_EQ(file.writeFile(path), QString());
    EXPECT_EQ(doctest::readBytes(path), knobDocument);

    // Emptied first, so that the values found below can only come from the file.
    manager.setParameterMap({});
    ASSERT_EQ(file.readFile(path), QString());
    EXPECT_EQ(manager.parameterMap().value("0").toMap().value("1300"), QVariant(QStringLiteral("127")));

    // Only the type name differs from the document just read, so the refusal cannot come from the
    // tree.
    QByteArray tapDesk = knobDocument;
    tapDesk.replace("VRXStubDesk", "VRXTapDesk");
    ASSERT_TRUE(doctest::writeBytes(path, tapDesk));
    EXPECT_EQ(file.readFile(path), MSG_OPEN_FAILED);
}

} // namespace
