// A simulated host application that loads the host extension library as
// the host does (LoadLibraryA, GetPluginFactory) and offers it the host's
// services: version and language, settings store, MIDI ports, remote device
// manager, object tree with parameters and quick controls, parameter focus,
// application state and flags, clock, dependencies, project notifications,
// the project with its tempo and view, song position, transport, the
// "Metronome" device and commands. Host device objects record every call made on them. Work that
// the host does on its main thread (MIDI input from units, deferred change
// notifications, the 20 ms idle calls) happens in pump(), on the caller's
// thread.
#pragma once

#include "devices.h"
#include "objecttree.h"
#include "project.h"
#include "services.h"
#include "settings.h"
#include "systemports.h"
#include "transport.h"

#include "clock/clock.h"

#include <hostsdk/ipluginfactory.h>

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim::host {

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

    // MIDI ports, in host order: first the system's, those the multimedia
    // stand-in lists in this process (see SystemPorts), then those added.
    MidiPort* addPort(const std::u16string& name, int32 direction);
    MidiPort* addUnnamedPort(int32 direction);
    void removePort(MidiPort* port); // the list lets go of it
    PortList& ports() { return *m_ports.get(); }
    // A unit's data arriving on an input port (any thread); delivered to the
    // devices bound to the port in pump().
    void fromUnit(MidiPort* input, const Bytes& bytes);
    // What came in and waits for pump(), in order (a copy).
    std::vector<std::pair<MidiPort*, Bytes>> pendingInput();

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
    StateQuery& stateQuery() { return *m_stateQuery.get(); }
    TransportControl& transport() { return *m_transport.get(); }
    ProjectPosition& position() { return *m_position.get(); }
    // The host's "Metronome" device and its click volume (tag 'clvl').
    HostDevice* metronome() const { return m_metronome.get(); }
    Parameter* clickVolume() const;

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
    ProjectNode* project() const { return m_project; }
    void activateProject();
    void deactivateProject();
    void closeProject(); // projectClosing, then no current project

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
    Ref<StateQuery> m_stateQuery;
    Ref<TransportControl> m_transport;
    Ref<ProjectPosition> m_position;
    Ref<HostDevice> m_metronome;
    Node* m_mixer = nullptr;
    Node* m_master = nullptr;
    ProjectNode* m_project = nullptr;
    Node* m_deviceNodes = nullptr;
    plat::ManualClock* m_idleClock = nullptr;

    std::unique_ptr<SystemPorts> m_systemPorts;
    std::mutex m_inputMutex;
    std::deque<std::pair<Ref<MidiPort>, Bytes>> m_input;
    std::deque<std::pair<FUnknown*, int32>> m_notifications;
    std::vector<Ref<Node>> m_removed; // kept until the library is gone

    friend class Node;
};
} // namespace sim::host
