// A test against the loaded library and the simulated host with one unit of
// each of the six models connected, an audio channel selected and the
// service object started; time is a stepped clock, 20 ms per idle call.
#pragma once

#include "sim/host/simhost.h"
#include "sim/hostunits/chunit.h"
#include "sim/hostunits/fdunit.h"
#include "sim/hostunits/hvunit.h"
#include "sim/hostunits/padunit.h"
#include "sim/hostunits/qcunit.h"
#include "sim/hostunits/transportunit.h"

#include <gtest/gtest.h>

#include <memory>

class UnitsHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace sim::hostunits;
        host = std::make_unique<sim::host::SimHost>();
        ASSERT_TRUE(host->load(HOSTLINK_PATH));
        host->stepClockOnIdle(&*clk);
        fader = std::make_unique<FaderUnit>(*host, "1234ABCD00000000000000A1");
        quick = std::make_unique<QuickControlUnit>(*host);
        pad = std::make_unique<PadUnit>(*host);
        transport = std::make_unique<TransportUnit>(*host);
        channel = std::make_unique<ChannelUnit>(*host);
        hv = std::make_unique<HVUnit>(*host);
        host->addChannel("AudioChannel");
        host->selectChannel(0);
        ASSERT_EQ(host->startService(), Corvale::kResultOk);
    }
    void TearDown() override
    {
        host->stopDevices();
        host.reset(); // unloads the library
    }
    // Detection, then idle calls until the installer has had the fader
    // remote made.
    void detectAll()
    {
        ASSERT_EQ(host->detect(), Corvale::kResultOk);
        for (int n = 0; n < 500 && !host->device("Corvale VRX-FD"); ++n)
            host->pump(1);
        ASSERT_NE(host->device("Corvale VRX-FD"), nullptr);
    }
    // Every device started, with the project active.
    void startAll(int idleCalls = 5)
    {
        detectAll();
        host->startDevices();
        host->activateProject();
        host->pump(idleCalls);
    }

    plat::ScopedManualClock clk{0};
    std::unique_ptr<sim::host::SimHost> host;
    std::unique_ptr<sim::hostunits::FaderUnit> fader;
    std::unique_ptr<sim::hostunits::QuickControlUnit> quick;
    std::unique_ptr<sim::hostunits::PadUnit> pad;
    std::unique_ptr<sim::hostunits::TransportUnit> transport;
    std::unique_ptr<sim::hostunits::ChannelUnit> channel;
    std::unique_ptr<sim::hostunits::HVUnit> hv;
};
