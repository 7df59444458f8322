#include "simhost.h"

#include "clock/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

struct Corvale::MidiMessage {
    sim::host::Bytes bytes;
};

namespace sim::host {

namespace {

template <class F>
F procAs(FARPROC p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

std::string iidKey(const TUID iid) { return std::string(iid, 16); }

std::string text(const char8* s) { return s ? std::string(s) : std::string("<null>"); }

std::string join(std::initializer_list<std::string> parts)
{
    std::string r;
    for (const auto& p : parts) {
        if (!r.empty())
            r += '|';
        r += p;
    }
    return r;
}

Call makeCall(std::string op, std::vector<int64_t> args = {}, std::string textArgs = {}, Bytes bytes = {})
{
    Call c;
    c.op = std::move(op);
    c.args = std::move(args);
    c.text = std::move(textArgs);
    c.bytes = std::move(bytes);
    c.atMs = plat::nowMs();
    return c;
}

} // namespace

// MidiPort

std::string MidiPort::name8() const
{
    std::string r;
    if (m_name)
        for (char16_t c : *m_name)
            r += c < 0x80 ? char(c) : '?';
    return r;
}

// Node

Node::~Node() = default;

IHostParameter* Node::findParameter(const char8* name)
{
    ++parameterLookups;
    if (!name)
        return nullptr;
    for (auto& p : m_parameters) {
        if (p->name() == name) {
            p->addRef(); // the caller owns a reference
            return p.get();
        }
    }
    return nullptr;
}

IHostParameter* Node::findParameterByTag(int32 tag)
{
    ++parameterLookups;
    for (auto& p : m_parameters) {
        if (tag != 0 && p->getTag() == tag) {
            p->addRef();
            return p.get();
        }
    }
    return nullptr;
}

IHostObject* Node::getChild(int32 index)
{
    if (index < 0 || index >= int32(m_children.size()))
        return nullptr;
    return m_children[size_t(index)].get();
}

Node* Node::addChild(Ref<Node> child)
{
    child->m_parent = this;
    m_children.push_back(child);
    return child.get();
}

Node* Node::addNode(const std::string& name) { return addChild(makeRef<Node>(m_host, name, m_host.nextId())); }

Parameter* Node::addParameter(const std::string& name, int32 tag, int32 steps)
{
    auto p = makeRef<Parameter>(m_host, name, tag, m_id, steps);
    m_parameters.push_back(p);
    return p.get();
}

Parameter* Node::parameter(const std::string& name) const
{
    for (auto& p : m_parameters)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

void Node::removeChild(Node* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const Ref<Node>& c) { return c.get() == child; });
    if (it == m_children.end())
        return;
    m_host.m_removed.push_back(*it);
    child->m_removed = true;
    child->m_parent = nullptr;
    m_children.erase(it);
    m_host.notifyLater(child->asObject(), IDependent::kDestroyed);
}

// QuickControlNode

QuickControlNode::~QuickControlNode()
{
    for (Parameter*& p : m_slots)
        if (p)
            p->release();
}

FUnknown* QuickControlNode::assignedParameter(int32 index)
{
    if (index < 0 || index >= 8 || !m_slots[size_t(index)])
        return nullptr;
    return m_slots[size_t(index)]->asParameter();
}

tresult QuickControlNode::assign(int32 index, FUnknown* parameter)
{
    ++assignCalls;
    if (refuseAssign || index < 0 || index >= 8 || !parameter)
        return kResultFalse;
    // Only the host's own parameters can be assigned.
    void* p = nullptr;
    if (parameter->queryInterface(IHostParameter::iid, &p) != kResultOk)
        return kResultFalse;
    auto* param = static_cast<Parameter*>(static_cast<IHostParameter*>(p));
    setSlot(index, param);
    param->release();
    return kResultOk;
}

Parameter* QuickControlNode::slot(int32 index) const { return m_slots[size_t(index)]; }

void QuickControlNode::setSlot(int32 index, Parameter* parameter)
{
    if (parameter)
        parameter->addRef();
    if (m_slots[size_t(index)])
        m_slots[size_t(index)]->release();
    m_slots[size_t(index)] = parameter;
}

// Parameter

Parameter::Parameter(SimHost& host, std::string name, int32 tag, int32 ownerId, int32 steps)
    : m_host(host), m_name(std::move(name)), m_tag(tag), m_ownerId(ownerId), m_steps(steps)
{
    format = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v * 100.0);
        std::u16string r;
        for (const char* c = buf; *c; ++c)
            r += char16_t(*c);
        return r;
    };
}

void Parameter::store(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_value)
        return;
    m_value = value;
    m_host.notifyLater(asParameter(), IDependent::kChanged);
}

tresult Parameter::setNormalized(double value, int32 flags)
{
    writes.emplace_back(value, flags);
    store(value);
    if (onWrite)
        onWrite();
    return kResultOk;
}

int32 Parameter::getValue() { return int32(std::lround(m_value * maxValue())) + m_minimum; }

tresult Parameter::setValue(int32 value, int32 flags)
{
    const int32 offset = value - m_minimum;
    writes.emplace_back(double(offset) / maxValue(), flags);
    store(double(std::clamp(offset, 0, maxValue())) / maxValue());
    if (onWrite)
        onWrite();
    return kResultOk;
}

tresult Parameter::toString(char16* buffer, int32 bufferBytes)
{
    if (!buffer || bufferBytes < 2)
        return kInvalidArgument;
    const std::u16string t = format(m_value);
    const size_t room = size_t(bufferBytes) / 2 - 1;
    const size_t n = std::min(room, t.size());
    std::copy(t.begin(), t.begin() + long(n), buffer);
    buffer[n] = 0;
    return kResultOk;
}

tresult Parameter::touch()
{
    m_touched = true;
    ++touches;
    return kResultOk;
}

tresult Parameter::releaseTouch()
{
    m_touched = false;
    ++touchReleases;
    return kResultOk;
}

void Parameter::set(double value) { store(value); }

// ObjectTree

ObjectTree::ObjectTree(SimHost& host) : m_root(makeRef<Node>(host, "Root", host.nextId())) {}

namespace {
Node* findIn(Node* node, const std::string& name)
{
    if (!node)
        return nullptr;
    if (name == node->getName())
        return node;
    for (int32 i = 0; i < node->countChildren(); ++i)
        if (Node* hit = findIn(node->child(i), name))
            return hit;
    return nullptr;
}
} // namespace

IHostObject* ObjectTree::findObject(const char8* name, int32)
{
    ++lookups;
    Node* n = name ? findIn(m_root.get(), name) : nullptr;
    return n ? n->asObject() : nullptr;
}

Node* ObjectTree::find(const std::string& name) const { return findIn(m_root.get(), name); }

// BindingGroup and MappingPage

tresult BindingGroup::bindControl(const char8* subPage, const char8* control, const char8* target)
{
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
    if (refuseGroups)
        return nullptr;
    auto group = makeRef<BindingGroup>(m_device, text(name));
    m_groups.push_back(group);
    return group.get();
}

// HostDevice

HostDevice::~HostDevice() = default;

void HostDevice::record(Call call)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_calls.push_back(std::move(call));
}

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
    for (const auto& c : calls("sendSysEx"))
        r.push_back(c.bytes);
    return r;
}

std::vector<ControlRow> HostDevice::controls() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_controls;
}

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
    return m_pages.empty() ? nullptr : m_pages.front().get();
}

void HostDevice::setControlState(int32 index, int32 value)
{
    std::lock_guard<std::mutex> g(m_mutex);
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
    std::lock_guard<std::mutex> g(m_mutex);
    m_pages.push_back(page);
    return page.get();
}

tresult HostDevice::removeMappingPage(IMappingPage*)
{
    record(makeCall("removeMappingPage"));
    return kResultOk;
}

tresult HostDevice::onMidiMessage(MidiMessage* message)
{
    record(makeCall("onMidiMessage", {}, {}, message ? message->bytes : Bytes{}));
    return kResultOk;
}

const uint8* HostDevice::getMessageData(MidiMessage* message)
{
    return message && !message->bytes.empty() ? message->bytes.data() : nullptr;
}

TBool HostDevice::getMessageStatus(MidiMessage* message, uint8* status, uint8* data1, uint8* data2)
{
    if (!message || message->bytes.empty())
        return 0;
    const Bytes& b = message->bytes;
    if (status)
        *status = b[0];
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
        if (index >= 0 && index < int32(m_controls.size()))
            name = m_controls[size_t(index)].name;
    }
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
        if (row)
            r = ControlRow{text(row->name), row->status, row->channel, row->data1, row->maximum, row->flags};
        else if (index >= 0 && index < int32(m_controls.size()))
            r = m_controls[size_t(index)];
        else
            return kInvalidArgument;
    }
    const uint8 status = uint8(r.status | (r.channel & 0x0F));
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
    for (size_t i = 0; buffer && i < 4096; ++i) {
        bytes.push_back(buffer[i]);
        if (buffer[i] == 0xF7)
            break;
    }
    record(makeCall("sendSysEx", {}, {}, bytes));
    toUnit(bytes);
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
    if (!port || refuseBinding)
        return kResultFalse;
    port->addRef();
    std::lock_guard<std::mutex> g(m_mutex);
    m_ports.emplace_back(static_cast<MidiPort*>(port));
    return kResultOk;
}

void HostDevice::toUnit(const Bytes& bytes)
{
    std::vector<UnitEndpoint*> units;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const auto& p : m_ports)
            if (p->getDirection() == IMidiPort::kOutput && p->unit)
                units.push_back(p->unit);
    }
    for (UnitEndpoint* u : units)
        u->fromHost(bytes);
}

int32 HostDevice::controlFor(const Bytes& b) const
{
    if (b.empty() || b[0] < 0x80 || b[0] >= 0xF0)
        return -1;
    uint8 status = uint8(b[0] & 0xF0);
    const uint8 channel = uint8(b[0] & 0x0F);
    if (status == 0x80)
        status = 0x90;
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const ControlRow& r = m_controls[i];
        if (r.status != status || r.channel != channel)
            continue;
        if (status == 0xE0 || status == 0xD0 || (b.size() > 1 && r.data1 == b[1]))
            return int32(i);
    }
    return -1;
}

void HostDevice::deliver(const Bytes& bytes)
{
    IHWRemote* r = m_remote.get();
    if (!r || bytes.empty())
        return;
    const int32 index = controlFor(bytes);
    if (index >= 0) {
        int32 value;
        if ((bytes[0] & 0xF0) == 0xE0)
            value = (bytes.size() > 2 ? bytes[2] << 7 : 0) | (bytes.size() > 1 ? bytes[1] : 0);
        else if ((bytes[0] & 0xF0) == 0x80)
            value = 0;
        else
            value = bytes.size() > 2 ? bytes[2] : 0;
        r->onControlValue(index, value);
        return;
    }
    MidiMessage message{bytes};
    r->onMidiMessage(&message);
}

// DeviceManager

IHostDevice* DeviceManager::getDevice(int32 index)
{
    return index >= 0 && index < int32(devices.size()) ? devices[size_t(index)].get() : nullptr;
}

tresult DeviceManager::removeDevice(IHostDevice* device)
{
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const Ref<HostDevice>& d) { return static_cast<IHostDevice*>(d.get()) == device; });
    if (it == devices.end())
        return kResultFalse;
    devices.erase(it);
    return kResultOk;
}

IHostDevice* DeviceManager::findDevice(const char8* name, int32)
{
    for (auto& d : devices)
        if (name && d->name() == name)
            return d.get();
    return nullptr;
}

IHostDevice* DeviceManager::createDevice(FIDString cid, int32 unitIndex, int32 flags)
{
    Request r{};
    if (cid)
        std::memcpy(r.cid.data(), cid, 16);
    r.unitIndex = unitIndex;
    r.flags = flags;
    HostDevice* d = cid ? m_host.createRemoteDevice(cid, unitIndex, flags) : nullptr;
    r.created = d != nullptr;
    requests.push_back(r);
    return d;
}

// Settings

tresult Settings::writeInt(const char8* section, const char8* key, int32 value)
{
    ints[{text(section), text(key)}] = value;
    writes.push_back(text(section) + "/" + text(key));
    return kResultOk;
}

TBool Settings::readInt(const char8* section, const char8* key, int32* value)
{
    auto it = ints.find({text(section), text(key)});
    if (it == ints.end() || !value)
        return 0;
    *value = it->second;
    return 1;
}

tresult Settings::writeDouble(const char8* section, const char8* key, double value)
{
    doubles[{text(section), text(key)}] = value;
    writes.push_back(text(section) + "/" + text(key));
    return kResultOk;
}

TBool Settings::readDouble(const char8* section, const char8* key, double* value)
{
    auto it = doubles.find({text(section), text(key)});
    if (it == doubles.end() || !value)
        return 0;
    *value = it->second;
    return 1;
}

// Language, clock, dependencies, projects, commands

tresult Language::getLanguageCode(char8* buffer)
{
    if (!buffer)
        return kInvalidArgument;
    std::memcpy(buffer, code.data(), std::min<size_t>(code.size(), kCodeBufferSize));
    if (code.size() < kCodeBufferSize)
        buffer[code.size()] = 0;
    return kResultOk;
}

uint32 HostClock::milliseconds() { return fixed ? *fixed : uint32(plat::nowMs()); }

tresult Dependencies::addDependent(FUnknown* object, IDependent* dependent)
{
    if (!object || !dependent)
        return kInvalidArgument;
    m_map[object].push_back(dependent);
    return kResultOk;
}

tresult Dependencies::removeDependent(FUnknown* object, IDependent* dependent)
{
    auto it = m_map.find(object);
    if (it == m_map.end())
        return kResultFalse;
    auto& v = it->second;
    auto at = std::find(v.begin(), v.end(), dependent);
    if (at == v.end())
        return kResultFalse;
    v.erase(at);
    if (v.empty())
        m_map.erase(it);
    return kResultOk;
}

int32 Dependencies::count(FUnknown* object) const
{
    auto it = m_map.find(object);
    return it == m_map.end() ? 0 : int32(it->second.size());
}

int32 Dependencies::total() const
{
    int32 n = 0;
    for (const auto& e : m_map)
        n += int32(e.second.size());
    return n;
}

std::vector<IDependent*> Dependencies::dependentsOf(FUnknown* object) const
{
    auto it = m_map.find(object);
    return it == m_map.end() ? std::vector<IDependent*>{} : it->second;
}

tresult ProjectNotifier::addProjectListener(IProjectNotification* listener)
{
    listeners.push_back(listener);
    return kResultOk;
}

tresult ProjectNotifier::removeProjectListener(IProjectNotification* listener)
{
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return kResultFalse;
    listeners.erase(it);
    return kResultOk;
}

tresult CommandDispatcher::executeCommand(const char8* category, const char8* name)
{
    commands.push_back(text(category) + "/" + text(name));
    if (result != kResultOk)
        return result;
    if (text(category) == "CC-Channel" && !dropActions) {
        if (actionsInline)
            offer(text(category), text(name));
        else
            m_actions.emplace_back(text(category), text(name));
    }
    return kResultOk;
}

tresult CommandDispatcher::addActionHandler(IActionHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    handlers.push_back(handler);
    return kResultOk;
}

tresult CommandDispatcher::removeActionHandler(IActionHandler* handler)
{
    auto it = std::find(handlers.begin(), handlers.end(), handler);
    if (it == handlers.end())
        return kResultFalse;
    handlers.erase(it);
    return kResultOk;
}

void CommandDispatcher::offer(const std::string& category, const std::string& name)
{
    // The first handler that takes the action ends the search.
    for (IActionHandler* h : std::vector<IActionHandler*>(handlers)) {
        const tresult r = h->handleAction(category.c_str(), name.c_str(), 0);
        handled.push_back(category + "/" + name + "=" + std::to_string(r));
        if (r == kResultOk)
            break;
    }
}

void CommandDispatcher::runActions()
{
    while (!m_actions.empty()) {
        auto [category, name] = m_actions.front();
        m_actions.pop_front();
        offer(category, name);
        m_host.deliverNotifications();
    }
}

// HostContext

tresult HostContext::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IHostVersionInfo::iid) && m_host && !m_host->offers(IHostVersionInfo::iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult HostContext::getHostInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!m_host || !m_host->offers(iid))
        return kNoInterface;
    FUnknown* service = nullptr;
    if (iidEqual(iid, IMidiPortList::iid))
        service = m_host->ports().unknown();
    else if (iidEqual(iid, IRemoteDeviceManager::iid))
        service = m_host->devices().unknown();
    else if (iidEqual(iid, IHostObjectTree::iid))
        service = m_host->tree().unknown();
    else if (iidEqual(iid, IDeviceSettings::iid))
        service = m_host->settings().unknown();
    else if (iidEqual(iid, IHostLanguage::iid))
        service = m_host->language().unknown();
    else if (iidEqual(iid, IHostClock::iid))
        service = m_host->clock().unknown();
    else if (iidEqual(iid, IHostAppState::iid))
        service = m_host->appState().unknown();
    else if (iidEqual(iid, IParameterFocus::iid))
        service = m_host->focus().unknown();
    else if (iidEqual(iid, IDependencyRegistry::iid))
        service = m_host->dependencies().unknown();
    else if (iidEqual(iid, IProjectNotifier::iid))
        service = m_host->projects().unknown();
    else if (iidEqual(iid, ICommandDispatcher::iid))
        service = m_host->commands().unknown();
    else if (iidEqual(iid, IHostStateQuery::iid))
        service = m_host->stateFlags().unknown();
    if (!service)
        return kNoInterface;
    return service->queryInterface(iid, obj);
}

// SimHost

SimHost::SimHost()
{
    m_context = makeRef<HostContext>(*this);
    m_ports = makeRef<PortList>();
    m_devices = makeRef<DeviceManager>(*this);
    m_tree = makeRef<ObjectTree>(*this);
    m_settings = makeRef<Settings>();
    m_language = makeRef<Language>();
    m_clock = makeRef<HostClock>();
    m_appState = makeRef<AppState>();
    m_focus = makeRef<ParameterFocus>();
    m_dependencies = makeRef<Dependencies>(*this);
    m_projects = makeRef<ProjectNotifier>();
    m_commands = makeRef<CommandDispatcher>(*this);
    m_stateFlags = makeRef<StateFlags>();
    m_mixer = m_tree->root()->addNode("Mixer");
    m_mixer->addParameter("selected", 0, 1000);
    m_project = m_tree->root()->addNode("Project");
    m_deviceNodes = m_tree->root()->addNode("Devices");
    m_master = m_tree->root()->addNode("Output");
    m_master->addParameter("volume");
}

SimHost::~SimHost()
{
    unload();
    m_context->hostGone();
}

bool SimHost::load(const std::string& path)
{
    m_module = LoadLibraryA(path.c_str());
    if (!m_module)
        return false;
    if (auto init = procAs<InitModuleProc>(GetProcAddress(m_module, "InitDll")))
        init();
    return takeFactory();
}

void SimHost::releaseFactory()
{
    if (m_factory)
        m_factory->release();
    m_factory = nullptr;
}

bool SimHost::takeFactory()
{
    releaseFactory();
    auto get = m_module ? procAs<GetFactoryProc>(GetProcAddress(m_module, "GetPluginFactory")) : nullptr;
    m_factory = get ? get() : nullptr;
    return m_factory != nullptr;
}

void SimHost::useFactory(IPluginFactory* factory)
{
    releaseFactory();
    if (factory)
        factory->addRef();
    m_factory = factory;
}

void SimHost::unload()
{
    if (!m_module)
        return;
    for (auto& d : m_devices->devices)
        d->dropRemote();
    if (m_detector) {
        m_detector->release();
        m_detector = nullptr;
    }
    stopService();
    if (m_factory) {
        m_factory->release();
        m_factory = nullptr;
    }
    if (auto exit = procAs<ExitModuleProc>(GetProcAddress(m_module, "ExitDll")))
        exit();
    FreeLibrary(m_module);
    m_module = nullptr;
}

void SimHost::withhold(const TUID iid) { m_withheld.insert(iidKey(iid)); }
void SimHost::offer(const TUID iid) { m_withheld.erase(iidKey(iid)); }
bool SimHost::offers(const TUID iid) const { return !m_withheld.count(iidKey(iid)); }

tresult SimHost::startService()
{
    if (!m_factory)
        return kResultFalse;
    if (!m_service) {
        // Class 1 is the service object ("Service" category).
        PClassInfo info{};
        for (int32 i = 0; i < m_factory->countClasses(); ++i) {
            if (m_factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, "Service") == 0) {
                void* obj = nullptr;
                if (m_factory->createInstance(info.cid, IPluginBase::iid, &obj) == kResultOk)
                    m_service = static_cast<IPluginBase*>(obj);
                break;
            }
        }
    }
    return m_service ? m_service->initialize(contextUnknown()) : kResultFalse;
}

void SimHost::stopService()
{
    if (!m_service)
        return;
    m_service->terminate();
    m_service->release();
    m_service = nullptr;
}

MidiPort* SimHost::addPort(const std::u16string& name, int32 direction)
{
    auto p = makeRef<MidiPort>(nextId(), name, direction);
    m_ports->ports.push_back(p);
    return p.get();
}

MidiPort* SimHost::addUnnamedPort(int32 direction)
{
    auto p = makeRef<MidiPort>(nextId(), std::nullopt, direction);
    m_ports->ports.push_back(p);
    return p.get();
}

void SimHost::removePort(MidiPort* port)
{
    auto& v = m_ports->ports;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Ref<MidiPort>& p) { return p.get() == port; }), v.end());
}

void SimHost::fromUnit(MidiPort* input, const Bytes& bytes)
{
    input->addRef();
    std::lock_guard<std::mutex> g(m_inputMutex);
    m_input.emplace_back(Ref<MidiPort>(input), bytes);
}

HostDevice* SimHost::device(const std::string& name) const
{
    for (auto& d : m_devices->devices)
        if (d->name() == name)
            return d.get();
    return nullptr;
}

HostDevice* SimHost::createRemoteDevice(FIDString cid, int32, int32)
{
    if (!m_factory)
        return nullptr;
    std::string name;
    PClassInfo info{};
    for (int32 i = 0; i < m_factory->countClasses(); ++i)
        if (m_factory->getClassInfo(i, &info) == kResultOk && iidEqual(info.cid, cid))
            name.assign(info.name, strnlen(info.name, sizeof info.name));
    void* obj = nullptr;
    if (m_factory->createInstance(cid, IHWRemote::iid, &obj) != kResultOk || !obj)
        return nullptr;
    Ref<IHWRemote> remote(static_cast<IHWRemote*>(obj));
    auto device = makeRef<HostDevice>(*this, name);
    device->setRemote(remote);
    m_devices->devices.push_back(device);
    m_deviceNodes->addNode(name); // the host holds it under its name from now on
    remote->attach(device.get());
    return device.get();
}

void SimHost::startDevices()
{
    for (size_t i = 0; i < m_devices->devices.size(); ++i) {
        Ref<HostDevice> d = m_devices->devices[i];
        if (!d->started && d->remote()) {
            d->started = true;
            d->remote()->restoreState();
        }
    }
}

void SimHost::stopDevices()
{
    for (size_t i = 0; i < m_devices->devices.size(); ++i) {
        Ref<HostDevice> d = m_devices->devices[i];
        if (d->started && d->remote()) {
            d->started = false;
            d->remote()->saveState();
        }
    }
}

tresult SimHost::detect(int maxCalls)
{
    if (!m_factory)
        return kResultFalse;
    if (!m_detector) {
        PClassInfo info{};
        for (int32 i = 0; i < m_factory->countClasses(); ++i) {
            if (m_factory->getClassInfo(i, &info) == kResultOk &&
                std::strcmp(info.category, "Device Detection") == 0) {
                void* obj = nullptr;
                if (m_factory->createInstance(info.cid, IDetector::iid, &obj) == kResultOk)
                    m_detector = static_cast<IDetector*>(obj);
                break;
            }
        }
    }
    if (!m_detector)
        return kResultFalse;
    tresult r = kResultFalse;
    for (int i = 0; i < maxCalls && r != kResultOk; ++i)
        r = m_detector->detect();
    return r;
}

Node* SimHost::addChannel(const std::string& kind)
{
    Node* channel = m_mixer->addNode(kind);
    channel->addParameter("readEnable", 0, 1);
    channel->addParameter("writeEnable", 0, 1);
    for (int i = 1; i <= 8; ++i)
        channel->addParameter("QuickControl" + std::to_string(i));
    channel->addParameter("QCReadAll", 0, 1);
    channel->addParameter("QCWriteAll", 0, 1);
    auto qc = makeRef<QuickControlNode>(*this, nextId());
    channel->addChild(qc);
    for (int i = 0; i < 8; ++i)
        qc->setSlot(i, channel->parameter("QuickControl" + std::to_string(i + 1)));
    Node* eq = channel->addNode("EQ");
    for (int band = 0; band < 4; ++band) {
        eq->addParameter("on" + std::to_string(band + 1), 4119 + band, 1);
        eq->addParameter("gain" + std::to_string(band + 1), 4127 + band);
        eq->addParameter("freq" + std::to_string(band + 1), 4131 + band);
        eq->addParameter("q" + std::to_string(band + 1), 4135 + band);
    }
    channel->addParameter("editSetting", 0, 1);
    if (kind == "MidiChannel") {
        channel->addParameter("pan", 0, 127)->setMinimum(-64);
        channel->addParameter("insertsBypass", 0, 1);
        channel->addParameter("sendsBypass", 0, 1);
        return channel;
    }
    channel->addParameter("panX")->set(0.5);
    channel->addParameter("inserts:bypass", 0, 1);
    channel->addParameter("eqs:bypass", 0, 1);
    channel->addParameter("sends:bypass", 0, 1);
    if (kind == "Synth") {
        Node* slot = channel->addNode("Slot");
        slot->addParameter("freeze", 4128, 1);
        slot->addParameter("freezeLegacy", 4127, 1);
    } else {
        channel->addParameter("freeze", 4113, 1);
    }
    return channel;
}

void SimHost::selectChannel(int32 index) { m_mixer->parameter("selected")->setInteger(index); }

void SimHost::activateProject()
{
    m_projects->project = m_project->asObject();
    for (IProjectNotification* l : std::vector<IProjectNotification*>(m_projects->listeners))
        l->projectActivated(m_project->asObject());
}

void SimHost::deactivateProject()
{
    for (IProjectNotification* l : std::vector<IProjectNotification*>(m_projects->listeners))
        l->projectDeactivated(m_project->asObject());
    m_projects->project = nullptr;
}

void SimHost::notifyLater(FUnknown* object, int32 message) { m_notifications.emplace_back(object, message); }

void SimHost::deliverNotifications()
{
    while (!m_notifications.empty()) {
        auto [object, message] = m_notifications.front();
        m_notifications.pop_front();
        for (IDependent* d : m_dependencies->dependentsOf(object))
            d->update(object, message);
    }
}

void SimHost::pump(int idleCalls)
{
    for (;;) {
        std::pair<Ref<MidiPort>, Bytes> item;
        {
            std::lock_guard<std::mutex> g(m_inputMutex);
            if (m_input.empty())
                break;
            item = m_input.front();
            m_input.pop_front();
        }
        for (size_t i = 0; i < m_devices->devices.size(); ++i) {
            Ref<HostDevice> d = m_devices->devices[i];
            const auto ports = d->attachedPorts();
            if (std::find(ports.begin(), ports.end(), item.first.get()) != ports.end())
                d->deliver(item.second);
        }
        deliverNotifications();
    }
    deliverNotifications();
    m_commands->runActions();
    for (int n = 0; n < idleCalls; ++n)
        idleRound();
}

void SimHost::idleRound()
{
    if (m_idleClock)
        m_idleClock->advanceMs(20);
    for (size_t i = 0; i < m_devices->devices.size(); ++i) {
        Ref<HostDevice> d = m_devices->devices[i];
        if (d->remote())
            d->remote()->onIdle();
    }
    deliverNotifications();
}

void SimHost::runModal(int idleCalls)
{
    const TBool was = m_appState->modal;
    m_appState->modal = 1;
    for (int n = 0; n < idleCalls; ++n)
        idleRound();
    m_appState->modal = was;
}

} // namespace sim::host
