#include "midiconv.h"

const UCHAR ChannelMessageLength[7] = {3, 3, 3, 3, 2, 2, 3};
const UCHAR SystemMessageLength[16] = {1, 2, 3, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const UCHAR CodeIndexByteCount[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

namespace {

inline ULONG MakePacket(ULONG Header, ULONG B1, ULONG B2, ULONG B3)
{
    return Header | B1 << 8 | B2 << 16 | B3 << 24;
}

inline VOID AcquireOutRingFlag(UsbMidiDevice* Device)
{
    while (InterlockedExchange(&Device->OutRingFlag, 1))
        YieldProcessor();
}

inline VOID ReleaseOutRingFlag(UsbMidiDevice* Device) { WriteRelease(&Device->OutRingFlag, 0); }

// Bytes one group of slots holds: one maximum-size bulk packet, never more
// than the group's slots.
inline ULONG GroupCapacity(UsbMidiDevice* Device)
{
    const ULONG slots = Device->OutSlotsPerPacket ? Device->OutSlotsPerPacket : 1;
    const ULONG span = slots * RING_SLOT_SIZE;
    return Device->OutMaxPacket < span ? Device->OutMaxPacket : span;
}

} // namespace

ULONG OutputRingRoom(UsbMidiDevice* Device)
{
    TransferContext& out = Device->OutContext;
    const LONG used = ReadAcquire(&out.PendingSlots) + ReadAcquire(&out.SlotsInFlight);
    if (used >= RING_SLOTS)
        return 0;
    const ULONG slots = Device->OutSlotsPerPacket ? Device->OutSlotsPerPacket : 1;
    // Whole free groups only: the group being filled is counted as used.
    const ULONG freeGroups = (ULONG)(RING_SLOTS - used) / slots;
    return freeGroups * (GroupCapacity(Device) / 4);
}

VOID PutEventPacket(UsbMidiDevice* Device, ULONG Packet)
{
    TransferContext& out = Device->OutContext;
    const ULONG slots = Device->OutSlotsPerPacket ? Device->OutSlotsPerPacket : 1;
    const ULONG capacity = GroupCapacity(Device);
    AcquireOutRingFlag(Device);
    ULONG fill = out.FillCount[out.TailIndex];
    if (fill + 4 > capacity) {
        if (ReadAcquire(&out.SlotsInFlight) + (LONG)slots + ReadAcquire(&out.PendingSlots) > RING_SLOTS) {
            ReleaseOutRingFlag(Device);
            return;
        }
        out.TailIndex = (out.TailIndex + slots) % RING_SLOTS;
        out.FillCount[out.TailIndex] = 0;
        fill = 0;
    }
    PUCHAR group = out.Slots[out.TailIndex];
    if (fill == 0) {
        InterlockedExchangeAdd(&out.PendingSlots, (LONG)slots);
        RtlZeroMemory(group, (SIZE_T)slots * RING_SLOT_SIZE);
    }
    RtlCopyMemory(group + fill, &Packet, 4);
    out.FillCount[out.TailIndex] = fill + 4;
    ReleaseOutRingFlag(Device);
}

VOID PacketizeShort(UsbMidiDevice* Device, const UCHAR* Bytes, ULONG Cable, ULONG Count)
{
    const UCHAR status = Bytes[0];
    if (status < 0x80)
        return;
    ULONG codeIndex;
    if (status < 0xF0) {
        codeIndex = status >> 4;
    } else {
        const UCHAR length = SystemMessageLength[status & 0x0F];
        codeIndex = length == 2 ? 0x2 : length == 3 ? 0x3 : 0xF;
    }
    PutEventPacket(Device, MakePacket(Cable << 4 | codeIndex, status, Count > 1 ? Bytes[1] : 0,
                                      Count > 2 ? Bytes[2] : 0));
}

VOID PacketizeSysEx(UsbMidiDevice* Device, const UCHAR* Bytes, ULONG Cable, BOOLEAN End, ULONG Count)
{
    if (!End) {
        PutEventPacket(Device, MakePacket(Cable << 4 | 0x4, Bytes[0], Bytes[1], Bytes[2]));
        return;
    }
    PutEventPacket(Device, MakePacket(Cable << 4 | (0x4 + Count), Bytes[0], Count > 1 ? Bytes[1] : 0,
                                      Count == 3 ? Bytes[2] : 0));
}

VOID ParseMidiStream(UsbMidiDevice* Device, UCHAR Byte, ULONG Cable)
{
    if (Cable >= MAX_CABLES)
        return;
    ParserState* state = Device->Parsers[Cable];
    if (!state)
        return;

    if (Byte >= 0xF8) {
        // Real time: goes out at once, whatever is being collected.
        PacketizeShort(Device, &Byte, Cable, 1);
        return;
    }

    if (Byte >= 0x80) {
        if (state->InSysEx) {
            state->InSysEx = 0;
            if (Byte == 0xF7) {
                state->Held[state->HeldCount++] = Byte;
                PacketizeSysEx(Device, state->Held, Cable, TRUE, state->HeldCount);
                state->HeldCount = 0;
                return;
            }
            // Any other status ends the message: what is held is dropped.
        }
        state->Held[0] = Byte;
        state->HeldCount = 1;
        if (Byte >= 0xF0) {
            state->RunningStatus = 0;
            switch (Byte) {
            case 0xF0:
                state->InSysEx = 1;
                break;
            case 0xF1:
            case 0xF3:
            case 0xF5:
                state->Expected = 1;
                break;
            case 0xF2:
                state->Expected = 2;
                break;
            case 0xF4:
            case 0xF6:
                PacketizeShort(Device, &Byte, Cable, 1);
                state->HeldCount = 0;
                break;
            default:  // F7 outside a System Exclusive message
                state->HeldCount = 0;
                break;
            }
        } else {
            state->RunningStatus = Byte;
            state->Expected = (UCHAR)(ChannelMessageLength[(Byte >> 4) - 8] - 1);
        }
        return;
    }

    if (state->InSysEx) {
        state->Held[state->HeldCount++] = Byte;
        if (state->HeldCount == 3) {
            PacketizeSysEx(Device, state->Held, Cable, FALSE, 3);
            state->HeldCount = 0;
        }
        return;
    }
    if (state->HeldCount == 0 || state->HeldCount >= 3 || state->Expected == 0)
        return;  // no status to go with it
    state->Held[state->HeldCount++] = Byte;
    if (--state->Expected == 0) {
        PacketizeShort(Device, state->Held, Cable, state->HeldCount);
        if (state->RunningStatus) {
            state->Held[0] = state->RunningStatus;
            state->HeldCount = 1;
            state->Expected = (UCHAR)(ChannelMessageLength[(state->RunningStatus >> 4) - 8] - 1);
        } else {
            state->HeldCount = 0;
        }
    }
}

SHORT WriteToCables(UsbMidiDevice* Device, USHORT CableMask, ULONG Length, const UCHAR* Bytes, PULONG Accepted)
{
    *Accepted = 0;
    const ULONG cables = CountBits16(CableMask);
    if (Length == 0)
        return 0;

    KIRQL irql;
    KeAcquireSpinLock(&Device->WriteLock, &irql);
    // Every byte can end a packet, so the room test counts one packet per
    // byte per cable: what is accepted here is never dropped later. It is
    // made under the write lock, so thru cannot take the room meanwhile.
    if ((ULONGLONG)cables * Length > OutputRingRoom(Device)) {
        KeReleaseSpinLock(&Device->WriteLock, irql);
        return WRITE_NO_ROOM;
    }
    InterlockedOr(&Device->OutputActivity, CableMask);
    for (ULONG cable = 0; cable < MAX_CABLES; ++cable) {
        if (!(CableMask & (1u << cable)))
            continue;
        for (ULONG i = 0; i < Length; ++i)
            ParseMidiStream(Device, Bytes[i], cable);
    }
    *Accepted = Length;
    if (ReadAcquire(&Device->OutContext.Outstanding) == 0)
        QueueTransferDpc(Device);
    KeReleaseSpinLock(&Device->WriteLock, irql);
    return 0;
}

SHORT WriteToPortCables(UsbMidiDevice* Device, ULONG Port, ULONG Length, const UCHAR* Bytes, PULONG Accepted)
{
    if (Port >= MAX_CABLES) {
        *Accepted = 0;
        return 0;
    }
    return WriteToCables(Device, Device->Route.OutRoute[Port], Length, Bytes, Accepted);
}

namespace {

// With the capture lock held.
VOID PushCaptureEventLocked(UsbMidiDevice* Device, ULONG Port, ULONG Time, ULONG CodeIndex, ULONG MidiBytes)
{
    for (ULONG s = 0; s < MAX_STREAMS_PER_PORT; ++s) {
        CaptureRing* ring = Device->CaptureRings[Port][s];
        if (!ring || !ring->Running)
            continue;
        const ULONG write = ring->WriteIndex;
        const ULONG next = (write + 1) % CAPTURE_RING_ENTRIES;
        if (next == ReadULongAcquire(&ring->ReadIndex))
            continue;  // full: this stream loses the event
        ring->Entries[write].Time = Time;
        ring->Entries[write].Packet = CodeIndex << 24 | MidiBytes;
        WriteULongRelease(&ring->WriteIndex, next);
    }
}

// With the write lock held.
VOID MidiThruLocked(UsbMidiDevice* Device, ULONG InputCable, ULONG CodeIndex, ULONG MidiBytes)
{
    ThruBuffer* thru = Device->ThruBuffers[InputCable];
    if (!thru)
        return;
    const USHORT mask = Device->Route.ThruRoute[InputCable];
    const ULONG cables = CountBits16(mask);
    if (CodeIndex >= 0x4 && CodeIndex <= 0x7) {
        // A full buffer keeps dropping until the end arrives, then the
        // whole message goes: never a message with its middle missing.
        const BOOLEAN overflow = thru->Count >= THRU_BUFFER_WORDS;
        if (!overflow)
            thru->Words[thru->Count++] = MidiBytes << 8 | CodeIndex;
        if (CodeIndex != 0x4) {
            // One ring packet per collected word per cable, as for writes.
            if (!overflow && (ULONGLONG)thru->Count * cables <= OutputRingRoom(Device)) {
                for (ULONG cable = 0; cable < MAX_CABLES; ++cable) {
                    if (!(mask & (1u << cable)))
                        continue;
                    for (ULONG w = 0; w < thru->Count; ++w)
                        PutEventPacket(Device, thru->Words[w] | cable << 4);
                }
            }
            thru->Count = 0;
        }
    } else {
        if (cables <= OutputRingRoom(Device)) {
            for (ULONG cable = 0; cable < MAX_CABLES; ++cable)
                if (mask & (1u << cable))
                    PutEventPacket(Device, (cable << 4 | CodeIndex) | MidiBytes << 8);
        }
        // A single byte (a clock inside a System Exclusive message) keeps the
        // message; anything else ends it.
        if (CodeIndex != 0xF)
            thru->Count = 0;
    }
}

} // namespace

VOID PushCaptureEvent(UsbMidiDevice* Device, ULONG Port, ULONG Time, ULONG CodeIndex, ULONG MidiBytes)
{
    if (Port >= MAX_CABLES)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&Device->CaptureLock, &irql);
    PushCaptureEventLocked(Device, Port, Time, CodeIndex, MidiBytes);
    KeReleaseSpinLock(&Device->CaptureLock, irql);
}

VOID MidiThru(UsbMidiDevice* Device, ULONG InputCable, ULONG CodeIndex, ULONG MidiBytes)
{
    if (InputCable >= MAX_CABLES || !Device->ThruBuffers[InputCable])
        return;
    KIRQL irql;
    KeAcquireSpinLock(&Device->WriteLock, &irql);
    MidiThruLocked(Device, InputCable, CodeIndex, MidiBytes);
    KeReleaseSpinLock(&Device->WriteLock, irql);
}

USHORT RouteInputPackets(UsbMidiDevice* Device, const InputRecord* Record)
{
    USHORT ports = 0;
    ULONG inputActivity = 0;
    ULONG thruActivity = 0;
    KIRQL irql;

    // Thru and the capture rings are separate destinations, each taking the
    // packets in order; each lock is taken once per transfer.
    if (Device->Route.ThruEnable) {
        KeAcquireSpinLock(&Device->WriteLock, &irql);
        for (ULONG i = 0; i < Record->Count; ++i) {
            const ULONG packet = Record->Packets[i];
            if (packet == 0)
                continue;
            const ULONG cable = packet >> 28;
            const USHORT thruMask = Device->Route.ThruRoute[cable];
            if (thruMask) {
                thruActivity |= thruMask;
                MidiThruLocked(Device, cable, (packet >> 24) & 0x0F, packet & 0x00FFFFFF);
            }
        }
        KeReleaseSpinLock(&Device->WriteLock, irql);
    }

    KeAcquireSpinLock(&Device->CaptureLock, &irql);
    for (ULONG i = 0; i < Record->Count; ++i) {
        const ULONG packet = Record->Packets[i];
        if (packet == 0)
            continue;
        const ULONG cable = packet >> 28;
        inputActivity |= 1u << cable;
        const USHORT inMask = Device->Route.InRoute[cable];
        ports |= inMask;
        for (ULONG rest = inMask; rest; rest &= rest - 1)  // ascending ports
            PushCaptureEventLocked(Device, (ULONG)__builtin_ctz(rest), Record->Time, (packet >> 24) & 0x0F,
                                   packet & 0x00FFFFFF);
    }
    KeReleaseSpinLock(&Device->CaptureLock, irql);

    // The masks are read and cleared by the property handlers; one update
    // per transfer is enough for them.
    if (inputActivity)
        InterlockedOr(&Device->InputActivity, (LONG)inputActivity);
    if (thruActivity)
        InterlockedOr(&Device->OutputActivity, (LONG)thruActivity);
    return ports;
}

VOID ProcessInputBuffer(UsbMidiDevice* Device, const UCHAR* Buffer, ULONG Length, ULONG TimeMs)
{
    if (Length == 0)
        return;
    InputRecord record;
    record.DeviceSlot = Device->DeviceSlot;
    record.Time = TimeMs;
    ULONG count = Length / 4;
    if (count > MAX_INPUT_PACKETS)
        count = MAX_INPUT_PACKETS;
    record.Count = count;
    for (ULONG i = 0; i < count; ++i) {
        const UCHAR* b = Buffer + i * 4;
        record.Packets[i] = (ULONG)b[1] | (ULONG)b[2] << 8 | (ULONG)b[3] << 16 | (ULONG)b[0] << 24;
    }
    const USHORT ports = RouteInputPackets(Device, &record);
    for (ULONG port = 0; port < MAX_CABLES; ++port)
        if ((ports & (1u << port)) && Device->Miniports[port])
            NotifyCapture(Device->Miniports[port], port);
}

ULONG ReadCaptureStream(CaptureRing* Ring, ULONG Size, PUCHAR Buffer, PBOOLEAN More)
{
    if (!Ring) {
        if (More)
            *More = FALSE;
        return 0;
    }
    ULONG delivered = 0;
    while (delivered < Size) {
        if (Ring->BytesLeft == 0) {
            const ULONG read = Ring->ReadIndex;
            if (read == ReadULongAcquire(&Ring->WriteIndex))
                break;
            Ring->Current = Ring->Entries[read];
            WriteULongRelease(&Ring->ReadIndex, (read + 1) % CAPTURE_RING_ENTRIES);
            Ring->BytesLeft = CodeIndexByteCount[(Ring->Current.Packet >> 24) & 0x0F];
            if (Ring->BytesLeft == 0)
                continue;
        }
        Buffer[delivered++] = (UCHAR)Ring->Current.Packet;
        Ring->Current.Packet >>= 8;
        --Ring->BytesLeft;
    }
    if (More)
        *More = Ring->BytesLeft != 0 || Ring->ReadIndex != ReadULongAcquire(&Ring->WriteIndex);
    return delivered;
}

ULONG MillisecondTime()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart == 0)
        return 0;
    return (ULONG)((ULONGLONG)counter.QuadPart * 1000 / (ULONGLONG)frequency.QuadPart);
}
