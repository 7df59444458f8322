// The simulated host's MIDI ports, and the device objects it makes for
// remotes (with their mapping pages and binding groups) and their manager.
#pragma once

#include "calls.h"
#include "objecttree.h"

#include <hostsdk/imidiports.h>
#include <hostsdk/iremotedevice.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim::host {

class SimHost;
class HostDevice;

// What a simulated unit implements to get what the host sends on the port
// it is connected to.
class UnitEndpoint {
public:
    virtual ~UnitEndpoint() = default;
    virtual void fromHost(const Bytes& bytes) = 0;
};

class MidiPort final : public HostObject<IMidiPort> {
public:
    MidiPort(int32 id, std::optional<std::u16string> name, int32 direction)
        : m_id(id), m_name(std::move(name)), m_direction(direction)
    {
    }
    int32 getPortId() override { return m_id; }
    TBool isOpen() override { return 1; }
    TBool isConnected() override { return 1; }
    int32 getDirection() override { return m_direction; }
    const char16* getName() override { return m_name ? m_name->c_str() : nullptr; }
    const char16* getDisplayName() override { return getName(); }
    TBool isEnabled() override { return 1; }
    tresult setEnabled(TBool) override { return kResultOk; }
    int32 getHostUse() override { return m_hostUse; }
    tresult setHostUse(int32 value) override
    {
        m_hostUse = value;
        ++m_hostUseCalls;
        return kResultOk;
    }

    std::string name8() const;
    int32 hostUseCalls() const { return m_hostUseCalls; }
    // Output ports: the unit that gets what the host sends, set by the unit
    // and cleared when it goes. Delivery (on any thread, e.g. a remote's
    // worker) and clearing exclude each other, so a unit that has gone is
    // never handed a message.
    void setUnit(UnitEndpoint* unit);
    UnitEndpoint* unit() const;
    void deliver(const Bytes& bytes);

private:
    static std::recursive_mutex& unitMutex();
    UnitEndpoint* m_unit = nullptr;
    int32 m_id;
    std::optional<std::u16string> m_name;
    int32 m_direction;
    int32 m_hostUse = 1;
    int32 m_hostUseCalls = 0;
};

class PortList final : public HostObject<IMidiPortList> {
public:
    int32 countPorts() override { return int32(ports.size()); }
    IMidiPort* getPort(int32 index) override
    {
        return index >= 0 && index < int32(ports.size()) ? ports[size_t(index)].get() : nullptr;
    }
    std::vector<Ref<MidiPort>> ports;
};

class BindingGroup final : public HostObject<IBindingGroup> {
public:
    BindingGroup(HostDevice& device, std::string name) : m_device(device), m_name(std::move(name)) {}
    tresult bindControl(const char8* subPage, const char8* control, const char8* target) override;
    tresult bindFunction(const char8* subPage, const char8* control, const char8* function, int32 flags) override;
    tresult bindBankCommand(const char8* subPage, const char8* control, const char8* command, int32 flags) override;
    int32 countBindings() override { return m_bindings; }
    tresult invoke(const char8* name) override;

private:
    HostDevice& m_device;
    std::string m_name;
    int32 m_bindings = 0;
};

class MappingPage final : public HostObject<IMappingPage> {
public:
    MappingPage(HostDevice& device, std::string name) : m_device(device), m_name(std::move(name)) {}
    tresult addSubPage(const char8* name) override;
    tresult bindCommand(const char8* subPage, const char8* control, const char8* category, const char8* command,
                        int32 flags) override;
    tresult bindParameter(const char8* subPage, const char8* control, const char8* object, int32 channel,
                          const char8* parameter, int32 flags) override;
    IBindingGroup* createBindingGroup(const char8* kind, const char8* name, int32 size, int32 channel,
                                      FUnknown* target) override;
    FUnknown* findTarget(const char8* category, const char8* name) override;

    std::vector<std::string> subPages;
    bool refuseGroups = false;

private:
    HostDevice& m_device;
    std::string m_name;
    std::vector<Ref<BindingGroup>> m_groups;
};

struct ControlRow {
    std::string name;
    uint8_t status, channel;
    uint16_t data1, maximum;
    uint32_t flags;
};

// The host's record of a message that came in on a port, as the host hands
// it to a remote's onMidiMessage.
std::shared_ptr<MidiMessage> makeMessage(const Bytes& bytes);

// The host's device object for one remote. Thread-safe: the remote's worker
// thread sends through it.
class HostDevice final : public HostObject<IHostDevice, IPortBinding> {
public:
    HostDevice(SimHost& host, std::string name) : m_host(host), m_name(std::move(name)) {}
    ~HostDevice() override;

    // A device of the host's own (the "Metronome") is also a node of
    // parameters: IHostObject is answered by that node.
    tresult queryInterface(const TUID iid, void** obj) override;
    Ref<Node> node;

    tresult setOption(int32 code, int32 value) override;
    tresult setDeviceName(const char8* name) override;
    tresult setDescription(const char8* text) override;
    TBool restoreState() override;
    TBool saveState() override;
    tresult requestResync() override;
    tresult setDefaultCommands(const DefaultCommand* table, int32 count) override;
    IMappingPage* createMappingPage(const char8* name) override;
    tresult removeMappingPage(IMappingPage* page) override;
    tresult onMidiMessage(MidiMessage* message) override;
    const uint8* getMessageData(MidiMessage* message) override;
    TBool getMessageStatus(MidiMessage* message, uint8* status, uint8* data1, uint8* data2) override;
    tresult onControlValue(int32 index, int32 value) override;
    tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) override;
    tresult sendMidiMessage(uint8 status, uint8 data1, uint8 data2) override;
    tresult sendSysEx(const uint8* buffer) override;
    tresult setActivity(int32 state) override;
    tresult activateSubPage(const char8* name) override;
    tresult resetSubPages() override;
    tresult addControl(const ControlRecord* row) override;
    tresult setControlFlags(int32 index, int32 flags) override;
    tresult removeControl(int32 index) override;
    tresult refreshControl(int32 index) override;
    TBool getControlState(int32 index, ControlState* state) override;
    tresult setControlRange(int32, int32, int32) override;
    tresult setControlName(int32, const char8*, int32) override;
    tresult setDisplayText(int32, int32, const char16*, int32, int32, int32) override;
    tresult setDisplayMeter(int32, int32, int32, int32, int32) override;
    tresult setDisplayRange(int32, int32, int32, int32) override;
    tresult setControlColour(int32, int32, int32, int32) override;
    tresult setControlMode(int32, int32, int32) override;
    tresult setControlLink(int32, int32) override;
    tresult attachPort(IMidiPort* port) override;

    const std::string& name() const { return m_name; }
    SimHost& host() const { return m_host; }
    IHWRemote* remote() const { return m_remote.get(); }
    void setRemote(Ref<IHWRemote> remote) { m_remote = remote; }
    void dropRemote() { m_remote.reset(); }

    // Recorded calls, all or of one operation, in order.
    std::vector<Call> calls(const std::string& op = "") const;
    void clearCalls();
    // System Exclusive sent to the unit, in order.
    std::vector<Bytes> sysExSent() const;
    std::vector<ControlRow> controls() const;
    std::vector<MidiPort*> attachedPorts() const;
    std::string activeSubPage() const;
    MappingPage* page() const;

    // The host's current value of a control (getControlState).
    void setControlState(int32 index, int32 value);
    TBool restoreResult = 1;
    TBool saveResult = 1;
    // Runs inside sendSysEx (on the sender's thread), after the bytes were
    // taken; may block to stand for a host that hangs in the call.
    std::function<void(const Bytes&)> sysExHook;
    bool refuseBinding = false;
    bool started = false;

    // Host main thread: a message from one of the device's input ports.
    void deliver(const Bytes& bytes);

    // Records a call (any thread).
    void record(Call call);

private:
    void toUnit(const Bytes& bytes);
    int32 controlFor(const Bytes& bytes) const;

    SimHost& m_host;
    std::string m_name;
    Ref<IHWRemote> m_remote;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<ControlRow> m_controls;
    std::vector<Ref<MidiPort>> m_ports;
    std::vector<Ref<MappingPage>> m_pages;
    std::map<int32, int32> m_controlState;
    std::string m_subPage;
};

// The tree node under which the host holds a created device: it answers
// the device's port binding, so that whoever finds the device by name can
// attach ports to it.
class DeviceNode final : public Node {
public:
    DeviceNode(SimHost& host, std::string name, int32 id, HostDevice* device);
    tresult queryInterface(const TUID iid, void** obj) override;
    HostDevice* device() const { return m_device.get(); }

private:
    Ref<HostDevice> m_device;
};

class DeviceManager final : public HostObject<IRemoteDeviceManager> {
public:
    explicit DeviceManager(SimHost& host) : m_host(host) {}
    int32 countDevices() override { return int32(devices.size()); }
    IHostDevice* getDevice(int32 index) override;
    tresult removeDevice(IHostDevice* device) override;
    IHostDevice* findDevice(const char8* name, int32 flags) override;
    IHostDevice* createDevice(FIDString cid, int32 unitIndex, int32 flags) override;

    struct Request {
        std::array<char, 16> cid;
        int32 unitIndex, flags;
        bool created;
    };
    std::vector<Request> requests;
    std::vector<Ref<HostDevice>> devices;
    // The host's own devices: found by name, never counted or listed.
    std::vector<Ref<HostDevice>> hostDevices;

private:
    SimHost& m_host;
};
} // namespace sim::host
