// Clipboard pieces the editing views share.
#pragma once

#include <QString>

class CMemAPIWrapper;
class QMimeData;

// The clipboard's data, or null.
const QMimeData* clipboardData();
// Hands the data to the application clipboard, which takes it over.
void setClipboardData(QMimeData* data);

// The decimal number carried under `format`; false when the data lacks the
// format or carries no number there.
bool clipboardNumber(const QMimeData* data, const QString& format, int* number);

// Whether the model's one-bank clipboard holds a bank of the layout that
// `id` belongs to (3000 normal, 2000 four-velocity). The system clipboard
// carries only a marker; without a matching bank in this editor's own
// clipboard a paste would wipe the bank.
bool modelHoldsBank(const CMemAPIWrapper* memAPI, int id);
