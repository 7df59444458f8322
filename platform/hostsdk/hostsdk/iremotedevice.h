// Remote devices: the extension's remote object (IHWRemote), the host's
// device object attached to it (IHostDevice), the records they exchange, the
// mapping page with its binding groups, and detection.
#pragma once

#include "funknown.h"
#include "imidiports.h"

namespace Corvale {

// One incoming MIDI message as the host hands it over; only the host reads
// it (IHostDevice::getMessageStatus, getMessageData). The host hands System
// Exclusive over whole: its data run from F0 to an F7, and one that was cut
// short (no F7) is not read (getMessageStatus false) and its data are ended
// at the cut. No length is given: a reader stops at the first F7.
struct MidiMessage;

// One control of a remote device, read by the host in addControl. The row
// index in the remote's table is the control index of every later call.
struct ControlRecord {
    const char8* name;
    uint8 status;   // 0x90 note, 0xB0 control change, 0xD0 channel pressure, 0xE0 pitch bend
    uint8 channel;  // 0..15
    uint16 data1;   // note or controller number
    uint16 maximum; // 127, 16383 for pitch bend
    uint16 reserved;
    uint32 flags;   // control kind bits, the host's
};

// A user-function key with the host command it runs by default.
struct DefaultCommand {
    const char8* key;
    const char8* category;
    const char8* command;
};

// The host's current value of a control.
struct ControlState {
    enum : uint8 { kValid = 0x01 };
    uint8 flags;
    uint8 reserved[7];
    int32 value;
    int32 reserved2;
};
static_assert(sizeof(ControlState) == 16);

class IBindingGroup : public FUnknown {
public:
    virtual tresult bindControl(const char8* subPage, const char8* control, const char8* target) = 0;  // slot 3
    virtual tresult bindFunction(const char8* subPage, const char8* control, const char8* function,
                                 int32 flags) = 0;                                                     // slot 4
    virtual tresult bindBankCommand(const char8* subPage, const char8* control, const char8* command,
                                    int32 flags) = 0;                                                  // slot 5
    virtual int32 countBindings() = 0;                                                                 // slot 6
    // slot 7: runs the named user function, or selects the named mode.
    virtual tresult invoke(const char8* name) = 0;

    CORVALE_DECLARE_IID(0x65DFAB8E, 0x5324, 0x4B6F, 0x8D, 0x0C, 0xE7, 0x02, 0xCC, 0x30, 0xE8, 0x72);
};

class IMappingPage : public FUnknown {
public:
    virtual tresult addSubPage(const char8* name) = 0; // slot 3
    virtual tresult bindCommand(const char8* subPage, const char8* control, const char8* category,
                                const char8* command, int32 flags) = 0; // slot 4
    virtual tresult bindParameter(const char8* subPage, const char8* control, const char8* object,
                                  int32 channel, const char8* parameter, int32 flags) = 0; // slot 5
    // slot 6: the group, kept by the page (no reference for the caller), or null.
    virtual IBindingGroup* createBindingGroup(const char8* kind, const char8* name, int32 size,
                                              int32 channel, FUnknown* target) = 0;
    // slot 7: a binding target, kept by the host, or null.
    virtual FUnknown* findTarget(const char8* category, const char8* name) = 0;

    CORVALE_DECLARE_IID(0x32F23066, 0x78F0, 0x4D49, 0x8F, 0x38, 0x41, 0x31, 0x24, 0xEF, 0x53, 0x38);
};

// The host's side of one remote device. The remote reaches the unit and the
// host's mapping only through it.
class IHostDevice : public FUnknown {
public:
    virtual tresult setOption(int32 code, int32 value) = 0;                                 // slot 3
    virtual tresult setDeviceName(const char8* name) = 0;                                   // slot 4
    virtual tresult setDescription(const char8* text) = 0;                                  // slot 5
    virtual TBool restoreState() = 0;                                                        // slot 6
    virtual TBool saveState() = 0;                                                           // slot 7
    virtual tresult requestResync() = 0;                                                     // slot 8
    virtual tresult setDefaultCommands(const DefaultCommand* table, int32 count) = 0;        // slot 9
    // slot 10: the page, kept by the host (no reference for the caller), or null.
    virtual IMappingPage* createMappingPage(const char8* name) = 0;
    virtual tresult removeMappingPage(IMappingPage* page) = 0;                               // slot 11
    virtual tresult onMidiMessage(MidiMessage* message) = 0;                                 // slot 12
    // slot 13: the message's bytes; System Exclusive always ends with an F7.
    virtual const uint8* getMessageData(MidiMessage* message) = 0;
    // slot 14: status and data bytes; false when the message could not be
    // read whole.
    virtual TBool getMessageStatus(MidiMessage* message, uint8* status, uint8* data1, uint8* data2) = 0;
    virtual tresult onControlValue(int32 index, int32 value) = 0;                            // slot 15
    virtual tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) = 0; // slot 16
    virtual tresult sendMidiMessage(uint8 status, uint8 data1, uint8 data2) = 0;             // slot 17
    // slot 18: System Exclusive from F0 up to and including the first F7.
    virtual tresult sendSysEx(const uint8* buffer) = 0;
    virtual tresult setActivity(int32 state) = 0;                                            // slot 19
    virtual tresult activateSubPage(const char8* name) = 0;                                  // slot 20
    virtual tresult resetSubPages() = 0;                                                     // slot 21
    virtual tresult addControl(const ControlRecord* row) = 0;                                // slot 22
    virtual tresult setControlFlags(int32 index, int32 flags) = 0;                           // slot 23
    virtual tresult removeControl(int32 index) = 0;                                          // slot 24
    virtual tresult refreshControl(int32 index) = 0;                                         // slot 25
    virtual TBool getControlState(int32 index, ControlState* state) = 0;                     // slot 26
    // Slots 27 to 34 serve other kinds of extension.
    virtual tresult setControlRange(int32 index, int32 minimum, int32 maximum) = 0;          // slot 27
    virtual tresult setControlName(int32 index, const char8* name, int32 flags) = 0;         // slot 28
    virtual tresult setDisplayText(int32 line, int32 column, const char16* text, int32 length, int32 flags,
                                   int32 colour) = 0;                                        // slot 29
    virtual tresult setDisplayMeter(int32 index, int32 value, int32 peak, int32 flags,
                                    int32 colour) = 0;                                       // slot 30
    virtual tresult setDisplayRange(int32 line, int32 first, int32 count, int32 flags) = 0;  // slot 31
    virtual tresult setControlColour(int32 index, int32 red, int32 green, int32 blue) = 0;   // slot 32
    virtual tresult setControlMode(int32 index, int32 mode, int32 flags) = 0;                // slot 33
    virtual tresult setControlLink(int32 index, int32 other) = 0;                            // slot 34

    CORVALE_DECLARE_IID(0x91D326AA, 0x1DD0, 0x4130, 0x8E, 0x01, 0xB7, 0x23, 0x95, 0x84, 0xFA, 0xF3);
};

// Attaches MIDI ports to a host device object.
class IPortBinding : public FUnknown {
public:
    virtual tresult attachPort(IMidiPort* port) = 0; // slot 3: 0 on success

    CORVALE_DECLARE_IID(0x52F474D9, 0xA728, 0x4CA5, 0xA9, 0xCC, 0x0C, 0x30, 0x7B, 0x17, 0x12, 0x7A);
};

// The host's remote devices. Device objects stay the host's: no reference is
// handed over.
class IRemoteDeviceManager : public FUnknown {
public:
    virtual int32 countDevices() = 0;                     // slot 3
    virtual IHostDevice* getDevice(int32 index) = 0;      // slot 4
    virtual tresult removeDevice(IHostDevice* device) = 0; // slot 5
    // slot 6: the device the host holds under that name, or null.
    virtual IHostDevice* findDevice(const char8* name, int32 flags) = 0;
    // slot 7: has the host create a device of that extension class (through
    // the extension's factory, attached and ready); null when it could not.
    virtual IHostDevice* createDevice(FIDString cid, int32 unitIndex, int32 flags) = 0;

    CORVALE_DECLARE_IID(0xA2370BD2, 0xDF0D, 0x4030, 0x90, 0xA6, 0x5A, 0xA5, 0x7A, 0x3F, 0x31, 0x72);
};

// The remote device as the extension implements it.
class IHWRemote : public IPluginBase {
public:
    virtual TBool attach(IHostDevice* device) = 0;                                           // slot 5
    virtual TBool isAvailable() = 0;                                                         // slot 6
    virtual TBool restoreState() = 0;                                                        // slot 7
    virtual TBool saveState() = 0;                                                           // slot 8
    virtual tresult requestResync() = 0;                                                     // slot 9
    virtual tresult onControlValue(int32 index, int32 value) = 0;                            // slot 10
    virtual tresult onMidiMessage(MidiMessage* message) = 0;                                 // slot 11
    virtual tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) = 0; // slot 12
    virtual tresult onDisplayEvent(int32 kind, int32 index, int32 value) = 0;                // slot 13
    virtual tresult onPageChanged(const char8* page) = 0;                                    // slot 14
    virtual tresult onSelectionChanged(FUnknown* object) = 0;                                // slot 15
    virtual tresult onDeviceRemoved(FUnknown* reason) = 0;                                   // slot 16
    virtual tresult onIdle() = 0;                                                            // slot 17

    CORVALE_DECLARE_IID(0x83850D7B, 0xC120, 0x11D8, 0xA1, 0x43, 0x00, 0x0A, 0x95, 0x9B, 0x31, 0xC6);
};

// What getCategory fills in: text pointers, the extension's static texts.
struct DetectorCategory {
    const char8* category;    // first text
    const char8* name;
    const char8* subCategory; // third text
    const char8* reserved;
};

// Plug-and-play detection offered by an extension.
class IDetector : public FUnknown {
public:
    // slot 3: 0 when the detector created something (the host stops
    // asking), 1 to be asked again later.
    virtual tresult detect() = 0;
    virtual tresult getCategory(DetectorCategory* category) = 0; // slot 4

    CORVALE_DECLARE_IID(0xCD115F16, 0xAD82, 0x43A5, 0xA3, 0x55, 0xA7, 0xCB, 0xAF, 0xBD, 0x5D, 0x0C);
};

} // namespace Corvale
