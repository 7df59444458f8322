// The MIDI miniport of one cable index, its streams, and the private
// property set every one of a device's filters carries.
#pragma once

#include <portcls.h>

#include "usbmidi.h"

#define MINIPORT_POOL_TAG 0x6D4D565A  // 'ZVMm'
// One streaming pin and one bridge pin for each of the two directions.
#define MAX_PINS 4

// {171E0070-CBB6-4F86-95B8-A69F2B9DEA84}
inline constexpr GUID KSPROPSETID_UsbMidiDevice = {0x171E0070, 0xCBB6, 0x4F86, {0x95, 0xB8, 0xA6, 0x9F, 0x2B, 0x9D, 0xEA, 0x84}};

// Ids within the property set above. Callers outside the driver send these numbers, so an existing
// one must keep its value.
#define KSPROPERTY_USBMIDI_DEVICEINFO 0
#define KSPROPERTY_USBMIDI_CABLEINFO 1
#define KSPROPERTY_USBMIDI_ACTIVITY 2
#define KSPROPERTY_USBMIDI_PATCHROUTE 3
#define KSPROPERTY_USBMIDI_REVERTROUTE 4
#define KSPROPERTY_USBMIDI_SAVEROUTE 5
#define KSPROPERTY_USBMIDI_SENDMIDI 6
#define KSPROPERTY_USBMIDI_VALUE 7

#pragma pack(push, 1)
// Device information as the control panel reads it.
typedef struct _UsbMidiDeviceInfo {
    USHORT ProductId;
    USHORT DeviceSlot;
    CableInfo Cables;
    USHORT InputActivity;
    USHORT OutputActivity;
    PatchRoute Route;
    WCHAR ProductName[32];
    ULONG InstanceNumber;
} UsbMidiDeviceInfo;
#pragma pack(pop)
static_assert(sizeof(UsbMidiDeviceInfo) == 248);
static_assert(FIELD_OFFSET(UsbMidiDeviceInfo, Cables) == 4);
static_assert(FIELD_OFFSET(UsbMidiDeviceInfo, InputActivity) == 76);
static_assert(FIELD_OFFSET(UsbMidiDeviceInfo, Route) == 80);
static_assert(FIELD_OFFSET(UsbMidiDeviceInfo, ProductName) == 180);
static_assert(FIELD_OFFSET(UsbMidiDeviceInfo, InstanceNumber) == 244);
// Equals the offset of InputActivity: 4 bytes for the two leading words plus 72 for Cables. It has
// to change along with that layout.
#define CABLEINFO_PROPERTY_SIZE 76

// Length counts only the bytes after the header, so a three-byte note message makes a request of 8
// + 3 = 11 bytes.
typedef struct _SendMidiHeader {
    USHORT CableMask;
    USHORT Reserved;
    ULONG Length;
    // Length MIDI bytes follow.
} SendMidiHeader;
static_assert(sizeof(SendMidiHeader) == 8);

// Serves one cable index of a device. It is reference counted, and each open stream holds a
// reference, so it can outlive the port's own use of it while a pin stays open.
class CMiniportMidiUsb : public CUnknown, public IMiniportMidi, public IPowerNotify {
public:
    CMiniportMidiUsb(PUNKNOWN OuterUnknown);
    ~CMiniportMidiUsb() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS STDMETHODCALLTYPE GetDescription(PPCFILTER_DESCRIPTOR* Description) override;
    NTSTATUS STDMETHODCALLTYPE DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                                     ULONG OutputBufferLength, PVOID ResultantFormat,
                                                     PULONG ResultantFormatLength) override;
    NTSTATUS STDMETHODCALLTYPE Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTMIDI Port,
                                    PSERVICEGROUP* ServiceGroup) override;
    void STDMETHODCALLTYPE Service() override;
    NTSTATUS STDMETHODCALLTYPE NewStream(PMINIPORTMIDISTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                                         ULONG Pin, BOOLEAN Capture, PKSDATAFORMAT DataFormat,
                                         PSERVICEGROUP* ServiceGroup) override;
    void STDMETHODCALLTYPE PowerChangeNotify(POWER_STATE PowerState) override;
    // The filter's pins and connections by the cables the index has.
    VOID BuildDescription();

    PPORTMIDI Port;
    // Raised in NewStream and lowered in the stream's destructor, with index 1 for capture.
    LONG volatile StreamCount[2];  // render, capture
    // Guards the check of StreamCount against its limit and the power state change. The capture
    // tables have their own lock in the device.
    KSPIN_LOCK Lock;
    PDEVICE_OBJECT DeviceObject;
    PSERVICEGROUP ServiceGroup;
    ULONG CableIndex;
    BOOLEAN HasOutput;
    BOOLEAN HasInput;
    PCPIN_DESCRIPTOR PinDescriptors[MAX_PINS];
    // At most one connection per direction.
    PCCONNECTION_DESCRIPTOR Connections[2];
    // Holds pointers to the two arrays above.
    PCFILTER_DESCRIPTOR FilterDescriptor;
};

// One open pin. A render stream passes its bytes straight on to the port's cables, while a capture
// stream reads from a ring of its own that is listed in the device's table.
class CMiniportMidiStreamUsb : public CUnknown, public IMiniportMidiStream {
public:
    CMiniportMidiStreamUsb(PUNKNOWN OuterUnknown);
    ~CMiniportMidiStreamUsb() override;
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(CMiniportMidiUsb* Miniport, ULONG Pin, BOOLEAN Capture, ULONG CableIndex);

    NTSTATUS STDMETHODCALLTYPE SetFormat(PKSDATAFORMAT DataFormat) override;
    NTSTATUS STDMETHODCALLTYPE SetState(KSSTATE State) override;
    NTSTATUS STDMETHODCALLTYPE Read(PVOID BufferAddress, ULONG BufferLength, PULONG BytesRead) override;
    NTSTATUS STDMETHODCALLTYPE Write(PVOID BufferAddress, ULONG BytesToWrite, PULONG BytesWritten) override;

    // Counted reference, taken in NewStream and dropped in the destructor.
    CMiniportMidiUsb* Miniport;
    ULONG PinId;
    BOOLEAN Capture;
    ULONG CableIndex;
    // Allocated for capture streams only and owned by the stream, though the device's table points
    // to it while Registered is set.
    CaptureRing* Ring;
    // Slot within the cable's row; meaningful only while Registered is TRUE.
    ULONG RingIndex;
    BOOLEAN Counted;
    BOOLEAN Registered;
};

NTSTATUS CreateMiniport(CMiniportMidiUsb** Miniport, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                        PDEVICE_OBJECT DeviceObject, ULONG CableIndex, BOOLEAN HasOutput, BOOLEAN HasInput);

NTSTATUS PropertyHandler(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS ComponentIdHandler(PPCPROPERTY_REQUEST PropertyRequest);
extern const PCAUTOMATION_TABLE UsbMidiAutomationTable;
