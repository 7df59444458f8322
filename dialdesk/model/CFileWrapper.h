// dialdesk's document binding: the .XQC document, the eight knobs' settings
// under "controlview". Its type, filter and parameter tree come from the
// program's constants.
//
// The constructor, the destructor, rootTagName, fileFilter, the document
// element and the parameter-tree reader and writer are the editor kit's
// shared document source, built for this program.
#pragma once

#include "CFile.h"

#include <QDomElement>
#include <QVariantMap>

class CMemAPIWrapper;
class QDomDocument;

class CFileWrapper : public CFile {
public:
    // Shared by both programs.
    CFileWrapper(QWidget* parent, CMemAPI* memory);
    ~CFileWrapper() override;
    QString rootTagName() const override;
    QString fileFilter() const override;
    // "parameters" with version="1.0", not yet attached.
    QDomElement createDocumentElement(QDomDocument& document) const;
    // The document's "parameters" element, refused when missing or of a
    // version below 1.0.
    QString readDocumentElement(const QDomDocument& document, QDomElement* element) const;
    QString writeParameterTree(QDomDocument* document, QDomElement* parent);
    // Reads the tree into `tree` only; the caller applies it.
    QString readParameterTree(const QDomElement& parent, QVariantMap* tree);

    // The program's own document. A document is applied only whole and
    // sound: all of knobs 0-7, each with all five of its own settings and
    // nothing else, each value a number in its setting's range; otherwise
    // "Failed to open the data." and the model stays as it was.
    QString readDocument(const QDomDocument& document) override;
    QString writeDocument(QDomDocument& document) override;

    // The tree with its values as numbers, or false when it is not sound.
    static bool checkedTree(const QVariantMap& read, QVariantMap* tree);
};
