// The MIDI miniport of one cable index and its streams.
#include "miniport.h"

#include "midiconv.h"
#include "usbio.h"

namespace {

// Channels and Notes are 0 and the channel mask is 0xFFFF, one bit for each of the sixteen MIDI
// channels.
const KSDATARANGE_MUSIC MidiMusicRange = {
    {sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE},
    KSMUSIC_TECHNOLOGY_PORT,
    0,
    0,
    0xFFFF};
const KSDATARANGE MidiBusRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC,
                                  KSDATAFORMAT_SUBTYPE_MIDI_BUS, KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE MusicRanges[] = {(PKSDATARANGE)&MidiMusicRange};
const PKSDATARANGE BusRanges[] = {(PKSDATARANGE)&MidiBusRange};

// The first three numbers are the most instances overall, the most per filter and the least
// required. Data flow is seen from the filter, so the pin applications play to is an IN pin and
// the capture pin is an OUT pin.
const PCPIN_DESCRIPTOR RenderPin = {4, 4, 0, NULL,
                                    {0, NULL, 0, NULL, 1, MusicRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK,
                                     &KSCATEGORY_AUDIO, &KSAUDFNAME_MIDI, 0}};
const PCPIN_DESCRIPTOR CapturePin = {4, 4, 0, NULL,
                                     {0, NULL, 0, NULL, 1, MusicRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK,
                                      &KSCATEGORY_AUDIO, &KSAUDFNAME_MIDI, 0}};
// A bridge pin stands for the cable end. Its instance limits are 0, so no client can open it; it
// exists to be the far end of a connection.
const PCPIN_DESCRIPTOR OutputBridgePin = {0, 0, 0, NULL,
                                          {0, NULL, 0, NULL, 1, BusRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE,
                                           &KSCATEGORY_AUDIO, NULL, 0}};
const PCPIN_DESCRIPTOR InputBridgePin = {0, 0, 0, NULL,
                                         {0, NULL, 0, NULL, 1, BusRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE,
                                          &KSCATEGORY_AUDIO, NULL, 0}};

const GUID FilterCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE};

UsbMidiDevice* DeviceOf(CMiniportMidiUsb* Miniport) { return DeviceFromObject(Miniport->DeviceObject); }

} // namespace

// --- Miniport -------------------------------------------------------------------------

CMiniportMidiUsb::CMiniportMidiUsb(PUNKNOWN OuterUnknown) : CUnknown(OuterUnknown) {}

// Gives back the references that Init took. Init puts both members back to NULL when it fails, so
// nothing is released twice here.
CMiniportMidiUsb::~CMiniportMidiUsb()
{
    if (ServiceGroup)
        ServiceGroup->Release();
    if (Port)
        Port->Release();
}

// Each static_cast picks the base subobject with the right vtable, since the class inherits from
// several interfaces. A plain cast of this would hand out the wrong pointer.
NTSTATUS CMiniportMidiUsb::NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface)
{
    if (IsEqualGUID(InterfaceId, IID_IUnknown) || IsEqualGUID(InterfaceId, IID_IMiniport) ||
        IsEqualGUID(InterfaceId, IID_IMiniportMidi)) {
        *Interface = static_cast<IMiniportMidi*>(this);
    } else if (IsEqualGUID(InterfaceId, IID_IPowerNotify)) {
        *Interface = static_cast<IPowerNotify*>(this);
    } else {
        *Interface = NULL;
        return STATUS_INVALID_PARAMETER;
    }
    // Every interface starts with the IUnknown methods, so the stored pointer can be used as one
    // whichever branch set it.
    static_cast<PUNKNOWN>(*Interface)->AddRef();
    return STATUS_SUCCESS;
}

// On success the caller owns one reference to the new miniport; on failure *Miniport stays NULL.
// Port and service group are not set up here but later, in Init.
NTSTATUS CreateMiniport(CMiniportMidiUsb** Miniport, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                        PDEVICE_OBJECT DeviceObject, ULONG CableIndex, BOOLEAN HasOutput, BOOLEAN HasInput)
{
    *Miniport = NULL;
    auto* m = new (PoolType, MINIPORT_POOL_TAG) CMiniportMidiUsb(OuterUnknown);
    if (!m)
        return STATUS_INSUFFICIENT_RESOURCES;
    m->DeviceObject = DeviceObject;
    m->CableIndex = CableIndex;
    m->HasOutput = HasOutput;
    m->HasInput = HasInput;
    // Reads HasOutput and HasInput, so it has to come after both are stored.
    m->BuildDescription();
    KeInitializeSpinLock(&m->Lock);
    // A CUnknown object starts with a count of zero; this makes the first reference, the one
    // handed to the caller.
    m->NonDelegatingAddRef();
    *Miniport = m;
    return STATUS_SUCCESS;
}

// Numbers the pins in the order they are added, streaming pins before bridge pins, and remembers
// each number for the connections. With both directions render is 0, capture 1, output bridge 2
// and input bridge 3, joined as 0 to 2 and 3 to 1. With input alone capture is 0 and its bridge 1,
// joined as 1 to 0.
VOID CMiniportMidiUsb::BuildDescription()
{
    ULONG pins = 0, connections = 0;
    ULONG render = 0, capture = 0, outBridge = 0, inBridge = 0;
    if (HasOutput) {
        render = pins;
        PinDescriptors[pins++] = RenderPin;
    }
    if (HasInput) {
        capture = pins;
        PinDescriptors[pins++] = CapturePin;
    }
    if (HasOutput) {
        outBridge = pins;
        PinDescriptors[pins++] = OutputBridgePin;
    }
    if (HasInput) {
        inBridge = pins;
        PinDescriptors[pins++] = InputBridgePin;
    }
    // There are no processing nodes, so both ends name the filter itself and only the pin numbers
    // differ. Each connection runs the way the data flows: render pin to bridge, or bridge to
    // capture pin.
    if (HasOutput)
        Connections[connections++] = {PCFILTER_NODE, render, PCFILTER_NODE, outBridge};
    if (HasInput)
        Connections[connections++] = {PCFILTER_NODE, inBridge, PCFILTER_NODE, capture};
    FilterDescriptor.Version = 0;
    // The pin descriptors carry no automation table of their own, so this filter-wide table is
    // where property requests are dispatched.
    FilterDescriptor.AutomationTable = &UsbMidiAutomationTable;
    FilterDescriptor.PinSize = sizeof(PCPIN_DESCRIPTOR);
    FilterDescriptor.PinCount = pins;
    // Points into this object, so the descriptor is valid only as long as the miniport lives and
    // must not be copied to outlive it.
    FilterDescriptor.Pins = PinDescriptors;
    FilterDescriptor.NodeSize = 16;
    FilterDescriptor.NodeCount = 0;
    FilterDescriptor.Nodes = NULL;
    FilterDescriptor.ConnectionCount = connections;
    FilterDescriptor.Connections = Connections;
    FilterDescriptor.CategoryCount = RTL_NUMBER_OF(FilterCategories);
    FilterDescriptor.Categories = FilterCategories;
}

NTSTATUS CMiniportMidiUsb::GetDescription(PPCFILTER_DESCRIPTOR* Description)
{
    // Built once: requests on the filter's handles ask for it at once.
    *Description = &FilterDescriptor;
    return STATUS_SUCCESS;
}

// This status makes the port driver fall back on its own default intersection of the data ranges.
NTSTATUS CMiniportMidiUsb::DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}

// Takes a reference on the port and creates the service group through which NotifyCapture later
// wakes the port. A failure undoes both and leaves the members NULL. The resource list only has to
// exist; its contents are not used.
NTSTATUS CMiniportMidiUsb::Init(PUNKNOWN, PRESOURCELIST ResourceList, PPORTMIDI PortMidi, PSERVICEGROUP* OutGroup)
{
    if (!ResourceList)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    *OutGroup = NULL;
    Port = PortMidi;
    Port->AddRef();
    KeInitializeSpinLock(&Lock);
    NTSTATUS status = PcNewServiceGroup(&ServiceGroup, NULL);
    if (NT_SUCCESS(status) && !ServiceGroup)
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        if (ServiceGroup) {
            ServiceGroup->Release();
            ServiceGroup = NULL;
        }
        Port->Release();
        Port = NULL;
        return status;
    }
    // The creation reference stays with the member; this second one goes to the caller through
    // OutGroup.
    ServiceGroup->AddRef();
    *OutGroup = ServiceGroup;
    Port->RegisterServiceGroup(ServiceGroup);
    return STATUS_SUCCESS;
}

// Empty because no work is deferred to the service group; it serves only as the handle passed to
// Notify.
void CMiniportMidiUsb::Service() {}

// Reserves a place in the stream count, creates the stream and lets its Init register it for
// capture. Up to the allocation a failure must return the place by hand; from then on the stream's
// destructor does it.
NTSTATUS CMiniportMidiUsb::NewStream(PMINIPORTMIDISTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType, ULONG Pin,
                                     BOOLEAN Capture, PKSDATAFORMAT, PSERVICEGROUP* OutGroup)
{
    *Stream = NULL;
    *OutGroup = NULL;
    UsbMidiDevice* device = DeviceOf(this);
    if (ReadULongAcquire(&device->ValueArmed) != 0 && !Capture)
        InterlockedExchange(reinterpret_cast<LONG volatile*>(&device->ValueReply), 1);
    const ULONG direction = Capture ? 1 : 0;
    KIRQL irql;
    // The limit check and the increment share one hold of the lock, so two simultaneous opens
    // cannot both take the last place. The increment is interlocked as well because streams lower
    // the count without this lock.
    KeAcquireSpinLock(&Lock, &irql);
    const BOOLEAN full = StreamCount[direction] >= MAX_STREAMS_PER_PORT;
    if (!full)
        InterlockedIncrement(&StreamCount[direction]);
    KeReleaseSpinLock(&Lock, irql);
    if (full)
        return STATUS_INVALID_DEVICE_REQUEST;
    auto* s = new (PoolType) CMiniportMidiStreamUsb(OuterUnknown);
    if (!s) {
        InterlockedDecrement(&StreamCount[direction]);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    s->NonDelegatingAddRef();
    s->Counted = TRUE;  // counted above
    // Set before Init, because the destructor chooses the counter to lower by Capture and may run
    // after a failed Init.
    s->Capture = Capture;
    s->Miniport = this;
    // Paired with the Release in the stream's destructor; it keeps the miniport alive while a
    // stream exists.
    AddRef();
    const NTSTATUS status = s->Init(this, Pin, Capture, CableIndex);
    if (!NT_SUCCESS(status)) {
        // Drops the only reference, so the destructor runs and returns the count, the ring and the
        // miniport reference. Lowering the count here too would do it twice.
        s->NonDelegatingRelease();
        return status;
    }
    *Stream = s;
    // Only capture streams need waking, so a render stream leaves *OutGroup NULL. The extra
    // reference belongs to the caller.
    if (Capture) {
        ServiceGroup->AddRef();
        *OutGroup = ServiceGroup;
    }
    return STATUS_SUCCESS;
}

void CMiniportMidiUsb::PowerChangeNotify(POWER_STATE PowerState)
{
    UsbMidiDevice* device = DeviceOf(this);
    KIRQL irql;
    KeAcquireSpinLock(&Lock, &irql);
    // Compares with the old state, so the pumps resume only on a change into D0 and not on a
    // repeated D0 notice. The new state must be stored after this test.
    if (PowerState.DeviceState == PowerDeviceD0 && device->DevicePowerState != PowerDeviceD0)
        ResumePumps(device);
    device->DevicePowerState = PowerState.DeviceState;
    KeReleaseSpinLock(&Lock, irql);
}

VOID NotifyCapture(CMiniportMidiUsb* Miniport, ULONG Port)
{
    if (!Miniport || Port >= MAX_CABLES)
        return;
    // The port of each miniport with a capture stream of this port reads its
    // streams: a pin held open across a stop and start is served by the port
    // of the earlier start, not by the current miniport's.
    UsbMidiDevice* device = DeviceOf(Miniport);
    // Owners already signalled in this call. One miniport may own several slots of the port, and
    // it needs a single Notify for all its streams.
    CMiniportMidiUsb* notified[MAX_STREAMS_PER_PORT];
    ULONG count = 0;
    KIRQL irql;
    // Held across the Notify calls. A closing stream clears its slot under this lock before
    // releasing its miniport, so an owner found here still exists.
    KeAcquireSpinLock(&device->CaptureLock, &irql);
    for (ULONG s = 0; s < MAX_STREAMS_PER_PORT; ++s) {
        CMiniportMidiUsb* owner = device->CaptureOwners[Port][s];
        BOOLEAN seen = owner == NULL;
        for (ULONG i = 0; i < count && !seen; ++i)
            seen = notified[i] == owner;
        if (seen)
            continue;
        notified[count++] = owner;
        if (owner->Port && owner->ServiceGroup && Port == owner->CableIndex)
            owner->Port->Notify(owner->ServiceGroup);
    }
    KeReleaseSpinLock(&device->CaptureLock, irql);
}

// --- Stream ---------------------------------------------------------------------------

CMiniportMidiStreamUsb::CMiniportMidiStreamUsb(PUNKNOWN OuterUnknown) : CUnknown(OuterUnknown) {}

NTSTATUS CMiniportMidiStreamUsb::NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface)
{
    if (IsEqualGUID(InterfaceId, IID_IUnknown) || IsEqualGUID(InterfaceId, IID_IMiniportMidiStream)) {
        *Interface = static_cast<IMiniportMidiStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *Interface = NULL;
    return STATUS_INVALID_PARAMETER;
}

// A render stream is done once its fields are set. A capture stream also allocates a ring and
// enters it in the device's table, in the first free slot of its cable's row. The caller must have
// set the Miniport member already, since the pointer passed in is ignored.
NTSTATUS CMiniportMidiStreamUsb::Init(CMiniportMidiUsb*, ULONG Pin, BOOLEAN IsCapture, ULONG Cable)
{
    PinId = Pin;
    Capture = IsCapture;
    CableIndex = Cable;
    if (!Capture)
        return STATUS_SUCCESS;
    Ring = static_cast<CaptureRing*>(AllocTagged(1, sizeof(CaptureRing)));
    if (!Ring)
        return STATUS_INSUFFICIENT_RESOURCES;
    UsbMidiDevice* device = DeviceOf(Miniport);
    KIRQL irql;
    KeAcquireSpinLock(&device->CaptureLock, &irql);
    for (ULONG i = 0; Cable < MAX_CABLES && i < MAX_STREAMS_PER_PORT; ++i)
        if (!device->CaptureRings[Cable][i]) {
            // Ring and owner are written under one hold of the lock and always share an index, so
            // the two tables match.
            device->CaptureRings[Cable][i] = Ring;
            device->CaptureOwners[Cable][i] = Miniport;
            RingIndex = i;
            Registered = TRUE;
            break;
        }
    KeReleaseSpinLock(&device->CaptureLock, irql);
    return STATUS_SUCCESS;
}

// Also runs for a stream whose Init failed, so Registered and Counted tell which steps have to be
// undone.
CMiniportMidiStreamUsb::~CMiniportMidiStreamUsb()
{
    if (!Miniport)
        return;
    UsbMidiDevice* device = DeviceOf(Miniport);
    if (Registered) {
        KIRQL irql;
        KeAcquireSpinLock(&device->CaptureLock, &irql);
        // The ring must leave the table before it is freed below, or code going through the table
        // could reach freed memory.
        device->CaptureRings[CableIndex][RingIndex] = NULL;
        device->CaptureOwners[CableIndex][RingIndex] = NULL;
        KeReleaseSpinLock(&device->CaptureLock, irql);
    }
    FreeTagged(&Ring);
    if (Counted)
        InterlockedDecrement(&Miniport->StreamCount[Capture ? 1 : 0]);
    // Comes last, because the count just lowered lives in the miniport and this may be the final
    // reference.
    Miniport->Release();
}

NTSTATUS CMiniportMidiStreamUsb::SetFormat(PKSDATAFORMAT) { return STATUS_SUCCESS; }

// Only KSSTATE_RUN sets Running to 1; stop, acquire and pause all set it to 0. The ring and its
// contents stay. Render streams keep no state.
NTSTATUS CMiniportMidiStreamUsb::SetState(KSSTATE State)
{
    if (Capture && Ring)
        WriteULongRelease(&Ring->Running, State == KSSTATE_RUN ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportMidiStreamUsb::Read(PVOID BufferAddress, ULONG BufferLength, PULONG BytesRead)
{
    BOOLEAN more = FALSE;
    *BytesRead = Ring ? ReadCaptureStream(Ring, BufferLength, static_cast<PUCHAR>(BufferAddress), &more) : 0;
    return STATUS_SUCCESS;
}

// Reports success even when the output ring has no room; the port learns of it from the count.
// Since a write is taken whole or not at all, *BytesWritten is either BytesToWrite or 0.
NTSTATUS CMiniportMidiStreamUsb::Write(PVOID BufferAddress, ULONG BytesToWrite, PULONG BytesWritten)
{
    ULONG accepted = 0;
    WriteToPortCables(DeviceOf(Miniport), CableIndex, BytesToWrite, static_cast<const UCHAR*>(BufferAddress), &accepted);
    *BytesWritten = accepted;
    return STATUS_SUCCESS;
}
