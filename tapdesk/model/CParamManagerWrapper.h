// The VRX-PD's parameter set: a tree {mode: {bank: {id: value}}} (8 banks
// per mode once filled) and the three selection maps the unit shares with
// the editor: {1000: mode}, {0: {3100: normal bank}, 1: {2200: four-velocity
// bank}} and {1100: pad}. Keys are decimal text; every operation holds the
// recursive mutex for its whole read-modify-write.
//
// Storing into the tree marks the set modified; changing a selection does not.
#pragma once

#include "CParamManager.h"

#include <QVariantMap>

class CParamManagerWrapper : public CParamManager {
public:
    CParamManagerWrapper();
    ~CParamManagerWrapper() override;

    // Tree. Missing levels read as 0 or as empty maps.
    int param(int mode, int bank, int id) const;
    void setParam(int mode, int bank, int id, int value);
    void setBankData(int mode, int bank, const QVariantMap& map);
    QVariantMap bankData(int mode, int bank) const;
    QVariantMap currentBankData() const;
    void setCurrentBankData(const QVariantMap& map);
    // Only banks already present in the current mode are written; the set is
    // marked modified either way.
    void setParamInAllBanks(int id, int value);
    // {currentMode: {bank: {id: value}}} for every bank present in the
    // current mode.
    QVariantMap paramInAllBanks(int id) const;

    // Selections.
    void setModeSelection(int id, int value);
    void setBankSelection(int mode, int id, int value);
    void setPadSelection(int id, int value);
    void setModeMap(const QVariantMap& map);
    void setBankMap(const QVariantMap& map);
    void setPadMap(const QVariantMap& map);
    QVariantMap modeMap() const;
    QVariantMap bankMap() const;
    QVariantMap padMap() const;

    // The first entry (smallest key in text order) of each selection map:
    // its value and its key, 0 when there is none.
    int currentMode() const;
    int currentModeId() const;
    int currentBank() const;
    int currentBankId() const;
    int currentPad() const;
    int currentPadId() const;
    // The bank selected in a given mode (3100 under mode 0, 2200 under 1).
    int selectedBank(int mode, int id) const;

private:
    QVariantMap m_modeSelection;
    QVariantMap m_bankSelection;
    QVariantMap m_padSelection;
};
