/*
 * Plays the host around a plugin module: builds the services and the object tree, loads the DLL,
 * and creates its service, detector and remote devices from the class factory. A factory must be
 * in place, through load or useFactory, before startService, detect or createRemoteDevice can
 * succeed. Input from units waits in a locked queue; pump hands it to the devices, then delivers
 * notifications, runs queued actions and gives idle time.
 */
#include "simhost.h"

#include <algorithm>
#include <cstring>

namespace sim::host {

namespace {

// A null address stays null, so callers can test the result for a missing export. The step through
// void (*)() avoids GCC's warning about casts between unlike function types.
template <class F>
F procAs(FARPROC p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

} // namespace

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
    m_stateQuery = makeRef<StateQuery>();
    m_transport = makeRef<TransportControl>(*this);
    m_position = makeRef<ProjectPosition>();
    // The metronome goes into hostDevices, not devices, so device(), startDevices() and pump() do
    // not reach it.
    m_metronome = makeRef<HostDevice>(*this, "Metronome");
    m_metronome->node = makeRef<Node>(*this, "Metronome", nextId());
    m_metronome->node->addNode("Click")->addParameter("clickLevel", fourCC("clvl"));
    m_devices->hostDevices.push_back(m_metronome);
    m_mixer = m_tree->root()->addNode("Mixer");
    m_mixer->addParameter("selected", 0, 1000);
    m_project = static_cast<ProjectNode*>(m_tree->root()->addChild(makeRef<ProjectNode>(*this, nextId())));
    m_deviceNodes = m_tree->root()->addNode("Devices");
    m_master = m_tree->root()->addNode("Output");
    m_master->addParameter("volume");
    m_systemPorts = std::make_unique<SystemPorts>(*this);
}

SimHost::~SimHost()
{
    // unload() comes first because the plugin's objects may still call the services while they
    // shut down. After hostGone(), a context the plugin kept answers kNoInterface from
    // getHostInterface instead of reaching into a destroyed host.
    unload();
    m_systemPorts.reset();
    m_context->hostGone();
}

bool SimHost::load(const std::string& path)
{
    m_module = LoadLibraryA(path.c_str());
    if (!m_module)
        return false;
    // InitDll is optional, but runs before the factory is asked for. If no factory comes back, the
    // module stays loaded until unload().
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
    // This reference matches the one releaseFactory() gives up later; the caller keeps its own.
    // Null leaves the host without a factory.
    if (factory)
        factory->addRef();
    m_factory = factory;
}

void SimHost::unload()
{
    if (!m_module)
        return;
    // Objects made by the module must go before FreeLibrary, which unmaps their code, destructors
    // included. The HostDevice entries themselves stay in the list.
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
    // An existing service is initialized again without a new lookup. The first class of the
    // category decides: if it cannot be created, the search still stops. A service whose
    // initialize fails is kept for stopService().
    if (!m_service) {
        // Class 1 is the service object ("Service" category).
        ClassInfo info{};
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
    // This reference passes to the queued Ref, so the port outlives even a removePort() until
    // pump() has handled the message.
    input->addRef();
    std::lock_guard<std::mutex> g(m_inputMutex);
    m_input.emplace_back(Ref<MidiPort>(input), bytes);
}

std::vector<std::pair<MidiPort*, Bytes>> SimHost::pendingInput()
{
    std::lock_guard<std::mutex> g(m_inputMutex);
    std::vector<std::pair<MidiPort*, Bytes>> r;
    for (const auto& item : m_input)
        r.emplace_back(item.first.get(), item.second);
    return r;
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
    ClassInfo info{};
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
    // The host holds it under its name from now on.
    m_deviceNodes->addChild(makeRef<DeviceNode>(*this, name, nextId(), device.get()));
    // Called last, so a remote that looks for its device in the list or the tree during attach
    // finds it.
    remote->attach(device.get());
    return device.get();
}

void SimHost::startDevices()
{
    // Goes by index and holds its own Ref, because restoreState() may add devices and make the
    // vector move its storage. Setting started first keeps a nested call from restoring the same
    // device twice.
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
        // A second call saves nothing until startDevices() has run again.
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
        ClassInfo info{};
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
    // With maxCalls 5 and success on the third call, detect() runs three times; with maxCalls 0
    // the answer is kResultFalse. The detector is kept for later calls.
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
    // Slots count from 0 and names from 1: slot 0 gets QuickControl1, slot 7 gets QuickControl8.
    // The parameters must exist by now.
    for (int i = 0; i < 8; ++i)
        qc->setSlot(i, channel->parameter("QuickControl" + std::to_string(i + 1)));
    Node* eq = channel->addNode("EQ");
    // Each kind of parameter has four numbers in a row: band 0 gives on1 4119, gain1 4127, freq1
    // 4131 and q1 4135; band 3 gives 4122, 4130, 4134 and 4138.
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
        // 4127 and 4128 are also used by gain1 and gain2 under EQ, so a number identifies a
        // parameter only together with its node.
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
    // Set before the calls, so currentProject() already answers with it inside projectActivated.
    // The copied list lets a listener remove itself.
    m_projects->project = m_project->asObject();
    for (IProjectNotification* l : std::vector<IProjectNotification*>(m_projects->listeners))
        l->projectActivated(m_project->asObject());
}

void SimHost::deactivateProject()
{
    for (IProjectNotification* l : std::vector<IProjectNotification*>(m_projects->listeners))
        l->projectDeactivated(m_project->asObject());
    // Cleared last, so listeners can still ask for the current project while they let go of it.
    m_projects->project = nullptr;
}

void SimHost::closeProject()
{
    // The node itself stays in the tree, so activateProject() can follow a close.
    for (IProjectNotification* l : std::vector<IProjectNotification*>(m_projects->listeners))
        l->projectClosing(m_project->asObject());
    m_projects->project = nullptr;
}

Parameter* SimHost::clickVolume() const { return m_metronome->node->child(0)->parameter("clickLevel"); }

void SimHost::notifyLater(FUnknown* object, int32 message) { m_notifications.emplace_back(object, message); }

void SimHost::deliverNotifications()
{
    while (!m_notifications.empty()) {
        // Popped before the calls, because update() may queue more, which this loop then delivers
        // too. Dependents are looked up now, not when the change was queued.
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
            // Held just to take one message. Delivering under the lock would deadlock if a
            // device's answer led to fromUnit() on this thread.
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
    // Changes queued before pump() go out here even when no input was waiting, ahead of the
    // actions.
    deliverNotifications();
    m_commands->runActions();
    for (int n = 0; n < idleCalls; ++n)
        idleRound();
}

void SimHost::idleRound()
{
    // Each round moves the idle clock, if one is set, by 20 ms, so pump(50) makes one second pass.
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
    // Restored rather than reset to 0, so a nested run leaves the outer one modal. This loop gives
    // idle rounds only; queued input and actions wait for pump().
    const TBool was = m_appState->modal;
    m_appState->modal = 1;
    for (int n = 0; n < idleCalls; ++n)
        idleRound();
    m_appState->modal = was;
}

} // namespace sim::host
