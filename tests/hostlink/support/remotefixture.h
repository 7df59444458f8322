// A model remote made as the host makes it, against the simulated host:
// created through its class's create function, attached to a new host
// device and bound to its unit's ports.
#pragma once

#include "core/detect.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <string>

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
        if (device)
            device->dropRemote();
        Corvale::resetFoundUnits();
        Corvale::setHostContext(nullptr);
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

    sim::host::SimHost host;
    Remote* remote = nullptr;
    sim::host::Ref<sim::host::HostDevice> device;
};
