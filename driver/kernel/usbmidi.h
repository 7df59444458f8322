// The driver's per-device context, the global device tables and the
// records that cross to user mode (CableInfo, PatchRoute).
#pragma once

#include <wdm.h>
#include <usb.h>

#include "kmem.h"

class CMiniportMidiUsb;

#define MAX_DEVICES 16
#define MAX_CABLES 16
#define MAX_STREAMS_PER_PORT 4
#define INSTANCE_NONE 16

#define RING_SLOTS 2048
#define RING_SLOT_SIZE 64
#define TRANSFER_BUFFER_SIZE (2 * RING_SLOTS * RING_SLOT_SIZE)  // 256 KiB: OUT slots, then IN slots
#define URB_POOL_BLOCKS 128
#define CONFIG_DESCRIPTOR_READ_SIZE 581
#define EARLY_COMPLETIONS 4

#define CAPTURE_RING_ENTRIES 4096
#define THRU_BUFFER_WORDS 6144

// One block of the URB pool: a request block followed by what the bulk
// completions need. The block also carries the select-interface request of a
// composite device, which must fit it: that caps the pipes of the MIDI
// interface.
typedef struct _UrbBlock {
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_PIPE_REQUEST UrbPipeRequest;
        struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    } Urb;
    PDEVICE_OBJECT DeviceObject;
    ULONG Slots;  // ring slots the transfer carries
    ULONG Index;  // ring index of its buffer
} UrbBlock;
#define URB_POOL_BLOCK_SIZE ((ULONG)sizeof(UrbBlock))
#define MAX_INTERFACE_PIPES 3
static_assert(GET_SELECT_INTERFACE_REQUEST_SIZE(MAX_INTERFACE_PIPES) <= sizeof(UrbBlock));
static_assert(GET_SELECT_INTERFACE_REQUEST_SIZE(MAX_INTERFACE_PIPES + 1) > sizeof(UrbBlock));

// Cable description of a device; returned to user mode, so the layout is fixed.
typedef struct _CableInfo {
    USHORT DeviceSlot;
    USHORT Valid;              // 1 once the cables were counted
    USHORT OutCount;           // cables from the computer to the device
    USHORT OutPresent[MAX_CABLES];
    USHORT InCount;            // cables from the device to the computer
    USHORT InPresent[MAX_CABLES];
} CableInfo;
static_assert(sizeof(CableInfo) == 72);
static_assert(FIELD_OFFSET(CableInfo, InCount) == 38);

// Routing record: the registry value and the payload of the routing property.
typedef struct _PatchRoute {
    USHORT OutRoute[MAX_CABLES];   // per port: output cables it writes to
    USHORT InRoute[MAX_CABLES];    // per input cable: ports that receive it
    USHORT ThruRoute[MAX_CABLES];  // per input cable: output cables that get it back
    ULONG ThruEnable;
} PatchRoute;
static_assert(sizeof(PatchRoute) == 100);
static_assert(FIELD_OFFSET(PatchRoute, ThruEnable) == 96);

// MIDI byte parser of one output cable.
typedef struct _ParserState {
    UCHAR RunningStatus;  // 0 = none
    UCHAR InSysEx;
    UCHAR Expected;       // data bytes still expected
    UCHAR HeldCount;
    UCHAR Held[3];
} ParserState;
static_assert(sizeof(ParserState) == 7);

typedef struct _CaptureEvent {
    ULONG Time;    // ms
    ULONG Packet;  // code index in bits 24..27, MIDI bytes in bits 0..23
} CaptureEvent;

// Input waiting for one open capture stream. One writer (under the capture
// lock) moves WriteIndex, the one reader moves ReadIndex and its own fields.
typedef struct _CaptureRing {
    ULONG volatile Running;
    ULONG volatile ReadIndex;
    ULONG volatile WriteIndex;
    CaptureEvent Entries[CAPTURE_RING_ENTRIES];
    CaptureEvent Current;  // the reader's current entry
    ULONG BytesLeft;       // of the current entry's packet
} CaptureRing;
static_assert(sizeof(CaptureRing) == 32792);

// System Exclusive packets of one input cable collected for thru.
typedef struct _ThruBuffer {
    ULONG Count;
    ULONG Words[THRU_BUFFER_WORDS];  // MIDI bytes << 8 | code index
} ThruBuffer;
static_assert(sizeof(ThruBuffer) == 24580);

typedef struct _TransferContext {
    LONG volatile PendingSlots;   // OUT: filled, not yet sent
    LONG volatile Outstanding;    // requests
    LONG volatile SlotsInFlight;  // OUT: sent, not completed
    ULONG HeadIndex;              // OUT: next slot to send; IN: next expected completion
    ULONG TailIndex;              // OUT: first slot of the group being filled; IN: next to receive into
    PUCHAR Slots[RING_SLOTS];
    ULONG FillCount[RING_SLOTS];  // OUT
    PIRP Irps[RING_SLOTS];
} TransferContext;

typedef struct _EarlyCompletion {
    ULONG EndIndex;  // index + slots per packet, 0 = free
    ULONG Length;
} EarlyCompletion;

typedef struct _UsbMidiDevice {
    // USB device
    PDEVICE_OBJECT Pdo;
    DEVICE_POWER_STATE DevicePowerState;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigDescriptor;
    PUSB_DEVICE_DESCRIPTOR DeviceDescriptor;
    PUSBD_INTERFACE_INFORMATION InterfaceInfo;
    PUSB_STRING_DESCRIPTOR ProductString;

    // Port names
    GUID PortNameGuid[MAX_CABLES];
    UNICODE_STRING PortNameGuidText[MAX_CABLES];
    PWSTR RawProductName;

    // Pipes
    USBD_PIPE_HANDLE OutPipe;
    USBD_PIPE_HANDLE InPipe;
    ULONG OutMaxPacket;
    ULONG InMaxPacket;
    LONG volatile OutErrorCount;
    LONG volatile InErrorCount;

    ULONG DeviceSlot;
    CableInfo Cables;

    // Transfers
    PUCHAR TransferBuffer;
    BlockPool UrbPool;
    KDPC SyncDpc;
    KTIMER SyncTimer;
    PIRP SyncIrp;
    LONG volatile SyncState;
    KDPC TransferDpc;
    LONG volatile Started;
    LONG volatile StopFlag;
    LONG volatile DpcQueued;
    LONG volatile Rerun;
    LONG volatile ReadPumpGuard[2];
    LONG volatile WritePumpGuard[2];
    KSPIN_LOCK WriteLock;         // parsers, thru buffers, order of output packets
    KSPIN_LOCK CaptureLock;       // capture ring table and ring writes
    KSPIN_LOCK InCompletionLock;  // input delivery order
    LONG volatile OutRingFlag;    // excludes packet writers and the write pump
    ULONG ExpectedInIndex;
    EarlyCompletion Early[EARLY_COMPLETIONS];
    TransferContext OutContext;
    TransferContext InContext;

    // Ports
    CMiniportMidiUsb* Miniports[MAX_CABLES];
    CaptureRing* CaptureRings[MAX_CABLES][MAX_STREAMS_PER_PORT];
    // The miniport of each ring's stream: one of an earlier start while an
    // application holds its pin open across a stop and start.
    CMiniportMidiUsb* CaptureOwners[MAX_CABLES][MAX_STREAMS_PER_PORT];
    ParserState* Parsers[MAX_CABLES];
    WCHAR SubdeviceNames[MAX_CABLES][32];

    // Activity and routing
    LONG volatile InputActivity;
    LONG volatile OutputActivity;
    PatchRoute Route;
    PatchRoute SavedRoute;
    ULONG volatile ValueArmed;
    ULONG volatile ValueReply;
    ThruBuffer* ThruBuffers[MAX_CABLES];

    ULONG InstanceNumber;
    ULONG OutSlotsPerPacket;
    ULONG InSlotsPerPacket;
    LONG volatile ResetState;
    KMUTEX DeviceMutex;

    // Owners of the per-cable allocations, and the functional device object.
    PUCHAR ParserBlock;
    PUCHAR ThruBlock;
    PDEVICE_OBJECT Fdo;

    // Bulk requests against their completions and cancels: a completion
    // clears its record and frees the IRP under IrpLock, unless a cancel of
    // that IRP is under way (the canceller frees it then).
    KSPIN_LOCK IrpLock;
    PIRP CancelingIrp;
    PIRP CancelFreeIrp;
    // One canceller at a time (sleep, stop, removal, port reset each cancel
    // what is in flight), so the one cancel slot above is never shared.
    KMUTEX CancelMutex;
    LONG volatile ActiveCompletions;  // completion routines running now
    LONG volatile ResetQueued;        // a pipe reset work item is queued or running
    KSPIN_LOCK SyncLock;              // the synchronous request's IRP against its time-out DPC
    KMUTEX SyncMutex;                 // one synchronous request at a time

    // The property handlers read what a start allocates (descriptors, names,
    // cable information) on the callers' threads, while a stop, a restart or
    // the removal frees or replaces it: they read it only while it is
    // published, and publishing and withdrawing it take this mutex.
    KMUTEX StartStateMutex;
    BOOLEAN StartStatePublished;  // under StartStateMutex
} UsbMidiDevice;

// --- Global device tables ---------------------------------------------------

#define SLOT_RESERVED ((PDEVICE_OBJECT)(ULONG_PTR)1)
// The device slot of a device that holds none (its AddDevice failed).
#define SLOT_NONE MAX_DEVICES

typedef struct _DeviceSlotTable {
    ULONG Count;
    PDEVICE_OBJECT Slots[MAX_DEVICES];  // SLOT_RESERVED until the device object is known
} DeviceSlotTable;

typedef struct _InstanceEntry {
    USHORT ProductId;
    ULONG InstanceNumber;  // INSTANCE_NONE = none
} InstanceEntry;

extern DeviceSlotTable g_DeviceSlotTable;
extern InstanceEntry g_InstanceTable[MAX_DEVICES];
extern KSEMAPHORE g_DeviceTableSemaphore;  // serialises add and Plug and Play paths
extern KSPIN_LOCK g_DeviceTableLock;       // instance table and slot table
extern UNICODE_STRING g_RegistryPath;      // the service key, NUL-terminated
extern LONG volatile g_Unloading;

// Empties the tables and sets up their semaphore and lock.
VOID InitializeDeviceTable();
// Keeps a NUL-terminated copy of the driver's service key path.
NTSTATUS CopyRegistryPath(PCUNICODE_STRING RegistryPath);
VOID FreeRegistryPath();

// The lowest free slot, marked reserved, or -1 when all 16 are taken. The
// slot table changes under the table's spin lock only, whoever calls.
LONG ReserveDeviceSlot();
VOID SetDeviceSlotObject(ULONG Slot, PDEVICE_OBJECT DeviceObject);
VOID ReleaseDeviceSlot(ULONG Slot);
// Gives the device the lowest instance number that no other device of the
// same product holds and records it in its slot's entry;
// STATUS_INSUFFICIENT_RESOURCES when all 16 are held.
NTSTATUS AssignInstanceNumber(UsbMidiDevice* Device, USHORT ProductId);

// Counts one more cable of a direction (at most 16 each); FALSE when full.
BOOLEAN CableInfoAddCable(CableInfo* Info, BOOLEAN Input);

// --- Device context ---------------------------------------------------------

// Zeroes the context and sets up its locks, mutex, DPC and timer; slot and
// instance number as a freshly added device has them.
VOID InitializeDeviceContext(UsbMidiDevice* Device, PDEVICE_OBJECT Fdo, PDEVICE_OBJECT Pdo, ULONG Slot,
                             PKDEFERRED_ROUTINE TransferDpcRoutine);
NTSTATUS AllocateTransferBuffer(UsbMidiDevice* Device);
// Zeroes both transfer contexts and carves the transfer buffer into the OUT
// and IN slots.
VOID ResetTransferContexts(UsbMidiDevice* Device);
// Parser states per output cable and thru buffers per input cable, after the
// cables were counted. Running out of memory leaves them absent.
VOID AllocateCableBuffers(UsbMidiDevice* Device);
VOID FreeCableBuffers(UsbMidiDevice* Device);
// Frees everything the context owns (descriptors, names, pools, buffers).
VOID ReleaseDeviceContext(UsbMidiDevice* Device);

// The start state is there for the property handlers from publishing until
// it is withdrawn; withdrawing waits for a handler reading it. A handler
// holds the lock while it reads, and reads only while it is published.
VOID PublishStartState(UsbMidiDevice* Device);
VOID WithdrawStartState(UsbMidiDevice* Device);
VOID LockStartState(UsbMidiDevice* Device);
VOID UnlockStartState(UsbMidiDevice* Device);

// The output cables the device has: a route or a test message may name
// others, which get nothing.
inline USHORT OutputCableMask(const UsbMidiDevice* Device)
{
    const ULONG n = Device->Cables.OutCount;
    return n >= MAX_CABLES ? (USHORT)0xFFFF : (USHORT)((1u << n) - 1);
}

// Queues the device's transfer DPC unless it is not started, stopping, or
// already queued.
VOID QueueTransferDpc(UsbMidiDevice* Device);

// Plain arithmetic: without a population-count instruction in the target the
// builtin becomes a library call.
inline ULONG CountBits16(ULONG Mask)
{
    Mask &= 0xFFFF;
    Mask = Mask - ((Mask >> 1) & 0x5555);
    Mask = (Mask & 0x3333) + ((Mask >> 2) & 0x3333);
    Mask = (Mask + (Mask >> 4)) & 0x0F0F;
    return (Mask + (Mask >> 8)) & 0x1F;
}
