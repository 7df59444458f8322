/*
 * Stands in for the host a remote talks to: almost every call the remote makes is recorded, and
 * MIDI passes both ways between the remote and a simulated unit. Bytes from the unit enter through
 * HostDevice::deliver, which turns them into a control value when controlFor finds a matching row
 * and into a MidiMessage otherwise. Outgoing values, short messages and System Exclusive meet in
 * toUnit, which hands them to the attached output ports and so to the unit. A device's m_mutex
 * guards its recorded calls, rows, ports and pages, while one mutex shared by all ports guards the
 * link to the unit.
 */
#include "devices.h"

#include "simhost.h"

#include <algorithm>
#include <cstring>

// The host's record of one incoming message. System Exclusive is handed
// over whole: its data always end with an F7, so a remote that reads up to
// the first F7 stays inside them. One that came cut short (no F7) is ended
// at its cut, and its status is not read, so it is never taken for a whole
// message.
struct Corvale::MidiMessage {
    // Both copies start out equal and differ only for a cut message: F0 43 10 stays three bytes in
    // `bytes`, while `data` becomes F0 43 10 F7 and `whole` turns false.
    explicit MidiMessage(const sim::host::Bytes& received) : bytes(received), data(received)
    {
        if (!bytes.empty() && bytes[0] == 0xF0 && std::find(bytes.begin(), bytes.end(), 0xF7) == bytes.end()) {
            whole = false;
            // Sized exactly, so a read past the end shows.
            data = sim::host::Bytes(bytes.size() + 1, 0xF7);
            // The buffer is one byte longer than the message and filled with F7, so the byte this
            // copy leaves alone is the terminator.
            std::copy(bytes.begin(), bytes.end(), data.begin());
        }
    }
    sim::host::Bytes bytes; // as the port gave it
    sim::host::Bytes data;  // what getMessageData hands out
    bool whole = true;
};

namespace sim::host {

// MidiMessage is defined in this source file, so code elsewhere gets one here; the shared pointer
// carries its own deleter and can be released where the type is incomplete.
std::shared_ptr<MidiMessage> makeMessage(const Bytes& bytes) { return std::make_shared<MidiMessage>(bytes); }

// MidiPort

std::string MidiPort::name8() const
{
    std::string r;
    // A port without a name gives an empty string. Each UTF-16 unit from 0x80 up becomes one '?',
    // so a character stored as a surrogate pair gives two.
    if (m_name)
        for (char16_t c : *m_name)
            r += c < 0x80 ? char(c) : '?';
    return r;
}

// BindingGroup and MappingPage

tresult BindingGroup::bindControl(const char8* subPage, const char8* control, const char8* target)
{
    // Counts calls, not distinct controls: binding the same control twice adds two. The names are
    // recorded as given and not checked against the device's rows.
    ++m_bindings;
    m_device.record(makeCall("group.bindControl", {}, join({m_name, text(subPage), text(control), text(target)})));
    return kResultOk;
}

tresult BindingGroup::bindFunction(const char8* subPage, const char8* control, const char8* function, int32 flags)
{
    ++m_bindings;
    m_device.record(
        makeCall("group.bindFunction", {flags}, join({m_name, text(subPage), text(control), text(function)})));
    return kResultOk;
}

tresult BindingGroup::bindBankCommand(const char8* subPage, const char8* control, const char8* command, int32 flags)
{
    ++m_bindings;
    m_device.record(
        makeCall("group.bindBankCommand", {flags}, join({m_name, text(subPage), text(control), text(command)})));
    return kResultOk;
}

tresult BindingGroup::invoke(const char8* name)
{
    m_device.record(makeCall("group.invoke", {}, join({m_name, text(name)})));
    return kResultOk;
}

FUnknown* MappingPage::findTarget(const char8* category, const char8* name)
{
    m_device.record(makeCall("page.findTarget", {}, join({text(category), text(name)})));
    // One pair resolves, "Output" with "Master", and only while the host has a master output. A
    // null argument becomes "<null>" in text(), so it simply fails to match. The lookup is
    // recorded before its outcome is known.
    Node* master = m_device.host().masterOutput();
    if (master && text(category) == "Output" && text(name) == "Master")
        return master->asObject();
    return nullptr;
}

tresult MappingPage::addSubPage(const char8* name)
{
    subPages.push_back(text(name));
    m_device.record(makeCall("page.addSubPage", {}, text(name)));
    return kResultOk;
}

tresult MappingPage::bindCommand(const char8* subPage, const char8* control, const char8* category,
                                 const char8* command, int32 flags)
{
    m_device.record(
        makeCall("page.bindCommand", {flags}, join({text(subPage), text(control), text(category), text(command)})));
    return kResultOk;
}

tresult MappingPage::bindParameter(const char8* subPage, const char8* control, const char8* object, int32 channel,
                                   const char8* parameter, int32 flags)
{
    m_device.record(makeCall("page.bindParameter", {channel, flags},
                             join({text(subPage), text(control), text(object), text(parameter)})));
    return kResultOk;
}

IBindingGroup* MappingPage::createBindingGroup(const char8* kind, const char8* name, int32 size, int32 channel,
                                               FUnknown* target)
{
    m_device.record(makeCall("page.createBindingGroup", {size, channel, target ? 1 : 0}, join({text(kind), text(name)})));
    // Checked after recording, so a refused request still appears among the calls.
    if (refuseGroups)
        return nullptr;
    auto group = makeRef<BindingGroup>(m_device, text(name));
    // The page's list keeps the group alive once the local reference goes; the caller receives a
    // plain pointer.
    m_groups.push_back(group);
    return group.get();
}

// HostDevice

HostDevice::~HostDevice() = default;

// Locks m_mutex itself, and that mutex is not recursive: a method must call this before taking the
// lock or after releasing it, or it deadlocks.
void HostDevice::record(Call call)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back(std::move(call));
}

// Returns copies in the order the calls were made, so the result stays usable while other threads
// go on recording. An empty `op` selects everything.
std::vector<Call> HostDevice::calls(const std::string& op) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (op.empty())
        return m_calls;
    std::vector<Call> r;
    for (const auto& c : m_calls)
        if (c.op == op)
            r.push_back(c);
    return r;
}

void HostDevice::clearCalls()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.clear();
}

std::vector<Bytes> HostDevice::sysExSent() const
{
    std::vector<Bytes> r;
    // calls() does the locking, so this method must not hold m_mutex. A sendSysEx with a null
    // buffer shows up as an empty entry.
    for (const auto& c : calls("sendSysEx"))
        r.push_back(c.bytes);
    return r;
}

std::vector<ControlRow> HostDevice::controls() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_controls;
}

// The pointers are borrowed: the references in m_ports keep the ports alive, not the returned
// vector.
std::vector<MidiPort*> HostDevice::attachedPorts() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<MidiPort*> r;
    for (const auto& p : m_ports)
        r.push_back(p.get());
    return r;
}

std::string HostDevice::activeSubPage() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_subPage;
}

MappingPage* HostDevice::page() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Gives the page created first, or null before there is one; pages created later are not
    // reached from here.
    return m_pages.empty() ? nullptr : m_pages.front().get();
}

void HostDevice::setControlState(int32 index, int32 value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Sets what getControlState will report for this index. The index is not checked against the
    // rows, so a state can be set before its control is added.
    m_controlState[index] = value;
}

tresult HostDevice::setOption(int32 code, int32 value)
{
    record(makeCall("setOption", {code, value}));
    return kResultOk;
}

tresult HostDevice::setDeviceName(const char8* name)
{
    record(makeCall("setDeviceName", {}, text(name)));
    return kResultOk;
}

tresult HostDevice::setDescription(const char8* t)
{
    record(makeCall("setDescription", {}, text(t)));
    return kResultOk;
}

TBool HostDevice::restoreState()
{
    record(makeCall("restoreState"));
    return restoreResult;
}

TBool HostDevice::saveState()
{
    record(makeCall("saveState"));
    return saveResult;
}

tresult HostDevice::requestResync()
{
    record(makeCall("requestResync"));
    return kResultOk;
}

tresult HostDevice::setDefaultCommands(const DefaultCommand* table, int32 count)
{
    std::string all;
    // Rows are separated by ';' and their fields by '|', so two rows read
    // "key|category|command;key|category|command". A null table gives empty text, though the count
    // is still recorded.
    for (int32 i = 0; table && i < count; ++i) {
        if (i)
            all += ';';
        all += join({text(table[i].key), text(table[i].category), text(table[i].command)});
    }
    record(makeCall("setDefaultCommands", {count}, all));
    return kResultOk;
}

IMappingPage* HostDevice::createMappingPage(const char8* name)
{
    record(makeCall("createMappingPage", {}, text(name)));
    auto page = makeRef<MappingPage>(*this, text(name));
    // Taken only now because record() above needs the same mutex.
    std::lock_guard<std::mutex> g(m_mutex);
    m_pages.push_back(page);
    return page.get();
}

tresult HostDevice::removeMappingPage(IMappingPage*)
{
    // Only the request is recorded; the page stays in m_pages, so page() and pointers to it remain
    // valid.
    record(makeCall("removeMappingPage"));
    return kResultOk;
}

tresult HostDevice::onMidiMessage(MidiMessage* message)
{
    // Records the bytes as received, so a cut System Exclusive appears here without the F7 that
    // getMessageData adds.
    record(makeCall("onMidiMessage", {}, {}, message ? message->bytes : Bytes{}));
    return kResultOk;
}

const uint8* HostDevice::getMessageData(MidiMessage* message)
{
    // No length is passed along, so the reader has to find the end from the data. The pointer is
    // good only while the message exists.
    return message && !message->data.empty() ? message->data.data() : nullptr;
}

TBool HostDevice::getMessageStatus(MidiMessage* message, uint8* status, uint8* data1, uint8* data2)
{
    // On a zero return the three outputs are left untouched, so the caller must test the result
    // before reading them.
    if (!message || message->bytes.empty() || !message->whole)
        return 0;
    const Bytes& b = message->bytes;
    if (status)
        *status = b[0];
    // Data bytes the message lacks read as 0: C0 05 gives status C0, data1 5 and data2 0. Any of
    // the output pointers may be null.
    if (data1)
        *data1 = b.size() > 1 ? b[1] : 0;
    if (data2)
        *data2 = b.size() > 2 ? b[2] : 0;
    return 1;
}

tresult HostDevice::onControlValue(int32 index, int32 value)
{
    record(makeCall("onControlValue", {index, value}));
    // The host's own Shift binding flips between the sub-pages.
    std::string name;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // An index outside the rows leaves the name empty, so the call is recorded but flips
        // nothing.
        if (index >= 0 && index < int32(m_controls.size()))
            name = m_controls[size_t(index)].name;
    }
    // Only the value 127 counts, so a release with value 0 leaves the sub-page alone. From
    // "Default" one press gives "Shift" and the next gives "Default" again; any other active
    // sub-page also goes to "Shift".
    if (name == "Shift" && value == 127) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_subPage = m_subPage == "Shift" ? "Default" : "Shift";
    }
    return kResultOk;
}

tresult HostDevice::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    record(makeCall("writeControlValue", {index, value}));
    ControlRow r{};
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A row passed in takes precedence and the index is then only recorded. The row is copied
        // so that the lock can be released before toUnit, which takes it again.
        if (row)
            r = ControlRow{text(row->name), row->status, row->channel, row->data1, row->maximum, row->flags};
        else if (index >= 0 && index < int32(m_controls.size()))
            r = m_controls[size_t(index)];
        else
            return kInvalidArgument;
    }
    const uint8 status = uint8(r.status | (r.channel & 0x0F));
    // Pitch bend carries 14 bits, low seven first: 8192 on channel 0 goes out as E0 00 40. Other
    // kinds keep only the low seven bits of the value, so 200 is sent as 72.
    if (r.status == 0xE0)
        toUnit({status, uint8(value & 0x7F), uint8((value >> 7) & 0x7F)});
    else
        toUnit({status, uint8(r.data1 & 0x7F), uint8(value & 0x7F)});
    return kResultOk;
}

tresult HostDevice::sendMidiMessage(uint8 status, uint8 data1, uint8 data2)
{
    record(makeCall("sendMidiMessage", {status, data1, data2}, {}, {status, data1, data2}));
    toUnit({status, data1, data2});
    return kResultOk;
}

tresult HostDevice::sendSysEx(const uint8* buffer)
{
    Bytes bytes;
    // The call gives no length, so bytes are copied up to and including the first F7, or 4096 at
    // most. A null buffer yields an empty message.
    for (size_t i = 0; buffer && i < 4096; ++i) {
        bytes.push_back(buffer[i]);
        if (buffer[i] == 0xF7)
            break;
    }
    record(makeCall("sendSysEx", {}, {}, bytes));
    toUnit(bytes);
    // Runs after the unit has received the bytes and with m_mutex free, so the hook may query this
    // device.
    if (sysExHook)
        sysExHook(bytes);
    return kResultOk;
}

tresult HostDevice::setActivity(int32 state)
{
    record(makeCall("setActivity", {state}));
    return kResultOk;
}

tresult HostDevice::activateSubPage(const char8* name)
{
    record(makeCall("activateSubPage", {}, text(name)));
    std::lock_guard<std::mutex> g(m_mutex);
    m_subPage = text(name);
    return kResultOk;
}

tresult HostDevice::resetSubPages()
{
    record(makeCall("resetSubPages"));
    return kResultOk;
}

tresult HostDevice::addControl(const ControlRecord* row)
{
    if (!row)
        return kInvalidArgument;
    record(makeCall("addControl", {row->status, row->channel, row->data1, row->maximum, row->flags}, text(row->name)));
    std::lock_guard<std::mutex> g(m_mutex);
    // A control's index is its position in this list. Since removeControl only records its call,
    // the indexes of later rows never shift.
    m_controls.push_back(ControlRow{text(row->name), row->status, row->channel, row->data1, row->maximum, row->flags});
    return kResultOk;
}

tresult HostDevice::setControlFlags(int32 index, int32 flags)
{
    record(makeCall("setControlFlags", {index, flags}));
    return kResultOk;
}

tresult HostDevice::removeControl(int32 index)
{
    record(makeCall("removeControl", {index}));
    return kResultOk;
}

tresult HostDevice::refreshControl(int32 index)
{
    record(makeCall("refreshControl", {index}));
    return kResultOk;
}

TBool HostDevice::getControlState(int32 index, ControlState* state)
{
    record(makeCall("getControlState", {index}));
    if (!state)
        return 0;
    // Cleared before the lookup, so an index without a state returns 0 and leaves a zeroed record
    // instead of stale contents.
    std::memset(state, 0, sizeof *state);
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_controlState.find(index);
    if (it == m_controlState.end())
        return 0;
    state->flags = ControlState::kValid;
    state->value = it->second;
    return 1;
}

tresult HostDevice::setControlRange(int32 index, int32 lo, int32 hi)
{
    record(makeCall("setControlRange", {index, lo, hi}));
    return kResultOk;
}
tresult HostDevice::setControlName(int32 index, const char8* name, int32 flags)
{
    record(makeCall("setControlName", {index, flags}, text(name)));
    return kResultOk;
}
tresult HostDevice::setDisplayText(int32 line, int32 column, const char16*, int32 length, int32 flags, int32 colour)
{
    record(makeCall("setDisplayText", {line, column, length, flags, colour}));
    return kResultOk;
}
tresult HostDevice::setDisplayMeter(int32 index, int32 value, int32 peak, int32 flags, int32 colour)
{
    record(makeCall("setDisplayMeter", {index, value, peak, flags, colour}));
    return kResultOk;
}
tresult HostDevice::setDisplayRange(int32 line, int32 first, int32 count, int32 flags)
{
    record(makeCall("setDisplayRange", {line, first, count, flags}));
    return kResultOk;
}
tresult HostDevice::setControlColour(int32 index, int32 r, int32 g, int32 b)
{
    record(makeCall("setControlColour", {index, r, g, b}));
    return kResultOk;
}
tresult HostDevice::setControlMode(int32 index, int32 mode, int32 flags)
{
    record(makeCall("setControlMode", {index, mode, flags}));
    return kResultOk;
}
tresult HostDevice::setControlLink(int32 index, int32 other)
{
    record(makeCall("setControlLink", {index, other}));
    return kResultOk;
}

tresult HostDevice::attachPort(IMidiPort* port)
{
    record(makeCall("attachPort", {port ? port->getPortId() : -1, port ? port->getDirection() : -1}));
    // A refusal comes after the recording, so the attempt remains visible.
    if (!port || refuseBinding)
        return kResultFalse;
    port->addRef();
    std::lock_guard<std::mutex> g(m_mutex);
    // The cast is unchecked: the port must be a MidiPort. A port attached twice is listed twice
    // and, if it is an output, delivers each message twice.
    m_ports.emplace_back(static_cast<MidiPort*>(port));
    return kResultOk;
}

// One mutex serves every port. It is recursive because a unit called from deliver() may come back
// to a port on the same thread.
std::recursive_mutex& MidiPort::unitMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void MidiPort::setUnit(UnitEndpoint* unit)
{
    // Waits for a delivery running on another thread, so once setUnit(nullptr) returns, no other
    // thread is still inside the old unit through this port.
    std::lock_guard<std::recursive_mutex> g(unitMutex());
    m_unit = unit;
}

UnitEndpoint* MidiPort::unit() const
{
    std::lock_guard<std::recursive_mutex> g(unitMutex());
    // The lock ends with this call and does not protect later use of the returned pointer.
    return m_unit;
}

void MidiPort::deliver(const Bytes& bytes)
{
    std::lock_guard<std::recursive_mutex> g(unitMutex());
    if (m_unit)
        m_unit->fromHost(bytes);
}

void HostDevice::toUnit(const Bytes& bytes)
{
    // Ports are collected under the lock but served after it is released: a unit that answers at
    // once can lead back into record() or controlFor(), which lock m_mutex. The references keep
    // the ports alive meanwhile.
    std::vector<Ref<MidiPort>> outputs;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const auto& p : m_ports)
            if (p->getDirection() == IMidiPort::kOutput)
                outputs.push_back(p);
    }
    for (const auto& p : outputs)
        p->deliver(bytes);
}

// Returns the index of the first row that matches, or -1. Data without a status byte and system
// messages, F0 and up, never match a row.
int32 HostDevice::controlFor(const Bytes& b) const
{
    if (b.empty() || b[0] < 0x80 || b[0] >= 0xF0)
        return -1;
    uint8 status = uint8(b[0] & 0xF0);
    const uint8 channel = uint8(b[0] & 0x0F);
    // Note-off is looked up as note-on, so one row covers both press and release of a key.
    if (status == 0x80)
        status = 0x90;
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const ControlRow& r = m_controls[i];
        if (r.status != status || r.channel != channel)
            continue;
        // Pitch bend and channel pressure carry no controller or note number, so status and
        // channel suffice. Others must also match data1: B0 07 64 finds the row with status B0,
        // channel 0 and data1 7.
        if (status == 0xE0 || status == 0xD0 || (b.size() > 1 && r.data1 == b[1]))
            return int32(i);
    }
    return -1;
}

// Without a remote, or with no bytes, the input is dropped. The remote is called with m_mutex
// free, so it may call back into this device.
void HostDevice::deliver(const Bytes& bytes)
{
    IHWRemote* r = m_remote.get();
    if (!r || bytes.empty())
        return;
    const int32 index = controlFor(bytes);
    if (index >= 0) {
        int32 value;
        // The reverse of the split in writeControlValue: E0 00 40 gives 0x40 << 7, which is 8192.
        // Note-off gives 0 whatever its release velocity, so 80 3C 40 reads as a released key.
        if ((bytes[0] & 0xF0) == 0xE0)
            value = (bytes.size() > 2 ? bytes[2] << 7 : 0) | (bytes.size() > 1 ? bytes[1] : 0);
        else if ((bytes[0] & 0xF0) == 0x80)
            value = 0;
        else
            value = bytes.size() > 2 ? bytes[2] : 0;
        r->onControlValue(index, value);
        return;
    }
    // Lives on the stack for this one call; the remote must not keep the message or its data
    // pointer after onMidiMessage returns.
    MidiMessage message{bytes};
    r->onMidiMessage(&message);
}

tresult HostDevice::queryInterface(const TUID iid, void** obj)
{
    // The node answers for IHostObject here, and DeviceNode passes IPortBinding the other way, so
    // either object leads to the other. A device without a node falls through to its base class.
    if (obj && node && iidEqual(iid, IHostObject::iid))
        return node->queryInterface(iid, obj);
    return HostObject::queryInterface(iid, obj);
}

// DeviceNode

DeviceNode::DeviceNode(SimHost& host, std::string name, int32 id, HostDevice* device)
    : Node(host, std::move(name), id)
{
    // Used at once, so `device` must not be null.
    device->addRef();
    m_device = Ref<HostDevice>(device);
}

tresult DeviceNode::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IPortBinding::iid))
        return m_device->queryInterface(iid, obj);
    return Node::queryInterface(iid, obj);
}

// DeviceManager

IHostDevice* DeviceManager::getDevice(int32 index)
{
    // Indexes cover `devices` only; those in `hostDevices` are found by name through findDevice.
    return index >= 0 && index < int32(devices.size()) ? devices[size_t(index)].get() : nullptr;
}

tresult DeviceManager::removeDevice(IHostDevice* device)
{
    // Compared as IHostDevice pointers, because a base class pointer can hold a different address
    // from the object it belongs to.
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const Ref<HostDevice>& d) { return static_cast<IHostDevice*>(d.get()) == device; });
    if (it == devices.end())
        return kResultFalse;
    devices.erase(it);
    return kResultOk;
}

IHostDevice* DeviceManager::findDevice(const char8* name, int32)
{
    // This list is searched first, so its device wins when both lists hold the same name. A null
    // name matches nothing.
    for (auto& d : devices)
        if (name && d->name() == name)
            return d.get();
    for (auto& d : hostDevices)
        if (name && d->name() == name)
            return d.get();
    return nullptr;
}

IHostDevice* DeviceManager::createDevice(FIDString cid, int32 unitIndex, int32 flags)
{
    Request r{};
    // The class id is 16 raw bytes, not terminated text, so exactly 16 must be readable. A null id
    // leaves the field zeroed and creates no device.
    if (cid)
        std::memcpy(r.cid.data(), cid, 16);
    r.unitIndex = unitIndex;
    r.flags = flags;
    HostDevice* d = cid ? m_host.createRemoteDevice(cid, unitIndex, flags) : nullptr;
    r.created = d != nullptr;
    // Stored whether or not a device came back, with `created` telling the two cases apart.
    requests.push_back(r);
    return d;
}

} // namespace sim::host
