// The simulated host's services: language, clock, application state,
// parameter focus, dependencies, project notifications, commands, and the
// host context that hands them out.
#pragma once

#include "objecttree.h"

#include <hostsdk/ihostservices.h>
#include <hostsdk/iremotehost.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::host {

class SimHost;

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
    // Every registration, as (object, dependent).
    std::vector<std::pair<FUnknown*, IDependent*>> entries() const;

private:
    SimHost& m_host;
    std::map<FUnknown*, std::vector<IDependent*>> m_map;
};

// Host state flags by four-character code ('?hpb', '?bwa', ...); a flag
// not set answers 0.
class StateQuery final : public HostObject<IHostStateQuery> {
public:
    TBool queryFlag(int32 code) override
    {
        ++queries[code];
        auto it = flags.find(code);
        return it == flags.end() ? 0 : it->second;
    }
    void set(const char (&code)[5], bool on) { flags[fourCC(code)] = on ? 1 : 0; }
    std::map<int32, TBool> flags;
    std::map<int32, int32> queries;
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
} // namespace sim::host
