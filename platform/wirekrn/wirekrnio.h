// The private device I/O controls of the older kernel-mode USB-MIDI driver,
// reached through "\\.\KV<slot in hex>DUSB_", and the records they carry.
#pragma once

#include <cstddef>
#include <cstdint>

#define IOCTL_USBMIDI_SEND_SHORT 0xEAD00044u
#define IOCTL_USBMIDI_SEND_SYSEX 0xEAD00048u
#define IOCTL_USBMIDI_GET_TIME 0xEAD0004Cu
#define IOCTL_USBMIDI_GET_DEVICE_INFO 0xEAD00050u
#define IOCTL_USBMIDI_GET_CABLE_INFO 0xEAD00054u
#define IOCTL_USBMIDI_READ 0xEAD00058u
#define IOCTL_USBMIDI_OPEN 0xEAD00060u
#define IOCTL_USBMIDI_GET_NAME 0xEAD00064u

#define USBMIDI_DEVICE_PATH_FORMAT u"\\\\.\\KV%xDUSB_"

// Input of both send controls. The bytes follow the 20-byte header in the
// same input buffer and `data` is their offset from the buffer's start (the
// driver takes no addresses from user mode).
struct UsbMidiSend {
    uint32_t slot;
    uint32_t cableMask;
    uint32_t sysex;  // 0 short message, 1 System Exclusive
    uint32_t kindOrLength; // short: the kind; System Exclusive: the length
    uint32_t data;
};
static_assert(sizeof(UsbMidiSend) == 20);
inline constexpr uint32_t usbMidiSendDataOffset = sizeof(UsbMidiSend);

inline constexpr size_t usbMidiDeviceInfoSize = 12; // u16 USB product id at byte 6
inline constexpr size_t usbMidiProductIdOffset = 6;
inline constexpr size_t usbMidiCableInfoSize = 72;  // u16 output cable count at byte 4, input at 38
inline constexpr size_t usbMidiOutCountOffset = 4;
inline constexpr size_t usbMidiInCountOffset = 38;

// One record of IOCTL_USBMIDI_READ.
struct UsbMidiInputRecord {
    uint32_t slot;   // low 16 bits used
    uint32_t time;   // ms
    uint32_t count;  // packets, at most 16
    uint32_t packets[16];
};
static_assert(sizeof(UsbMidiInputRecord) == 76);
inline constexpr size_t usbMidiReadMax = 24 * sizeof(UsbMidiInputRecord);
static_assert(usbMidiReadMax == 1824);

// IOCTL_USBMIDI_GET_NAME
struct UsbMidiName {
    char16_t name[32];
    uint32_t instance;
};
static_assert(sizeof(UsbMidiName) == 68);
