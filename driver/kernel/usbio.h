// The device's USB side: synchronous configuration requests, the bulk
// transfer pumps with their completions, pipe recovery, and the start and
// stop of a device's USB state.
#pragma once

#include "usbmidi.h"

#define SYNC_TIMEOUT_DEFAULT_MS 2000
#define ABORT_TIMEOUT_MS 1000

// The driver's context of its functional device object.
UsbMidiDevice* DeviceFromObject(PDEVICE_OBJECT DeviceObject);

// --- Transfers ----------------------------------------------------------------

// Sends the URB to the device and waits; a request still pending after the
// time-out (ms, -1: 2000) is cancelled and reports the cancellation.
NTSTATUS SubmitUrbSync(UsbMidiDevice* Device, PURB Urb, LONG TimeoutMs);
NTSTATUS AbortPipe(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe);
// Cancels each bulk request in flight, once whoever asks: callers take
// turns, and a request already cancelled is left to come back.
VOID CancelPendingTransfers(UsbMidiDevice* Device);
KDEFERRED_ROUTINE TransferDpc;
VOID ReadPump(UsbMidiDevice* Device);
VOID WritePump(UsbMidiDevice* Device);
NTSTATUS SubmitBulkIn(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length);
NTSTATUS SubmitBulkOut(UsbMidiDevice* Device, USBD_PIPE_HANDLE Pipe, PUCHAR Buffer, ULONG Length, ULONG Slots);
IO_COMPLETION_ROUTINE BulkInComplete;
IO_COMPLETION_ROUTINE BulkOutComplete;
VOID CompleteInOrder(UsbMidiDevice* Device, UrbBlock* Block, ULONG Length);
VOID ResetInOrder(UsbMidiDevice* Device);
NTSTATUS StopPumps(UsbMidiDevice* Device);
NTSTATUS ResumePumps(UsbMidiDevice* Device);
NTSTATUS QueueResetWorkItem(UsbMidiDevice* Device, ULONG Pipe);
IO_WORKITEM_ROUTINE ResetPipeWorkItem;

// --- Start and stop -------------------------------------------------------------

NTSTATUS GetDeviceDescriptor(UsbMidiDevice* Device);
NTSTATUS GetConfigurationDescriptor(UsbMidiDevice* Device);
NTSTATUS GetStringDescriptor(UsbMidiDevice* Device, UCHAR Index, USHORT LanguageId, PUSB_STRING_DESCRIPTOR* Result);
NTSTATUS GetProductString(UsbMidiDevice* Device);
// Counts the cables of the first usable MIDI interface into the cable
// information; its interface number, or -1 when there is none.
LONG CountCables(UsbMidiDevice* Device);
NTSTATUS SelectConfiguration(UsbMidiDevice* Device);
NTSTATUS SelectInterface(UsbMidiDevice* Device, UCHAR InterfaceNumber, UCHAR AlternateSetting, ULONG Pipes);
// Everything a start does on the USB side, up to the routing and names.
NTSTATUS InitializeDevice(UsbMidiDevice* Device);
// Stops the pumps for good and waits until no transfer is outstanding.
VOID StopTransfers(UsbMidiDevice* Device);
// Frees what a start allocated (a later start allocates it again).
VOID ReleaseStartState(UsbMidiDevice* Device);
