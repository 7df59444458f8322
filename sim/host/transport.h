// The simulated host's transport: its parameters and the displays that
// follow the song position.
#pragma once

#include "objecttree.h"

#include <hostsdk/ihostservices.h>
#include <hostsdk/itransport.h>

#include <vector>

namespace sim::host {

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
