// The simulated host's record of an incoming message, as a remote reads it
// through its host device: System Exclusive always ends with an F7, and one
// cut short is not read as whole.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <cstring>

using sim::host::Bytes;
using sim::host::HostDevice;
using sim::host::Ref;
using sim::host::SimHost;

TEST(HostMessage, SystemExclusiveIsHandedOverEndedByF7)
{
    struct Case {
        Bytes received;
        uint8_t read;      // getMessageStatus
        uint8_t status, data1, data2;
        Bytes data;        // what getMessageData points at, up to its first F7
    };
    const Case cases[] = {
        {{0x90, 60, 100}, 1, 0x90, 60, 100, {0x90, 60, 100}},
        {{0xC0, 5}, 1, 0xC0, 5, 0, {0xC0, 5}},
        {{0xF0, 0x43, 0x10, 0xF7}, 1, 0xF0, 0x43, 0x10, {0xF0, 0x43, 0x10, 0xF7}},
        {{0xF0, 0xF7, 0x00}, 1, 0xF0, 0xF7, 0x00, {0xF0, 0xF7}},
        // Cut short: ended at the cut, and not read.
        {{0xF0}, 0, 0, 0, 0, {0xF0, 0xF7}},
        {{0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02}, 0, 0, 0, 0, {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02, 0xF7}},
    };
    SimHost host;
    Ref<HostDevice> device(new HostDevice(host, "device"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received.size());
        const auto message = sim::host::makeMessage(c.received);
        uint8_t status = 0, data1 = 0, data2 = 0;
        EXPECT_EQ(device->getMessageStatus(message.get(), &status, &data1, &data2), c.read);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(data1, c.data1);
        EXPECT_EQ(data2, c.data2);
        const uint8_t* data = device->getMessageData(message.get());
        ASSERT_NE(data, nullptr);
        Bytes seen;
        // No further than the first F7, nor than the bytes expected.
        for (size_t i = 0; i < c.data.size() && (seen.empty() || seen.back() != 0xF7); ++i)
            seen.push_back(data[i]);
        EXPECT_EQ(seen, c.data);
        // Passed on, the host keeps what it received.
        device->clearCalls();
        device->onMidiMessage(message.get());
        EXPECT_EQ(device->calls("onMidiMessage").at(0).bytes, c.received);
    }
    const auto empty = sim::host::makeMessage({});
    uint8_t status = 0;
    EXPECT_EQ(device->getMessageStatus(empty.get(), &status, nullptr, nullptr), 0);
    EXPECT_EQ(device->getMessageData(empty.get()), nullptr);
}
