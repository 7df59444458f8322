/*
 * Saves and opens the pad editor's document: the parameter tree and the four selections, each as
 * its own child element of one document element. Writing runs the element writers in turn and
 * stops at the first error text; an empty string means success. Reading parses every element into
 * a local holder, checks the holder as a whole, and only then hands the maps to the memory and the
 * parameter manager with both their mutexes held. A refusal at any earlier step leaves the model
 * untouched.
 */
#include "CFileWrapper.h"

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "padunit.h"
#include "uistrings.h"

#include <QDomDocument>
#include <QMutexLocker>

namespace {

using Pad = CMemAPIWrapper;

// Everything an .XPD holds, read aside before any of it reaches the model.
struct PadDocument {
    QVariantMap tree;
    QVariantMap mode;
    QVariantMap bank;
    QVariantMap pad;
    QVariantMap curve;
};

// Keys are the decimal text the writer makes, nothing else: "03" would
// never be found again under "3".
bool keyNumber(const QString& key, int* number)
{
    bool ok = false;
    // toInt alone would take "03" as 3; the text made from 3 is "3", which differs from the key,
    // so it is refused. `number` is written on success only.
    const int value = key.toInt(&ok);
    if (!ok || QString::number(value) != key)
        return false;
    *number = value;
    return true;
}

bool valueWithin(const QVariant& value, int low, int high)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return false;
    bool ok = false;
    // Going through text treats a number read as a string and one held as an integer alike. Text
    // that is no whole number, such as "1.5", fails through `ok`; both bounds are inclusive.
    const int number = value.toString().toInt(&ok);
    return ok && number >= low && number <= high;
}

// The ranges the unit's data is stored in, so that what is saved opens again.
bool idValueSound(int mode, int id, const QVariant& value)
{
    if (id <= 0)
        return false;
    // The range depends on the mode as well as the id, so the caller must have settled the mode
    // key first.
    const pad::Range range = pad::valueRange(mode, id);
    return valueWithin(value, range.minimum, range.maximum);
}

// Every parameter the unit holds of a bank of the mode, for the document
// to be whole: the notes of a normal bank; the velocities, line notes and
// edit type of a four-velocity bank.
QList<int> bankIds(int mode)
{
    QList<int> ids;
    if (mode == Pad::NormalMode) {
        for (int pad = 0; pad < Pad::Pads; ++pad)
            ids.append(Pad::NormalNoteId + pad);
    } else {
        // Taken for every mode other than the normal one; treeWhole asks for just the two. The
        // list comes to Pads + Lines + 1 ids here, against Pads for a normal bank.
        for (int pad = 0; pad < Pad::Pads; ++pad)
            ids.append(Pad::FourVeloVelocityId + pad);
        for (int line = 0; line < Pad::Lines; ++line)
            ids.append(Pad::LineNoteId + line);
        ids.append(Pad::EditTypeId);
    }
    return ids;
}

// Both modes, all their banks, each with all its parameters.
bool treeWhole(const QVariantMap& tree)
{
    // Goes by what must be there, not by what is. A missing mode or bank turns into an empty map,
    // so its first id is not found and the tree is refused without a separate test.
    for (int mode : {Pad::NormalMode, Pad::FourVeloMode}) {
        const QVariantMap banks = tree.value(QString::number(mode)).toMap();
        for (int bank = 0; bank < Pad::BanksPerMode; ++bank) {
            const QVariantMap ids = banks.value(QString::number(bank)).toMap();
            for (int id : bankIds(mode)) {
                if (!ids.contains(QString::number(id)))
                    return false;
            }
        }
    }
    return true;
}

// Walks what the tree does hold, level by level (mode, bank, id), and refuses an unknown mode, a
// bank out of range or a value outside its range. This catches wrong entries but not absent ones,
// which is why treeWhole has the last word.
bool treeSound(const QVariantMap& tree)
{
    for (auto modeIt = tree.cbegin(); modeIt != tree.cend(); ++modeIt) {
        int mode = 0;
        // The order counts: keyNumber fills `mode` before it is compared, and the map type is
        // tested before toMap below, which would turn another type into an empty map.
        if (!keyNumber(modeIt.key(), &mode) || (mode != Pad::NormalMode && mode != Pad::FourVeloMode)
            || modeIt.value().typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap banks = modeIt.value().toMap();
        for (auto bankIt = banks.cbegin(); bankIt != banks.cend(); ++bankIt) {
            int bank = 0;
            if (!keyNumber(bankIt.key(), &bank) || bank < 0 || bank >= Pad::BanksPerMode
                || bankIt.value().typeId() != QMetaType::QVariantMap)
                return false;
            const QVariantMap ids = bankIt.value().toMap();
            for (auto idIt = ids.cbegin(); idIt != ids.cend(); ++idIt) {
                int id = 0;
                if (!keyNumber(idIt.key(), &id) || !idValueSound(mode, id, idIt.value()))
                    return false;
            }
        }
    }
    // An empty tree passes the loops above untouched and is refused here.
    return treeWhole(tree);
}

// {id: value} with nothing else in it.
bool selectionSound(const QVariantMap& map, int id, int low, int high)
{
    // Maps are keyed by the id's decimal text. With the size held to 1, finding this key also
    // proves that no other entry came along.
    const QString key = QString::number(id);
    return map.size() == 1 && map.contains(key) && valueWithin(map.value(key), low, high);
}

// The shape is {mode: {bank id: bank}}: each mode remembers its own bank under its own id, so the
// mode key decides which id and which upper limit apply.
bool bankSelectionSound(const QVariantMap& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap selection = it.value().toMap();
        if (it.key() == QString::number(Pad::NormalMode)) {
            // The limit is pad::NormalBanks here, not the BanksPerMode that bounds the bank keys
            // of the tree.
            if (!selectionSound(selection, Pad::NormalBankId, 0, pad::NormalBanks - 1))
                return false;
        } else if (it.key() == QString::number(Pad::FourVeloMode)) {
            if (!selectionSound(selection, Pad::FourVeloBankId, 0, Pad::BanksPerMode - 1))
                return false;
        } else {
            // Keys are compared as text, so a mode written in another form, such as with a leading
            // zero, ends here too.
            return false;
        }
    }
    return true;
}

bool documentSound(const PadDocument& read)
{
    // The mode is tested as a range, which admits exactly the two modes as long as their numbers
    // are neighbours.
    return treeSound(read.tree) && selectionSound(read.mode, Pad::ModeId, Pad::NormalMode, Pad::FourVeloMode)
           && bankSelectionSound(read.bank) && selectionSound(read.pad, Pad::PadId, 0, Pad::Pads - 1)
           && selectionSound(read.curve, Pad::CurveId, 0, pad::Curves - 1);
}

} // namespace

CMemAPIWrapper* CFileWrapper::padMemory() const
{
    // Null when there is no memory or it is of another type, so callers test the result before
    // use.
    return dynamic_cast<CMemAPIWrapper*>(memory());
}

QString CFileWrapper::writeDocument(QDomDocument& document)
{
    QDomElement parameters = createDocumentElement(document);
    QString error = writeParameterTree(&document, &parameters);
    // Each step runs only while no error has come up, so the first error is the one returned.
    if (error.isEmpty())
        error = writeCurrentMode(&document, &parameters);
    if (error.isEmpty())
        error = writeCurrentBank(&document, &parameters);
    if (error.isEmpty())
        error = writeCurrentPad(&document, &parameters);
    if (error.isEmpty())
        error = writeCurrentCurve(&document, &parameters);
    // Attached even after a failed step; the returned text, not the document's content, tells
    // whether it is complete.
    document.appendChild(parameters);
    return error;
}

QString CFileWrapper::readDocument(const QDomDocument& document)
{
    CMemAPIWrapper* pad = padMemory();
    CParamManagerWrapper* params = pad ? pad->padParams() : nullptr;
    if (!params)
        return MSG_OPEN_FAILED;

    QDomElement parameters;
    // Filled step by step, with no lock held and the model not involved; a failure halfway simply
    // drops it.
    PadDocument read;
    QString error = readDocumentElement(document, &parameters);
    if (error.isEmpty())
        error = readParameterTree(parameters, &read.tree);
    if (error.isEmpty())
        error = readCurrentMode(parameters, &read.mode);
    if (error.isEmpty())
        error = readCurrentBank(parameters, &read.bank);
    if (error.isEmpty())
        error = readCurrentPad(parameters, &read.pad);
    if (error.isEmpty())
        error = readCurrentCurve(parameters, &read.curve);
    if (!error.isEmpty())
        return error;
    // Must stay ahead of the setters below: there is no way back once the first map is applied.
    if (!documentSound(read))
        return MSG_OPEN_FAILED;

    // All of it at once, as far as the unit's data arriving meanwhile is
    // concerned (the same lock order as the dispatch thread's).
    QMutexLocker lock(&pad->mutex());
    // Memory first, then the parameter manager, as changeParamInAllBanks does. In the reverse
    // order two threads could each hold one mutex and wait forever for the other.
    QMutexLocker paramsLock(&params->mutex());
    // The tree and the curve belong to the memory; mode, bank and pad go to the parameter manager.
    pad->setParameterMap(read.tree);
    params->setModeMap(read.mode);
    params->setBankMap(read.bank);
    params->setPadMap(read.pad);
    pad->setCurveMap(read.curve);
    return QString();
}

QString CFileWrapper::writeElement(const QString& name, const QVariantMap& map, QDomDocument* document,
                                   QDomElement* parent)
{
    if (!document || !parent || parent->isNull())
        return MSG_SAVE_FAILED;
    QDomElement element = document->createElement(name);
    // The element is filled first and attached below whatever the outcome, so callers must go by
    // the error text.
    const QString error = writeMap(map, document, &element);
    parent->appendChild(element);
    return error;
}

QString CFileWrapper::writeCurrentMode(QDomDocument* document, QDomElement* parent)
{
    CMemAPIWrapper* pad = padMemory();
    // Without a pad memory there is nothing to save, which counts as a failure and not as an empty
    // element. The three writers below keep the same rule.
    return pad ? writeElement(currentModeElement, pad->currentModeMap(), document, parent) : MSG_SAVE_FAILED;
}

QString CFileWrapper::writeCurrentBank(QDomDocument* document, QDomElement* parent)
{
    CMemAPIWrapper* pad = padMemory();
    return pad ? writeElement(currentBankElement, pad->currentBankMap(), document, parent) : MSG_SAVE_FAILED;
}

QString CFileWrapper::writeCurrentPad(QDomDocument* document, QDomElement* parent)
{
    CMemAPIWrapper* pad = padMemory();
    return pad ? writeElement(currentPadElement, pad->currentPadMap(), document, parent) : MSG_SAVE_FAILED;
}

QString CFileWrapper::writeCurrentCurve(QDomDocument* document, QDomElement* parent)
{
    CMemAPIWrapper* pad = padMemory();
    return pad ? writeElement(currentCurveElement, pad->curveMap(), document, parent) : MSG_SAVE_FAILED;
}

QString CFileWrapper::readElement(const QString& name, const QDomElement& parent, QVariantMap* map)
{
    // The memory is not used for reading; it only has to be the pad's.
    if (!padMemory() || !map)
        return MSG_OPEN_FAILED;
    QVariant value;
    const QString error = readMap(parent.firstChildElement(name), &value);
    if (!error.isEmpty())
        return error;
    // Tested before toMap, which would quietly make an empty map of any unsuitable type. `map`
    // keeps its old content on every failure.
    if (value.typeId() != QMetaType::QVariantMap)
        return MSG_OPEN_FAILED;
    *map = value.toMap();
    return QString();
}

QString CFileWrapper::readCurrentMode(const QDomElement& parent, QVariantMap* map)
{
    // Only the map's form is settled here, as in the three readers below; readDocument has
    // documentSound judge the ids and values once all are read.
    return readElement(currentModeElement, parent, map);
}

QString CFileWrapper::readCurrentBank(const QDomElement& parent, QVariantMap* map)
{
    return readElement(currentBankElement, parent, map);
}

QString CFileWrapper::readCurrentPad(const QDomElement& parent, QVariantMap* map)
{
    return readElement(currentPadElement, parent, map);
}

QString CFileWrapper::readCurrentCurve(const QDomElement& parent, QVariantMap* map)
{
    return readElement(currentCurveElement, parent, map);
}
