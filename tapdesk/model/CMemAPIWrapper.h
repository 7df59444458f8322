// The VRX-PD's parameter memory: the tree and selections of its
// CParamManagerWrapper, the velocity curve kept in a store of its own, a
// one-bank clipboard, the initial-state snapshot and the factory data.
//
// Lock order: the CMemAPI mutex first, the parameter manager's inside it.
#pragma once

#include "CMemAPI.h"

#include <QVariantMap>

class CParamManagerWrapper;

class CMemAPIWrapper : public CMemAPI {
public:
    // Parameter ids.
    static constexpr int ModeId = 1000;
    static constexpr int PadId = 1100;
    static constexpr int FourVeloVelocityId = 2000;   // + pad 0-15
    static constexpr int LineNoteId = 2100;           // + line 0-3
    static constexpr int FourVeloBankId = 2200;
    static constexpr int EditTypeId = 2300;
    static constexpr int NormalNoteId = 3000;   // + pad 0-15
    static constexpr int NormalBankId = 3100;
    static constexpr int CurveId = 4000;

    static constexpr int NormalMode = 0;
    static constexpr int FourVeloMode = 1;
    static constexpr int BanksPerMode = 8;
    static constexpr int Pads = 16;
    static constexpr int Lines = 4;

    // Factory data.
    static constexpr int FactoryNormalBank = 3;
    static constexpr int FactoryFourVeloBank = 0;
    static constexpr int FactoryEditType = 1;
    static constexpr int FactoryCurve = 0;
    static int factoryNormalNote(int bank, int pad);
    static int factoryVelocity(int pad);
    static int factoryLineNote(int bank, int line);

    CMemAPIWrapper();
    ~CMemAPIWrapper() override;

    // Creates the parameter manager and the two stores.
    void initialize();

    // Store and read in the current mode and bank; storing notifies nobody.
    void setParameter(int id, int value) override;
    int getParameter(int id) override;

    // The current parameter manager as the pad's, or null.
    CParamManagerWrapper* padParams() const;

    // Tree.
    void setParam(int mode, int bank, int id, int value);
    int param(int mode, int bank, int id) const;
    void setParamInAllBanks(int id, int value);

    // Selections; changing them leaves the modified flag alone.
    int currentMode() const;
    int currentBank() const;
    int currentPad() const;
    void setCurrentMode(int id, int value);
    void setCurrentBank(int id, int value);
    void setCurrentBankOfMode(int mode, int id, int value);
    void setCurrentPad(int id, int value);

    // Velocity curve; a new curve marks the set modified.
    int currentCurve() const;
    int curveId() const;
    void setCurveValue(int id, int value);
    void setCurveMap(const QVariantMap& map);

    QVariantMap currentModeMap() const;
    QVariantMap currentBankMap() const;
    QVariantMap currentPadMap() const;
    QVariantMap curveMap() const;

    // One-bank clipboard: the copy survives any number of pastes.
    void copyBank();
    void pasteBank();

    // Initial-state snapshot, taken once the start-up data is in; restoring
    // neither notifies nor sends.
    void backupInitialState();
    void restoreInitialState();
    QVariantMap initialParameters() const { return m_initialParameters; }
    QVariantMap initialModeSelection() const { return m_initialModeSelection; }
    QVariantMap initialBankSelection() const { return m_initialBankSelection; }
    QVariantMap initialPadSelection() const { return m_initialPadSelection; }
    QVariantMap initialCurve() const { return m_initialCurve; }

    // Writes the whole factory set: both modes' banks and bank selections,
    // the edit type, the curve, mode 0 and pad 0. Nothing is sent.
    void loadFactoryData();

    // Notifications of the bindings.
    void notifyMode();
    void notifyBank();
    void notifyPad();
    void notifyBankParams();
    void notifyCurve();

    CParamManager* bankClipboard() const { return m_bankClipboard; }
    CParamManager* curveStore() const { return m_curveStore; }

protected:
    CParamManager* m_bankClipboard = nullptr;
    CParamManager* m_curveStore = nullptr;
    QVariantMap m_initialParameters;
    QVariantMap m_initialModeSelection;
    QVariantMap m_initialBankSelection;
    QVariantMap m_initialPadSelection;
    QVariantMap m_initialCurve;
};
