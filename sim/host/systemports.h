// The system's MIDI ports as the host lists them: every input and output
// port that the multimedia stand-in lists in this process (the ports of its
// providers and loaded MIDI drivers, e.g. the kernel driver's pins) becomes a
// host port of the same name, inputs first. They carry bytes both ways: what
// a remote sends on such an output port goes out through the multimedia
// API, and what comes in on such an input port reaches the devices bound to
// it in the host's pump(), as the host's own MIDI input does.
#pragma once

#include "devices.h"

#include <memory>
#include <vector>

namespace sim::host {

class SimHost;

class SystemPorts {
public:
    // Lists (and opens) the ports now, adding them to the host's list.
    explicit SystemPorts(SimHost& host);
    ~SystemPorts(); // closes them; the host keeps listing them
    SystemPorts(const SystemPorts&) = delete;
    SystemPorts& operator=(const SystemPorts&) = delete;

    size_t inputCount() const { return m_inputs.size(); }
    size_t outputCount() const { return m_outputs.size(); }

private:
    class Input;
    class Output;
    std::vector<std::unique_ptr<Input>> m_inputs;
    std::vector<std::unique_ptr<Output>> m_outputs;
};

} // namespace sim::host
