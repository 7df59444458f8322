// The binding of the pad's selections (mode, bank, pad, velocity curve) and
// of its edit type. Selections live outside the parameter tree and travel
// together as the type-12 current-state message; the edit type is one value
// for every bank and travels as one type-11 message.
//
// Nothing here notifies bindings: the calling widget already shows the new
// state and re-reads the model after a false result.
#pragma once

#include "CMemAPIProxy.h"

class CMemAPIWrapper;

class CMemAPIProxyWrapper : public CMemAPIProxy {
public:
    CMemAPIProxyWrapper();
    ~CMemAPIProxyWrapper() override;

    // The model's current selections; 0 without a pad model.
    int currentMode() const;
    int currentBank() const;
    int currentPad() const;
    int currentCurve() const;

    // Store the new selection under controllerID and, while the unit is
    // online and send is true, send the state message; a failed send puts
    // the old selection back and answers false. The value already selected
    // changes and sends nothing.
    bool changeMode(int value, bool send);
    bool changeBank(int value, bool send);
    bool changePad(int value, bool send);
    bool changeCurve(int value, bool send);

    // Stores the value under controllerID in every bank of the current mode
    // and, while online, sends it to every bank; a failed send gives each
    // bank back its own old value.
    bool changeParamInAllBanks(int value);

protected:
    CMemAPIWrapper* padMemory() const;

private:
    template <typename Read, typename Store>
    bool changeSelection(int value, bool send, Read read, Store store);
};
