// A simulated host application that loads the host extension library as
// the host does (LoadLibraryA, GetPluginFactory) and offers it the host's
// services: version and language, settings store, MIDI ports, remote device
// manager, object tree with parameters and quick controls, parameter focus,
// application state, clock, dependencies, project notifications and
// commands. Host device objects record every call made on them. Work that
// the host does on its main thread (MIDI input from units, deferred change
// notifications, the 20 ms idle calls) happens in pump(), on the caller's
// thread.
#pragma once

#include "hostobject.h"

#include "clock/clock.h"

#include <hostsdk/ihostobjects.h>
#include <hostsdk/ihostservices.h>
#include <hostsdk/ipluginfactory.h>
#include <hostsdk/iremotedevice.h>
#include <hostsdk/iremotehost.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim::host {

class SimHost;
class HostDevice;

typedef std::vector<uint8_t> Bytes;

// One call made on a host object, as recorded.
struct Call {
    std::string op;
    std::vector<int64_t> args;
    std::string text; // text arguments joined with '|'
    Bytes bytes;
    int64_t atMs = 0; // stand-in clock
};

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
    // Output ports: the unit that gets what the host sends.
    UnitEndpoint* unit = nullptr;

private:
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

class Parameter;

// A node of the object tree. Parameters are found by name or tag on the
// node itself.
class Node : public HostObject<IHostObject> {
public:
    Node(SimHost& host, std::string name, int32 id) : m_host(host), m_name(std::move(name)), m_id(id) {}
    ~Node() override;
    const char8* getName() override { return m_name.c_str(); }
    IHostObject* getParent() override { return m_parent; }
    const char16* getTitle() override { return u""; }
    int32 getObjectId() override { return m_id; }
    TBool isRemoved() override { return m_removed; }
    IHostParameter* findParameter(const char8* name) override;
    IHostParameter* findParameterByTag(int32 tag) override;
    int32 countChildren() override { return int32(m_children.size()); }
    IHostObject* getChild(int32 index) override;

    Node* addChild(Ref<Node> child);
    Node* addNode(const std::string& name);
    Parameter* addParameter(const std::string& name, int32 tag = 0, int32 steps = 0);
    void removeChild(Node* child); // the host drops it and tells its dependents
    Parameter* parameter(const std::string& name) const;
    Node* child(int32 index) const { return m_children[size_t(index)].get(); }
    IHostObject* asObject() { return this; }

    int32 parameterLookups = 0;

protected:
    SimHost& m_host;

private:
    std::string m_name;
    int32 m_id;
    Node* m_parent = nullptr;
    bool m_removed = false;
    std::vector<Ref<Node>> m_children;
    std::vector<Ref<Parameter>> m_parameters;
};

// The quick controls of a channel: a child node that answers
// IQuickControlSet.
class QuickControlNode final : public Node, public IQuickControlSet {
public:
    QuickControlNode(SimHost& host, int32 id) : Node(host, "QuickControls", id) {}
    ~QuickControlNode() override;
    // The node's FUnknown slots serve both interfaces.
    tresult queryInterface(const TUID iid, void** obj) override { return Node::queryInterface(iid, obj); }
    uint32 addRef() override { return Node::addRef(); }
    uint32 release() override { return Node::release(); }
    int32 countSlots() override { return 8; }
    FUnknown* assignedParameter(int32 index) override;
    tresult assign(int32 index, FUnknown* parameter) override;

    Parameter* slot(int32 index) const;
    void setSlot(int32 index, Parameter* parameter);
    bool refuseAssign = false;
    int32 assignCalls = 0;

protected:
    void* queryExtra(const TUID iid) override
    {
        return iidEqual(iid, IQuickControlSet::iid) ? static_cast<IQuickControlSet*>(this) : nullptr;
    }

private:
    std::array<Parameter*, 8> m_slots{}; // referenced
};

// A host parameter. An integer range of `steps` (0: continuous, 0..16383 in
// steps of one) maps onto the normalized value.
class Parameter final : public HostObject<IHostParameter, IParameterInfo> {
public:
    Parameter(SimHost& host, std::string name, int32 tag, int32 ownerId, int32 steps);
    double getNormalized() override { return m_value; }
    tresult setNormalized(double value, int32 flags) override;
    int32 getValue() override;
    tresult setValue(int32 value, int32 flags) override;
    tresult toString(char16* buffer, int32 bufferBytes) override;
    TBool isContinuous() override { return m_steps == 0; }
    TBool isTouched() override { return m_touched; }
    tresult touch() override;
    tresult releaseTouch() override;
    int32 getTag() override { return m_tag; }
    int32 getOwnerId() override { return m_ownerId; }

    const std::string& name() const { return m_name; }
    // Steps of the integer range (0..16383 when continuous).
    int32 maxValue() const { return m_steps == 0 ? 16383 : m_steps; }
    // The integer value at normalized 0 (a pan of -64..63 starts at -64).
    int32 minimum() const { return m_minimum; }
    void setMinimum(int32 minimum) { m_minimum = minimum; }
    // Sets the value as the host's own user interface does (dependents hear
    // of it).
    void set(double value);
    void setInteger(int32 value) { set(double(value - m_minimum) / maxValue()); }
    // Runs inside setNormalized and setValue once the value is stored, as a
    // host that opens a dialog on a parameter change does.
    std::function<void()> onWrite;
    // Texts shown for the value: by default the value on a 0..100 scale with
    // one decimal.
    std::function<std::u16string(double)> format;
    // Every value passed to setNormalized or setValue, unclamped, with its flag.
    std::vector<std::pair<double, int32>> writes;
    int32 touches = 0;
    int32 touchReleases = 0;
    IHostParameter* asParameter() { return this; }

private:
    void store(double value);
    SimHost& m_host;
    std::string m_name;
    int32 m_tag;
    int32 m_ownerId;
    int32 m_steps;
    int32 m_minimum = 0;
    double m_value = 0.0;
    bool m_touched = false;
};

class ObjectTree final : public HostObject<IHostObjectTree> {
public:
    explicit ObjectTree(SimHost& host);
    IHostObject* getRoot() override { return m_root.get(); }
    IHostObject* findObjectByPath(const char8*) override { return nullptr; }
    IHostObject* findObjectById(int32) override { return nullptr; }
    IHostObject* findObject(const char8* name, int32 flags) override;
    Node* root() const { return m_root.get(); }
    Node* find(const std::string& name) const;
    int32 lookups = 0;

private:
    Ref<Node> m_root;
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

// The host's device object for one remote. Thread-safe: the remote's worker
// thread sends through it.
class HostDevice final : public HostObject<IHostDevice, IPortBinding> {
public:
    HostDevice(SimHost& host, std::string name) : m_host(host), m_name(std::move(name)) {}
    ~HostDevice() override;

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

private:
    SimHost& m_host;
};

class Settings final : public HostObject<IDeviceSettings> {
public:
    tresult writeInt(const char8* section, const char8* key, int32 value) override;
    TBool readInt(const char8* section, const char8* key, int32* value) override;
    tresult writeDouble(const char8* section, const char8* key, double value) override;
    TBool readDouble(const char8* section, const char8* key, double* value) override;

    std::map<std::pair<std::string, std::string>, int32> ints;
    std::map<std::pair<std::string, std::string>, double> doubles;
    std::vector<std::string> writes; // "section/key" in order
};

class Language final : public HostObject<IHostLanguage> {
public:
    int32 countLanguages() override { return 6; }
    const char16* getLanguageName() override { return u"English"; }
    tresult getLanguageCode(char8* buffer) override;
    // Up to 12 bytes; the host writes exactly these bytes.
    std::string code = "us";
};

class HostClock final : public HostObject<IHostClock> {
public:
    uint32 milliseconds() override;
    std::optional<uint32> fixed; // else the stand-in clock
};

class AppState final : public HostObject<IHostAppState> {
public:
    TBool isForeground() override { return foreground; }
    TBool isModal() override { return modal; }
    TBool foreground = 1;
    TBool modal = 0;
};

class ParameterFocus final : public HostObject<IParameterFocus> {
public:
    FUnknown* focusedParameter() override { return focused ? focused->asParameter() : nullptr; }
    Parameter* focused = nullptr; // the tree keeps it
};

class Dependencies final : public HostObject<IDependencyRegistry> {
public:
    explicit Dependencies(SimHost& host) : m_host(host) {}
    tresult addDependent(FUnknown* object, IDependent* dependent) override;
    tresult removeDependent(FUnknown* object, IDependent* dependent) override;

    int32 count(FUnknown* object) const;
    int32 total() const;
    std::vector<IDependent*> dependentsOf(FUnknown* object) const;

private:
    SimHost& m_host;
    std::map<FUnknown*, std::vector<IDependent*>> m_map;
};

// Host state flags; a code not set answers 0.
class StateFlags final : public HostObject<IHostStateQuery> {
public:
    TBool queryFlag(int32 code) override
    {
        ++queries;
        auto it = flags.find(code);
        return it == flags.end() ? 0 : it->second;
    }
    std::map<int32, TBool> flags;
    int32 queries = 0;
};

class ProjectNotifier final : public HostObject<IProjectNotifier> {
public:
    tresult addProjectListener(IProjectNotification* listener) override;
    tresult removeProjectListener(IProjectNotification* listener) override;
    FUnknown* currentProject() override { return project; }
    std::vector<IProjectNotification*> listeners;
    FUnknown* project = nullptr;
};

// Commands of the category "CC-Channel" are actions: the host offers them
// to the registered action handlers from its main loop (pump), or inside
// executeCommand when actionsInline is set.
class CommandDispatcher final : public HostObject<ICommandDispatcher> {
public:
    explicit CommandDispatcher(SimHost& host) : m_host(host) {}
    tresult executeCommand(const char8* category, const char8* name) override;
    tresult addActionHandler(IActionHandler* handler) override;
    tresult removeActionHandler(IActionHandler* handler) override;
    // Offers queued actions to the handlers (host main loop).
    void runActions();

    std::vector<std::string> commands; // "category/name"
    std::vector<IActionHandler*> handlers;
    // Every answer of a handler: "category/name=result".
    std::vector<std::string> handled;
    bool actionsInline = false;
    bool dropActions = false; // a host that never runs the handlers
    tresult result = kResultOk;

private:
    void offer(const std::string& category, const std::string& name);
    SimHost& m_host;
    std::deque<std::pair<std::string, std::string>> m_actions;
};

class HostContext final : public HostObject<IRemoteHost, IHostVersionInfo> {
public:
    explicit HostContext(SimHost& host) : m_host(&host) {}
    // The extension keeps the context for its life; a host that has gone
    // offers nothing through it any more.
    void hostGone() { m_host = nullptr; }
    tresult queryInterface(const TUID iid, void** obj) override;
    tresult getHostInterface(const TUID iid, void** obj) override;
    const char16* getProductName() override { return product ? product->c_str() : nullptr; }
    const char16* getVersionText() override { return version ? version->c_str() : nullptr; }
    const char16* getBuildText() override { return build ? build->c_str() : nullptr; }

    std::optional<std::u16string> product = u"Lodestar";
    std::optional<std::u16string> version = u"6.0.2";
    std::optional<std::u16string> build = u"Build 117";

private:
    SimHost* m_host;
};

class SimHost {
public:
    SimHost();
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // The library, loaded as the host loads it.
    bool load(const std::string& path);
    void unload();
    IPluginFactory* factory() const { return m_factory; }
    // Lets go of the factory / takes it again from GetPluginFactory.
    void releaseFactory();
    bool takeFactory();
    // A factory of the test's own instead of a loaded library's (referenced).
    void useFactory(IPluginFactory* factory);
    HMODULE module() const { return m_module; }

    // The host context handed to the extension.
    HostContext& context() { return *m_context.get(); }
    FUnknown* contextUnknown() { return m_context->unknown(); }
    // Services the host does not offer (by interface ID); IHostVersionInfo
    // is then not answered by the context either.
    void withhold(const TUID iid);
    void offer(const TUID iid);
    bool offers(const TUID iid) const;

    // The service object (class "Service"): created and initialised with
    // the host context; the result of initialize.
    tresult startService();
    void stopService();

    // MIDI ports, in host order.
    MidiPort* addPort(const std::u16string& name, int32 direction);
    MidiPort* addUnnamedPort(int32 direction);
    void removePort(MidiPort* port); // the list lets go of it
    PortList& ports() { return *m_ports.get(); }
    // A unit's data arriving on an input port (any thread); delivered to the
    // devices bound to the port in pump().
    void fromUnit(MidiPort* input, const Bytes& bytes);

    // Remote devices, created through the extension's factory.
    DeviceManager& devices() { return *m_devices.get(); }
    HostDevice* device(const std::string& name) const;
    HostDevice* createRemoteDevice(FIDString cid, int32 unitIndex, int32 flags);
    // restoreState on the devices not started yet / saveState on the started.
    void startDevices();
    void stopDevices();

    // Plug-and-play detection: creates the detector class and calls detect
    // up to maxCalls times until it answers 0; the last answer.
    tresult detect(int maxCalls = 1);
    IDetector* detector() const { return m_detector; }

    ObjectTree& tree() { return *m_tree.get(); }
    Settings& settings() { return *m_settings.get(); }
    Language& language() { return *m_language.get(); }
    HostClock& clock() { return *m_clock.get(); }
    AppState& appState() { return *m_appState.get(); }
    ParameterFocus& focus() { return *m_focus.get(); }
    Dependencies& dependencies() { return *m_dependencies.get(); }
    ProjectNotifier& projects() { return *m_projects.get(); }
    CommandDispatcher& commands() { return *m_commands.get(); }
    StateFlags& stateFlags() { return *m_stateFlags.get(); }

    // A mixer channel with the parameters the remotes look for: quick
    // controls and EQ on every channel; pan, bypass and automation switches
    // by kind ("AudioChannel", "MidiChannel", "Synth"), the freeze switch as
    // tag 4113 of an audio channel and as tags 4128 (4127 for older hosts)
    // of an instrument's "Slot".
    Node* mixer() const { return m_mixer; }
    Node* addChannel(const std::string& kind);
    // The master output, a binding target ("Output", "Master").
    Node* masterOutput() const { return m_master; }
    void selectChannel(int32 index);
    Node* project() const { return m_project; }
    void activateProject();
    void deactivateProject();

    // Host main loop: unit input, deferred notifications, then idleCalls
    // rounds of onIdle on every device's remote (each counts as 20 ms).
    void pump(int idleCalls = 1);
    // One round of onIdle on every device's remote (20 ms).
    void idleRound();
    // A modal dialog: the host reports itself modal and keeps calling onIdle
    // idleCalls times before the dialog closes.
    void runModal(int idleCalls);
    // Each idle round also steps this clock by 20 ms (null: none).
    void stepClockOnIdle(plat::ManualClock* clock) { m_idleClock = clock; }
    // Deferred notifications to dependents.
    void notifyLater(FUnknown* object, int32 message);
    void deliverNotifications();

    int32 nextId() { return ++m_ids; }

private:
    HMODULE m_module = nullptr;
    IPluginFactory* m_factory = nullptr;
    IPluginBase* m_service = nullptr;
    IDetector* m_detector = nullptr;
    std::set<std::string> m_withheld;
    int32 m_ids = 100;

    Ref<HostContext> m_context;
    Ref<PortList> m_ports;
    Ref<DeviceManager> m_devices;
    Ref<ObjectTree> m_tree;
    Ref<Settings> m_settings;
    Ref<Language> m_language;
    Ref<HostClock> m_clock;
    Ref<AppState> m_appState;
    Ref<ParameterFocus> m_focus;
    Ref<Dependencies> m_dependencies;
    Ref<ProjectNotifier> m_projects;
    Ref<CommandDispatcher> m_commands;
    Ref<StateFlags> m_stateFlags;
    Node* m_mixer = nullptr;
    Node* m_master = nullptr;
    Node* m_project = nullptr;
    Node* m_deviceNodes = nullptr;
    plat::ManualClock* m_idleClock = nullptr;

    std::mutex m_inputMutex;
    std::deque<std::pair<Ref<MidiPort>, Bytes>> m_input;
    std::deque<std::pair<FUnknown*, int32>> m_notifications;
    std::vector<Ref<Node>> m_removed; // kept until the library is gone

    friend class Node;
};

} // namespace sim::host
