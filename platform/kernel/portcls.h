// Port class: the adapter driver's entry into the audio port drivers, the
// MIDI port with its miniport and stream interfaces, service groups, power
// notification, and the filter, pin and property descriptors a miniport
// describes itself with. Objects are reference counted; CUnknown is the
// library's base with a non-delegating unknown and an outer unknown.
#pragma once

#include <wdm.h>

#include "ks.h"

// Interface and class identifiers are both plain GUIDs, so the compiler won't catch one passed
// where the other is expected.
typedef GUID IID;
typedef GUID CLSID;
// Identifiers travel by const reference, so they can't be null and a constant such as IID_IPort is
// passed without taking its address.
#define REFIID const IID&
#define REFCLSID const CLSID&
#define STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODIMP NTSTATUS STDMETHODCALLTYPE

// The port class keeps its own state at the start of the device extension.
#define PORT_CLASS_DEVICE_EXTENSION_SIZE (64 * sizeof(ULONG_PTR))

// Root of the interfaces below. The order of the three methods fixes the first vtable slots of
// each derived interface, so adding or moving one breaks binary callers. By COM rules a successful
// QueryInterface hands out a counted reference, which the caller gives back with Release.
struct IUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID InterfaceId, PVOID* Interface) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* PUNKNOWN;

// The object's own identity and count, kept apart from IUnknown so that an aggregated object can
// send its public IUnknown calls to the outer object and still have a private set that manages its
// own life.
struct INonDelegatingUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Reference-counting base of port-class objects. Objects come from pool
// (new(PoolType, Tag)) and go back to it on the last release.
class CUnknown : public INonDelegatingUnknown {
public:
    // OuterUnknown is the aggregating object, or null when the object stands alone and m_inner
    // takes that role.
    explicit CUnknown(PUNKNOWN OuterUnknown);
    // Virtual, so that deleting through a CUnknown pointer runs the derived destructor too.
    virtual ~CUnknown();
    NTSTATUS STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;
    // Returns the stored pointer without adding a reference. A caller that keeps it beyond the
    // object's life must call AddRef itself.
    PUNKNOWN GetOuterUnknown() { return m_pUnknownOuter; }

    // Being noexcept, a null return makes the whole new expression yield null and skips the
    // constructor, so callers must test the result before using it.
    static void* operator new(size_t Size, POOL_TYPE PoolType, ULONG Tag) noexcept;
    static void* operator new(size_t Size, POOL_TYPE PoolType) noexcept;
    static void operator delete(void* Pointer);
    // Counterpart of the tagged operator new, which the language calls if a constructor throws
    // during such a new expression. It forwards to the ordinary delete, so there is one way of
    // giving memory back.
    static void operator delete(void* Pointer, POOL_TYPE, ULONG) { operator delete(Pointer); }
    static void operator delete(void* Pointer, POOL_TYPE) { operator delete(Pointer); }

private:
    // Stands for the object when nobody aggregates it.
    struct Inner : IUnknown {
        // Plain back pointer without a reference. Inner is a member of the object it points to, so
        // the two live and die together, and a counted reference would keep the object alive
        // forever.
        CUnknown* self;
        // The Inner methods must call the non-delegating set. With no aggregation, AddRef on an
        // interface goes to GetOuterUnknown(), from there to Inner and then to
        // NonDelegatingAddRef; calling the delegating AddRef here would loop without end.
        NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID InterfaceId, PVOID* Interface) override
        {
            return self->NonDelegatingQueryInterface(InterfaceId, Interface);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return self->NonDelegatingRelease(); }
    } m_inner;
    // Count behind the non-delegating methods. LONG volatile is the type the Interlocked functions
    // work on.
    LONG volatile m_lRefCount;
    // Target of the delegating methods that DECLARE_STD_UNKNOWN writes, so each public AddRef,
    // Release and QueryInterface passes through it.
    PUNKNOWN m_pUnknownOuter;
};

// The IUnknown methods of an interface an object implements, forwarding to
// its outer unknown.
#define DECLARE_STD_UNKNOWN()                                                                       \
    NTSTATUS STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID InterfaceId, PVOID* Interface) override; \
    NTSTATUS STDMETHODCALLTYPE QueryInterface(REFIID InterfaceId, PVOID* Interface) override          \
    {                                                                                               \
        return GetOuterUnknown()->QueryInterface(InterfaceId, Interface);                            \
    }                                                                                               \
    ULONG STDMETHODCALLTYPE AddRef() override { return GetOuterUnknown()->AddRef(); }                \
    ULONG STDMETHODCALLTYPE Release() override { return GetOuterUnknown()->Release(); }

// --- Descriptors -----------------------------------------------------------------

struct _PCPROPERTY_REQUEST;
// One handler may serve several verbs and properties; it tells them apart by Verb and PropertyItem
// in the request.
typedef NTSTATUS (*PCPFNPROPERTY_HANDLER)(struct _PCPROPERTY_REQUEST* PropertyRequest);

// One row of a property table: Set and Id together name the property, Flags the verbs it supports.
// Set is a pointer, so the GUID must outlive the table.
typedef struct {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNPROPERTY_HANDLER Handler;
} PCPROPERTY_ITEM, *PPCPROPERTY_ITEM;

// The flags equal the KSPROPERTY_TYPE bits, so an item's Flags can be tested directly against a
// request's verb.
#define PCPROPERTY_ITEM_FLAG_GET KSPROPERTY_TYPE_GET
#define PCPROPERTY_ITEM_FLAG_SET KSPROPERTY_TYPE_SET
#define PCPROPERTY_ITEM_FLAG_BASICSUPPORT KSPROPERTY_TYPE_BASICSUPPORT

// What a property handler is given for one call. Instance and Value are untyped, so a handler has
// to check InstanceSize and ValueSize before it reads or writes through them.
typedef struct _PCPROPERTY_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    // The table row that matched, which lets a shared handler find out which property was asked
    // for.
    const PCPROPERTY_ITEM* PropertyItem;
    ULONG Verb;
    ULONG InstanceSize;
    PVOID Instance;
    ULONG ValueSize;  // in: the value buffer's size; out: the bytes given back
    PVOID Value;
    PIRP Irp;
} PCPROPERTY_REQUEST, *PPCPROPERTY_REQUEST;

// Three tables in one, each given by item size, count and first item. The size is the stride from
// one row to the next, so rows may be longer than the basic item as long as they begin with it.
typedef struct {
    // At least sizeof(PCPROPERTY_ITEM); a smaller stride would make rows overlap when the table is
    // walked.
    ULONG PropertyItemSize;
    ULONG PropertyCount;
    const PCPROPERTY_ITEM* Properties;
    ULONG MethodItemSize;
    ULONG MethodCount;
    const void* Methods;
    ULONG EventItemSize;
    ULONG EventCount;
    const void* Events;
    ULONG Reserved;
} PCAUTOMATION_TABLE, *PPCAUTOMATION_TABLE;

// A pin as the port sees it: limits on how many instances may exist, its own property table, and
// the kernel streaming descriptor embedded by value.
typedef struct {
    ULONG MaxGlobalInstanceCount;
    ULONG MaxFilterInstanceCount;
    ULONG MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
} PCPIN_DESCRIPTOR, *PPCPIN_DESCRIPTOR;

// Stands in a connection for the filter itself in place of a node index. For example,
// {PCFILTER_NODE, 0, PCFILTER_NODE, 1} joins filter pin 0 straight to filter pin 1 with no node
// between.
#define PCFILTER_NODE ((ULONG)-1)

// A directed link: data leaves FromNode at FromNodePin and enters ToNode at ToNodePin.
typedef struct {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
} PCCONNECTION_DESCRIPTOR, *PPCCONNECTION_DESCRIPTOR;

// Top of the static description that IMiniport::GetDescription hands out. It refers to its tables
// by pointer, so they must remain valid as long as the descriptor is in use.
typedef struct {
    ULONG Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    // Stride of the Pins array, normally sizeof(PCPIN_DESCRIPTOR).
    ULONG PinSize;
    ULONG PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    ULONG NodeSize;
    ULONG NodeCount;
    const void* Nodes;
    // Connections and Categories carry no item size, so their elements must have exactly the
    // declared type.
    ULONG ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
} PCFILTER_DESCRIPTOR, *PPCFILTER_DESCRIPTOR;

// --- Interfaces -------------------------------------------------------------------

struct IResourceList : IUnknown {
    virtual ULONG STDMETHODCALLTYPE NumberOfEntries() = 0;
};
typedef IResourceList* PRESOURCELIST;

struct IServiceSink : IUnknown {
    virtual void STDMETHODCALLTYPE RequestService() = 0;
};
typedef IServiceSink* PSERVICESINK;

// A group is itself a sink, so code that raises service requests needs only RequestService and
// can't tell a group from a single sink.
struct IServiceGroup : IServiceSink {
    virtual NTSTATUS STDMETHODCALLTYPE AddMember(PSERVICESINK ServiceSink) = 0;
    virtual void STDMETHODCALLTYPE RemoveMember(PSERVICESINK ServiceSink) = 0;
};
typedef IServiceGroup* PSERVICEGROUP;

struct IPort : IUnknown {
    // The miniport and adapter come in as plain IUnknown pointers, so a port has to query for the
    // interface it needs and can fail if it isn't there.
    virtual NTSTATUS STDMETHODCALLTYPE Init(PDEVICE_OBJECT DeviceObject, PIRP Irp, PUNKNOWN UnknownMiniport,
                                            PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList) = 0;
};
typedef IPort* PPORT;

struct IPortMidi : IPort {
    virtual void STDMETHODCALLTYPE Notify(PSERVICEGROUP ServiceGroup) = 0;
    virtual void STDMETHODCALLTYPE RegisterServiceGroup(PSERVICEGROUP ServiceGroup) = 0;
};
typedef IPortMidi* PPORTMIDI;

struct IMiniport : IUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE GetDescription(PPCFILTER_DESCRIPTOR* Description) = 0;
    // OutputBufferLength is the room at ResultantFormat in bytes, and ResultantFormatLength
    // receives the size of the format.
    virtual NTSTATUS STDMETHODCALLTYPE DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange,
                                                             PKSDATARANGE MatchingDataRange, ULONG OutputBufferLength,
                                                             PVOID ResultantFormat, PULONG ResultantFormatLength) = 0;
};

struct IMiniportMidiStream : IUnknown {
    virtual NTSTATUS STDMETHODCALLTYPE SetFormat(PKSDATAFORMAT DataFormat) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE SetState(KSSTATE State) = 0;
    // BytesRead is separate from the status, so a successful read may still deliver fewer bytes
    // than BufferLength.
    virtual NTSTATUS STDMETHODCALLTYPE Read(PVOID BufferAddress, ULONG BufferLength, PULONG BytesRead) = 0;
    virtual NTSTATUS STDMETHODCALLTYPE Write(PVOID BufferAddress, ULONG BytesToWrite, PULONG BytesWritten) = 0;
};
typedef IMiniportMidiStream* PMINIPORTMIDISTREAM;

struct IMiniportMidi : IMiniport {
    // ServiceGroup is an output: the miniport hands its group to the port here.
    virtual NTSTATUS STDMETHODCALLTYPE Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTMIDI Port,
                                            PSERVICEGROUP* ServiceGroup) = 0;
    virtual void STDMETHODCALLTYPE Service() = 0;
    // OuterUnknown and PoolType are what a CUnknown-based stream needs for its constructor and its
    // operator new. Capture gives the direction, true for data coming in from the device.
    virtual NTSTATUS STDMETHODCALLTYPE NewStream(PMINIPORTMIDISTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                                                 ULONG Pin, BOOLEAN Capture, PKSDATAFORMAT DataFormat,
                                                 PSERVICEGROUP* ServiceGroup) = 0;
};
typedef IMiniportMidi* PMINIPORTMIDI;

struct IPowerNotify : IUnknown {
    virtual void STDMETHODCALLTYPE PowerChangeNotify(POWER_STATE PowerState) = 0;
};
typedef IPowerNotify* PPOWERNOTIFY;

// Inline constexpr gives these constants one definition across all files that include the header,
// so no source file has to define them. Their values are binary contract and must not change.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMiniport = {0xB4C90A24, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IMiniportMidi = {0xB4C90A41, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IMiniportMidiStream = {0xB4C90A42, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPortMidi = {0xB4C90A40, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPort = {0xB4C90A25, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPowerNotify = {0x3DD648B8, 0x969F, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr IID IID_IServiceSink = {0x22C6AC64, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};
inline constexpr IID IID_IServiceGroup = {0x22C6AC65, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};
inline constexpr CLSID CLSID_PortMidi = {0xB4C90A43, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};

// --- Adapter functions ----------------------------------------------------------

typedef NTSTATUS (*PCPFNSTARTDEVICE)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList);

// Called from DriverEntry. The usual order is this call, then PcAddAdapterDevice from the
// AddDevice routine, then PcNewPort, the port's Init and PcRegisterSubdevice from StartDevice.
NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                   PDRIVER_ADD_DEVICE AddDevice);
// A driver with data of its own in the extension passes PORT_CLASS_DEVICE_EXTENSION_SIZE plus that
// data's size and places it after the port class's part, which is 512 bytes with 8-byte pointers.
NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize);
// A driver that replaces a dispatch routine passes the requests it doesn't handle itself on to
// this one.
NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// ClassId selects the kind of port, such as CLSID_PortMidi. The result is typed as IPort, so
// port-specific methods need a QueryInterface first.
NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId);
NTSTATUS PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN OuterUnknown);
// Registers the port as a subdevice: its filter's categories become device
// interfaces of the device, with the name as reference string.
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWCHAR Name, PUNKNOWN Unknown);
