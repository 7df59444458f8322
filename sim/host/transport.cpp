/*
 * Keeps the transport's parameters on a node of its own and passes song positions on to the
 * registered displays.
 */
#include "transport.h"

#include "simhost.h"

#include <algorithm>

namespace sim::host {

TransportControl::TransportControl(SimHost& host) : m_node(makeRef<Node>(host, "Transport", host.nextId()))
{
    for (const char8* name : kParameterNames)
        m_node->addParameter(name);
    // The shuttle rests in the middle.
    m_node->parameter("shuttleSpeed")->set(0.5);
}

tresult TransportControl::addTransportDisplay(ITransportDisplay* display)
{
    if (!display)
        return kInvalidArgument;
    // Duplicates are not filtered: a display added twice is told twice and needs two removals.
    displays.push_back(display);
    return kResultOk;
}

tresult TransportControl::removeTransportDisplay(ITransportDisplay* display)
{
    auto it = std::find(displays.begin(), displays.end(), display);
    if (it == displays.end())
        return kResultFalse;
    displays.erase(it);
    return kResultOk;
}

IHostParameter* TransportControl::findParameter(const char8* name) { return m_node->findParameter(name); }

void TransportControl::display(double seconds)
{
    // Iterates over a copy, so a display may add or remove entries from within displayTime without
    // invalidating the loop.
    for (ITransportDisplay* d : std::vector<ITransportDisplay*>(displays))
        d->displayTime(seconds);
}

} // namespace sim::host
