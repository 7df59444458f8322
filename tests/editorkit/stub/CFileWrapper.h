// The document binding built for the stub program: only the shared pieces,
// and a document that holds just the parameter tree.
#pragma once

#include "CFile.h"

#include <QDomElement>
#include <QVariantMap>

class CFileWrapper : public CFile {
public:
    CFileWrapper(QWidget* parent, CMemAPI* memory);
    ~CFileWrapper() override;
    QString rootTagName() const override;
    QString fileFilter() const override;
    QDomElement createDocumentElement(QDomDocument& document) const;
    QString readDocumentElement(const QDomDocument& document, QDomElement* element) const;
    QString writeParameterTree(QDomDocument* document, QDomElement* parent);
    QString readParameterTree(const QDomElement& parent, QVariantMap* tree);

    QString readDocument(const QDomDocument& document) override;
    QString writeDocument(QDomDocument& document) override;
};
