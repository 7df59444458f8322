// Port class: adapter dispatch, the MIDI port driver, service groups,
// subdevice registration, kernel-streaming property requests, and the user
// side of filters and pins.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <portcls.h>

#include "devtree/devtree.h"
#include "kernel/devnode.h"
#include "kernel/ksclient.h"
#include "kernel/standin.h"

#ifndef STATUS_NOT_FOUND
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225L)
#endif

namespace {

constexpr ULONG kPortTag = 0x74506350;    // 'PcPt'
constexpr ULONG kRenderRetryMs = 1;       // a render stream that took nothing is offered the bytes again

bool sameGuid(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }

} // namespace

// --- CUnknown ---------------------------------------------------------------------

CUnknown::CUnknown(PUNKNOWN OuterUnknown) : m_lRefCount(0)
{
    // The count starts at zero, so whoever creates an object must call AddRef once before handing
    // it out, as PcNewPort and PcNewServiceGroup do.
    m_inner.self = this;
    // With no outer object the inner unknown plays that part, so calls that go through
    // GetOuterUnknown work the same whether or not the object is aggregated.
    m_pUnknownOuter = OuterUnknown ? OuterUnknown : &m_inner;
}

CUnknown::~CUnknown() = default;

NTSTATUS CUnknown::NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface)
{
    // IUnknown is answered with the inner unknown, not the outer one: an aggregating owner needs a
    // pointer that controls this object's own count.
    if (sameGuid(InterfaceId, IID_IUnknown)) {
        *Interface = static_cast<PUNKNOWN>(&m_inner);
        NonDelegatingAddRef();
        return STATUS_SUCCESS;
    }
    *Interface = nullptr;
    return STATUS_INVALID_PARAMETER;
}

ULONG CUnknown::NonDelegatingAddRef() { return (ULONG)InterlockedIncrement(&m_lRefCount); }

ULONG CUnknown::NonDelegatingRelease()
{
    // The decision rests on the value this decrement returned. Reading the field again could see
    // another thread's change.
    const LONG left = InterlockedDecrement(&m_lRefCount);
    if (left == 0) {
        // With the count at 1, an AddRef and Release pair made during destruction goes to 2 and
        // back to 1, so zero is not reached a second time and delete does not run twice.
        m_lRefCount = 1;  // a release from the destructor does not come back here
        delete this;
    }
    // Returned from the local, because the object may have been deleted by now.
    return (ULONG)left;
}

void* CUnknown::operator new(size_t Size, POOL_TYPE PoolType, ULONG Tag) noexcept
{
    // A failed allocation returns null. Since the operator is noexcept, the new expression then
    // skips the constructor and yields null, which callers must check.
    void* p = ExAllocatePoolWithTag(PoolType, Size, Tag);
    if (p)
        RtlZeroMemory(p, Size);
    return p;
}

void* CUnknown::operator new(size_t Size, POOL_TYPE PoolType) noexcept
{
    return operator new(Size, PoolType, 0x6E636350 /* 'Pccn' */);
}

void CUnknown::operator delete(void* Pointer)
{
    if (Pointer)
        ExFreePool(Pointer);
}

namespace {

// --- Resource list -------------------------------------------------------------------

class CResourceList : public CUnknown, public IResourceList {
public:
    // The list is borrowed, not copied. It belongs to the start request, so a holder must not read
    // it after that request has been completed. A null list counts as zero entries.
    CResourceList(PCM_RESOURCE_LIST list) : CUnknown(nullptr), m_list(list) {}
    DECLARE_STD_UNKNOWN()
    ULONG STDMETHODCALLTYPE NumberOfEntries() override { return m_list ? m_list->Count : 0; }

private:
    PCM_RESOURCE_LIST m_list;
};

NTSTATUS CResourceList::NonDelegatingQueryInterface(REFIID id, PVOID* out)
{
    if (sameGuid(id, IID_IUnknown)) {
        *out = static_cast<IResourceList*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *out = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// --- Service group ---------------------------------------------------------------------

class CServiceGroup : public CUnknown, public IServiceGroup {
public:
    // RequestService only queues the DPC, so it can be called from an interrupt-time path. The
    // members are called later from serviceDpc. Queuing a DPC that is already queued does nothing,
    // so several requests may end in one round of calls.
    explicit CServiceGroup(PUNKNOWN outer) : CUnknown(outer)
    {
        KeInitializeSpinLock(&m_lock);
        KeInitializeDpc(&m_dpc, serviceDpc, this);
    }
    ~CServiceGroup() override
    {
        // This takes back a DPC that is queued but has not started. One already running needs the
        // flush below, which may only be called at PASSIVE_LEVEL.
        KeRemoveQueueDpc(&m_dpc);
        if (KeGetCurrentIrql() == PASSIVE_LEVEL)
            KeFlushQueuedDpcs();
        // Sinks that were not removed still hold the reference AddMember took for them.
        for (ULONG i = 0; i < m_count; ++i)
            m_members[i]->Release();
    }
    DECLARE_STD_UNKNOWN()
    void STDMETHODCALLTYPE RequestService() override { KeInsertQueueDpc(&m_dpc, nullptr, nullptr); }
    NTSTATUS STDMETHODCALLTYPE AddMember(PSERVICESINK sink) override
    {
        KIRQL irql;
        KeAcquireSpinLock(&m_lock, &irql);
        // The limit matches m_members and the local array in serviceDpc, so all three have to
        // change together. A sink added twice takes two slots and is called twice;
        // CPortMidi::RegisterServiceGroup filters duplicates on its side.
        if (m_count == 16) {
            KeReleaseSpinLock(&m_lock, irql);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        // Referenced before the lock is dropped, so serviceDpc cannot find an entry that the group
        // does not yet hold.
        sink->AddRef();
        m_members[m_count++] = sink;
        KeReleaseSpinLock(&m_lock, irql);
        return STATUS_SUCCESS;
    }
    void STDMETHODCALLTYPE RemoveMember(PSERVICESINK sink) override
    {
        PSERVICESINK removed = nullptr;
        KIRQL irql;
        KeAcquireSpinLock(&m_lock, &irql);
        for (ULONG i = 0; i < m_count; ++i)
            if (m_members[i] == sink) {
                removed = sink;
                // The last entry fills the hole, so the order is not kept: removing A from A, B, C
                // leaves C, B with a count of 2.
                m_members[i] = m_members[--m_count];
                break;
            }
        KeReleaseSpinLock(&m_lock, irql);
        // Released after the lock is dropped, since the last release runs the sink's destructor,
        // which may call into this group again. A sink that was not found is left alone.
        if (removed)
            removed->Release();
    }

private:
    static VOID serviceDpc(PKDPC, PVOID ctx, PVOID, PVOID)
    {
        auto* self = static_cast<CServiceGroup*>(ctx);
        // The members are copied and referenced under the lock, then called without it. A sink may
        // therefore add or remove members from its RequestService, and one that is removed in
        // between stays alive until its call is over. It can still get that one last call after
        // RemoveMember has returned.
        PSERVICESINK sinks[16];
        ULONG n;
        // A DPC already runs at DISPATCH_LEVEL, so the variant that leaves the IRQL alone is
        // enough.
        KeAcquireSpinLockAtDpcLevel(&self->m_lock);
        n = self->m_count;
        for (ULONG i = 0; i < n; ++i) {
            sinks[i] = self->m_members[i];
            sinks[i]->AddRef();
        }
        KeReleaseSpinLockFromDpcLevel(&self->m_lock);
        for (ULONG i = 0; i < n; ++i) {
            sinks[i]->RequestService();
            sinks[i]->Release();
        }
    }
    KSPIN_LOCK m_lock;
    KDPC m_dpc;
    PSERVICESINK m_members[16];
    ULONG m_count = 0;
};

NTSTATUS CServiceGroup::NonDelegatingQueryInterface(REFIID id, PVOID* out)
{
    // A group also answers as a service sink, so one group can be a member of another.
    if (sameGuid(id, IID_IUnknown) || sameGuid(id, IID_IServiceSink) || sameGuid(id, IID_IServiceGroup)) {
        *out = static_cast<IServiceGroup*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *out = nullptr;
    return STATUS_INVALID_PARAMETER;
}


// --- MIDI port ---------------------------------------------------------------------

class CPortMidi;

// One open pin: the miniport's stream and what the port holds for it.
struct PinState {
    // Counted: openPin takes a reference on the port and closePin gives it back, so a pin can
    // outlive the filter handle it was opened on.
    CPortMidi* port = nullptr;
    PMINIPORTMIDISTREAM stream = nullptr;
    // May be null, as a stream need not bring a group. This reference is separate from the one in
    // the port's m_groups.
    PSERVICEGROUP group = nullptr;
    ULONG id = 0;
    bool capture = false;
    // Also guarded by m. pumpRender offers bytes only while this is KSSTATE_RUN.
    KSSTATE state = KSSTATE_STOP;
    std::mutex m;  // the byte queues
    // Signalled by CPortMidi::RequestService after it adds to captured; PinImpl::read waits on it.
    std::condition_variable arrived;
    std::vector<uint8_t> captured;  // read from the stream, not yet taken
    // Written, not yet taken by the stream: one entry per write, as the
    // requests queue at the pin; the front one taken up to `taken` (a
    // stream may take part of a write).
    std::deque<std::vector<uint8_t>> pending;
    // Offset into the front entry, back to zero whenever that entry is popped.
    size_t taken = 0;
    // Bytes in all of pending less those already taken. Writes of 3 and 5 bytes make it 8; once
    // the stream takes 2 bytes, taken is 2 and unsent is 6.
    size_t unsent = 0;
};

// Capture data comes in through Notify, the group's DPC and RequestService, which fills each pin's
// captured buffer. Render data goes out through pumpRender, called on a write, on a change to the
// run state and from the retry timer. Locks nest with m_pinsMutex outside a pin's m, so a caller
// must not hold m when it calls pumpRender.
class CPortMidi : public CUnknown, public IPortMidi, public IServiceSink {
public:
    CPortMidi() : CUnknown(nullptr)
    {
        KeInitializeSpinLock(&m_lock);
        KeInitializeTimer(&m_retryTimer);
        KeInitializeDpc(&m_retryDpc, retryDpc, this);
    }
    ~CPortMidi() override { releaseChildren(); }

    NTSTATUS STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID id, PVOID* out) override
    {
        // The service sink is a different base with its own address, so it needs its own cast. The
        // other three identifiers share the IPortMidi pointer.
        if (sameGuid(id, IID_IUnknown) || sameGuid(id, IID_IPort) || sameGuid(id, IID_IPortMidi)) {
            *out = static_cast<IPortMidi*>(this);
        } else if (sameGuid(id, IID_IServiceSink)) {
            *out = static_cast<IServiceSink*>(this);
        } else {
            *out = nullptr;
            return STATUS_INVALID_PARAMETER;
        }
        AddRef();
        return STATUS_SUCCESS;
    }
    NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID id, PVOID* out) override
    {
        // One override serves both interface bases. The constructor passes no outer object, so the
        // call comes back to NonDelegatingQueryInterface above.
        return GetOuterUnknown()->QueryInterface(id, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOuterUnknown()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return GetOuterUnknown()->Release(); }

    NTSTATUS STDMETHODCALLTYPE Init(PDEVICE_OBJECT DeviceObject, PIRP, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
                                    PRESOURCELIST ResourceList) override
    {
        PVOID mp = nullptr;
        // The reference this returns is the one m_miniport holds until releaseChildren.
        NTSTATUS st = UnknownMiniport->QueryInterface(IID_IMiniportMidi, &mp);
        if (!NT_SUCCESS(st))
            return st;
        // Both fields are set before the miniport's Init, which is given this port and may call
        // back into it.
        m_device = DeviceObject;
        m_miniport = static_cast<PMINIPORTMIDI>(mp);
        PSERVICEGROUP group = nullptr;
        st = m_miniport->Init(UnknownAdapter, ResourceList, this, &group);
        if (!NT_SUCCESS(st)) {
            // Undoes the query above. The cleared pointer makes openPin and property requests
            // answer that the device is not connected.
            m_miniport->Release();
            m_miniport = nullptr;
            return st;
        }
        // RegisterServiceGroup takes a reference of its own, so the one handed over by Init is
        // given up here.
        if (group) {
            RegisterServiceGroup(group);
            group->Release();
        }
        return STATUS_SUCCESS;
    }
    void STDMETHODCALLTYPE Notify(PSERVICEGROUP ServiceGroup) override
    {
        // For a group made by PcNewServiceGroup this queues its DPC, which then calls
        // RequestService on this port.
        if (ServiceGroup)
            ServiceGroup->RequestService();
    }
    void STDMETHODCALLTYPE RegisterServiceGroup(PSERVICEGROUP ServiceGroup) override
    {
        // There is room for four groups. A null group or a fifth one is ignored, with no error to
        // the caller.
        if (!ServiceGroup || m_groupCount == 4)
            return;
        // The miniport's Init and each new stream may hand over the same group. Adding it again
        // would make the port a member twice, and each request would be served twice.
        for (ULONG i = 0; i < m_groupCount; ++i)
            if (m_groups[i] == ServiceGroup)
                return;
        // The group is kept only if it accepted the port, so each entry in m_groups has a
        // membership for releaseChildren to undo.
        if (NT_SUCCESS(ServiceGroup->AddMember(static_cast<IServiceSink*>(this)))) {
            ServiceGroup->AddRef();
            m_groups[m_groupCount++] = ServiceGroup;
        }
    }
    // Capture: read every capture stream until it has nothing more.
    void STDMETHODCALLTYPE RequestService() override
    {
        std::vector<PinState*> pins;
        {
            std::lock_guard<std::mutex> g(m_pinsMutex);
            if (m_dead)
                return;
            // Only the streams are referenced, not the PinState objects. Those last because
            // closePin takes the pin off the list and then flushes the DPCs before it deletes it.
            pins = m_pins;
            for (auto* p : pins)
                if (p->capture)
                    p->stream->AddRef();
        }
        // The port serves its streams one call at a time: the service DPC can
        // run again on another processor while a read is still under way.
        std::lock_guard<std::mutex> serving(m_serviceMutex);
        for (auto* p : pins) {
            if (!p->capture)
                continue;
            uint8_t buf[64];
            for (;;) {
                // Zeroed before each call, so a Read that fails without setting it ends the loop.
                // If Read fills the buffer whenever it can, 130 waiting bytes come as 64, 64 and
                // 2, and a fourth call returns 0.
                ULONG got = 0;
                p->stream->Read(buf, sizeof buf, &got);
                if (got == 0)
                    break;
                // Taken only after Read has returned, so a reader in PinImpl::read is held up for
                // the copy and not for the driver's work.
                std::lock_guard<std::mutex> g(p->m);
                p->captured.insert(p->captured.end(), buf, buf + got);
                p->arrived.notify_all();
            }
            // Pairs with the AddRef made under m_pinsMutex above.
            p->stream->Release();
        }
    }

    PMINIPORTMIDI miniport()
    {
        // The pointer comes without a reference. A caller that keeps it must add one while
        // something else still holds the miniport, as notifyPower does.
        std::lock_guard<std::mutex> g(m_pinsMutex);
        return m_miniport;
    }
    // The miniport with a reference of the caller's, or null: a request on a
    // filter handle runs the miniport's handler while a removal may release
    // the port's miniport.
    PMINIPORTMIDI referenceMiniport()
    {
        // Reading the pointer and adding the reference happen under the lock that releaseChildren
        // uses to clear it, so the caller gets either a live miniport or null.
        std::lock_guard<std::mutex> g(m_pinsMutex);
        if (m_miniport)
            m_miniport->AddRef();
        return m_miniport;
    }
    bool hasPins()
    {
        std::lock_guard<std::mutex> g(m_pinsMutex);
        return !m_pins.empty();
    }

    // A device that is stopping or gone takes no more stream I/O from the
    // port: the driver's state behind the streams goes away.
    void setDead(bool dead)
    {
        // pumpRender holds this lock for its whole run. When this returns after setting the flag,
        // no Write from there is under way, and none starts until the flag is cleared.
        std::lock_guard<std::mutex> g(m_pinsMutex);
        m_dead = dead;
    }
    bool dead()
    {
        std::lock_guard<std::mutex> g(m_pinsMutex);
        return m_dead;
    }

    NTSTATUS openPin(ULONG id, bool capture, PinState** out)
    {
        if (!m_miniport || dead())
            return STATUS_DEVICE_NOT_CONNECTED;
        auto* pin = new PinState;
        pin->port = this;
        pin->id = id;
        pin->capture = capture;
        // A bare header with no specifier block after it, so FormatSize is just the size of the
        // structure.
        KSDATAFORMAT format{};
        format.FormatSize = sizeof(format);
        format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_MIDI;
        format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
        const NTSTATUS st = m_miniport->NewStream(&pin->stream, nullptr, NonPagedPool, id, capture ? TRUE : FALSE,
                                                  &format, &pin->group);
        // Nothing but the PinState has been taken at this point: no port or device reference, no
        // place in m_pins.
        if (!NT_SUCCESS(st)) {
            delete pin;
            return st;
        }
        if (pin->group)
            RegisterServiceGroup(pin->group);
        pin->stream->SetFormat(&format);
        {
            // The pin is listed only once its stream exists, because RequestService and pumpRender
            // use the stream without a null check.
            std::lock_guard<std::mutex> g(m_pinsMutex);
            m_pins.push_back(pin);
        }
        // Held for the pin and given back at the very end of closePin.
        AddRef();
        // The stream lives in the device's memory until the pin closes.
        ObReferenceObject(m_device);
        *out = pin;
        return STATUS_SUCCESS;
    }

    void closePin(PinState* pin)
    {
        {
            std::lock_guard<std::mutex> g(m_pinsMutex);
            // First off the list, so that a service or render pass that starts from here on does
            // not pick the pin up.
            m_pins.erase(std::remove(m_pins.begin(), m_pins.end(), pin), m_pins.end());
        }
        if (m_pins.empty()) {
            // With no pins left there is nothing to retry. The timer is cancelled first, as it
            // could otherwise queue the DPC again after its removal.
            KeCancelTimer(&m_retryTimer);
            KeRemoveQueueDpc(&m_retryDpc);
        }
        // Waits for DPCs that picked the pin up before it left the list. The stream and the
        // PinState may only go after this. It has to run at PASSIVE_LEVEL, and so does the code
        // that closes a pin.
        KeFlushQueuedDpcs();
        pin->stream->Release();
        if (pin->group)
            pin->group->Release();
        delete pin;
        // After the stream's release, since the stream lives in the device's memory.
        ObDereferenceObject(m_device);
        // Must stay last: this may be the final reference and delete the port.
        Release();
    }

    // Offers queued render bytes to the streams, each write by itself as the
    // port works through the pin's requests in order; a stream that takes
    // nothing is offered the same bytes again on the retry timer. Offering
    // everything queued at once would be refused for good as soon as more
    // is queued than the stream's buffer can ever hold.
    void pumpRender()
    {
        bool again = false;
        // Held over the whole pass. Calls from writers, from state changes and from the retry DPC
        // thus take turns, bytes keep their order, and no pin can be closed midway.
        std::lock_guard<std::mutex> g(m_pinsMutex);
        if (m_dead)
            return;
        for (auto* p : m_pins) {
            if (p->capture)
                continue;
            std::lock_guard<std::mutex> pg(p->m);
            // A pin that is not running keeps its queue; PinImpl::setState calls here again once
            // it runs.
            if (p->state != KSSTATE_RUN)
                continue;
            while (!p->pending.empty()) {
                const std::vector<uint8_t>& front = p->pending.front();
                const size_t piece = front.size() - p->taken;
                ULONG written = 0;
                KIRQL old;
                // Streams get their Write at DISPATCH_LEVEL whether the call comes from a user's
                // thread or from the retry DPC.
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                p->stream->Write(const_cast<uint8_t*>(front.data()) + p->taken, ULONG(piece), &written);
                KeLowerIrql(old);
                // Only this pin stops here; the loop goes on to the other pins.
                if (written == 0) {
                    again = true;
                    break;
                }
                // A stream that reports more than it was offered would push taken past the end of
                // the entry and wrap unsent below zero.
                written = ULONG(std::min<size_t>(written, piece));
                // If 4 bytes of a 10-byte entry are taken, taken becomes 4 and the next round
                // offers the remaining 6. The entry is popped only when taken reaches 10.
                p->taken += written;
                p->unsent -= written;
                if (p->taken == front.size()) {
                    // The reference front is invalid after this and is not used again in this
                    // round.
                    p->pending.pop_front();
                    p->taken = 0;
                }
            }
        }
        if (again) {
            LARGE_INTEGER due;
            // A negative due time is relative and counts units of 100 ns, so 1 ms becomes -10000.
            // One timer serves every pin, and setting it again replaces the earlier due time.
            due.QuadPart = -LONGLONG(kRenderRetryMs) * 10000;
            KeSetTimer(&m_retryTimer, due, &m_retryDpc);
        }
    }

    // Drops the miniport and the service groups (subdevice unregistered);
    // open pins keep their streams until closed.
    void releaseChildren()
    {
        KeCancelTimer(&m_retryTimer);
        for (ULONG i = 0; i < m_groupCount; ++i) {
            // The group holds a reference on the port and the port holds one on the group. Leaving
            // the group breaks that circle; otherwise the port's count would not reach zero.
            m_groups[i]->RemoveMember(static_cast<IServiceSink*>(this));
            m_groups[i]->Release();
        }
        // Lets the destructor call this again after releasePort has already done so.
        m_groupCount = 0;
        PMINIPORTMIDI miniport;
        {
            std::lock_guard<std::mutex> g(m_pinsMutex);
            // Taken out under the lock but released outside it, because the last release runs the
            // miniport's destructor.
            miniport = std::exchange(m_miniport, nullptr);
        }
        if (miniport)
            miniport->Release();
    }

private:
    static VOID retryDpc(PKDPC, PVOID ctx, PVOID, PVOID) { static_cast<CPortMidi*>(ctx)->pumpRender(); }

    PDEVICE_OBJECT m_device = nullptr;
    PMINIPORTMIDI m_miniport = nullptr;
    PSERVICEGROUP m_groups[4] = {};
    ULONG m_groupCount = 0;
    KSPIN_LOCK m_lock;
    KTIMER m_retryTimer;
    KDPC m_retryDpc;
    // Guards m_pins, m_dead and the handover of m_miniport. It is held during a stream's Write, so
    // a stream must not call port methods that take it from there. Notify and RegisterServiceGroup
    // do not take it.
    std::mutex m_pinsMutex;
    std::mutex m_serviceMutex;
    std::vector<PinState*> m_pins;
    bool m_dead = false;
};

// --- Adapter device ------------------------------------------------------------------

struct Subdevice {
    // Also the reference string of the device interfaces and the file name that a create request
    // asks for.
    std::u16string name;
    // Holds the reference that QueryInterface returned in PcRegisterSubdevice; releasePort gives
    // it back.
    CPortMidi* port = nullptr;
    // One link for each filter category that was registered, in the spelling the I/O manager
    // returned.
    std::vector<std::u16string> links;
};

// Lives on the heap from PcAddAdapterDevice to the remove request. The device extension holds only
// a pointer to it, and null there means the device has been removed.
struct AdapterState {
    PCPFNSTARTDEVICE start = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    ULONG maxObjects = 0;
    std::mutex m;  // the lists below: Plug and Play and power requests come on their own threads
    std::vector<Subdevice> subdevices;
    // Ports of earlier starts whose pins were open at a stop: they keep their
    // miniport streams, and serve them again once the device is started.
    std::vector<CPortMidi*> stopped;
};

// Requests on handles that outlive the device read it while the removal
// clears it.
AdapterState* stateOf(PDEVICE_OBJECT fdo)
{
    // The acquire pairs with the release in setStateOf: a thread that sees the pointer also sees
    // the fields filled in before it was stored.
    return __atomic_load_n(static_cast<AdapterState**>(fdo->DeviceExtension), __ATOMIC_ACQUIRE);
}

void setStateOf(PDEVICE_OBJECT fdo, AdapterState* state)
{
    __atomic_store_n(static_cast<AdapterState**>(fdo->DeviceExtension), state, __ATOMIC_RELEASE);
}

// Filters by symbolic link, for the user side.
struct Links {
    std::mutex m;
    std::map<std::u16string, std::pair<PDEVICE_OBJECT, std::u16string>> byLink;  // folded link -> fdo, subdevice
};

Links& links()
{
    // Allocated once and not freed, so it stays valid for code that still runs while static
    // objects are being destroyed.
    static Links* l = new Links;
    return *l;
}

std::u16string fold(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
    if (s.substr(0, 4) == u"\\\\?\\")
        s = u"\\??\\" + s.substr(4);
    return s;
}

// Length counts bytes, not characters, and the text need not be null-terminated.
std::u16string textOf(PCUNICODE_STRING s) { return std::u16string(s->Buffer, s->Length / sizeof(WCHAR)); }

void releasePort(CPortMidi* port)
{
    // Stream writes stop before the miniport is let go. The port object itself lasts as long as
    // open pins or file handles hold references.
    port->setDead(true);
    port->releaseChildren();
    port->Release();
}

// Stop (keeping the ports whose pins are open) or removal (keeping nothing).
void unregisterSubdevices(AdapterState* st, bool stopping)
{
    // The lists are moved out under the lock and worked on without it, since releasing a port runs
    // driver code. Power requests and creates that arrive meanwhile find no subdevices.
    std::vector<Subdevice> subs;
    std::vector<CPortMidi*> stopped;
    {
        std::lock_guard<std::mutex> g(st->m);
        subs.swap(st->subdevices);
        stopped.swap(st->stopped);
    }
    std::vector<CPortMidi*> keep;
    // A port kept by an earlier stop is kept again only while it still has open pins. On removal
    // stopping is false, so each one is released.
    for (auto* port : stopped)
        if (stopping && port->hasPins())
            keep.push_back(port);
        else
            releasePort(port);
    for (auto& sd : subs) {
        for (auto& l : sd.links) {
            UNICODE_STRING u{USHORT(l.size() * 2), USHORT(l.size() * 2), l.data()};
            IoSetDeviceInterfaceState(&u, FALSE);
            std::lock_guard<std::mutex> g(links().m);
            // After this openFilter no longer finds the subdevice by its link.
            links().byLink.erase(fold(l));
        }
        // Kept ports go dead too. They take no stream I/O until resumeStoppedPorts clears the flag
        // after a successful start.
        sd.port->setDead(true);
        if (stopping && sd.port->hasPins())
            keep.push_back(sd.port);
        else
            releasePort(sd.port);
    }
    std::lock_guard<std::mutex> g(st->m);
    st->stopped.insert(st->stopped.end(), keep.begin(), keep.end());
}

void setStreamsDead(AdapterState* st, bool dead)
{
    std::lock_guard<std::mutex> g(st->m);
    for (auto& sd : st->subdevices)
        sd.port->setDead(dead);
    for (auto* port : st->stopped)
        port->setDead(dead);
}

void disableInterfaces(AdapterState* st)
{
    // The subdevices stay listed here; the remove request that follows is what takes them down.
    std::lock_guard<std::mutex> g(st->m);
    for (auto& sd : st->subdevices)
        for (auto& l : sd.links) {
            UNICODE_STRING u{USHORT(l.size() * 2), USHORT(l.size() * 2), l.data()};
            IoSetDeviceInterfaceState(&u, FALSE);
        }
}

NTSTATUS onLowerDone(PDEVICE_OBJECT, PIRP, PVOID ctx)
{
    KeSetEvent(static_cast<PKEVENT>(ctx), IO_NO_INCREMENT, FALSE);
    // Stops the I/O manager from completing the request any further, so forwardAndWait owns it
    // again and its caller must complete it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS forwardAndWait(AdapterState* st, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Copied rather than skipped: the completion routine is stored in the next stack location,
    // which must be separate from this driver's own.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three TRUE values ask for the routine on success, error and cancel. Otherwise the wait
    // below might not end.
    IoSetCompletionRoutine(irp, onLowerDone, &done, TRUE, TRUE, TRUE);
    // If the call did not return pending, the completion routine has already run. If it did, the
    // wait also keeps the event on this stack valid until it has been set.
    if (IoCallDriver(st->lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

NTSTATUS forward(AdapterState* st, PIRP irp)
{
    // The lower driver reuses this stack location, and the request must not be touched after the
    // call.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(st->lower, irp);
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR info = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = info;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the argument, because the request may be freed once it has been completed.
    return status;
}

void notifyPower(AdapterState* st, DEVICE_POWER_STATE state)
{
    std::vector<PMINIPORTMIDI> miniports;
    {
        std::lock_guard<std::mutex> g(st->m);
        for (auto& sd : st->subdevices)
            if (PMINIPORTMIDI mp = sd.port->miniport()) {
                // Under st->m the port is still listed, and releasePort only runs after the lists
                // have been emptied under the same lock, so the miniport is still held when this
                // reference is added.
                mp->AddRef();
                miniports.push_back(mp);
            }
    }
    // The miniports are called without the lock, as the handler is driver code.
    for (PMINIPORTMIDI mp : miniports) {
        PVOID pn = nullptr;
        // Power notification is optional; a miniport without this interface is passed over.
        if (NT_SUCCESS(mp->QueryInterface(IID_IPowerNotify, &pn))) {
            POWER_STATE ps;
            ps.DeviceState = state;
            static_cast<PPOWERNOTIFY>(pn)->PowerChangeNotify(ps);
            static_cast<PPOWERNOTIFY>(pn)->Release();
        }
        mp->Release();
    }
}

// The port of the subdevice of that name, referenced; null when none.
CPortMidi* portOf(AdapterState* st, const std::u16string& name)
{
    std::lock_guard<std::mutex> g(st->m);
    for (auto& sd : st->subdevices)
        if (fold(sd.name) == fold(name)) {
            // Referenced while the lock still keeps the subdevice listed. On a create request this
            // reference goes into the file object's FsContext and is given back on close.
            sd.port->AddRef();
            return sd.port;
        }
    return nullptr;
}

// Ports kept from before a stop serve their pins again.
void resumeStoppedPorts(AdapterState* st)
{
    std::lock_guard<std::mutex> g(st->m);
    // The ports stay in this list instead of going back to subdevices. They serve only their old
    // pins, and a later stop or the removal releases them.
    for (auto* port : st->stopped)
        port->setDead(false);
}

NTSTATUS filterPropertyOf(PMINIPORTMIDI mp, PIRP irp, PKSPROPERTY prop, ULONG inLen, PIO_STACK_LOCATION sp);

// A property request on a filter, through the miniport's automation table.
NTSTATUS filterProperty(CPortMidi* port, PIRP irp, PIO_STACK_LOCATION sp)
{
    const ULONG inLen = sp->Parameters.DeviceIoControl.InputBufferLength;
    auto* prop = static_cast<PKSPROPERTY>(sp->Parameters.DeviceIoControl.Type3InputBuffer);
    if (!prop || inLen < sizeof(KSPROPERTY))
        return complete(irp, STATUS_INVALID_PARAMETER);
    // The reference spans the handler call, so a removal at the same time cannot free the miniport
    // under it.
    PMINIPORTMIDI mp = port->referenceMiniport();
    if (!mp)
        return complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    const NTSTATUS status = filterPropertyOf(mp, irp, prop, inLen, sp);
    mp->Release();
    return status;
}

// The same, with a reference on the port's miniport held.
NTSTATUS filterPropertyOf(PMINIPORTMIDI mp, PIRP irp, PKSPROPERTY prop, ULONG inLen, PIO_STACK_LOCATION sp)
{
    PPCFILTER_DESCRIPTOR desc = nullptr;
    if (!NT_SUCCESS(mp->GetDescription(&desc)) || !desc || !desc->AutomationTable)
        return complete(irp, STATUS_NOT_FOUND);
    const PCAUTOMATION_TABLE* table = desc->AutomationTable;
    const PCPROPERTY_ITEM* item = nullptr;
    for (ULONG i = 0; i < table->PropertyCount; ++i) {
        // Stepped by the item size the driver states, not by sizeof, since a driver may append its
        // own fields to each item.
        auto* p = reinterpret_cast<const PCPROPERTY_ITEM*>(reinterpret_cast<const UCHAR*>(table->Properties) +
                                                           SIZE_T(i) * table->PropertyItemSize);
        if (sameGuid(*p->Set, prop->Set) && p->Id == prop->Id) {
            item = p;
            break;
        }
    }
    const ULONG verbs = prop->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT);
    // Each verb asked for must be one the item supports. Asking for get and set on a get-only item
    // leaves just get after the mask, which differs from verbs, and the request fails. No verb at
    // all fails too.
    if (!item || !item->Handler || (verbs & item->Flags) != verbs || verbs == 0)
        return complete(irp, STATUS_NOT_FOUND);
    PCPROPERTY_REQUEST request{};
    request.MajorTarget = mp;
    // All bits set means the request is for the filter itself and not for one of its nodes.
    request.Node = ULONG(-1);
    request.PropertyItem = item;
    request.Verb = prop->Flags;
    // Whatever follows the property header is instance data. The header takes 24 bytes, so an
    // input of 32 gives 8. filterProperty has checked the lower bound; without that the
    // subtraction would wrap.
    request.InstanceSize = inLen - ULONG(sizeof(KSPROPERTY));
    request.Instance = request.InstanceSize ? prop + 1 : nullptr;
    request.ValueSize = sp->Parameters.DeviceIoControl.OutputBufferLength;
    request.Value = request.ValueSize ? irp->UserBuffer : nullptr;
    request.Irp = irp;
    const NTSTATUS status = item->Handler(&request);
    // ValueSize goes in as the room in the caller's buffer. The handler changes it to the bytes it
    // used, and that becomes the returned length.
    return complete(irp, status, request.ValueSize);
}

} // namespace

// --- Adapter functions -------------------------------------------------------------------

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING, PDRIVER_ADD_DEVICE AddDevice)
{
    DriverObject->DriverExtension->AddDevice = AddDevice;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = PcDispatchIrp;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = PcDispatchIrp;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = PcDispatchIrp;
    DriverObject->MajorFunction[IRP_MJ_PNP] = PcDispatchIrp;
    DriverObject->MajorFunction[IRP_MJ_POWER] = PcDispatchIrp;
    DriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = PcDispatchIrp;
    return STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize)
{
    // The extension must have room at least for the pointer that stateOf and setStateOf use.
    if (DeviceExtensionSize < PORT_CLASS_DEVICE_EXTENSION_SIZE)
        DeviceExtensionSize = PORT_CLASS_DEVICE_EXTENSION_SIZE;
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS st = IoCreateDevice(DriverObject, DeviceExtensionSize, nullptr, FILE_DEVICE_KS,
                                 FILE_AUTOGENERATED_DEVICE_NAME | FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(st))
        return st;
    auto* state = new AdapterState;
    state->start = StartDevice;
    state->fdo = fdo;
    state->pdo = PhysicalDeviceObject;
    state->maxObjects = MaxObjects;
    state->lower = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
    // Nothing has been published yet, so freeing the state and deleting the device undoes the
    // whole call.
    if (!state->lower) {
        delete state;
        IoDeleteDevice(fdo);
        return STATUS_DEVICE_REMOVED;
    }
    // Stored before the initializing flag is cleared, since PcDispatchIrp turns requests away
    // while there is no state.
    setStateOf(fdo, state);
    // The I/O manager clears this flag only for devices made during driver entry; one made in an
    // add-device call has to do it itself.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId)
{
    *OutPort = nullptr;
    if (!sameGuid(ClassId, CLSID_PortMidi))
        return STATUS_NOT_SUPPORTED;
    auto* port = new (NonPagedPool, kPortTag) CPortMidi;
    if (!port)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Takes the count from zero to the caller's one reference.
    port->AddRef();
    *OutPort = static_cast<IPortMidi*>(port);
    return STATUS_SUCCESS;
}

NTSTATUS PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN OuterUnknown)
{
    *OutServiceGroup = nullptr;
    auto* group = new (NonPagedPool, kPortTag) CServiceGroup(OuterUnknown);
    if (!group)
        return STATUS_INSUFFICIENT_RESOURCES;
    group->AddRef();
    *OutServiceGroup = group;
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWCHAR Name, PUNKNOWN Unknown)
{
    AdapterState* st = stateOf(DeviceObject);
    PVOID pm = nullptr;
    // The reference returned here passes to the Subdevice entry.
    NTSTATUS status = Unknown->QueryInterface(IID_IPortMidi, &pm);
    if (!NT_SUCCESS(status))
        return status;
    // The cast goes through IPortMidi first because that is the base the void pointer refers to,
    // and it is not at the start of the object. The port must be one made by PcNewPort.
    auto* port = static_cast<CPortMidi*>(static_cast<IPortMidi*>(pm));
    Subdevice sd;
    sd.name = Name;
    sd.port = port;
    PPCFILTER_DESCRIPTOR desc = nullptr;
    // Before a successful Init there is no miniport and desc stays null; the subdevice is then
    // listed without interfaces.
    if (port->miniport())
        port->miniport()->GetDescription(&desc);
    UNICODE_STRING ref{USHORT(sd.name.size() * 2), USHORT(sd.name.size() * 2), sd.name.data()};
    for (ULONG i = 0; desc && i < desc->CategoryCount; ++i) {
        UNICODE_STRING link{};
        status = IoRegisterDeviceInterface(st->pdo, &desc->Categories[i], &ref, &link);
        // The subdevice is still listed with the links made so far, so that unregisterSubdevices
        // can take them down, and the failure is returned.
        if (!NT_SUCCESS(status))
            break;
        IoSetDeviceInterfaceState(&link, TRUE);
        sd.links.push_back(textOf(&link));
        {
            std::lock_guard<std::mutex> g(links().m);
            links().byLink[fold(textOf(&link))] = {DeviceObject, sd.name};
        }
        // IoRegisterDeviceInterface allocated the text; copies are kept in links and in the map.
        RtlFreeUnicodeString(&link);
    }
    std::lock_guard<std::mutex> g(st->m);
    st->subdevices.push_back(sd);
    return status;
}

NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    AdapterState* st = stateOf(DeviceObject);
    PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
    // Close is let through without a state, as it only needs the file object to give back the port
    // reference.
    if (!st && sp->MajorFunction != IRP_MJ_CLOSE)
        return complete(Irp, STATUS_DEVICE_REMOVED);  // a handle outlived the device
    switch (sp->MajorFunction) {
    case IRP_MJ_PNP:
        switch (sp->MinorFunction) {
        case IRP_MN_START_DEVICE: {
            // The lower drivers must have started the device before this driver touches its
            // hardware, so the request goes down first and is completed here afterwards.
            NTSTATUS status = forwardAndWait(st, Irp);
            if (NT_SUCCESS(status)) {
                PCM_RESOURCE_LIST resources = sp->Parameters.StartDevice.AllocatedResourcesTranslated;
                CResourceList* list = resources ? new (NonPagedPool, kPortTag) CResourceList(resources) : nullptr;
                // The object starts with a count of zero; this reference keeps it alive during the
                // start call.
                if (list)
                    list->AddRef();
                status = st->start(DeviceObject, Irp, list);
                if (list)
                    list->Release();
                // Only a started device can serve the old streams, so after a failed start the
                // kept ports stay dead.
                if (NT_SUCCESS(status))
                    resumeStoppedPorts(st);
            }
            return complete(Irp, status);
        }
        case IRP_MN_STOP_DEVICE:
            unregisterSubdevices(st, true);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return forward(st, Irp);
        case IRP_MN_SURPRISE_REMOVAL:
            setStreamsDead(st, true);
            disableInterfaces(st);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return forward(st, Irp);
        case IRP_MN_REMOVE_DEVICE: {
            // Runs before the request goes down, while the device stack and the state are still
            // whole.
            unregisterSubdevices(st, false);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            PDEVICE_OBJECT lower = st->lower;
            const NTSTATUS status = forward(st, Irp);
            // Takes the device that was attached to, not this driver's own, and runs only after
            // the request has been passed down.
            IoDetachDevice(lower);
            // Cleared before the state is freed. Requests on handles still open then get
            // STATUS_DEVICE_REMOVED.
            setStateOf(DeviceObject, nullptr);
            delete st;
            // The object's memory remains while filters and pins hold references on it.
            IoDeleteDevice(DeviceObject);
            return status;
        }
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
            // Stream I/O pauses as soon as the question is asked; the cancel requests below allow
            // it again.
            setStreamsDead(st, true);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return forward(st, Irp);
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
            setStreamsDead(st, false);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return forward(st, Irp);
        default:
            return forward(st, Irp);
        }
    case IRP_MJ_POWER:
        if (sp->MinorFunction == IRP_MN_SET_POWER) {
            // A system power request is mapped to a device state: working gives D0, and any other
            // system state, such as sleep, gives D3.
            DEVICE_POWER_STATE d = sp->Parameters.Power.Type == DevicePowerState
                                       ? sp->Parameters.Power.State.DeviceState
                                       : (sp->Parameters.Power.State.SystemState == PowerSystemWorking ? PowerDeviceD0
                                                                                                     : PowerDeviceD3);
            notifyPower(st, d);
            Irp->IoStatus.Status = STATUS_SUCCESS;
        }
        // Must come before the stack location is skipped, while the request still points at this
        // driver's own.
        PoStartNextPowerIrp(Irp);
        IoSkipCurrentIrpStackLocation(Irp);
        return PoCallDriver(st->lower, Irp);
    case IRP_MJ_CREATE: {
        PFILE_OBJECT file = sp->FileObject;
        if (!file)
            return complete(Irp, STATUS_INVALID_PARAMETER);
        // The name arrives as a backslash and the subdevice name; one leading backslash is dropped
        // before the lookup.
        std::u16string name = textOf(&file->FileName);
        if (!name.empty() && name[0] == u'\\')
            name.erase(0, 1);
        CPortMidi* port = portOf(st, name);
        if (!port)
            return complete(Irp, STATUS_OBJECT_NAME_NOT_FOUND);
        // From here the file object owns the reference that portOf added.
        file->FsContext = port;
        return complete(Irp, STATUS_SUCCESS);
    }
    case IRP_MJ_CLOSE: {
        // FsContext is null if no create succeeded on this file object, and then there is no
        // reference to give back.
        if (sp->FileObject && sp->FileObject->FsContext) {
            static_cast<CPortMidi*>(sp->FileObject->FsContext)->Release();
            sp->FileObject->FsContext = nullptr;
        }
        return complete(Irp, STATUS_SUCCESS);
    }
    case IRP_MJ_DEVICE_CONTROL:
        if (sp->Parameters.DeviceIoControl.IoControlCode == IOCTL_KS_PROPERTY && sp->FileObject &&
            sp->FileObject->FsContext)
            return filterProperty(static_cast<CPortMidi*>(sp->FileObject->FsContext), Irp, sp);
        return complete(Irp, STATUS_INVALID_DEVICE_REQUEST);
    default:
        return complete(Irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

// --- The user side ----------------------------------------------------------------------

namespace plat::kernel::ks {

namespace {

class PinImpl final : public Pin {
public:
    explicit PinImpl(PinState* s) : m_s(s) {}
    // closePin also deletes the PinState, so exactly one PinImpl may own it.
    ~PinImpl() override { m_s->port->closePin(m_s); }
    NTSTATUS setState(KSSTATE state) override
    {
        {
            // The lock is dropped before the stream is called and before pumpRender, which takes
            // the same lock itself.
            std::lock_guard<std::mutex> g(m_s->m);
            m_s->state = state;
        }
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        const NTSTATUS st = m_s->stream->SetState(state);
        KeLowerIrql(old);
        // Sends what was written before the pin was running.
        if (state == KSSTATE_RUN && !m_s->capture)
            m_s->port->pumpRender();
        return st;
    }
    NTSTATUS write(const std::vector<uint8_t>& bytes) override
    {
        if (m_s->port->dead())
            return STATUS_DEVICE_NOT_CONNECTED;
        {
            std::lock_guard<std::mutex> g(m_s->m);
            // An empty entry would block the queue: the stream would take 0 bytes of it,
            // pumpRender would read that as a full buffer, and the timer would offer it again
            // without end.
            if (!bytes.empty()) {
                m_s->pending.push_back(bytes);
                m_s->unsent += bytes.size();
            }
        }
        // Success means the bytes are queued, not that the stream has taken them; unsent tells how
        // many still wait.
        m_s->port->pumpRender();
        return STATUS_SUCCESS;
    }
    std::vector<uint8_t> read(int timeoutMs) override
    {
        std::unique_lock<std::mutex> g(m_s->m);
        // With a timeout of zero or less the call does not wait. The predicate guards against
        // wakeups without data, and an empty result means nothing came in time.
        if (m_s->captured.empty() && timeoutMs > 0)
            m_s->arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !m_s->captured.empty(); });
        return std::exchange(m_s->captured, {});
    }
    size_t unsent() const override
    {
        std::lock_guard<std::mutex> g(m_s->m);
        return m_s->unsent;
    }

private:
    PinState* m_s;
};

class FilterImpl final : public Filter {
public:
    // Keeps the device object's memory valid even if the device is removed while the filter is
    // open.
    FilterImpl(PDEVICE_OBJECT fdo) : m_fdo(fdo) { ObReferenceObject(fdo); }
    ~FilterImpl() override
    {
        // Set only by a successful create, so a filter whose open failed sends no close.
        if (m_file.FsContext)
            send(IRP_MJ_CLOSE, 0, nullptr, 0, nullptr, 0, nullptr);
        ObDereferenceObject(m_fdo);
    }
    NTSTATUS open(const std::u16string& name)
    {
        // Kept in a member because the file object's FileName points into this text for as long as
        // the filter lives.
        m_name = u"\\" + name;
        m_file.Type = 5;
        m_file.Size = sizeof(FILE_OBJECT);
        m_file.DeviceObject = m_fdo;
        m_file.FileName = UNICODE_STRING{USHORT(m_name.size() * 2), USHORT(m_name.size() * 2), m_name.data()};
        return send(IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    NTSTATUS ioControl(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned) override
    {
        ULONG_PTR info = 0;
        const NTSTATUS st = send(IRP_MJ_DEVICE_CONTROL, code, in, inLength, out, outLength, &info);
        if (returned)
            *returned = ULONG(info);
        return st;
    }
    NTSTATUS property(const GUID& set, ULONG id, ULONG flags, void* value, ULONG valueSize, ULONG* returned) override
    {
        KSPROPERTY prop{set, id, flags};
        // The input is the bare header, so the handler sees an instance size of zero and a null
        // instance.
        return ioControl(IOCTL_KS_PROPERTY, &prop, sizeof(prop), value, valueSize, returned);
    }
    std::unique_ptr<Pin> openPin(ULONG pinId, bool capture, NTSTATUS* status) override
    {
        auto* port = static_cast<CPortMidi*>(m_file.FsContext);
        PinState* s = nullptr;
        // Pins are opened by a direct call to the port rather than by a request through the device
        // stack.
        const NTSTATUS st = port ? port->openPin(pinId, capture, &s) : STATUS_DEVICE_NOT_CONNECTED;
        if (status)
            *status = st;
        if (!NT_SUCCESS(st))
            return nullptr;
        return std::make_unique<PinImpl>(s);
    }
    ULONG pinCount() override
    {
        PPCFILTER_DESCRIPTOR d = description();
        return d ? d->PinCount : 0;
    }
    bool pinIsCapture(ULONG pinId) override
    {
        const PCPIN_DESCRIPTOR* p = pin(pinId);
        // The direction is seen from the filter: data flowing out of it is what a client captures.
        return p && p->KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
    }
    bool pinIsBridge(ULONG pinId) override
    {
        const PCPIN_DESCRIPTOR* p = pin(pinId);
        return p && p->KsPinDescriptor.Communication == KSPIN_COMMUNICATION_NONE;
    }

private:
    PPCFILTER_DESCRIPTOR description()
    {
        auto* port = static_cast<CPortMidi*>(m_file.FsContext);
        PPCFILTER_DESCRIPTOR d = nullptr;
        // Once the miniport has been released there is no description, so pinCount gives 0 and
        // both pin tests give false.
        if (port && port->miniport())
            port->miniport()->GetDescription(&d);
        return d;
    }
    const PCPIN_DESCRIPTOR* pin(ULONG id)
    {
        PPCFILTER_DESCRIPTOR d = description();
        if (!d || id >= d->PinCount)
            return nullptr;
        // As with property items, the step is the size the driver states.
        return reinterpret_cast<const PCPIN_DESCRIPTOR*>(reinterpret_cast<const UCHAR*>(d->Pins) + SIZE_T(id) * d->PinSize);
    }
    NTSTATUS send(UCHAR major, ULONG code, void* in, ULONG inLen, void* out, ULONG outLen, ULONG_PTR* info)
    {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        // Requests enter at the top of the stack, so drivers attached above this one see them as
        // well.
        PDEVICE_OBJECT top = IoGetAttachedDeviceReference(m_fdo);
        PIRP irp = IoBuildDeviceIoControlRequest(code, top, in, inLen, out, outLen, FALSE, &done, &iosb);
        if (!irp) {
            ObDereferenceObject(top);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
        // The request is built as a device control for every kind of call, and this turns it into
        // a create or close where needed. It must be set before the request is sent.
        sp->MajorFunction = major;
        sp->FileObject = &m_file;
        // The event and the status block are on this stack, so the function may not return before
        // the request is done.
        if (IoCallDriver(top, irp) == STATUS_PENDING)
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        ObDereferenceObject(top);
        if (info)
            *info = iosb.Information;
        return iosb.Status;
    }

    PDEVICE_OBJECT m_fdo;
    FILE_OBJECT m_file{};
    std::u16string m_name;
};

} // namespace

std::unique_ptr<Filter> openFilter(const std::u16string& symbolicLink, NTSTATUS* status)
{
    PDEVICE_OBJECT fdo = nullptr;
    std::u16string name;
    {
        // Device and name are copied out, so the lock is not held during the create request, which
        // runs through the device stack.
        std::lock_guard<std::mutex> g(links().m);
        auto it = links().byLink.find(fold(symbolicLink));
        if (it != links().byLink.end()) {
            fdo = it->second.first;
            name = it->second.second;
        }
    }
    if (!fdo) {
        if (status)
            *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto f = std::make_unique<FilterImpl>(fdo);
    const NTSTATUS st = f->open(name);
    if (status)
        *status = st;
    // Dropping the filter here only gives back the device reference, as its create did not
    // succeed.
    if (!NT_SUCCESS(st))
        return nullptr;
    return f;
}

} // namespace plat::kernel::ks
