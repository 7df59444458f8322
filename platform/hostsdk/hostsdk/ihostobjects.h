// The host's object tree (mixer, channels, devices), its parameters and the
// per-device settings store.
#pragma once

#include "funknown.h"

namespace Corvale {

class IHostParameter;

// A node of the host object tree. Nodes stay the host's: lookups of nodes
// hand over no reference; parameter lookups do.
class IHostObject : public FUnknown {
public:
    virtual const char8* getName() = 0;                              // slot 3: the node's type name
    virtual IHostObject* getParent() = 0;                            // slot 4
    virtual const char16* getTitle() = 0;                            // slot 5
    virtual int32 getObjectId() = 0;                                 // slot 6
    virtual TBool isRemoved() = 0;                                   // slot 7
    virtual IHostParameter* findParameter(const char8* name) = 0;    // slot 8: referenced, or null
    virtual IHostParameter* findParameterByTag(int32 tag) = 0;       // slot 9: referenced, or null
    virtual int32 countChildren() = 0;                               // slot 10
    virtual IHostObject* getChild(int32 index) = 0;                  // slot 11

    CORVALE_DECLARE_IID(0xAA9BD1AE, 0x0EF9, 0x4229, 0xB7, 0x9F, 0x96, 0xF0, 0xA9, 0xBB, 0x03, 0x1D);
};

class IHostObjectTree : public FUnknown {
public:
    virtual IHostObject* getRoot() = 0;                                  // slot 3
    virtual IHostObject* findObjectByPath(const char8* path) = 0;        // slot 4
    virtual IHostObject* findObjectById(int32 id) = 0;                   // slot 5
    // slot 6: the first object of that name anywhere in the tree, or null.
    virtual IHostObject* findObject(const char8* name, int32 flags) = 0;

    CORVALE_DECLARE_IID(0x7F60CB8A, 0xB778, 0x4BB5, 0x94, 0x65, 0xFB, 0xB7, 0xF9, 0xCC, 0xC8, 0x27);
};

// A host parameter. Normalized values run from 0 to 1; set flag 1 marks a
// change made by the user (undo, automation), 0 a trial.
class IHostParameter : public FUnknown {
public:
    virtual double getNormalized() = 0;                               // slot 3
    virtual tresult setNormalized(double value, int32 flags) = 0;     // slot 4
    virtual int32 getValue() = 0;                                     // slot 5: integer value
    virtual tresult setValue(int32 value, int32 flags) = 0;           // slot 6
    // slot 7: the value as text (UTF-16, terminated) into bufferBytes bytes.
    virtual tresult toString(char16* buffer, int32 bufferBytes) = 0;
    virtual TBool isContinuous() = 0;                                 // slot 8
    virtual TBool isTouched() = 0;                                    // slot 9
    virtual tresult touch() = 0;                                      // slot 10
    virtual tresult releaseTouch() = 0;                               // slot 11

    CORVALE_DECLARE_IID(0x83340374, 0x2C5C, 0x42C1, 0xAC, 0x8B, 0xB8, 0x75, 0xF9, 0x68, 0x41, 0xC5);
};

// Tag and owner of a host parameter.
class IParameterInfo : public FUnknown {
public:
    virtual int32 getTag() = 0;     // slot 3
    virtual int32 getOwnerId() = 0; // slot 4

    CORVALE_DECLARE_IID(0xF9EAE1EF, 0x6373, 0x4416, 0x85, 0x60, 0x41, 0xB3, 0x8B, 0xF8, 0xBB, 0x15);
};

// The eight quick controls of a mixer channel (a child of the channel).
class IQuickControlSet : public FUnknown {
public:
    virtual int32 countSlots() = 0;                                   // slot 3
    // slot 4: the parameter assigned to slot index, kept by the set, or null.
    virtual FUnknown* assignedParameter(int32 index) = 0;
    virtual tresult assign(int32 index, FUnknown* parameter) = 0;     // slot 5: 0 on success

    CORVALE_DECLARE_IID(0x52F6A551, 0x1461, 0x4F08, 0x84, 0x84, 0x43, 0xF3, 0x54, 0x68, 0xCB, 0x4C);
};

// The parameter the user last touched in the host's user interface.
class IParameterFocus : public FUnknown {
public:
    virtual FUnknown* focusedParameter() = 0; // slot 3: kept by the host, or null

    CORVALE_DECLARE_IID(0xF254EAB2, 0x86AB, 0x4D6E, 0xA4, 0x75, 0xF7, 0x5B, 0x7E, 0xE2, 0x8A, 0x71);
};

// Persistent settings, by section and key.
class IDeviceSettings : public FUnknown {
public:
    virtual tresult writeInt(const char8* section, const char8* key, int32 value) = 0;     // slot 3
    // slot 4: 1 when the key was there (value written), else 0 (value kept).
    virtual TBool readInt(const char8* section, const char8* key, int32* value) = 0;
    virtual tresult writeDouble(const char8* section, const char8* key, double value) = 0; // slot 5
    virtual TBool readDouble(const char8* section, const char8* key, double* value) = 0;   // slot 6

    CORVALE_DECLARE_IID(0x14960B00, 0xA154, 0x11D5, 0xBE, 0xCC, 0x00, 0xA0, 0xC9, 0xA6, 0x36, 0xBC);
};

} // namespace Corvale
