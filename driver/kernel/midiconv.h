// MIDI byte streams to USB-MIDI event packets per output cable, and event
// packets from the device to the capture streams of the ports, with routing
// and thru.
#pragma once

#include "usbmidi.h"

#define WRITE_NO_ROOM ((SHORT)-2)
#define MAX_INPUT_PACKETS 128

// One received transfer, as handed to the router.
typedef struct _InputRecord {
    ULONG DeviceSlot;
    ULONG Time;  // ms
    ULONG Count;
    ULONG Packets[MAX_INPUT_PACKETS];  // b1 | b2 << 8 | b3 << 16 | b0 << 24
} InputRecord;

extern const UCHAR ChannelMessageLength[7];   // by status high nibble 8..E
extern const UCHAR SystemMessageLength[16];   // by the low nibble of F0..FF
extern const UCHAR CodeIndexByteCount[16];    // MIDI bytes by code index number

// Feeds the bytes to the parser of every cable in the mask (ascending).
// Returns 0 with *Accepted = Length, or WRITE_NO_ROOM with *Accepted = 0 when
// the output ring could not take one packet per byte per cable.
SHORT WriteToCables(UsbMidiDevice* Device, USHORT CableMask, ULONG Length, const UCHAR* Bytes, PULONG Accepted);
// WriteToCables with the port's output route.
SHORT WriteToPortCables(UsbMidiDevice* Device, ULONG Port, ULONG Length, const UCHAR* Bytes, PULONG Accepted);

VOID ParseMidiStream(UsbMidiDevice* Device, UCHAR Byte, ULONG Cable);
VOID PacketizeShort(UsbMidiDevice* Device, const UCHAR* Bytes, ULONG Cable, ULONG Count);
VOID PacketizeSysEx(UsbMidiDevice* Device, const UCHAR* Bytes, ULONG Cable, BOOLEAN End, ULONG Count);
// Packet bytes b0..b3 as b0 | b1 << 8 | b2 << 16 | b3 << 24. Dropped when the
// output ring is full.
VOID PutEventPacket(UsbMidiDevice* Device, ULONG Packet);
// Event packets the output ring can still take for sure.
ULONG OutputRingRoom(UsbMidiDevice* Device);

VOID ProcessInputBuffer(UsbMidiDevice* Device, const UCHAR* Buffer, ULONG Length, ULONG TimeMs);
// Returns the mask of ports that received data.
USHORT RouteInputPackets(UsbMidiDevice* Device, const InputRecord* Record);
VOID PushCaptureEvent(UsbMidiDevice* Device, ULONG Port, ULONG Time, ULONG CodeIndex, ULONG MidiBytes);
VOID MidiThru(UsbMidiDevice* Device, ULONG InputCable, ULONG CodeIndex, ULONG MidiBytes);

// Delivers the ring's MIDI bytes into the buffer; a packet cut by a short
// buffer goes on in the next read. *More tells whether bytes are waiting.
ULONG ReadCaptureStream(CaptureRing* Ring, ULONG Size, PUCHAR Buffer, PBOOLEAN More);

ULONG MillisecondTime();

// Signals a port's capture stream that input arrived; the miniport provides it.
VOID NotifyCapture(CMiniportMidiUsb* Miniport, ULONG Port);
