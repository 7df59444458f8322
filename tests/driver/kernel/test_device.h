// A device context as a started device has it, on a simulated USB device
// whose configuration was selected: descriptors, cables, pipes, transfer
// buffer and cable buffers. The transfer DPC is not running: drain() runs the
// driver's own write pump and completes its transfers on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include <kernel/usbbus.h>

#include "midiconv.h"
#include "routing.h"

using Packet = std::array<uint8_t, 4>;

struct TestDeviceOptions {
    ULONG slot = 0;
    USHORT productId = 0x1000;
    ULONG outCables = 1;
    ULONG inCables = 1;
    const char16_t* productString = nullptr;  // none: iProduct 0
    int productLength = -1;  // the descriptor's bLength (odd ones too); -1: the whole text's
    ULONG outMaxPacket = 64;
};

class TestDevice {
public:
    explicit TestDevice(const TestDeviceOptions& options = {});
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    UsbMidiDevice* operator->() { return m_dev; }
    UsbMidiDevice* get() { return m_dev; }
    PDEVICE_OBJECT pdo() { return m_pdo; }

    // Empties the output ring through the write pump and the bus and returns
    // the packets that went out, in order.
    std::vector<Packet> drain();
    // Marks `slots` ring slots as in flight (sent, not completed).
    void setSlotsInFlight(LONG slots) { m_dev->OutContext.SlotsInFlight = slots; }

private:
    std::shared_ptr<plat::kernel::usb::Device> m_usb;
    PDEVICE_OBJECT m_fdo = nullptr;
    UsbMidiDevice* m_dev;
    PDEVICE_OBJECT m_pdo;
};

// Service key the tests install the driver under.
extern const char16_t kServiceKey[];

// Calls the tests' NotifyCapture saw, in order.
std::vector<std::pair<CMiniportMidiUsb*, ULONG>>& notifiedCaptures();

std::vector<Packet> packets(std::initializer_list<Packet> list);
