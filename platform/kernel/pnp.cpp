// Plug and Play manager: driver loading, AddDevice, Plug and Play and power
// requests.
#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

#include "devtree/devtree.h"
#include "kernel/devnode.h"
#include "kernel/pnp.h"
#include "registry/store.h"

namespace {

// Device Manager problem codes. deviceArrived stores one in the device tree to tell at which stage
// a device failed, or 0 when it started.
constexpr uint32_t CM_PROB_FAILED_START = 10;
constexpr uint32_t CM_PROB_FAILED_INSTALL = 28;
constexpr uint32_t CM_PROB_FAILED_ADD = 31;

// The driver object, its extension and the service name point into one another, so this struct
// must not change address once finishLoad has filled it. Holding it by unique_ptr lets ownership
// move while the addresses stay.
struct LoadedDriver {
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string service;
    std::u16string registryPath;
    void* module = nullptr;
};

// The mutex guards both containers and is not recursive. It is released before any driver routine
// is called, so a driver may call back into this manager.
struct Manager {
    std::mutex m;
    std::map<std::u16string, std::unique_ptr<LoadedDriver>> drivers;  // by folded service name
    std::vector<std::pair<std::u16string, std::u16string>> bindings;  // hardware id, service
};

// Never deleted, so the manager stays usable while other statics are destroyed at exit.
Manager& manager()
{
    static Manager* m = new Manager;
    return *m;
}

std::u16string folded(std::u16string_view s) { return plat::registry::asciiUpper(s); }

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here and leaves the IRP to
// sendAndWait, which still has to read its status and free it.
NTSTATUS onPnpDone(PDEVICE_OBJECT, PIRP, PVOID Context)
{
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a request the caller filled through `fill` to the top of the stack
// and waits for it.
template <class Fill>
NTSTATUS sendAndWait(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, NTSTATUS initial, Fill fill)
{
    // The reference keeps the top device object alive until the status is read, even if a REMOVE
    // request makes its driver detach and delete it.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A request that no driver handles comes back with this status unchanged, so the caller can
    // tell "nobody answered" from a real failure.
    irp->IoStatus.Status = initial;
    PIO_STACK_LOCATION sp = IoGetNextIrpStackLocation(irp);
    sp->MajorFunction = major;
    sp->MinorFunction = minor;
    fill(sp);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The three TRUE flags ask for the call on success, error and cancel alike. If one were
    // missing, such an outcome would leave the wait below hanging.
    IoSetCompletionRoutine(irp, onPnpDone, &done, TRUE, TRUE, TRUE);
    // The return value is ignored because it may be STATUS_PENDING; the final status is in the IRP
    // once the event is set. The wait has no timeout, so the event on this stack frame outlives
    // its use.
    IoCallDriver(top, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

// An empty list that each START request shares. Being global, it stays valid after the request has
// ended.
CM_RESOURCE_LIST g_resources{0};

} // namespace

namespace plat::kernel::pnp {

// Takes ownership of d. On success it moves into the manager's map; on failure it is destroyed on
// return, and the driver object with it.
static PDRIVER_OBJECT finishLoad(std::unique_ptr<LoadedDriver> d, PDRIVER_INITIALIZE entry, NTSTATUS* status)
{
    d->registryPath = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + d->service;
    registry::machine().createKey(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + d->service, true);
    d->object.Type = IO_TYPE_DRIVER;
    d->object.Size = sizeof(DRIVER_OBJECT);
    d->object.DriverExtension = &d->extension;
    d->object.DriverInit = entry;
    d->extension.DriverObject = &d->object;
    // Points into d->service, so that string must not be changed afterwards. Lengths are in bytes
    // without the NUL: a five-character name gives 10.
    d->extension.ServiceKeyName.Buffer = d->service.data();
    d->extension.ServiceKeyName.Length = USHORT(d->service.size() * 2);
    d->extension.ServiceKeyName.MaximumLength = d->extension.ServiceKeyName.Length;
    UNICODE_STRING path{USHORT(d->registryPath.size() * 2), USHORT(d->registryPath.size() * 2),
                        d->registryPath.data()};
    // Runs without the lock and before the driver is registered, so driver(service) does not find
    // it yet. The path struct ends with this function, while its text lives on in d.
    const NTSTATUS st = entry(&d->object, &path);
    if (status)
        *status = st;
    if (!NT_SUCCESS(st)) {
        if (d->module)
            dlclose(d->module);
        return nullptr;
    }
    PDRIVER_OBJECT obj = &d->object;
    Manager& m = manager();
    std::lock_guard<std::mutex> g(m.m);
    // std::move is only a cast here. Ownership passes in the assignment itself, after the key has
    // been read from d->service.
    m.drivers[folded(d->service)] = std::move(d);
    return obj;
}

PDRIVER_OBJECT loadDriver(std::u16string_view service, PDRIVER_INITIALIZE entry, NTSTATUS* status)
{
    auto d = std::make_unique<LoadedDriver>();
    d->service = std::u16string(service);
    return finishLoad(std::move(d), entry, status);
}

PDRIVER_OBJECT loadDriverModule(const std::string& path, std::u16string_view service, NTSTATUS* status)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call. RTLD_LOCAL keeps
    // the module's symbols from resolving those of modules loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry")) : nullptr;
    if (!entry) {
        if (module)
            dlclose(module);
        if (status)
            *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto d = std::make_unique<LoadedDriver>();
    d->service = std::u16string(service);
    d->module = module;
    return finishLoad(std::move(d), entry, status);
}

void unloadDriver(std::u16string_view service)
{
    // Declared outside the locked block, so that DriverUnload and dlclose run after the mutex is
    // released.
    std::unique_ptr<LoadedDriver> d;
    {
        Manager& m = manager();
        std::lock_guard<std::mutex> g(m.m);
        auto it = m.drivers.find(folded(service));
        if (it == m.drivers.end())
            return;
        d = std::move(it->second);
        m.drivers.erase(it);
    }
    // Must come before dlclose, because the routine's code lives in the module.
    if (d->object.DriverUnload)
        d->object.DriverUnload(&d->object);
    if (d->module)
        dlclose(d->module);
}

PDRIVER_OBJECT driver(std::u16string_view service)
{
    Manager& m = manager();
    std::lock_guard<std::mutex> g(m.m);
    auto it = m.drivers.find(folded(service));
    return it == m.drivers.end() ? nullptr : &it->second->object;
}

void bindHardwareId(std::u16string_view hardwareId, std::u16string_view service)
{
    Manager& m = manager();
    std::lock_guard<std::mutex> g(m.m);
    m.bindings.emplace_back(folded(hardwareId), std::u16string(service));
}

void clearBindings()
{
    Manager& m = manager();
    std::lock_guard<std::mutex> g(m.m);
    m.bindings.clear();
}

// Gives a borrowed pointer: the reference is dropped at once, so the result holds only while the
// stack stays as it is.
PDEVICE_OBJECT topOf(PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    ObDereferenceObject(top);
    return top == pdo ? nullptr : top;
}

NTSTATUS deviceArrived(PDEVICE_OBJECT pdo)
{
    auto& tree = devtree::machine();
    const std::u16string id = pdo->DeviceObjectExtension->instanceId;
    auto dev = tree.device(id);
    std::u16string service = dev ? dev->service : std::u16string();
    if (service.empty() && dev) {
        Manager& m = manager();
        std::lock_guard<std::mutex> g(m.m);
        // The device's id order decides, not the order of the bindings. With ids A, B and bindings
        // B to x, then A to y, the result is y. For the same id, the earliest binding wins.
        for (auto& hw : dev->hardwareIds)
            for (auto& b : m.bindings)
                if (service.empty() && folded(hw) == b.first)
                    service = b.second;
    }
    // driver() takes the manager's mutex itself, so this has to stay outside the block above.
    PDRIVER_OBJECT drv = service.empty() ? nullptr : driver(service);
    // The service is recorded even when the device fails, so its next arrival uses that service
    // without looking at the bindings.
    auto setProblem = [&](uint32_t problem) {
        tree.update(id, [&](devtree::Device& d) {
            d.problem = problem;
            if (!service.empty())
                d.service = service;
        });
    };
    // No binding, a service whose driver is not loaded and a driver without AddDevice all end
    // here.
    if (!drv || !drv->DriverExtension->AddDevice) {
        setProblem(CM_PROB_FAILED_INSTALL);
        return STATUS_NO_SUCH_DEVICE;
    }
    NTSTATUS st = drv->DriverExtension->AddDevice(drv, pdo);
    if (!NT_SUCCESS(st)) {
        setProblem(CM_PROB_FAILED_ADD);
        return st;
    }
    st = startDevice(pdo);
    if (!NT_SUCCESS(st)) {
        // A stack that failed to start is torn down.
        removeDevice(pdo);
        setProblem(CM_PROB_FAILED_START);
        return st;
    }
    setProblem(0);
    return st;
}

NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR minor)
{
    return sendAndWait(pdo, IRP_MJ_PNP, minor, STATUS_NOT_SUPPORTED, [&](PIO_STACK_LOCATION sp) {
        if (minor == IRP_MN_START_DEVICE) {
            sp->Parameters.StartDevice.AllocatedResources = &g_resources;
            sp->Parameters.StartDevice.AllocatedResourcesTranslated = &g_resources;
        }
    });
}

NTSTATUS startDevice(PDEVICE_OBJECT pdo) { return sendPnp(pdo, IRP_MN_START_DEVICE); }

NTSTATUS stopDevice(PDEVICE_OBJECT pdo)
{
    const NTSTATUS st = sendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE);
    // STATUS_NOT_SUPPORTED means that no driver objected, so the stop goes ahead. After any other
    // failure the CANCEL_STOP lets drivers that had already agreed resume, and the caller gets the
    // query's status.
    if (!NT_SUCCESS(st) && st != STATUS_NOT_SUPPORTED) {
        sendPnp(pdo, IRP_MN_CANCEL_STOP_DEVICE);
        return st;
    }
    return sendPnp(pdo, IRP_MN_STOP_DEVICE);
}

NTSTATUS surpriseRemoval(PDEVICE_OBJECT pdo) { return sendPnp(pdo, IRP_MN_SURPRISE_REMOVAL); }

NTSTATUS removeDevice(PDEVICE_OBJECT pdo) { return sendPnp(pdo, IRP_MN_REMOVE_DEVICE); }

NTSTATUS setSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state)
{
    return sendAndWait(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, STATUS_NOT_SUPPORTED, [&](PIO_STACK_LOCATION sp) {
        // Type tells the driver which member of the State union to read, so the two must be set to
        // match.
        sp->Parameters.Power.Type = SystemPowerState;
        sp->Parameters.Power.State.SystemState = state;
        sp->Parameters.Power.ShutdownType = state == PowerSystemWorking ? PowerActionNone : PowerActionSleep;
    });
}

NTSTATUS setDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state)
{
    return sendAndWait(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, STATUS_NOT_SUPPORTED, [&](PIO_STACK_LOCATION sp) {
        sp->Parameters.Power.Type = DevicePowerState;
        sp->Parameters.Power.State.DeviceState = state;
    });
}

} // namespace plat::kernel::pnp
