// The host's MIDI ports as it offers them to extensions.
#pragma once

#include "funknown.h"

namespace Corvale {

class IMidiPort : public FUnknown {
public:
    enum : int32 { kOutput = 0, kInput = 1 };

    virtual int32 getPortId() = 0;                  // slot 3
    virtual TBool isOpen() = 0;                     // slot 4
    virtual TBool isConnected() = 0;                // slot 5
    virtual int32 getDirection() = 0;               // slot 6: kInput or kOutput
    virtual const char16* getName() = 0;            // slot 7: may be null
    virtual const char16* getDisplayName() = 0;     // slot 8
    virtual TBool isEnabled() = 0;                  // slot 9
    virtual tresult setEnabled(TBool state) = 0;    // slot 10
    virtual int32 getHostUse() = 0;                 // slot 11
    // slot 12: 0 makes the host let go of the port so that another program
    // (a unit's editor) can open it.
    virtual tresult setHostUse(int32 value) = 0;

    CORVALE_DECLARE_IID(0xC523133F, 0x6FC8, 0x4189, 0xAE, 0x95, 0xA5, 0x2E, 0x7B, 0x02, 0x64, 0x21);
};

class IMidiPortList : public FUnknown {
public:
    virtual int32 countPorts() = 0; // slot 3
    // slot 4: the port at index, or null. The list keeps the port; a caller
    // that holds it beyond the call takes a reference of its own.
    virtual IMidiPort* getPort(int32 index) = 0;

    CORVALE_DECLARE_IID(0xB6C29A8E, 0x5476, 0x493E, 0xA8, 0xE9, 0x9F, 0x1C, 0xB5, 0x1A, 0xB7, 0x56);
};

} // namespace Corvale
