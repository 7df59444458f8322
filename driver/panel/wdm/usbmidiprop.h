// The kernel driver's private property set as the control panel speaks it:
// the set, the property ids and the payloads, byte for byte as the driver
// fills and takes them.
#pragma once

#include <windows.h>
#include <win32/ks.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace wiremmw {

inline constexpr GUID KSPROPSETID_UsbMidiDevice = {0x171E0070, 0xCBB6, 0x4F86, {0x95, 0xB8, 0xA6, 0x9F, 0x2B, 0x9D, 0xEA, 0x84}};

enum : ULONG {
    KSPROPERTY_USBMIDI_DEVICEINFO = 0,
    KSPROPERTY_USBMIDI_CABLEINFO = 1,
    KSPROPERTY_USBMIDI_ACTIVITY = 2,
    KSPROPERTY_USBMIDI_PATCHROUTE = 3,
    KSPROPERTY_USBMIDI_REVERTROUTE = 4,
    KSPROPERTY_USBMIDI_SAVEROUTE = 5,
    KSPROPERTY_USBMIDI_SENDMIDI = 6,
};

inline constexpr int kMaxCables = 16;
inline constexpr int kMaxDevices = 16;
inline constexpr int kNameChars = 32;

struct CableInfo {
    uint16_t DeviceSlot;
    uint16_t Valid;
    uint16_t OutCount;
    uint16_t OutPresent[kMaxCables];
    uint16_t InCount;
    uint16_t InPresent[kMaxCables];
};
static_assert(sizeof(CableInfo) == 72);
static_assert(offsetof(CableInfo, InCount) == 38);

struct PatchRoute {
    uint16_t OutRoute[kMaxCables];   // per port: the output cables it writes to
    uint16_t InRoute[kMaxCables];    // per input cable: the ports that receive it
    uint16_t ThruRoute[kMaxCables];  // per input cable: the output cables that get it back
    uint32_t ThruEnable;
};
static_assert(sizeof(PatchRoute) == 100);
static_assert(offsetof(PatchRoute, ThruEnable) == 96);

struct DeviceInfo {
    uint16_t ProductId;
    uint16_t DeviceSlot;
    CableInfo Cables;
    uint16_t InActivity;   // input cables that delivered since the last read
    uint16_t OutActivity;  // output cables written since the last read
    PatchRoute Route;
    char16_t Name[kNameChars];  // not terminated when it fills the field
    uint32_t Instance;
};
static_assert(sizeof(DeviceInfo) == 248);
static_assert(offsetof(DeviceInfo, InActivity) == 76);
static_assert(offsetof(DeviceInfo, Route) == 80);
static_assert(offsetof(DeviceInfo, Name) == 180);
static_assert(offsetof(DeviceInfo, Instance) == 244);

struct Activity {
    uint16_t In;
    uint16_t Out;
};
static_assert(sizeof(Activity) == 4);

// SENDMIDI with a three-byte message: {u32 cable mask, u32 length 3, bytes}.
inline constexpr size_t kSendMidiSize = 11;
std::array<uint8_t, kSendMidiSize> sendMidiValue(uint32_t cableMask, const uint8_t bytes[3]);

// Cable counts as the panel uses them: never more than a table holds.
int outCables(const DeviceInfo& info);
int inCables(const DeviceInfo& info);

} // namespace wiremmw
