// Built into both editor programs (vrx_add_editor_piece, PIECE document).
// The angle brackets make each program's own CFileWrapper.h and
// productconstants.h count, never the ones beside this file.
#include <CFileWrapper.h>
#include <productconstants.h>

#include "CMemAPI.h"
#include "uistrings.h"

#include <QDomDocument>

namespace {
// Writer and reader share these names, so changing one shuts out documents saved before.
const QString documentElementName = QStringLiteral("parameters");
const QString versionAttribute = QStringLiteral("version");
const QString documentVersion = QStringLiteral("1.0");
} // namespace

CFileWrapper::CFileWrapper(QWidget* parent, CMemAPI* memory)
    : CFile(parent, memory)
{
}

CFileWrapper::~CFileWrapper() = default;

QString CFileWrapper::rootTagName() const
{
    return documentTypeName;
}

QString CFileWrapper::fileFilter() const
{
    return documentFileFilter;
}

QDomElement CFileWrapper::createDocumentElement(QDomDocument& document) const
{
    QDomElement element = document.createElement(documentElementName);
    element.setAttribute(versionAttribute, documentVersion);
    return element;
}

QString CFileWrapper::readDocumentElement(const QDomDocument& document, QDomElement* element) const
{
    if (!element)
        return MSG_OPEN_FAILED;
    // Looks only at the document's top level; an element of this name deeper inside is not found.
    const QDomElement found = document.firstChildElement(documentElementName);
    bool ok = false;
    // Compared as a number: "0.9" is refused, "1.0" and "1.2" pass. A missing attribute gives
    // empty text, which does not convert, so `ok` stays false. The negated >= below also refuses a
    // version that converts to NaN, for which every ordering comparison is false.
    const double version = found.attribute(versionAttribute).toDouble(&ok);
    // Later versions are read as this one; earlier ones are not.
    if (found.isNull() || !ok || !(version >= documentVersion.toDouble()))
        return MSG_OPEN_FAILED;
    *element = found;
    return QString();
}

QString CFileWrapper::writeParameterTree(QDomDocument* document, QDomElement* parent)
{
    if (!document || !parent || parent->isNull() || !memory())
        return MSG_SAVE_FAILED;
    QDomElement tree = document->createElement(parameterTreeElement);
    // Uses the base memory without a cast to a program's own type, so this source serves both
    // programs.
    const QString error = writeMap(memory()->parameterMap(), document, &tree);
    // Attached even when writeMap failed; the caller has to look at the returned text.
    parent->appendChild(tree);
    return error;
}

QString CFileWrapper::readParameterTree(const QDomElement& parent, QVariantMap* tree)
{
    if (!memory() || !tree)
        return MSG_OPEN_FAILED;
    QVariant value;
    const QString error = readMap(parent.firstChildElement(parameterTreeElement), &value);
    if (!error.isEmpty())
        return error;
    // toMap on another type would give an empty map that looks like a tree without entries, so the
    // type is tested first. `tree` is written on success only.
    if (value.typeId() != QMetaType::QVariantMap)
        return MSG_OPEN_FAILED;
    *tree = value.toMap();
    return QString();
}
