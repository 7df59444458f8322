// tapdesk's document binding: the .XPD document. Its type, filter and
// parameter tree come from the program's constants; beside the tree the
// document keeps the mode, bank, pad and curve selections.
//
// CFileWrapperShared.cpp holds the pieces both editor programs build from
// one source, each with its own productconstants.h: the constructor, the
// destructor, rootTagName, fileFilter, the document element and the
// parameter-tree reader and writer. A program's CFileWrapper.h declares
// those members as below.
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

    // The program's own document. It is applied only whole and sound: both
    // modes with all eight banks, each bank with all its parameters, every
    // value in its range, and the four selections; otherwise "Failed to open
    // the data." and the model stays as it was.
    QString readDocument(const QDomDocument& document) override;
    QString writeDocument(QDomDocument& document) override;

    QString writeCurrentMode(QDomDocument* document, QDomElement* parent);
    QString writeCurrentBank(QDomDocument* document, QDomElement* parent);
    QString writeCurrentPad(QDomDocument* document, QDomElement* parent);
    QString writeCurrentCurve(QDomDocument* document, QDomElement* parent);
    // Each reads its element into `map` only.
    QString readCurrentMode(const QDomElement& parent, QVariantMap* map);
    QString readCurrentBank(const QDomElement& parent, QVariantMap* map);
    QString readCurrentPad(const QDomElement& parent, QVariantMap* map);
    QString readCurrentCurve(const QDomElement& parent, QVariantMap* map);

    static inline const QString currentModeElement = QStringLiteral("currentmode");
    static inline const QString currentBankElement = QStringLiteral("currentbank");
    static inline const QString currentPadElement = QStringLiteral("currentpad");
    static inline const QString currentCurveElement = QStringLiteral("currentcurve");

private:
    // The memory as the pad's, or null.
    CMemAPIWrapper* padMemory() const;
    QString writeElement(const QString& name, const QVariantMap& map, QDomDocument* document, QDomElement* parent);
    QString readElement(const QString& name, const QDomElement& parent, QVariantMap* map);
};
