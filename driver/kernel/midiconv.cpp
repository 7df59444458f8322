#include "midiconv.h"

#include <emmintrin.h>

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

inline ULONG SlotsPerGroup(UsbMidiDevice* Device) { return Device->OutSlotsPerPacket ? Device->OutSlotsPerPacket : 1; }

// Bytes one group of slots holds: one maximum-size bulk packet, never more
// than the group's slots.
inline ULONG GroupCapacity(UsbMidiDevice* Device)
{
    const ULONG span = SlotsPerGroup(Device) * RING_SLOT_SIZE;
    return Device->OutMaxPacket < span ? Device->OutMaxPacket : span;
}

// Event packets that whole free groups take, the group being filled counted
// as used.
inline ULONG RingRoom(LONG Used, ULONG Slots, ULONG Capacity)
{
    if (Used >= RING_SLOTS)
        return 0;
    return (ULONG)(RING_SLOTS - Used) / Slots * (Capacity / 4);
}

// Fills the output ring with the OUT ring flag held from construction to
// destruction: the write pump (the transfer DPC, on any processor) takes the
// flag before it looks at a group, so it never sees one half written, and a
// whole write costs one interlocked exchange instead of one per packet. The
// ring's fields live in locals meanwhile and are stored back on release.
class RingWriter {
public:
    explicit RingWriter(UsbMidiDevice* Device)
        : m_device(Device),
          m_out(Device->OutContext),
          m_slots(SlotsPerGroup(Device)),
          m_capacity(GroupCapacity(Device))
    {
        AcquireOutRingFlag(Device);
        m_tail = m_out.TailIndex;
        m_fill = m_out.FillCount[m_tail];
        m_pending = ReadAcquire(&m_out.PendingSlots);
        m_group = m_out.Slots[m_tail];
        m_room = FreshRoom();
    }
    ~RingWriter()
    {
        m_out.FillCount[m_tail] = m_fill;
        m_out.TailIndex = m_tail;
        // Read without the flag by the room tests of writes and thru.
        WriteRelease(&m_out.PendingSlots, m_pending);
        ReleaseOutRingFlag(m_device);
    }
    RingWriter(const RingWriter&) = delete;
    RingWriter& operator=(const RingWriter&) = delete;

    // Packet bytes b0..b3 as b0 | b1 << 8 | b2 << 16 | b3 << 24; dropped when
    // the ring is full.
    inline VOID Put(ULONG Packet)
    {
        if (__builtin_expect(m_fill == 0 || m_fill + 4 > m_capacity, 0)) {
            if (!OpenGroup())
                return;
        }
        RtlCopyMemory(m_group + m_fill, &Packet, 4);
        m_fill += 4;
    }

    // At least `Packets` more fit in whole free groups (the same test as
    // OutputRingRoom). Completing transfers only add room, so a count taken
    // earlier is looked at again before it says no.
    inline BOOLEAN HasRoom(ULONGLONG Packets)
    {
        if (Packets <= m_room)
            return TRUE;
        m_room = FreshRoom();
        return Packets <= m_room;
    }

private:
    ULONG FreshRoom() const { return RingRoom(m_pending + ReadAcquire(&m_out.SlotsInFlight), m_slots, m_capacity); }

    BOOLEAN OpenGroup()
    {
        if (m_fill + 4 > m_capacity) {
            // The group is full: the next one, if the ring has it.
            if (ReadAcquire(&m_out.SlotsInFlight) + (LONG)m_slots + m_pending > RING_SLOTS)
                return FALSE;
            m_out.FillCount[m_tail] = m_fill;
            m_tail = (m_tail + m_slots) % RING_SLOTS;
            m_fill = 0;
            m_group = m_out.Slots[m_tail];
        }
        // A new group: it is pending from its first packet on, and whole
        // free groups are one fewer.
        m_pending += (LONG)m_slots;
        m_room = m_room > m_capacity / 4 ? m_room - m_capacity / 4 : 0;
        if (m_slots == 1)
            RtlZeroMemory(m_group, RING_SLOT_SIZE);
        else
            RtlZeroMemory(m_group, (SIZE_T)m_slots * RING_SLOT_SIZE);
        // The ring is larger than what stays cached beside the streams: ask
        // for the next group's memory while this one fills.
        __builtin_prefetch(m_out.Slots[(m_tail + m_slots) % RING_SLOTS], 1);
        return TRUE;
    }

    UsbMidiDevice* m_device;
    TransferContext& m_out;
    const ULONG m_slots;
    const ULONG m_capacity;
    ULONG m_tail;
    ULONG m_fill;
    LONG m_pending;
    PUCHAR m_group;
    ULONG m_room;
};

inline ULONG ChannelDataBytes(ULONG Status) { return ChannelMessageLength[(Status >> 4) - 8] - 1u; }

// Code index of a complete short message by its status byte.
inline ULONG ShortCodeIndex(ULONG Status)
{
    if (Status < 0xF0)
        return Status >> 4;
    const UCHAR length = SystemMessageLength[Status & 0x0F];
    return length == 2 ? 0x2 : length == 3 ? 0x3 : 0xF;
}

// The cable's parser over a run of bytes, packets straight into the ring.
// The state is kept in locals, the held bytes packed into one word (first
// byte lowest, as in a packet) and stored back at the end.
VOID ParseBytes(RingWriter& Ring, ParserState* State, ULONG Cable, const UCHAR* Bytes, ULONG Length)
{
    const ULONG header = Cable << 4;
    ULONG running = State->RunningStatus;
    BOOLEAN inSysEx = State->InSysEx != 0;
    ULONG expected = State->Expected;
    ULONG held = State->HeldCount;
    ULONG heldBytes = (ULONG)State->Held[0] | (ULONG)State->Held[1] << 8 | (ULONG)State->Held[2] << 16;
    if (held < 3)
        heldBytes &= (1u << (8 * held)) - 1;

    for (ULONG i = 0; i < Length; ++i) {
        // Whole messages of data bytes at once, where the state stays as it
        // is: System Exclusive data three bytes to a packet, and channel
        // messages of two data bytes under running status.
        if (held == 0 && inSysEx) {
            while (i + 3 <= Length && ((Bytes[i] | Bytes[i + 1] | Bytes[i + 2]) & 0x80) == 0) {
                Ring.Put(header | 0x4 | (ULONG)Bytes[i] << 8 | (ULONG)Bytes[i + 1] << 16 |
                         (ULONG)Bytes[i + 2] << 24);
                i += 3;
            }
        } else if (held == 1 && expected == 2 && running != 0) {
            const ULONG message = header | running >> 4 | running << 8;
            while (i + 2 <= Length && ((Bytes[i] | Bytes[i + 1]) & 0x80) == 0) {
                Ring.Put(message | (ULONG)Bytes[i] << 16 | (ULONG)Bytes[i + 1] << 24);
                i += 2;
            }
        }
        if (i >= Length)
            break;
        const ULONG byte = Bytes[i];
        if (byte < 0x80) {
            if (inSysEx) {
                heldBytes |= byte << (8 * held);
                if (++held == 3) {
                    Ring.Put(header | 0x4 | heldBytes << 8);
                    held = 0;
                    heldBytes = 0;
                }
                continue;
            }
            if (held == 0 || held >= 3 || expected == 0)
                continue;  // no status to go with it
            heldBytes |= byte << (8 * held);
            ++held;
            if (--expected == 0) {
                Ring.Put(header | ShortCodeIndex(heldBytes & 0xFF) | heldBytes << 8);
                if (running) {
                    heldBytes = running;
                    held = 1;
                    expected = ChannelDataBytes(running);
                } else {
                    heldBytes = 0;
                    held = 0;
                }
            }
            continue;
        }
        if (byte >= 0xF8) {
            // Real time: goes out at once, whatever is being collected.
            Ring.Put(header | 0xF | byte << 8);
            continue;
        }
        if (inSysEx) {
            inSysEx = FALSE;
            if (byte == 0xF7) {
                heldBytes |= byte << (8 * held);
                ++held;
                Ring.Put(header | (0x4 + held) | heldBytes << 8);
                held = 0;
                heldBytes = 0;
                continue;
            }
            // Any other status ends the message: what is held is dropped.
        }
        heldBytes = byte;
        held = 1;
        if (byte < 0xF0) {
            running = byte;
            expected = ChannelDataBytes(byte);
            continue;
        }
        running = 0;
        switch (byte) {
        case 0xF0:
            inSysEx = TRUE;
            break;
        case 0xF1:
        case 0xF3:
        case 0xF5:
            expected = 1;
            break;
        case 0xF2:
            expected = 2;
            break;
        case 0xF4:
        case 0xF6:
            Ring.Put(header | 0xF | byte << 8);
            held = 0;
            heldBytes = 0;
            break;
        default:  // F7 outside a System Exclusive message
            held = 0;
            heldBytes = 0;
            break;
        }
    }

    State->RunningStatus = (UCHAR)running;
    State->InSysEx = inSysEx ? 1 : 0;
    State->Expected = (UCHAR)expected;
    State->HeldCount = (UCHAR)held;
    State->Held[0] = (UCHAR)heldBytes;
    State->Held[1] = (UCHAR)(heldBytes >> 8);
    State->Held[2] = (UCHAR)(heldBytes >> 16);
}

} // namespace

ULONG OutputRingRoom(UsbMidiDevice* Device)
{
    TransferContext& out = Device->OutContext;
    return RingRoom(ReadAcquire(&out.PendingSlots) + ReadAcquire(&out.SlotsInFlight), SlotsPerGroup(Device),
                    GroupCapacity(Device));
}

VOID PutEventPacket(UsbMidiDevice* Device, ULONG Packet)
{
    RingWriter ring(Device);
    ring.Put(Packet);
}

VOID PacketizeShort(UsbMidiDevice* Device, const UCHAR* Bytes, ULONG Cable, ULONG Count)
{
    const UCHAR status = Bytes[0];
    if (status < 0x80)
        return;
    PutEventPacket(Device, MakePacket(Cable << 4 | ShortCodeIndex(status), status, Count > 1 ? Bytes[1] : 0,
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
    if (Cable >= MAX_CABLES || !Device->Parsers[Cable])
        return;
    RingWriter ring(Device);
    ParseBytes(ring, Device->Parsers[Cable], Cable, &Byte, 1);
}

SHORT WriteToCables(UsbMidiDevice* Device, USHORT CableMask, ULONG Length, const UCHAR* Bytes, PULONG Accepted)
{
    *Accepted = 0;
    // A route may name cables the unit lacks: nothing goes to them, so they
    // take no room and light no activity.
    CableMask &= OutputCableMask(Device);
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
    {
        RingWriter ring(Device);
        for (ULONG rest = CableMask; rest; rest &= rest - 1) {  // ascending cables
            const ULONG cable = (ULONG)__builtin_ctz(rest);
            if (Device->Parsers[cable])
                ParseBytes(ring, Device->Parsers[cable], cable, Bytes, Length);
        }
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

// Four packet words, for the loops over a whole transfer.
typedef ULONG U32x4 __attribute__((vector_size(16)));

// The packets of one transfer in the stored form (b1 | b2 << 8 | b3 << 16 |
// b0 << 24), from a record.
struct RecordPackets {
    const ULONG* Words;
    ULONG At(ULONG I) const { return Words[I]; }
    U32x4 At4(ULONG I) const
    {
        U32x4 v;
        RtlCopyMemory(&v, &Words[I], sizeof(v));
        return v;
    }
};

// The same straight from a bulk buffer (b0 b1 b2 b3 per packet), converted
// as it is read: the routing passes read the buffer itself instead of a copy
// made first.
struct BufferPackets {
    const UCHAR* Bytes;
    ULONG At(ULONG I) const
    {
        ULONG w;
        RtlCopyMemory(&w, Bytes + 4 * I, sizeof(w));
        return w >> 8 | w << 24;
    }
    U32x4 At4(ULONG I) const
    {
        U32x4 v;
        RtlCopyMemory(&v, Bytes + 4 * I, sizeof(v));
        return v >> 8 | v << 24;
    }
};

// What the packets of a transfer (stored form) have in common, gathered four
// at a time: the or and the and of their words, and whether one is empty.
struct PacketSummary {
    U32x4 Any = {0, 0, 0, 0};
    U32x4 All = {~0u, ~0u, ~0u, ~0u};
    U32x4 Empty = {0, 0, 0, 0};

    inline VOID Add4(U32x4 V)
    {
        Any |= V;
        All &= V;
        Empty |= (U32x4)(V == 0);
    }
    inline VOID Add(ULONG V) { Add4(U32x4{V, V, V, V}); }
    // Every packet is from the cable and none is empty.
    BOOLEAN OneCable(ULONG Cable) const
    {
        const ULONG any = Any[0] | Any[1] | Any[2] | Any[3];
        const ULONG all = All[0] & All[1] & All[2] & All[3];
        const ULONG empty = Empty[0] | Empty[1] | Empty[2] | Empty[3];
        return empty == 0 && any >> 28 == Cable && all >> 28 == Cable;
    }
};

// Stores packets From..From + Count - 1, none of them empty, as entries
// {time, code index << 24 | MIDI bytes} from Entries on: four in two stores.
// With a summary, gathers what the packets have in common on the way.
template <typename Packets>
inline VOID StoreEntries(CaptureEvent* Entries, const Packets& Record, ULONG From, ULONG Count, ULONG Time,
                         PacketSummary* Summary = nullptr)
{
    const U32x4 times = {Time, Time, Time, Time};
    const U32x4 bytes = {0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF};
    ULONG i = 0;
    for (; i + 4 <= Count; i += 4) {
        U32x4 v = Record.At4(From + i);
        if (Summary)
            Summary->Add4(v);
        v &= bytes;
        const U32x4 low = __builtin_shufflevector(times, v, 0, 4, 1, 5);
        const U32x4 high = __builtin_shufflevector(times, v, 2, 6, 3, 7);
        RtlCopyMemory(&Entries[i], &low, sizeof(low));
        RtlCopyMemory(&Entries[i + 2], &high, sizeof(high));
    }
    for (; i < Count; ++i) {
        const ULONG packet = Record.At(From + i);
        if (Summary)
            Summary->Add(packet);
        const ULONGLONG entry = Time | (ULONGLONG)(packet & 0x0FFFFFFF) << 32;
        RtlCopyMemory(&Entries[i], &entry, sizeof(entry));
    }
}

// Stores a whole transfer from a bulk buffer into a running ring with room
// for it, without knowing its cables first: the entries beyond the write
// index are the writer's own until it publishes them, so they are published
// only when every packet turned out to be from the cable and none empty.
BOOLEAN FillCaptureRingFromCable(CaptureRing* Ring, const BufferPackets& Record, ULONG Count, ULONG Time, ULONG Cable)
{
    const ULONG write = Ring->WriteIndex;
    const ULONG free = (ReadULongAcquire(&Ring->ReadIndex) - write - 1) % CAPTURE_RING_ENTRIES;
    if (free < Count)
        return FALSE;
    PacketSummary summary;
    const ULONG first = Count < CAPTURE_RING_ENTRIES - write ? Count : CAPTURE_RING_ENTRIES - write;
    StoreEntries(Ring->Entries + write, Record, 0, first, Time, &summary);
    StoreEntries(Ring->Entries, Record, first, Count - first, Time, &summary);
    if (!summary.OneCable(Cable))
        return FALSE;
    WriteULongRelease(&Ring->WriteIndex, (write + Count) % CAPTURE_RING_ENTRIES);
    return TRUE;
}

// Puts the packets of one transfer that come from the given input cables into
// a running capture ring, in order, with the capture lock held. The write
// index lives in a local and is published once at the end; the reader only
// frees entries, so the read index is looked at again only when the free
// entries known run out.
template <typename Packets>
VOID FillCaptureRing(CaptureRing* Ring, const Packets& Record, ULONG Count, ULONG Time, ULONG Cables, ULONG Seen,
                     BOOLEAN HasEmpty)
{
    const ULONGLONG time = Time;
    const ULONG count = Count;
    ULONG write = Ring->WriteIndex;
    ULONG free = (ReadULongAcquire(&Ring->ReadIndex) - write - 1) % CAPTURE_RING_ENTRIES;
    if (free >= count && Cables == Seen) {
        // The usual case: room for the whole transfer, every packet for this
        // ring.
        CaptureEvent* entries = Ring->Entries;
        if (!HasEmpty) {
            // Up to the end of the entries, the rest from the start.
            const ULONG first = count < CAPTURE_RING_ENTRIES - write ? count : CAPTURE_RING_ENTRIES - write;
            StoreEntries(entries + write, Record, 0, first, Time);
            StoreEntries(entries, Record, first, count - first, Time);
            WriteULongRelease(&Ring->WriteIndex, (write + count) % CAPTURE_RING_ENTRIES);
            return;
        }
        if (write + count <= CAPTURE_RING_ENTRIES) {
            // Each packet is stored at the write position, which only an
            // entry that is not empty moves on.
            for (ULONG i = 0; i < count; ++i) {
                const ULONG packet = Record.At(i);
                const ULONGLONG entry = time | (ULONGLONG)(packet & 0x0FFFFFFF) << 32;
                RtlCopyMemory(&entries[write], &entry, sizeof(entry));
                write += packet != 0;
            }
            WriteULongRelease(&Ring->WriteIndex, write % CAPTURE_RING_ENTRIES);
            return;
        }
    }
    for (ULONG i = 0; i < count; ++i) {
        const ULONG packet = Record.At(i);
        if (packet == 0 || !(Cables >> (packet >> 28) & 1))
            continue;
        if (free == 0) {
            free = (ReadULongAcquire(&Ring->ReadIndex) - write - 1) % CAPTURE_RING_ENTRIES;
            if (free == 0)
                continue;  // full: this stream loses the event
        }
        const ULONGLONG entry = time | (ULONGLONG)(packet & 0x0FFFFFFF) << 32;
        RtlCopyMemory(&Ring->Entries[write], &entry, sizeof(entry));
        write = (write + 1) % CAPTURE_RING_ENTRIES;
        --free;
    }
    WriteULongRelease(&Ring->WriteIndex, write);
}
static_assert(sizeof(CaptureEvent) == sizeof(ULONGLONG) && FIELD_OFFSET(CaptureEvent, Packet) == 4);

// Input cables (of those in Seen) whose route reaches the port.
inline ULONG CablesToPort(UsbMidiDevice* Device, ULONG Port, ULONG Seen)
{
    ULONG cables = 0;
    for (ULONG rest = Seen; rest; rest &= rest - 1) {
        const ULONG cable = (ULONG)__builtin_ctz(rest);
        if (Device->Route.InRoute[cable] & (1u << Port))
            cables |= 1u << cable;
    }
    return cables;
}

// With the capture lock held: every running ring of the ports gets the
// packets of the cables routed to its port. The rings are independent, so
// each takes the whole transfer in one pass.
template <typename Packets>
VOID FillCaptureRings(UsbMidiDevice* Device, const Packets& Record, ULONG Count, ULONG Time, USHORT Ports, ULONG Seen,
                      BOOLEAN HasEmpty)
{
    for (ULONG rest = Ports; rest; rest &= rest - 1) {
        const ULONG port = (ULONG)__builtin_ctz(rest);
        ULONG cables = 0;
        for (ULONG s = 0; s < MAX_STREAMS_PER_PORT; ++s) {
            CaptureRing* ring = Device->CaptureRings[port][s];
            if (!ring || !ring->Running)
                continue;
            if (!cables)
                cables = CablesToPort(Device, port, Seen);
            FillCaptureRing(ring, Record, Count, Time, cables, Seen, HasEmpty);
        }
    }
}

// With the write lock held: one packet of an input cable back out on the
// output cables of its thru mask.
__attribute__((always_inline)) inline VOID MidiThruLocked(RingWriter& Ring, ThruBuffer* Thru, USHORT Mask,
                                                          ULONG CodeIndex, ULONG MidiBytes)
{
    if (CodeIndex >= 0x4 && CodeIndex <= 0x7) {
        // A full buffer keeps dropping until the end arrives, then the
        // whole message goes: never a message with its middle missing.
        const BOOLEAN overflow = Thru->Count >= THRU_BUFFER_WORDS;
        if (!overflow)
            Thru->Words[Thru->Count++] = MidiBytes << 8 | CodeIndex;
        if (CodeIndex != 0x4) {
            // One ring packet per collected word per cable, as for writes.
            if (!overflow && Ring.HasRoom((ULONGLONG)Thru->Count * CountBits16(Mask))) {
                for (ULONG rest = Mask; rest; rest &= rest - 1) {  // ascending cables
                    const ULONG cable = (ULONG)__builtin_ctz(rest);
                    for (ULONG w = 0; w < Thru->Count; ++w)
                        Ring.Put(Thru->Words[w] | cable << 4);
                }
            }
            Thru->Count = 0;
        }
        return;
    }
    if (Ring.HasRoom(CountBits16(Mask))) {
        for (ULONG rest = Mask; rest; rest &= rest - 1)
            Ring.Put(((ULONG)__builtin_ctz(rest) << 4 | CodeIndex) | MidiBytes << 8);
    }
    // A single byte (a clock inside a System Exclusive message) keeps the
    // message; anything else ends it.
    if (CodeIndex != 0xF && Thru->Count != 0)
        Thru->Count = 0;
}

// Bit of each input cable, for the cables a transfer carries.
const USHORT CableBit[16] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
                             0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};

// Input cables whose non-empty packets the transfer carries.
template <typename Packets>
ULONG SeenCables(const Packets& Record, ULONG Count)
{
    ULONG seen = 0;
    for (ULONG i = 0; i < Count; ++i) {
        const ULONG packet = Record.At(i);
        seen |= CableBit[packet >> 28] & (packet ? 0xFFFFu : 0u);
    }
    return seen;
}

// RouteInputPackets with the set of input cables whose non-empty packets the
// transfer carries, and whether it has empty ones, already known.
template <typename Packets>
USHORT RouteRecord(UsbMidiDevice* Device, const Packets& Record, ULONG Count, ULONG Time, ULONG Seen,
                   BOOLEAN HasEmpty)
{
    if (Seen == 0)
        return 0;
    USHORT ports = 0;
    ULONG thruActivity = 0;
    ULONG thruCables = 0;
    KIRQL irql;

    // What thru needs of each input cable, looked up once per transfer.
    struct ThruTarget {
        ThruBuffer* Buffer;
        USHORT Mask;
    } targets[MAX_CABLES];
    ULONG collecting = 0;  // cables whose thru buffer holds part of a message
    ULONG single = 0;      // cables thru sends to one output cable: outCable[cable]
    UCHAR outCable[MAX_CABLES];
    if (Device->Route.ThruEnable) {
        // Thru masks may name output cables the unit lacks; they get nothing.
        const USHORT present = OutputCableMask(Device);
        for (ULONG rest = Seen; rest; rest &= rest - 1) {
            const ULONG cable = (ULONG)__builtin_ctz(rest);
            if (const USHORT mask = Device->Route.ThruRoute[cable] & present) {
                thruActivity |= mask;
                if (ThruBuffer* buffer = Device->ThruBuffers[cable]) {
                    thruCables |= 1u << cable;
                    targets[cable] = {buffer, mask};
                    if (buffer->Count != 0)
                        collecting |= 1u << cable;
                    if ((mask & (mask - 1)) == 0) {
                        single |= 1u << cable;
                        outCable[cable] = (UCHAR)__builtin_ctz(mask);
                    }
                }
            }
        }
    }
    // Thru and the capture rings are separate destinations, each taking the
    // packets in order; each lock is taken once per transfer.
    if (thruCables) {
        KeAcquireSpinLock(&Device->WriteLock, &irql);
        {
            RingWriter ring(Device);
            const ULONG only = (ULONG)__builtin_ctz(Seen);
            ULONG i = 0;
            if (Seen == 1u << only && Seen == thruCables && (single >> only & 1) && !HasEmpty &&
                ring.HasRoom(Count)) {
                // The usual case: short messages all of one cable back out
                // on one cable, with room for all of them; up to the first
                // System Exclusive packet, which the loop below collects.
                // A transfer of several cables takes the loop, each packet
                // by its own cable's mask.
                const ULONG header = (ULONG)outCable[only] << 4;
                ULONG codes = 0x0F;
                for (; i < Count; ++i) {
                    const ULONG packet = Record.At(i);
                    const ULONG codeIndex = (packet >> 24) & 0x0F;
                    if (codeIndex - 0x4 <= 0x3)
                        break;
                    codes &= codeIndex;
                    ring.Put(header | codeIndex | (packet & 0x00FFFFFF) << 8);
                }
                // Anything but single bytes drops a message being collected.
                if (codes != 0x0F && (collecting >> only & 1)) {
                    targets[only].Buffer->Count = 0;
                    collecting &= ~(1u << only);
                }
            }
            for (; i < Count; ++i) {
                const ULONG packet = Record.At(i);
                const ULONG cable = packet >> 28;
                if (packet == 0 || !(thruCables >> cable & 1))
                    continue;
                const ULONG codeIndex = (packet >> 24) & 0x0F;
                if (codeIndex - 0x4 <= 0x3 || !(single >> cable & 1)) {
                    const ThruTarget& target = targets[cable];
                    MidiThruLocked(ring, target.Buffer, target.Mask, codeIndex, packet & 0x00FFFFFF);
                    collecting = (collecting & ~(1u << cable)) | (ULONG)(target.Buffer->Count != 0) << cable;
                    continue;
                }
                // A short message back out on one cable.
                if (ring.HasRoom(1))
                    ring.Put((ULONG)outCable[cable] << 4 | codeIndex | (packet & 0x00FFFFFF) << 8);
                if (codeIndex != 0xF && (collecting >> cable & 1)) {
                    targets[cable].Buffer->Count = 0;
                    collecting &= ~(1u << cable);
                }
            }
        }
        KeReleaseSpinLock(&Device->WriteLock, irql);
    }

    for (ULONG rest = Seen; rest; rest &= rest - 1)
        ports |= Device->Route.InRoute[__builtin_ctz(rest)];
    if (ports) {
        KeAcquireSpinLock(&Device->CaptureLock, &irql);
        FillCaptureRings(Device, Record, Count, Time, ports, Seen, HasEmpty);
        KeReleaseSpinLock(&Device->CaptureLock, irql);
    }

    // The masks are read and cleared by the property handlers; one update
    // per transfer is enough for them.
    InterlockedOr(&Device->InputActivity, (LONG)Seen);
    if (thruActivity)
        InterlockedOr(&Device->OutputActivity, (LONG)thruActivity);
    return ports;
}

} // namespace

VOID PushCaptureEvent(UsbMidiDevice* Device, ULONG Port, ULONG Time, ULONG CodeIndex, ULONG MidiBytes)
{
    if (Port >= MAX_CABLES)
        return;
    // A one-packet transfer from a cable routed to the port alone.
    const ULONG packet = (CodeIndex & 0x0F) << 24 | (MidiBytes & 0x00FFFFFF);
    KIRQL irql;
    KeAcquireSpinLock(&Device->CaptureLock, &irql);
    for (ULONG s = 0; s < MAX_STREAMS_PER_PORT; ++s) {
        CaptureRing* ring = Device->CaptureRings[Port][s];
        if (ring && ring->Running)
            FillCaptureRing(ring, RecordPackets{&packet}, 1, Time, 1u, 1u, packet == 0);
    }
    KeReleaseSpinLock(&Device->CaptureLock, irql);
}

VOID MidiThru(UsbMidiDevice* Device, ULONG InputCable, ULONG CodeIndex, ULONG MidiBytes)
{
    if (InputCable >= MAX_CABLES || !Device->ThruBuffers[InputCable])
        return;
    KIRQL irql;
    KeAcquireSpinLock(&Device->WriteLock, &irql);
    {
        RingWriter ring(Device);
        MidiThruLocked(ring, Device->ThruBuffers[InputCable],
                       Device->Route.ThruRoute[InputCable] & OutputCableMask(Device), CodeIndex, MidiBytes);
    }
    KeReleaseSpinLock(&Device->WriteLock, irql);
}

USHORT RouteInputPackets(UsbMidiDevice* Device, const InputRecord* Record)
{
    const RecordPackets packets{Record->Packets};
    const ULONG count = Record->Count < MAX_INPUT_PACKETS ? Record->Count : MAX_INPUT_PACKETS;
    BOOLEAN hasEmpty = FALSE;
    for (ULONG i = 0; i < count; ++i)
        hasEmpty |= Record->Packets[i] == 0;
    return RouteRecord(Device, packets, count, Record->Time, SeenCables(packets, count), hasEmpty);
}

namespace {

// The usual transfer: every packet from one cable (the first one's), none
// empty, no thru for that cable, and a port of its route reading with room
// in its ring. That ring takes the transfer at once, checking it on the way;
// FALSE, with nothing delivered, when the transfer is not like that.
BOOLEAN RouteOneCable(UsbMidiDevice* Device, const UCHAR* Buffer, ULONG Count, ULONG TimeMs, USHORT* Ports)
{
    const ULONG cable = Buffer[0] >> 4;
    const USHORT ports = Device->Route.InRoute[cable];
    if (ports == 0 || (Device->Route.ThruEnable && (Device->Route.ThruRoute[cable] & OutputCableMask(Device))))
        return FALSE;
    const BufferPackets packets{Buffer};
    BOOLEAN checked = FALSE;
    KIRQL irql;
    KeAcquireSpinLock(&Device->CaptureLock, &irql);
    for (ULONG rest = ports; rest; rest &= rest - 1) {
        const ULONG port = (ULONG)__builtin_ctz(rest);
        for (ULONG s = 0; s < MAX_STREAMS_PER_PORT; ++s) {
            CaptureRing* ring = Device->CaptureRings[port][s];
            if (!ring || !ring->Running)
                continue;
            if (checked) {
                FillCaptureRing(ring, packets, Count, TimeMs, 1u << cable, 1u << cable, FALSE);
            } else if (FillCaptureRingFromCable(ring, packets, Count, TimeMs, cable)) {
                checked = TRUE;
            } else {
                KeReleaseSpinLock(&Device->CaptureLock, irql);
                return FALSE;
            }
        }
    }
    KeReleaseSpinLock(&Device->CaptureLock, irql);
    if (!checked)
        return FALSE;
    InterlockedOr(&Device->InputActivity, (LONG)(1u << cable));
    *Ports = ports;
    return TRUE;
}

// Any other transfer.
USHORT RouteBuffer(UsbMidiDevice* Device, const UCHAR* Buffer, ULONG count, ULONG TimeMs)
{
    // The packets are routed straight from the buffer, each destination
    // converting them as it reads. First the words are or-ed and and-ed, four
    // at a time: when every packet has the same cable nibble, that tells the
    // router its cable; and whether any packet is empty.
    U32x4 any = {0, 0, 0, 0};
    U32x4 all = ~any;
    U32x4 empty = any;
    ULONG i = 0;
    for (; i + 4 <= count; i += 4) {
        U32x4 v;
        RtlCopyMemory(&v, Buffer + i * 4, sizeof(v));
        any |= v;
        all &= v;
        empty |= (U32x4)(v == 0);
    }
    ULONG anyWord = any[0] | any[1] | any[2] | any[3];
    ULONG allWord = all[0] & all[1] & all[2] & all[3];
    BOOLEAN hasEmpty = (empty[0] | empty[1] | empty[2] | empty[3]) != 0;
    for (; i < count; ++i) {
        ULONG word;
        RtlCopyMemory(&word, Buffer + i * 4, 4);
        anyWord |= word;
        allWord &= word;
        hasEmpty |= word == 0;
    }
    const BufferPackets packets{Buffer};
    ULONG seen;
    if (anyWord == 0)
        seen = 0;
    else if ((anyWord & 0xF0) == (allWord & 0xF0))
        seen = 1u << (anyWord >> 4 & 0x0F);  // one cable (an empty packet has cable 0 too)
    else
        seen = SeenCables(packets, count);
    return RouteRecord(Device, packets, count, TimeMs, seen, hasEmpty);
}

} // namespace

VOID ProcessInputBuffer(UsbMidiDevice* Device, const UCHAR* Buffer, ULONG Length, ULONG TimeMs)
{
    if (Length == 0)
        return;
    ULONG count = Length / 4;
    if (count > MAX_INPUT_PACKETS)
        count = MAX_INPUT_PACKETS;
    if (count == 0)
        return;
    USHORT ports;
    if (!RouteOneCable(Device, Buffer, count, TimeMs, &ports))
        ports = RouteBuffer(Device, Buffer, count, TimeMs);
    for (ULONG rest = ports; rest; rest &= rest - 1) {
        const ULONG port = (ULONG)__builtin_ctz(rest);
        if (Device->Miniports[port])
            NotifyCapture(Device->Miniports[port], port);
    }
}


namespace {

// MIDI bytes of a capture entry's packet by its top byte (the code index; the
// writer leaves the high nibble 0), so the reader needs no mask.
struct EntryByteCountTable {
    UCHAR Count[256];
    constexpr EntryByteCountTable() : Count()
    {
        constexpr UCHAR byCodeIndex[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
        for (ULONG i = 0; i < 256; ++i)
            Count[i] = byCodeIndex[i & 0x0F];
    }
    constexpr UCHAR operator[](ULONG Index) const { return Count[Index]; }
};
constexpr EntryByteCountTable EntryByteCount;

} // namespace

ULONG ReadCaptureStream(CaptureRing* Ring, ULONG Size, PUCHAR Buffer, PBOOLEAN More)
{
    if (!Ring) {
        if (More)
            *More = FALSE;
        return 0;
    }
    // The ring's fields are taken into locals and stored back once: the
    // buffer's byte stores could otherwise alias them and force a reload of
    // each after every byte.
    ULONG delivered = 0;
    ULONG left = Ring->BytesLeft;
    ULONG time = Ring->Current.Time;
    ULONG packet = Ring->Current.Packet;
    ULONG read = Ring->ReadIndex;
    ULONG write = ReadULongAcquire(&Ring->WriteIndex);

    for (;;) {
        while (left != 0 && delivered < Size) {
            Buffer[delivered++] = (UCHAR)packet;
            packet >>= 8;
            --left;
        }
        if (delivered >= Size)
            break;
        // Whole packets while the buffer has room for four bytes: one store
        // each (the fourth byte is overwritten by the next packet or lies
        // past what is delivered). A packet delivers at most 3 bytes, so the
        // batch's count is known before it starts.
        while (Size - delivered >= 4) {
            if (read == write) {
                write = ReadULongAcquire(&Ring->WriteIndex);
                if (read == write)
                    break;
            }
            ULONG batch = (write - read) % CAPTURE_RING_ENTRIES;
            const ULONG fits = (Size - delivered - 4) / 3 + 1;
            if (batch > fits)
                batch = fits;
            if (batch > CAPTURE_RING_ENTRIES - read)
                batch = CAPTURE_RING_ENTRIES - read;  // up to the end of the entries
            const CaptureEvent* entry = &Ring->Entries[read];
            PUCHAR out = Buffer + delivered;
            // Sixteen bytes can be stored at an offset up to this.
            const LONGLONG wideLast = (LONGLONG)Size - 16;
            ULONG k = 0;
            for (; k + 4 <= batch; k += 4) {
                // Four entries at a time. When their code indexes are the
                // same one of three bytes (runs of notes, System Exclusive),
                // their MIDI bytes are packed in registers and go in one
                // store.
                const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(&entry[k]));
                const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(&entry[k + 2]));
                const __m128i packets = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
                const __m128i codes = _mm_srli_epi32(packets, 24);
                const __m128i same = _mm_cmpeq_epi32(codes, _mm_shuffle_epi32(codes, 0));
                if (out - Buffer <= wideLast && _mm_movemask_ps(_mm_castsi128_ps(same)) == 0xF &&
                    EntryByteCount[(ULONG)_mm_cvtsi128_si32(codes)] == 3) {
                    // Six bytes in each half (the three of its first packet,
                    // then those of its second), then twelve.
                    const __m128i halves =
                        _mm_or_si128(_mm_and_si128(packets, _mm_set1_epi64x(0xFFFFFFLL)),
                                     _mm_and_si128(_mm_srli_epi64(packets, 8), _mm_set1_epi64x(0xFFFFFF000000LL)));
                    const __m128i lowHalf = _mm_set_epi64x(0, -1);
                    const __m128i packed = _mm_or_si128(_mm_and_si128(halves, lowHalf),
                                                        _mm_srli_si128(_mm_andnot_si128(lowHalf, halves), 2));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
                    out += 12;
                    continue;
                }
                // Otherwise one store each, the words and byte counts loaded
                // before the first store: the stores go to a byte buffer,
                // which the compiler must assume could be the entries.
                const ULONG p0 = entry[k].Packet, p1 = entry[k + 1].Packet;
                const ULONG p2 = entry[k + 2].Packet, p3 = entry[k + 3].Packet;
                const ULONG n0 = EntryByteCount[p0 >> 24], n1 = EntryByteCount[p1 >> 24];
                const ULONG n2 = EntryByteCount[p2 >> 24], n3 = EntryByteCount[p3 >> 24];
                RtlCopyMemory(out, &p0, 4);
                out += n0;
                RtlCopyMemory(out, &p1, 4);
                out += n1;
                RtlCopyMemory(out, &p2, 4);
                out += n2;
                RtlCopyMemory(out, &p3, 4);
                out += n3;
            }
            for (; k < batch; ++k) {
                const ULONG p = entry[k].Packet;
                RtlCopyMemory(out, &p, 4);
                out += EntryByteCount[p >> 24];
            }
            time = entry[batch - 1].Time;
            packet = 0;
            delivered = (ULONG)(out - Buffer);
            read = (read + batch) % CAPTURE_RING_ENTRIES;
            WriteULongRelease(&Ring->ReadIndex, read);
        }
        if (read == write || delivered >= Size)
            break;
        // Near the end of the buffer: the next packet byte by byte, the rest
        // of it kept for the next read.
        const CaptureEvent& next = Ring->Entries[read];
        time = next.Time;
        packet = next.Packet;
        read = (read + 1) % CAPTURE_RING_ENTRIES;
        WriteULongRelease(&Ring->ReadIndex, read);
        left = CodeIndexByteCount[(packet >> 24) & 0x0F];
    }

    Ring->Current.Time = time;
    Ring->Current.Packet = packet;
    Ring->BytesLeft = left;
    if (More)
        *More = left != 0 || read != ReadULongAcquire(&Ring->WriteIndex);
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
