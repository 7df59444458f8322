/*
 * Carries the parameter set between an XML file and the editor's memory and runs the File commands
 * on top. A read passes the bytes through the nesting check, the DOM and the document type before
 * the product's readDocument() sees them; a write lets writeDocument() fill the DOM first and
 * touches the disk afterwards. Error texts travel upwards and the commands show them. The commands
 * take over a new m_path and clear the memory's modified flag only after the read or write
 * succeeded.
 */
#include "CFile.h"

#include "CMemAPI.h"
#include "filedialogs.h"
#include "uistrings.h"
#include "windowutils.h"

#include <shlobj.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {
// Looks at the nesting before a DOM is built: the DOM's own code recurses
// over it, so a crafted file must not reach it.
bool nestingWithin(const QByteArray& content, int maxDepth)
{
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}
} // namespace

CFile::CFile(QWidget* parent, CMemAPI* memory)
    : m_parent(parent)
    , m_memory(memory)
{
}

CFile::~CFile() = default;

void CFile::setDefaultFolder()
{
    WCHAR folder[MAX_PATH] = {};
    if (SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, TRUE))
        m_path = QString::fromUtf16(folder);
}

QString CFile::readFile(const QString& path)
{
    QByteArray content;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return MSG_OPEN_FAILED;
        content = file.readAll();
        // readAll() hands back what it got even when reading broke off, so the error state has to
        // be asked.
        if (file.error() != QFileDevice::NoError)
            return MSG_OPEN_FAILED;
    }
    if (!nestingWithin(content, maxElementDepth))
        return MSG_OPEN_FAILED;
    QDomDocument document;
    if (!document.setContent(content, true))
        return MSG_OPEN_FAILED;
    // The DOCTYPE name identifies the file, not the root element; writeFile() sets it by building
    // the document with rootTagName().
    if (document.doctype().name() != rootTagName())
        return MSG_OPEN_FAILED;
    return readDocument(document);
}

QString CFile::writeFile(const QString& path)
{
    QDomDocument document(rootTagName());
    const QString error = writeDocument(document);
    if (!error.isEmpty())
        return error;

    // Written beside the document and put in its place only when complete,
    // so a full disk or a lost right never leaves half a document.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return MSG_SAVE_FAILED;
    QTextStream out(&file);
    document.save(out, 4);
    out.flush();
    if (out.status() != QTextStream::Ok)
        return MSG_SAVE_FAILED;
    if (!file.commit())
        return MSG_SAVE_FAILED;
    return QString();
}

namespace {
// depth is 0 for the outermost map, so with a maxMapDepth of 3 maps at 0, 1 and 2 are written and
// one at 3 is refused. After an error the entries added so far stay under parent, and the document
// must be dropped.
QString writeMapAt(const QVariantMap& map, QDomDocument* document, QDomElement* parent, int depth)
{
    if (!document || !parent || parent->isNull())
        return MSG_SAVE_FAILED;
    // What could not be read back must not be written: an empty map or text
    // makes an empty element, and the depth is limited on reading.
    if (depth >= CFile::maxMapDepth || map.isEmpty())
        return MSG_SAVE_FAILED;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // An XML name cannot start with a digit; the prefix turns key 12 into the valid name
        // key12.
        QDomElement element = document->createElement(CFile::keyPrefix + it.key());
        if (it.value().typeId() == QMetaType::QVariantMap) {
            const QString error = writeMapAt(it.value().toMap(), document, &element, depth + 1);
            if (!error.isEmpty())
                return error;
        } else {
            // The type is lost here: a number 7 is read back as the text "7".
            const QString text = it.value().toString();
            if (text.isEmpty())
                return MSG_SAVE_FAILED;
            element.appendChild(document->createTextNode(text));
        }
        parent->appendChild(element);
    }
    return QString();
}
} // namespace

QString CFile::writeMap(const QVariantMap& map, QDomDocument* document, QDomElement* parent)
{
    return writeMapAt(map, document, parent, 0);
}

QString CFile::readMap(const QDomNode& node, QVariant* value)
{
    return readMapAt(node, value, 0);
}

// The first child decides: text makes the node a value, anything else a map. A node that holds
// key1, which holds key2 with the text 7, gives a map where "1" leads to a map where "2" leads to
// "7".
QString CFile::readMapAt(const QDomNode& node, QVariant* value, int depth)
{
    if (!value)
        return MSG_OPEN_FAILED;
    const QDomNode first = node.firstChild();
    if (!first.isNull() && first.isText()) {
        *value = first.nodeValue();
        return QString();
    }
    if (!node.hasChildNodes() || depth >= maxMapDepth)
        return MSG_OPEN_FAILED;

    QVariantMap map;
    QString error;
    int children = 0;
    // One pass over the children. Of several with one name the first counts,
    // as a lookup by name would find it.
    for (QDomNode child = first; !child.isNull(); child = child.nextSibling()) {
        if (++children > maxMapChildren) {
            error = MSG_OPEN_FAILED;
            break;
        }
        QString key = child.nodeName();
        key.remove(keyPrefix);
        if (map.contains(key))
            continue;
        QVariant childValue;
        // A comment or other non-element goes in as a null node, which has no children and so
        // fails the read.
        error = readMapAt(child.isElement() ? child : QDomNode(), &childValue, depth + 1);
        if (!error.isEmpty())
            break;
        map.insert(key, childValue);
    }
    *value = map;
    // When a child failed, the value already holds the entries before it; the error text has to be
    // looked at first.
    return error;
}

bool CFile::openFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString error = readFile(path);
    if (!error.isEmpty()) {
        showWarning(m_parent, openTitle, error, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    m_path = path;
    if (m_memory)
        m_memory->setModified(false);
    return true;
}

// A file deleted or moved since it was opened also fails the isFile() test, so the user is asked
// for a name again.
bool CFile::save()
{
    // Until the first open or save the path names the documents folder.
    if (!QFileInfo(m_path).isFile())
        return saveAs();
    const QString error = writeFile(m_path);
    if (!error.isEmpty()) {
        showWarning(m_parent, saveTitle, error, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    if (m_memory)
        m_memory->setModified(false);
    return true;
}

bool CFile::saveAs()
{
    QString proposed = m_path;
    if (QFileInfo(m_path).isDir())
        proposed = QDir(m_path).filePath(defaultFileName);

    QString chosen;
    // The dialog's own overwrite question is off because the ending may be added after it closes:
    // a typed "a" can become "a.XQC", and that final name is the one to check. A No brings the
    // dialog back with the refused name.
    for (;;) {
        chosen = showSaveFileDialog(m_parent, saveTitle, proposed, fileFilter(),
                                    QFileDialog::DontConfirmOverwrite);
        if (chosen.isEmpty())
            return false;
        if (!QFileInfo::exists(chosen))
            break;
        const QMessageBox::StandardButton answer =
            showQuestion(m_parent, saveTitle, MSG_OVERWRITE.arg(QFileInfo(chosen).fileName()),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            break;
        proposed = chosen;
    }

    const QString error = writeFile(chosen);
    if (!error.isEmpty()) {
        showWarning(m_parent, saveTitle, error, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    m_path = chosen;
    if (m_memory)
        m_memory->setModified(false);
    return true;
}

// True lets the caller discard the current data. After Yes that depends on save(): a failed write
// or a cancelled name dialog answers false and keeps the changes.
bool CFile::maybeSave()
{
    if (!m_memory || !m_memory->isModified())
        return true;
    switch (showQuestion(m_parent, QString(), MSG_MODIFIED, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                         QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return save();
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

bool CFile::openWithDialog()
{
    if (!maybeSave())
        return false;
    return openFile(showOpenFileDialog(m_parent, openTitle, m_path, fileFilter()));
}
