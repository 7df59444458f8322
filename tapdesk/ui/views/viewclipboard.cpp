/*
 * Gives the views the application clipboard, reads decimal numbers out of its data and looks up
 * ids in the model's own bank clipboard.
 */
#include "viewclipboard.h"

#include "CMemAPIWrapper.h"
#include "CParamManager.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

const QMimeData* clipboardData()
{
    return QApplication::clipboard()->mimeData();
}

void setClipboardData(QMimeData* data)
{
    QApplication::clipboard()->setMimeData(data);
}

bool clipboardNumber(const QMimeData* data, const QString& format, int* number)
{
    if (!data || !data->hasFormat(format))
        return false;
    bool ok = false;
    const int n = QString::fromLatin1(data->data(format)).trimmed().toInt(&ok, 10);
    // On failure, as with the text 12a, number keeps the caller's value.
    if (!ok)
        return false;
    *number = n;
    return true;
}

bool modelHoldsBank(const CMemAPIWrapper* memAPI, int id)
{
    const CParamManager* bank = memAPI ? memAPI->bankClipboard() : nullptr;
    // False too without a model or a bank clipboard.
    return bank && bank->parameterMap().contains(QString::number(id));
}
