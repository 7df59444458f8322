// The simulated host's transport (its parameters and the displays that
// follow the song position) and its state flags.
#pragma once

#include "objecttree.h"

#include <hostsdk/ihostservices.h>
#include <hostsdk/itransport.h>

#include <map>
#include <vector>

namespace sim::host {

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

class TransportControl final : public HostObject<ITransportControl> {
public:
    // The parameters the transport's mapping and remotes use.
    static constexpr const char8* kParameterNames[] = {"jog",   "shuttleSpeed", "rewind", "forward",
                                                       "cycle", "stop",         "start",  "record"};
    explicit TransportControl(SimHost& host);
    tresult addTransportDisplay(ITransportDisplay* display) override;
    tresult removeTransportDisplay(ITransportDisplay* display) override;
    IHostParameter* findParameter(const char8* name) override;

    // The transport's parameters live on this node (not in the tree).
    Node* node() const { return m_node.get(); }
    Parameter* parameter(const std::string& name) const { return m_node->parameter(name); }
    // The song position moved: every display is told.
    void display(double seconds);
    std::vector<ITransportDisplay*> displays;

private:
    Ref<Node> m_node;
};

} // namespace sim::host
