/*
 * Answers the plugin's calls on the host: HostContext maps an interface id to one of the services
 * SimHost holds, and the small registries here keep what is registered through them. They store
 * plain pointers without taking a reference, so a caller must unregister before its object goes
 * away. SimHost reads Dependencies when it delivers queued notifications. CommandDispatcher turns
 * some commands into actions, which by default wait until SimHost's pump runs them.
 */
#include "services.h"

#include "simhost.h"

#include <algorithm>
#include <cstring>

namespace sim::host {

// Language, clock, dependencies, projects, commands

tresult Language::getLanguageCode(char8* buffer)
{
    if (!buffer)
        return kInvalidArgument;
    // The buffer needs room for kCodeBufferSize bytes. A zero follows only a shorter code: "us"
    // writes three bytes, while a code that fills the buffer goes out without a terminator.
    std::memcpy(buffer, code.data(), std::min<size_t>(code.size(), kCodeBufferSize));
    if (code.size() < kCodeBufferSize)
        buffer[code.size()] = 0;
    return kResultOk;
}

// The running count is cut to 32 bits, so it wraps to 0 after about 49.7 days.
uint32 HostClock::milliseconds() { return fixed ? *fixed : uint32(plat::nowMs()); }

tresult Dependencies::addDependent(FUnknown* object, IDependent* dependent)
{
    if (!object || !dependent)
        return kInvalidArgument;
    // Duplicates are kept: a pair added twice is notified twice and needs two removals.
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
    // An object that lost its last dependent leaves the map, so no empty lists pile up.
    if (v.empty())
        m_map.erase(it);
    return kResultOk;
}

int32 Dependencies::count(FUnknown* object) const
{
    auto it = m_map.find(object);
    return it == m_map.end() ? 0 : int32(it->second.size());
}

std::vector<std::pair<FUnknown*, IDependent*>> Dependencies::entries() const
{
    std::vector<std::pair<FUnknown*, IDependent*>> r;
    for (const auto& e : m_map)
        for (IDependent* d : e.second)
            r.emplace_back(e.first, d);
    return r;
}

int32 Dependencies::total() const
{
    int32 n = 0;
    for (const auto& e : m_map)
        n += int32(e.second.size());
    return n;
}

// Returns a copy, so SimHost can walk it while an update() adds or removes dependents in m_map.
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
    // Logged before result is looked at, so commands also shows the refused ones.
    commands.push_back(text(category) + "/" + text(name));
    if (result != kResultOk)
        return result;
    // Once queued, the action has met no handler yet when the caller gets kResultOk. With
    // dropActions the answer is the same, but nothing is queued.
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

// Walks a copy of handlers, since a handler may add or remove handlers while it runs. Refusals are
// logged too, up to the answer that accepts.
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
        // Copied out before the pop destroys the queue's own strings. Actions that a handler
        // queues meanwhile run in this same loop.
        auto [category, name] = m_actions.front();
        m_actions.pop_front();
        offer(category, name);
        // Dependents hear of what this action changed before the next one starts.
        m_host.deliverNotifications();
    }
}

// HostContext

tresult HostContext::queryInterface(const TUID iid, void** obj)
{
    // HostContext implements IHostVersionInfo, so the base class would hand it out even when
    // withheld; it is refused here first.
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
    // Checked before the lookup, so a withheld interface looks to the caller just like one the
    // host does not have.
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
        service = m_host->stateQuery().unknown();
    else if (iidEqual(iid, ITransportControl::iid))
        service = m_host->transport().unknown();
    else if (iidEqual(iid, IProjectPosition::iid))
        service = m_host->position().unknown();
    if (!service)
        return kNoInterface;
    return service->queryInterface(iid, obj);
}

} // namespace sim::host
