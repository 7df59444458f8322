// The simulated USB bus: physical device objects that answer the USB
// stack's internal device controls from a descriptor fixture.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "devtree/devtree.h"
#include "kernel/devnode.h"
#include "kernel/pnp.h"
#include "kernel/standin.h"
#include "kernel/usbbus.h"
#include "registry/store.h"

namespace plat::kernel::usb {

namespace {

constexpr uint16_t kAnyFunction = 0xFFFF;
// URB functions are 16 bits wide, so the top bit keeps the two kinds of log entry apart: a port
// reset is logged as 0x80220007, a bulk transfer as 0x0009.
constexpr uint32_t kControlLog = 0x80000000;  // log entries of internal control codes

// count is the number of uses left. A rule that reaches 0 stays in its list but matches nothing
// more.
struct Rule {
    uint16_t function;
    NTSTATUS status;
    int count;
};

// maxPacket 0 marks a record that no selected interface has set up, and the lookups skip it. The
// address of a record is the pipe handle given to the driver.
struct PipeRec {
    uint8_t endpoint = 0;
    uint16_t maxPacket = 0;
    bool halted = false;
    int failCount = 0;
    USBD_STATUS failStatus = 0;
};

class SimDevice;

// The mutex m guards the device list and also the queues, pipes, rules and log of each device; cv
// wakes the completion threads when a transfer may have become ready.
struct BusState {
    std::mutex m;
    std::condition_variable cv;
    bool freeRunning = false;
    int threads = 0;
    int serial = 0;
    std::vector<std::shared_ptr<SimDevice>> devices;
    DRIVER_OBJECT driver{};
    bool hubAdded = false;

    BusState();
    void ensureThreads();
    void completerThread();
};

BusState& bus()
{
    static BusState* b = new BusState;  // its threads run until the process ends
    return *b;
}

NTSTATUS busDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// A request waiting in m_held. Whoever takes back its cancel routine under the bus lock removes
// the entry and completes the IRP; otherwise the cancel routine does both. That keeps an IRP from
// being completed twice.
struct Held {
    PIRP irp;
    PURB urb;
    PipeRec* pipe;
    bool stuck;  // never completes on its own
};

// A transfer goes from submitUrb through held into m_held and leaves by takeReady, an abort or
// cancelRoutine, each of which ends in finish. IRPs are completed without the bus lock, because a
// driver's completion routine may submit the next request at once and the mutex is not recursive.
class SimDevice final : public Device, public std::enable_shared_from_this<SimDevice> {
public:
    SimDevice(const Fixture& f, std::u16string id) : m_fixture(f), m_id(std::move(id)) {}

    PDEVICE_OBJECT pdo() const override { return m_pdo; }
    std::u16string instanceId() const override { return m_id; }

    std::vector<Transfer> takeOut() override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return std::exchange(m_out, {});
    }
    std::vector<Transfer> waitOut(int timeoutMs) override
    {
        std::unique_lock<std::mutex> g(bus().m);
        // Also ends when the device goes away, so a waiter need not sit out the timeout; the
        // result may then be empty, as it is after a timeout.
        m_outArrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !m_out.empty() || m_gone; });
        return std::exchange(m_out, {});
    }
    size_t outCount() const override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return m_out.size();
    }
    void feedIn(std::vector<uint8_t> data) override
    {
        std::lock_guard<std::mutex> g(bus().m);
        // One queue serves all IN endpoints: each packet answers one IN transfer, the first in the
        // held queue that can complete. An empty vector completes a transfer with zero bytes.
        m_in.push_back(std::move(data));
        bus().cv.notify_all();
    }
    std::vector<uint32_t> requestLog() const override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return m_log;
    }
    int pendingTransfers() const override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return int(m_held.size());
    }
    void haltEndpoint(uint8_t endpoint) override
    {
        std::lock_guard<std::mutex> g(bus().m);
        // Has no effect on an endpoint that is not configured yet. Once halted, held and later
        // transfers on the pipe end with a stall until the pipe is reset or its interface is
        // selected again.
        if (PipeRec* p = pipeOf(endpoint))
            p->halted = true;
        bus().cv.notify_all();
    }
    void failTransfers(uint8_t endpoint, USBD_STATUS status, int count) override
    {
        std::lock_guard<std::mutex> g(bus().m);
        if (PipeRec* p = pipeOf(endpoint)) {
            p->failCount = count;
            p->failStatus = status;
        }
        bus().cv.notify_all();
    }
    void failAtOnce(uint16_t function, NTSTATUS status, int count) override
    {
        std::lock_guard<std::mutex> g(bus().m);
        // These rules act at submission, so the request is refused at once, unlike failTransfers,
        // which lets the transfer be held and fails it on completion.
        m_failRules.push_back({function, status, count});
    }
    void neverComplete(uint16_t function, int count) override
    {
        std::lock_guard<std::mutex> g(bus().m);
        m_stuckRules.push_back({function, STATUS_PENDING, count});
    }
    void gone() override
    {
        {
            std::lock_guard<std::mutex> g(bus().m);
            m_gone = true;
        }
        bus().cv.notify_all();
        m_outArrived.notify_all();
        // Completed by whoever steps the bus, or the completion threads.
        if (!bus().freeRunning)
            completeReady();
    }
    int pipeResets() const override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return m_pipeResets;
    }
    int portResets() const override
    {
        std::lock_guard<std::mutex> g(bus().m);
        return m_portResets;
    }

    void create(PDRIVER_OBJECT driver)
    {
        m_pdo = createPhysicalDevice(m_id);
        m_pdo->DriverObject = driver;
        // dispatch and cancel routines get back to this object through the raw pointer, so the
        // object has to outlive the device object.
        m_pdo->DeviceExtension = this;
    }

    // Takes one held transfer that can complete now (bus lock held); false
    // when there is none.
    bool takeReady(Held* out, NTSTATUS* status, USBD_STATUS* usbd)
    {
        // Goes from the oldest entry on, but an entry that cannot complete does not block the ones
        // behind it: an OUT transfer can overtake an IN transfer that has no data.
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            Held& h = *it;
            // Bit 7 of an endpoint address is the direction: 0x81 is IN, 0x02 is OUT.
            const bool in = (h.pipe->endpoint & 0x80) != 0;
            bool ready = false;
            // Tested before stuck, so that an unplugged device gives back even the requests that
            // would otherwise stay held for good.
            if (m_gone) {
                *status = STATUS_DEVICE_NOT_CONNECTED;
                *usbd = USBD_STATUS_DEVICE_GONE;
                ready = true;
            } else if (h.stuck) {
                continue;
            } else if (h.pipe->halted) {
                *status = STATUS_UNSUCCESSFUL;
                *usbd = USBD_STATUS_STALL_PID;
                ready = true;
            } else if (h.pipe->failCount > 0) {
                --h.pipe->failCount;
                *status = STATUS_UNSUCCESSFUL;
                *usbd = h.pipe->failStatus;
                ready = true;
            } else if (!in || !m_in.empty()) {
                *status = STATUS_SUCCESS;
                *usbd = USBD_STATUS_SUCCESS;
                ready = true;
            }
            if (!ready)
                continue;
            // A transfer whose cancel is under way is the cancel routine's.
            if (!IoSetCancelRoutine(h.irp, nullptr))
                continue;
            auto& t = h.urb->UrbBulkOrInterruptTransfer;
            if (*status == STATUS_SUCCESS) {
                if (in) {
                    std::vector<uint8_t> data = std::move(m_in.front());
                    m_in.pop_front();
                    // A packet larger than the buffer is cut and the rest is lost: 100 bytes fed
                    // to a 64-byte transfer deliver 64, and the other 36 do not reach the next
                    // transfer.
                    const ULONG n = std::min<ULONG>(ULONG(data.size()), t.TransferBufferLength);
                    if (n)  // a zero-length packet has no bytes to copy
                        memcpy(t.TransferBuffer, data.data(), n);
                    t.TransferBufferLength = n;
                } else {
                    auto* p = static_cast<const uint8_t*>(t.TransferBuffer);
                    m_out.push_back({h.pipe->endpoint, std::vector<uint8_t>(p, p + t.TransferBufferLength)});
                    m_outArrived.notify_all();
                }
            } else if (h.urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
                // The function is checked because a stuck rule can hold any kind of request, and
                // in the others these bytes of the union may mean something else.
                t.TransferBufferLength = 0;
            }
            *out = h;
            // h refers into the queue, so it has to be copied out before the erase.
            m_held.erase(it);
            return true;
        }
        return false;
    }

    // Completes, on this thread, every held transfer that can complete.
    int completeReady()
    {
        int n = 0;
        KIRQL old;
        // Completion routines run at DISPATCH_LEVEL, as a driver must expect from a USB stack, so
        // code in them that needs a lower level shows up here.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        // Looks again after each completion, so a transfer submitted by a completion routine is
        // also completed, and counted, in this call if it is ready.
        for (;;) {
            Held h{};
            NTSTATUS st = 0;
            USBD_STATUS us = 0;
            {
                std::lock_guard<std::mutex> g(bus().m);
                if (!takeReady(&h, &st, &us))
                    break;
            }
            finish(h.irp, h.urb, st, us);
            ++n;
        }
        KeLowerIrql(old);
        return n;
    }

    static void finish(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbd)
    {
        // Both statuses must be in place before IoCompleteRequest: after that call the driver may
        // have freed the IRP and the URB.
        urb->UrbHeader.Status = usbd;
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }

    static VOID cancelRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp)
    {
        // The routine is entered with the cancel spin lock held. It is released before the bus
        // lock is taken, so the two are not held together here.
        IoReleaseCancelSpinLock(Irp->CancelIrql);
        auto* self = static_cast<SimDevice*>(DeviceObject->DeviceExtension);
        PURB urb = nullptr;
        {
            std::lock_guard<std::mutex> g(bus().m);
            for (auto it = self->m_held.begin(); it != self->m_held.end(); ++it)
                if (it->irp == Irp) {
                    urb = it->urb;
                    self->m_held.erase(it);
                    break;
                }
        }
        if (!urb)
            return;  // completed meanwhile
        if (urb->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
            urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
        finish(Irp, urb, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    }

    NTSTATUS submitUrb(PIRP irp, PURB urb);
    NTSTATUS control(PIRP irp, ULONG code, PIO_STACK_LOCATION sp);

private:
    PipeRec* pipeOf(uint8_t endpoint)
    {
        for (auto& p : m_pipes)
            if (p.endpoint == endpoint && p.maxPacket)
                return &p;
        return nullptr;
    }
    PipeRec* pipeOfHandle(USBD_PIPE_HANDLE h)
    {
        // Compares addresses and does not follow the handle, so a null or stale value is simply
        // not found.
        for (auto& p : m_pipes)
            if (&p == h && p.maxPacket)
                return &p;
        return nullptr;
    }
    // Fills an interface information from the configuration; false when the
    // interface is not there or the request has no room for its pipes.
    bool fillInterface(PUSBD_INTERFACE_INFORMATION info, const uint8_t* requestEnd);
    NTSTATUS held(PIRP irp, PURB urb, PipeRec* pipe, bool stuck);

    Fixture m_fixture;
    std::u16string m_id;
    PDEVICE_OBJECT m_pdo = nullptr;
    std::vector<Transfer> m_out;
    std::condition_variable m_outArrived;  // with the bus lock
    std::deque<std::vector<uint8_t>> m_in;
    std::vector<uint32_t> m_log;
    std::vector<Rule> m_failRules;
    std::vector<Rule> m_stuckRules;
    std::deque<Held> m_held;
    // Indexed by endpoint number, with 16 added for IN: 0x02 is record 2 and 0x81 is record 17.
    // Handles and held entries point into the array, so it must not move or be resized.
    PipeRec m_pipes[32];
    bool m_gone = false;
    int m_pipeResets = 0;
    int m_portResets = 0;
    friend NTSTATUS busDispatch(PDEVICE_OBJECT, PIRP);
};

// Returns its own copy of the status, because the IRP may no longer exist once it is completed.
NTSTATUS completeNow(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Needs the bus lock. It checks the interface, the room in the request and the endpoint
// descriptors first and writes to info and m_pipes last, so a failed call leaves both as they
// were.
bool SimDevice::fillInterface(PUSBD_INTERFACE_INFORMATION info, const uint8_t* requestEnd)
{
    const uint8_t* cfg = m_fixture.configuration.data();
    // What the unit sent, as far as its own total length says: every
    // descriptor of the walk must fit in it whole, or the selection fails.
    size_t size = m_fixture.configuration.size();
    if (size < 4)
        return false;
    // Bytes 2 and 3 are the total length, low byte first: 0x20 0x00 is 32. The smaller of that and
    // the real size bounds the walk.
    size = std::min<size_t>(size, size_t(cfg[2] | cfg[3] << 8));
    // The two header bytes are checked before the length in them is used, and a length under 2 is
    // refused because the walk could stop advancing. With size 32, a 7-byte descriptor fits at 25
    // but not at 26.
    const auto whole = [&](size_t at) { return at + 2 <= size && cfg[at] >= 2 && at + cfg[at] <= size; };
    size_t i = 0;
    for (;; i += cfg[i]) {
        // An interface that is not in the configuration also ends here, when the walk reaches the
        // end.
        if (!whole(i))
            return false;
        if (cfg[i + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && cfg[i] >= 9 && cfg[i + 2] == info->InterfaceNumber &&
            cfg[i + 3] == info->AlternateSetting)
            break;
    }
    const uint8_t pipes = cfg[i + 4];
    // The bytes left in the request and the pipe count set by the caller are separate limits, and
    // the interface has to fit both.
    if (reinterpret_cast<const uint8_t*>(info) + GET_USBD_INTERFACE_SIZE(pipes) > requestEnd ||
        info->NumberOfPipes < pipes)
        return false;
    // The interface's endpoints, all found whole before anything is set up.
    std::vector<size_t> endpoints;
    // Stops at the next interface descriptor or once the announced number of endpoints is found;
    // descriptors of other types in between are stepped over.
    for (size_t j = i + cfg[i]; j < size && endpoints.size() < pipes; j += cfg[j]) {
        if (!whole(j))
            return false;
        if (cfg[j + 1] == USB_INTERFACE_DESCRIPTOR_TYPE)
            break;
        if (cfg[j + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && cfg[j] >= 7)
            endpoints.push_back(j);
    }
    info->Class = cfg[i + 5];
    info->SubClass = cfg[i + 6];
    info->Protocol = cfg[i + 7];
    info->InterfaceHandle = &m_pipes[info->InterfaceNumber & 31];
    info->NumberOfPipes = pipes;
    ULONG n = 0;
    for (const size_t j : endpoints) {
        const uint8_t ep = cfg[j + 2];
        PipeRec& rec = m_pipes[(ep & 0x0F) | ((ep & 0x80) ? 16 : 0)];
        rec.endpoint = ep;
        rec.maxPacket = uint16_t(cfg[j + 4] | cfg[j + 5] << 8);
        // Selecting an interface again clears a halt, but a failure count set by failTransfers is
        // kept.
        rec.halted = false;
        auto& p = info->Pipes[n++];
        p.EndpointAddress = ep;
        p.MaximumPacketSize = rec.maxPacket;
        p.Interval = cfg[j + 6];
        // The low two bits of the attributes are the transfer type: 2 becomes bulk, 3 interrupt.
        p.PipeType = USBD_PIPE_TYPE(cfg[j + 3] & 3);
        p.PipeHandle = &rec;
    }
    return true;
}

NTSTATUS SimDevice::held(PIRP irp, PURB urb, PipeRec* pipe, bool stuck)
{
    // Has to come before the entry can be seen in m_held, since another thread may complete the
    // IRP as soon as the lock is free. Once marked, the IRP must be answered with STATUS_PENDING
    // on both ways out.
    IoMarkIrpPending(irp);
    {
        std::lock_guard<std::mutex> g(bus().m);
        IoSetCancelRoutine(irp, cancelRoutine);
        // The routine is set first and Cancel read second, so a cancel in between is not missed.
        // If Cancel is set but the routine is already taken, cancelRoutine is on its way and waits
        // for the bus lock; the entry is then queued all the same, for that routine to find and
        // complete.
        if (__atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp, nullptr)) {
            // Cancelled before it was held.
        } else {
            m_held.push_back({irp, urb, pipe, stuck});
            bus().cv.notify_all();
            return STATUS_PENDING;
        }
    }
    finish(irp, urb, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    return STATUS_PENDING;
}

NTSTATUS SimDevice::submitUrb(PIRP irp, PURB urb)
{
    const uint16_t fn = urb->UrbHeader.Function;
    bool stuck = false;
    NTSTATUS failure = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> g(bus().m);
        // Logged before the outcome is known, so refused requests and those sent after an unplug
        // appear in the log too.
        m_log.push_back(fn);
        if (m_gone) {
            urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
            failure = STATUS_DEVICE_NOT_CONNECTED;
        } else {
            for (auto& r : m_failRules)
                if (r.count > 0 && (r.function == fn || r.function == kAnyFunction)) {
                    --r.count;
                    urb->UrbHeader.Status = USBD_STATUS_DEV_NOT_RESPONDING;
                    failure = r.status;
                    break;
                }
            // A request that already failed does not use up a stuck rule.
            for (auto& r : m_stuckRules)
                if (!NT_SUCCESS(failure) || r.count <= 0 || (r.function != fn && r.function != kAnyFunction))
                    continue;
                else {
                    --r.count;
                    stuck = true;
                    break;
                }
        }
    }
    if (!NT_SUCCESS(failure))
        return completeNow(irp, failure);
    if (stuck) {
        // takeReady reads the endpoint before it looks at stuck, and a stuck request need not have
        // a pipe, so record 0 is given to keep the pointer valid.
        PipeRec* any = &m_pipes[0];
        return held(irp, urb, any, true);
    }
    urb->UrbHeader.Status = USBD_STATUS_SUCCESS;
    switch (fn) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        auto& r = urb->UrbControlDescriptorRequest;
        const std::vector<uint8_t>* src = nullptr;
        if (r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE)
            src = &m_fixture.device;
        else if (r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE && r.Index == 0)
            src = &m_fixture.configuration;
        else if (r.DescriptorType == USB_STRING_DESCRIPTOR_TYPE) {
            auto it = m_fixture.strings.find({r.Index, r.LanguageId});
            if (it != m_fixture.strings.end())
                src = &it->second;
        }
        if (!src || !r.TransferBuffer) {
            urb->UrbHeader.Status = USBD_STATUS_STALL_PID;
            r.TransferBufferLength = 0;
            return completeNow(irp, STATUS_UNSUCCESSFUL);
        }
        // A short buffer gets the front of the descriptor and still succeeds. A driver can so read
        // 9 bytes of a 32-byte configuration, learn the total length and ask again for all 32.
        const ULONG n = std::min<ULONG>(r.TransferBufferLength, ULONG(src->size()));
        if (n)  // an empty answer has no bytes to copy
            memcpy(r.TransferBuffer, src->data(), n);
        r.TransferBufferLength = n;
        return completeNow(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        auto& r = urb->UrbSelectConfiguration;
        const uint8_t* end = reinterpret_cast<const uint8_t*>(urb) + urb->UrbHeader.Length;
        if (!r.ConfigurationDescriptor)
            return completeNow(irp, STATUS_SUCCESS);
        auto* info = &r.Interface;
        bool ok = true;
        {
            std::lock_guard<std::mutex> g(bus().m);
            // Visits the interface records one after another. It ends at a Length of 0, at a
            // failure, or where the rest of the request cannot hold even a record without pipes.
            while (ok && reinterpret_cast<const uint8_t*>(info) + GET_USBD_INTERFACE_SIZE(0) <= end &&
                   info->Length) {
                ok = fillInterface(info, end);
                info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
            }
        }
        if (!ok)
            goto invalid;
        r.ConfigurationHandle = this;
        return completeNow(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_SELECT_INTERFACE: {
        auto& r = urb->UrbSelectInterface;
        const uint8_t* end = reinterpret_cast<const uint8_t*>(urb) + urb->UrbHeader.Length;
        bool ok;
        {
            std::lock_guard<std::mutex> g(bus().m);
            // The handle is the device's own address, given out by the configuration request. It
            // is compared first, so a wrong one changes no pipe.
            ok = r.ConfigurationHandle == this && fillInterface(&r.Interface, end);
        }
        if (!ok)
            goto invalid;
        return completeNow(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        PipeRec* pipe;
        {
            std::lock_guard<std::mutex> g(bus().m);
            // The lock is dropped again before held is called, which takes it itself. The pointer
            // stays valid, since the records are members of the device.
            pipe = pipeOfHandle(urb->UrbBulkOrInterruptTransfer.PipeHandle);
        }
        if (!pipe) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
            return completeNow(irp, STATUS_INVALID_PARAMETER);
        }
        return held(irp, urb, pipe, false);
    }
    case URB_FUNCTION_ABORT_PIPE: {
        std::vector<Held> aborted;
        {
            std::lock_guard<std::mutex> g(bus().m);
            PipeRec* pipe = pipeOfHandle(urb->UrbPipeRequest.PipeHandle);
            for (auto it = m_held.begin(); it != m_held.end();) {
                // A transfer whose cancel routine is already taken stays in the queue, where
                // cancelRoutine looks for it.
                if (it->pipe == pipe && IoSetCancelRoutine(it->irp, nullptr)) {
                    aborted.push_back(*it);
                    it = m_held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The aborted transfers are completed before the abort request itself, so a driver that
        // waits for the abort has them back by then.
        for (auto& h : aborted) {
            h.urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
            finish(h.irp, h.urb, STATUS_CANCELLED, USBD_STATUS_CANCELED);
        }
        return completeNow(irp, STATUS_SUCCESS);
    }
    case URB_FUNCTION_RESET_PIPE: {
        std::lock_guard<std::mutex> g(bus().m);
        PipeRec* pipe = pipeOfHandle(urb->UrbPipeRequest.PipeHandle);
        if (!pipe) {
            urb->UrbHeader.Status = USBD_STATUS_INVALID_PIPE_HANDLE;
            irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        } else {
            pipe->halted = false;
            ++m_pipeResets;
            irp->IoStatus.Status = STATUS_SUCCESS;
            bus().cv.notify_all();
        }
        // Leaving the block releases the bus lock; the IRP is completed below the switch for that
        // reason and not here.
        break;
    }
    default:
        goto invalid;
    }
    {
        // Read before completion, after which the IRP must not be touched.
        const NTSTATUS st = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return st;
    }
invalid:
    urb->UrbHeader.Status = USBD_STATUS_INVALID_PARAMETER;
    return completeNow(irp, STATUS_INVALID_PARAMETER);
}

NTSTATUS SimDevice::control(PIRP irp, ULONG code, PIO_STACK_LOCATION sp)
{
    bool gone;
    {
        std::lock_guard<std::mutex> g(bus().m);
        m_log.push_back(kControlLog | code);
        gone = m_gone;
        if (code == IOCTL_INTERNAL_USB_RESET_PORT && !gone)
            ++m_portResets;
    }
    if (code == IOCTL_INTERNAL_USB_GET_PORT_STATUS) {
        // This request succeeds even for an unplugged device, and the driver learns of the loss
        // from the value: 0 instead of 1 | 2 = 3.
        if (auto* status = static_cast<PULONG>(sp->Parameters.Others.Argument1))
            *status = gone ? 0 : USBD_PORT_CONNECTED | USBD_PORT_ENABLED;
        return completeNow(irp, STATUS_SUCCESS);
    }
    if (code == IOCTL_INTERNAL_USB_RESET_PORT)
        return completeNow(irp, gone ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS);
    return completeNow(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS busDispatch(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    auto* dev = static_cast<SimDevice*>(DeviceObject->DeviceExtension);
    PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(Irp);
    switch (sp->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
        const ULONG code = sp->Parameters.DeviceIoControl.IoControlCode;
        if (code == IOCTL_INTERNAL_USB_SUBMIT_URB) {
            auto* urb = static_cast<PURB>(sp->Parameters.Others.Argument1);
            if (!urb)
                return completeNow(Irp, STATUS_INVALID_PARAMETER);
            Irp->IoStatus.Status = STATUS_SUCCESS;
            return dev->submitUrb(Irp, urb);
        }
        return dev->control(Irp, code, sp);
    }
    case IRP_MJ_PNP:
        switch (sp->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_REMOVE_DEVICE:
            return completeNow(Irp, STATUS_SUCCESS);
        default:
            // A PnP request that is not handled goes back with the status it came with, so that an
            // answer set by a driver above is not overwritten.
            return completeNow(Irp, Irp->IoStatus.Status);
        }
    case IRP_MJ_POWER:
        // Has to be called while the IRP still belongs to this driver, that is, before it is
        // completed.
        PoStartNextPowerIrp(Irp);
        return completeNow(Irp, STATUS_SUCCESS);
    default:
        return completeNow(Irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

BusState::BusState()
{
    driver.Type = IO_TYPE_DRIVER;
    driver.Size = sizeof(DRIVER_OBJECT);
    for (auto& f : driver.MajorFunction)
        f = busDispatch;
}

void BusState::ensureThreads()
{
    const int want = processorCount();
    // Called with the bus lock held, so new threads wait at their first lock until the caller is
    // done. Threads are added up to the processor count and not ended; switching free running off
    // only parks them.
    while (threads < want) {
        ++threads;
        std::thread([this] { completerThread(); }).detach();
    }
}

void BusState::completerThread()
{
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        cv.wait(lk, [&] { return freeRunning; });
        Held h{};
        NTSTATUS st = 0;
        USBD_STATUS us = 0;
        bool found = false;
        for (auto& d : devices)
            if (d->takeReady(&h, &st, &us)) {
                found = true;
                break;
            }
        if (!found) {
            // The lock is held from the search until the wait begins, so a transfer queued in
            // between cannot go unnoticed. After waking, freeRunning is tested anew.
            cv.wait(lk);
            continue;
        }
        // finish uses the copied entry and no device, so the device may leave the list while the
        // lock is free.
        lk.unlock();
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        SimDevice::finish(h.irp, h.urb, st, us);
        KeLowerIrql(old);
        lk.lock();
    }
}

} // namespace

void Bus::setFreeRunning(bool on)
{
    BusState& b = bus();
    std::lock_guard<std::mutex> g(b.m);
    b.freeRunning = on;
    if (on)
        b.ensureThreads();
    b.cv.notify_all();
}

int Bus::step()
{
    std::vector<std::shared_ptr<SimDevice>> devs;
    {
        std::lock_guard<std::mutex> g(bus().m);
        // Works on a copy, because completeReady takes the lock itself and completion routines may
        // change the list; the shared pointers keep the devices alive meanwhile.
        devs = bus().devices;
    }
    int n = 0;
    for (auto& d : devs)
        n += d->completeReady();
    return n;
}

void Bus::settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        waitForDpcs();
        waitForWorkItems();
        if (step() == 0) {
            // One idle step is not enough, as a DPC may still submit something. The loop returns
            // after a second idle step and otherwise goes on, for at most rounds passes.
            waitForDpcs();
            if (step() == 0)
                return;
        }
    }
}

const char16_t* Bus::rootHubId() { return u"USB\\ROOT_HUB20\\4&2F3A1C5&0"; }

std::shared_ptr<Device> Bus::plug(const Fixture& fixture, NTSTATUS* startStatus)
{
    BusState& b = bus();
    auto& tree = devtree::machine();
    if (!tree.exists(rootHubId())) {
        devtree::Device hub;
        hub.instanceId = rootHubId();
        hub.description = u"USB Root Hub";
        tree.addDevice(hub);
    }
    uint16_t vid = 0, pid = 0, rev = 0;
    // Vendor, product and revision are at bytes 8 to 13, low byte first: 0x34 0x12 reads as
    // 0x1234. A shorter descriptor leaves all three at 0.
    if (fixture.device.size() >= 14) {
        vid = uint16_t(fixture.device[8] | fixture.device[9] << 8);
        pid = uint16_t(fixture.device[10] | fixture.device[11] << 8);
        rev = uint16_t(fixture.device[12] | fixture.device[13] << 8);
    }
    char buf[64];
    int serial;
    {
        std::lock_guard<std::mutex> g(b.m);
        serial = ++b.serial;
    }
    snprintf(buf, sizeof buf, "VID_%04X&PID_%04X", vid, pid);
    const std::u16string vidPid = registry::u16(buf);
    snprintf(buf, sizeof buf, "&REV_%04X", rev);
    const std::u16string revText = registry::u16(buf);
    // The serial number keeps instance ids apart when the same fixture is plugged in twice: the
    // ids end in &1 and &2 for the first two devices.
    snprintf(buf, sizeof buf, "5&1A2B3C4D&0&%d", serial);
    const std::u16string id = u"USB\\" + vidPid + u"\\" + registry::u16(buf);

    auto dev = std::make_shared<SimDevice>(fixture, id);
    dev->create(&b.driver);
    devtree::Device node;
    node.instanceId = id;
    node.parentId = rootHubId();
    // The more specific id, with the revision, comes first, as in a Windows hardware id list.
    node.hardwareIds = {u"USB\\" + vidPid + revText, u"USB\\" + vidPid};
    node.location = u"Port_#0001.Hub_#0001";
    {
        // The driver key as Setup API names it: "{class guid}\NNNN".
        const std::u16string key = driverKeyPath(dev->pdo());
        const size_t brace = key.rfind(u'{');
        node.driverKey = brace == std::u16string::npos ? key : key.substr(brace);
        // Takes the text up to and including the closing brace. Without one, npos + 1 wraps to 0
        // and the class GUID is empty.
        node.classGuid = node.driverKey.substr(0, node.driverKey.find(u'}') + 1);
    }
    tree.addDevice(node);
    {
        std::lock_guard<std::mutex> g(b.m);
        // Listed before the arrival is announced, so that a driver's requests during its start can
        // already be completed by step or the completion threads.
        b.devices.push_back(dev);
    }
    const NTSTATUS st = pnp::deviceArrived(dev->pdo());
    if (startStatus)
        *startStatus = st;
    return dev;
}

void Bus::unplug(const std::shared_ptr<Device>& device)
{
    auto dev = std::static_pointer_cast<SimDevice>(device);
    // Comes first, so that what the drivers send during their removal fails at once and does not
    // wait on a device that has left.
    dev->gone();
    devtree::machine().setPresent(dev->instanceId(), false);
    if (pnp::topOf(dev->pdo())) {
        pnp::surpriseRemoval(dev->pdo());
        pnp::removeDevice(dev->pdo());
    }
    // Nothing can be held any more: new requests fail at once.
    dev->completeReady();
    {
        std::lock_guard<std::mutex> g(bus().m);
        auto& v = bus().devices;
        v.erase(std::remove(v.begin(), v.end(), dev), v.end());
    }
    // The local shared pointer still holds the object here, even if the list had the last other
    // one, so the device extension stays valid up to this call.
    IoDeleteDevice(dev->pdo());
}

std::vector<std::shared_ptr<Device>> Bus::devices()
{
    std::lock_guard<std::mutex> g(bus().m);
    return {bus().devices.begin(), bus().devices.end()};
}

} // namespace plat::kernel::usb
