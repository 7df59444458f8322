// A model remote made as the host makes it, against the simulated host:
// created through its class's create function, attached to a new host
// device and bound to its unit's ports.
#pragma once

#include "core/detect.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

template <class Remote>
class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Corvale::setHostContext(&host.context());
        Corvale::resetFoundUnits();
        host.clock().fixed = 1000;
    }
    void TearDown() override
    {
        dropRemote();
        Corvale::resetFoundUnits();
        Corvale::setHostContext(nullptr);
    }
    // A started remote saves its state, as the host has it do, before the
    // host lets it go.
    void dropRemote()
    {
        if (remote && device && device->started)
            remote->saveState();
        if (device)
            device->dropRemote();
        remote = nullptr;
    }
    // Null when the class's create function makes none.
    Remote* createRemote(const std::string& name, sim::host::MidiPort* input, sim::host::MidiPort* output)
    {
        Corvale::scanMidiPorts(&host.ports());
        Corvale::FUnknown* obj = Remote::createInstance(nullptr);
        if (!obj)
            return nullptr;
        auto* hw = static_cast<Corvale::IHWRemote*>(obj);
        remote = static_cast<Remote*>(hw);
        device = sim::host::Ref<sim::host::HostDevice>(new sim::host::HostDevice(host, name));
        device->setRemote(sim::host::Ref<Corvale::IHWRemote>(hw));
        host.devices().devices.push_back(device);
        remote->attach(device.get());
        Corvale::bindUnitPorts(device->unknown(), input, output);
        return remote;
    }

    // The control values the remote passed on to the host, in order.
    std::vector<std::pair<int64_t, int64_t>> passed() const
    {
        std::vector<std::pair<int64_t, int64_t>> r;
        for (const auto& c : device->calls("onControlValue"))
            r.emplace_back(c.args[0], c.args[1]);
        return r;
    }

    sim::host::SimHost host;
    Remote* remote = nullptr;
    sim::host::Ref<sim::host::HostDevice> device;
};
