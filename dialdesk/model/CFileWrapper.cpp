#include "CFileWrapper.h"

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "quickcontrol.h"
#include "uistrings.h"

#include <QDomDocument>
#include <QMutexLocker>

namespace {

// Keys are the decimal text the writer makes, nothing else: "03" would
// never be found again under "3".
bool keyNumber(const QString& key, int* number)
{
    bool ok = false;
    const int value = key.toInt(&ok);
    if (!ok || QString::number(value) != key)
        return false;
    *number = value;
    return true;
}

} // namespace

bool CFileWrapper::checkedTree(const QVariantMap& read, QVariantMap* tree)
{
    QVariantMap result;
    for (auto knobIt = read.cbegin(); knobIt != read.cend(); ++knobIt) {
        int knob = 0;
        if (!keyNumber(knobIt.key(), &knob) || !qc::isKnob(knob)
            || knobIt.value().typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap settings = knobIt.value().toMap();
        QVariantMap checked;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            int id = 0;
            if (!keyNumber(it.key(), &id) || !qc::isSettingId(id) || qc::knobOf(id) != knob
                || it.value().typeId() == QMetaType::QVariantMap)
                return false;
            bool ok = false;
            const int value = it.value().toString().toInt(&ok);
            if (!ok || !qc::inRange(qc::kindOf(id), value))
                return false;
            checked.insert(it.key(), value);
        }
        // Each of the five settings, once (the keys are unique and each
        // one this knob's).
        if (checked.size() != qc::Settings)
            return false;
        result.insert(knobIt.key(), checked);
    }
    // Every knob: one that is missing would be sent as zeros.
    if (result.size() != qc::Knobs)
        return false;
    *tree = result;
    return true;
}

QString CFileWrapper::writeDocument(QDomDocument& document)
{
    QDomElement parameters = createDocumentElement(document);
    const QString error = writeParameterTree(&document, &parameters);
    document.appendChild(parameters);
    return error;
}

QString CFileWrapper::readDocument(const QDomDocument& document)
{
    CMemAPI* model = memory();
    if (!model)
        return MSG_OPEN_FAILED;
    QDomElement parameters;
    QVariantMap read;
    QString error = readDocumentElement(document, &parameters);
    if (error.isEmpty())
        error = readParameterTree(parameters, &read);
    if (!error.isEmpty())
        return error;
    QVariantMap tree;
    if (!checkedTree(read, &tree))
        return MSG_OPEN_FAILED;
    // All of it at once, as far as the unit's data arriving meanwhile is
    // concerned (the same lock order as the dispatch thread's).
    QMutexLocker lock(&model->mutex());
    model->setParameterMap(tree);
    return QString();
}
