// The base of every host interface and the plug-in life-cycle interface.
// Interfaces are pure tables of operations in a fixed slot order; they have
// no virtual destructor (it would take slots). Objects destroy themselves in
// release.
#pragma once

#include "ftypes.h"

namespace Corvale {

class FUnknown {
public:
    // slot 0: on success adds a reference and stores the interface in obj;
    // otherwise stores null and returns kNoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    // slot 1
    virtual uint32 addRef() = 0;
    // slot 2: returns 0 when the object was destroyed.
    virtual uint32 release() = 0;

    CORVALE_DECLARE_IID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0; // slot 3
    virtual tresult terminate() = 0;                    // slot 4

    CORVALE_DECLARE_IID(0x22888DDB, 0x156E, 0x45AE, 0x83, 0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25);
};

} // namespace Corvale
