// The VRX-PD's parameter memory and its link to the unit. The model: the
// tree and selections of its CParamManagerWrapper, the velocity curve kept in
// a store of its own, a one-bank clipboard, the initial-state snapshot and
// the factory data. The link: the unit's System Exclusive port, the data maps
// its messages are built from, what it sends back, and the requests that
// read its memory at start-up.
//
// Lock order: the CMemAPI mutex first, the parameter manager's inside it.
// Data from the unit is stored on the MIDI dispatch thread under both.
#pragma once

#include "CMemAPI.h"
#include "CMessageManagerWrapper.h"
#include "CStartupRead.h"

#include <QVariantMap>

class CParamManagerWrapper;

class CMemAPIWrapper : public CMemAPI {
public:
    // Parameter ids.
    static constexpr int ModeId = CMessageManagerWrapper::ModeId;
    static constexpr int PadId = CMessageManagerWrapper::PadId;
    static constexpr int FourVeloVelocityId = CMessageManagerWrapper::FourVeloVelocityId;   // + pad 0-15
    static constexpr int LineNoteId = CMessageManagerWrapper::LineNoteId;                   // + line 0-3
    static constexpr int FourVeloBankId = CMessageManagerWrapper::FourVeloBankId;
    static constexpr int EditTypeId = CMessageManagerWrapper::EditTypeId;
    static constexpr int NormalNoteId = CMessageManagerWrapper::NormalNoteId;   // + pad 0-15
    static constexpr int NormalBankId = CMessageManagerWrapper::NormalBankId;
    static constexpr int CurveId = CMessageManagerWrapper::CurveId;

    static constexpr int NormalMode = 0;
    static constexpr int FourVeloMode = 1;
    static constexpr int BanksPerMode = CMessageManagerWrapper::BanksPerMode;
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

    // Creates the message manager, the parameter manager, the port list and
    // the two stores, and opens the unit's System Exclusive port (a missing
    // unit shows later as a missing or disabled output).
    void initialize();
    bool isDeviceOutputEnabled() const;

    // Whether `id` is a value each bank of `mode` holds: the notes in mode 0;
    // the velocities, line notes and edit type in mode 1.
    static bool isParamOfMode(int mode, int id);

    // A type-3 parameter change goes out as the message of the id's group
    // (notes 7, line notes 8, velocities 9, edit type 10); an id of no group
    // has no message and fails, and so does an id that is not the current
    // mode's (the message would carry the current mode and bank).
    bool sendMessage(const QString& portName, int type, int id) override;
    bool prepareMessageData(int type, int id, QVariantMap& data) override;
    bool handleMessage(int type, const QVariantMap& data) override;

    // Start-up requests, sent straight to the output whether or not the unit
    // is online yet; false when they cannot be sent.
    bool requestBank(int mode, int bank);
    bool requestCurrentState();
    // Banks 0-7 of a mode, stopping at the first that cannot be sent.
    bool requestAllBanks(int mode);

    // The start-up read: its items are the 16 banks (bankItem) and the
    // state. Begun before the requests go out; requestMissing asks again
    // for what has not come; closing it (when the splash ends) answers what
    // never came. Such parts are left out of Revert, and no bank, all-banks
    // or state message built from them goes out until the user gives them
    // (document, factory preset, a pasted bank): such a send is withheld and
    // counts as done.
    static constexpr int StateItem = 2 * BanksPerMode;
    static constexpr int bankItem(int mode, int bank) { return mode * BanksPerMode + bank; }
    void beginStartupRead();
    bool requestMissing();
    bool isStartupReadComplete() const { return m_startupRead.isComplete(); }
    QList<int> closeStartupRead() { return m_startupRead.close(); }
    const CStartupRead& startupRead() const { return m_startupRead; }
    bool withholds(int type) const;
    // One bank of a mode to the unit (type 4 or 5), whichever is current.
    bool sendBank(int mode, int bank);
    // Revert: the initial-state snapshot back into the model and to the
    // unit, but only what was read at start.
    void revertToInitialState();

    // After the whole set was replaced (document, revert, factory data): the
    // bindings refresh from the mode, and the unit gets every bank of both
    // modes and then the selections and the curve. True when both went out.
    bool sendWholeSet();

    // Data maps for the message builders.
    void fillBankData(QVariantMap& data) const;
    void fillAllBanks(QVariantMap& data) const;
    void fillParamData(int id, QVariantMap& data) const;
    void fillParamAllBanks(int id, QVariantMap& data) const;
    void fillCurrentState(QVariantMap& data) const;

    // What the unit sent, stored under the CMemAPI mutex.
    void applyBankData(const QVariantMap& data);
    void applyParamData(const QVariantMap& data);
    void applyCurrentState(const QVariantMap& data);

    // Store and read in the current mode and bank; storing notifies nobody.
    // An id that is not the current mode's is not stored: its writer is a
    // view of the other mode, which the unit switched away from.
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
    CStartupRead m_startupRead;
};
