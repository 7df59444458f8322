// The device list: the ports of every attached provider, in attach order,
// less the ports a test made go away; and the faults tests inject.
#include "mminternal.h"

#include <algorithm>
#include <cstdlib>

namespace plat::mme {
namespace detail {
namespace {

// The installed modules come in at the first use of the API, outside the
// stand-in's lock (attaching takes it).
void loadInstalledProviders()
{
    // Callers that arrive while the modules are still loading wait in call_once, so no device list
    // is built from half the providers.
    static std::once_flag once;
    std::call_once(once, [] {
        if (const char* list = std::getenv(providerModulesVariable))
            loadProviderModules(list);
    });
}

} // namespace

namespace {
// Stays null until state() first runs, so releaseTables can tell that there is nothing to free
// without creating a table.
State* g_state = nullptr;
}

// The initialiser runs once only, so nothing may call this after releaseTables has freed the
// table.
State& state()
{
    static State* s = g_state = new State; // delivery threads may outlive static destruction order
    return *s;
}

void releaseTables()
{
    // Goes first and unconditionally; only the handle table depends on what is still open.
    releaseDrivers();
    // A handle still open would have its threads in code that is going.
    if (g_state && g_state->open.empty() && g_state->live.empty()) {
        // Both lists must be empty: closeHandle takes a handle out of `open` before joining its
        // threads and out of `live` only after that.
        delete g_state;
        g_state = nullptr;
    }
}

// The caller holds the lock. A port without an entry has no fault.
Fault faultOf(State& s, const PortKey& key)
{
    auto it = s.faults.find(key);
    return it == s.faults.end() ? Fault::None : it->second;
}

// The position in the result is the device id that openHandle and setFault index with. Ids
// therefore shift when a port goes away: with ports A0, A1 and B0, losing A1 moves B0 from id 2 to
// id 1.
std::vector<Device> devices(bool input)
{
    loadInstalledProviders();
    State& s = state();
    std::vector<std::shared_ptr<Provider>> providers;
    {
        // The copied pointers keep the providers alive after the lock is dropped. Their port
        // queries run unlocked, since a provider that emits from one would take this mutex again.
        std::lock_guard<std::mutex> g(s.mutex);
        providers = s.providers;
    }
    std::vector<std::pair<std::shared_ptr<Provider>, std::vector<PortInfo>>> lists;
    for (const auto& p : providers)
        lists.emplace_back(p, input ? p->inputPorts() : p->outputPorts());
    loadInstalledDrivers();
    const auto drivers = loadedDrivers();
    std::vector<std::vector<PortInfo>> driverLists;
    for (const auto& d : drivers)
        driverLists.push_back(driverPorts(*d, input));

    std::vector<Device> result;
    std::lock_guard<std::mutex> g(s.mutex);
    for (auto& [provider, ports] : lists) {
        for (size_t i = 0; i < ports.size(); ++i) {
            // A skipped port still counts in `i`, so those after it keep the provider's own port
            // numbers.
            if (faultOf(s, PortKey{provider.get(), input, int(i)}) == Fault::DeviceGone)
                continue;
            result.push_back(Device{provider, nullptr, int(i), std::move(ports[i])});
        }
    }
    for (size_t d = 0; d < drivers.size(); ++d) {
        for (size_t i = 0; i < driverLists[d].size(); ++i) {
            if (faultOf(s, PortKey{drivers[d].get(), input, int(i)}) == Fault::DeviceGone)
                continue;
            result.push_back(Device{nullptr, drivers[d], int(i), std::move(driverLists[d][i])});
        }
    }
    return result;
}

} // namespace detail

using namespace detail;

void attachProvider(std::shared_ptr<Provider> provider)
{
    if (!provider)
        return;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Attaching a provider twice keeps its first place, and with it the device ids.
    if (std::find(s.providers.begin(), s.providers.end(), provider) == s.providers.end())
        s.providers.push_back(std::move(provider));
}

namespace {
// The caller holds the lock. `p` is only compared, because the first erase may drop the last
// reference to the provider.
void detachLocked(State& s, const Provider* p)
{
    s.providers.erase(std::remove_if(s.providers.begin(), s.providers.end(),
                                     [&](const auto& q) { return q.get() == p; }),
                      s.providers.end());
    // Fault keys hold bare addresses; entries left behind could apply to a later provider
    // allocated at the same one.
    for (auto it = s.faults.begin(); it != s.faults.end();)
        it = it->first.provider == p ? s.faults.erase(it) : std::next(it);
    // The handles stay in the table with their own reference to the provider, which closeHandle
    // still needs to close the port.
    for (auto& [value, h] : s.open)
        if (h->provider.get() == p)
            markGone(s, *h);
}
} // namespace

void detachProvider(const std::shared_ptr<Provider>& provider)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    detachLocked(s, provider.get());
}

void detachAllProviders()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    while (!s.providers.empty())
        detachLocked(s, s.providers.front().get());
}

namespace {
void setFault(bool input, int deviceId, Fault fault)
{
    // Must come before the lock below, as devices() takes it too.
    const auto list = devices(input);
    if (deviceId < 0 || size_t(deviceId) >= list.size())
        return;
    const PortKey key{list[deviceId].provider.get(), input, list[deviceId].port};
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // No fault is stored as no entry. A port that is gone has no id, so only clearFaults can bring
    // it back.
    if (fault == Fault::None) {
        s.faults.erase(key);
        return;
    }
    s.faults[key] = fault;
    if (fault == Fault::DeviceGone) {
        for (auto& [value, h] : s.open)
            if (h->input == input && h->provider.get() == key.provider && h->port == key.port)
                markGone(s, *h);
    }
}
} // namespace

void setOutputFault(int deviceId, Fault fault) { setFault(false, deviceId, fault); }
void setInputFault(int deviceId, Fault fault) { setFault(true, deviceId, fault); }

void clearFaults()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Empties the table only; a handle already stopped by markGone is not revived here.
    s.faults.clear();
}

} // namespace plat::mme
