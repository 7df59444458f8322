// The VRX-QC's parameter memory and its link to the unit. The model: the
// knob settings in its CParamManagerWrapper, the knob positions in a store
// of their own (never saved), a one-knob clipboard and the initial-state
// snapshot. The link: the unit's port "Corvale VRX-QC-3", the data maps its
// messages are built from, and what it sends back.
//
// Lock order: the CMemAPI mutex first, the parameter manager's inside it.
// Data from the unit is stored on the MIDI dispatch thread under both.
#pragma once

#include "CMemAPI.h"
#include "CStartupRead.h"

#include <QVariantMap>

class CParamManagerWrapper;

class CMemAPIWrapper : public CMemAPI {
public:
    CMemAPIWrapper();
    ~CMemAPIWrapper() override;

    // Creates the message manager, the parameter manager, the port list and
    // the two stores, and opens the unit's port both ways (a missing unit
    // shows later as a missing or disabled output).
    void initialize();
    bool isDeviceOutputEnabled() const;

    // Only the knob settings (1100-1507) are stored and read here; any
    // other id (a window button's, a knob position's) stores nothing and
    // reads 0.
    void setParameter(int id, int value) override;
    int getParameter(int id) override;
    // Type 3 carries the whole record of a knob: arg is the knob 0-7 or one
    // of its setting ids. Any other arg gives no data, so nothing is sent.
    // The record of a knob the unit never gave (and the user has not given
    // whole since) is withheld: nothing goes out, and that counts as done.
    bool sendMessage(const QString& portName, int type, int arg) override;
    bool prepareMessageData(int type, int arg, QVariantMap& data) override;
    bool handleMessage(int type, const QVariantMap& data) override;

    CParamManagerWrapper* knobParams() const;
    void setParam(int knob, int id, int value);

    // Knob positions as the unit reports them (1000-1007).
    void setKnobValue(int id, int value);
    int knobValue(int id) const;

    void notifyKnob(int knob);
    void fillKnobData(int knob, QVariantMap* data) const;
    // What the unit sent; knobs outside 0-7 are ignored.
    void applyKnobData(const QVariantMap& data);
    void applyKnobValues(const QVariantMap& data);

    // The one data request, straight to the output; false when it cannot
    // be sent (no port, no message manager, a failed send).
    bool requestDeviceData();

    // The start-up read: its items are the eight knobs, all asked for by
    // the one data request. Begun before the request goes out; closing it
    // (when the splash ends) answers the knobs that never came. Those are
    // left out of Revert and their records withheld until given.
    void beginStartupRead();
    bool requestMissing();
    bool isStartupReadComplete() const { return m_startupRead.isComplete(); }
    QList<int> closeStartupRead() { return m_startupRead.close(); }
    const CStartupRead& startupRead() const { return m_startupRead; }
    // Every knob now holds the user's values (a document, the factory set).
    void giveAllKnobs() { m_startupRead.giveAll(); }

    // One-knob clipboard. A paste onto a knob stores the five settings
    // position by position, notifies and sends the knob's record; with
    // nothing copied yet it does nothing and answers false.
    void copyKnob(int knob);
    bool pasteKnob(int knob);
    bool hasCopiedKnob() const;

    // Initial-state snapshot; restoring notifies and sends the eight knobs,
    // but only those read at start.
    void backupInitialState();
    void restoreInitialState();
    QVariantMap initialState() const { return m_initialState; }

    CParamManager* knobClipboard() const { return m_knobClipboard; }
    CParamManager* knobValues() const { return m_knobValues; }

protected:
    CParamManager* m_knobClipboard = nullptr;
    CParamManager* m_knobValues = nullptr;
    QVariantMap m_initialState;
    CStartupRead m_startupRead;
};
