// An editor's document: the parameter set as an XML file, and the File
// commands around it (open, save, save as, the question about unsaved
// changes). Each product derives its own binding that names the document
// type and the file filter and maps its parameter set to elements.
// Operations that can fail answer an error text, empty on success.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class CMemAPI;
class QDomDocument;
class QDomElement;
class QDomNode;
class QWidget;

class CFile {
public:
    // Dialog and message-box titles, the name proposed for a first save and
    // the prefix of every element that holds a map entry.
    static inline const QString openTitle = QStringLiteral("Open file");
    static inline const QString saveTitle = QStringLiteral("Save file");
    static inline const QString defaultFileName = QStringLiteral("untitled");
    static inline const QString keyPrefix = QStringLiteral("key");

    // A parameter tree holds at most this many levels of maps (mode, bank,
    // parameter); the document around it nests at most maxElementDepth
    // elements. Anything deeper is not a document of ours.
    static constexpr int maxMapDepth = 3;
    // No real document has a map with more entries (the widest holds a
    // unit's parameters of one bank, a few hundred); a wider one is refused.
    static constexpr int maxMapChildren = 1024;
    static constexpr int maxElementDepth = 8;

    CFile(QWidget* parent, CMemAPI* memory);
    virtual ~CFile();

    // The product's part. readDocument must change the memory only when the
    // whole document was read and found sound.
    virtual QString readDocument(const QDomDocument& document) = 0;
    virtual QString writeDocument(QDomDocument& document) = 0;
    virtual QString rootTagName() const = 0;
    virtual QString fileFilter() const = 0;

    // Points the path at the user's documents folder, creating it if needed.
    void setDefaultFolder();

    // The file mechanics. A failed write leaves the file on disk as it was.
    QString readFile(const QString& path);
    QString writeFile(const QString& path);

    // Map encoding: each entry becomes an element "key" + key holding either
    // the nested map's elements or the value's text.
    QString writeMap(const QVariantMap& map, QDomDocument* document, QDomElement* parent);
    QString readMap(const QDomNode& node, QVariant* value);

    // The File commands; false when nothing was opened or saved.
    bool openFile(const QString& path);
    bool save();
    bool saveAs();
    bool maybeSave();
    bool openWithDialog();

    QWidget* parentWidget() const { return m_parent; }
    QString path() const { return m_path; }
    CMemAPI* memory() const { return m_memory; }

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

private:
    QString readMapAt(const QDomNode& node, QVariant* value, int depth);

    QWidget* m_parent;
    QString m_path;
    CMemAPI* m_memory;
};
