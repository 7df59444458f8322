// A unit of the family on the simulated USB bus: a MIDI-level unit (a
// provider whose ports are the unit's cables) behind the unit's USB
// descriptors and product string. What the driver sends on the bulk OUT
// endpoint is cut into messages per cable (System Exclusive reassembled)
// and handed to the unit; what the unit sends goes back as USB-MIDI packets
// on the bulk IN endpoint.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <kernel/usbbus.h>
#include <mmprovider.h>
#include <usbmidi/fixture.h>

namespace sim {

class UsbUnit {
public:
    // The options give the descriptors; their cable counts should match the
    // unit's ports.
    UsbUnit(std::shared_ptr<plat::mme::Provider> unit, usbmidi::Options options);
    ~UsbUnit();  // unplugs
    UsbUnit(const UsbUnit&) = delete;
    UsbUnit& operator=(const UsbUnit&) = delete;

    // Plugs the unit into the bus (the Plug and Play manager starts its
    // driver inside); answers the start status. Nothing when plugged already.
    NTSTATUS plug();
    // Pulls the cable: the driver sees the device gone and removed.
    void unplug();
    bool plugged() const;
    std::shared_ptr<plat::kernel::usb::Device> device() const;
    const usbmidi::Options& options() const { return m_options; }

    // USB transfers the unit took and sent since plugged.
    uint64_t transfersOut() const { return m_transfersOut; }
    uint64_t transfersIn() const { return m_transfersIn; }

private:
    class Cable;
    void pump();
    void send(int cable, const uint8_t* data, size_t length);
    void closePorts(bool inputs);

    std::shared_ptr<plat::mme::Provider> m_unit;
    const usbmidi::Options m_options;
    std::mutex m_plugMutex;      // plugging and unplugging, one at a time
    mutable std::mutex m_mutex;  // the device and the IN side
    std::shared_ptr<plat::kernel::usb::Device> m_device;
    std::vector<std::unique_ptr<Cable>> m_cables;
    std::vector<plat::mme::OutputSink*> m_sinks;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_transfersOut{0};
    std::atomic<uint64_t> m_transfersIn{0};
};

} // namespace sim
