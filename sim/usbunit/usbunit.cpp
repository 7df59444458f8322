#include "usbunit/usbunit.h"

#include "usbunit/packets.h"

#include <algorithm>

namespace sim {

using plat::kernel::usb::Bus;
using usbmidi::Bytes;

// What the unit sends on one of its cables.
class UsbUnit::Cable final : public plat::mme::InputSource {
public:
    Cable(UsbUnit* owner, int cable) : m_owner(owner), m_cable(cable) {}
    void emitShort(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        m_owner->send(m_cable, bytes, 3);
    }
    void emitLong(const uint8_t* data, size_t length) override { m_owner->send(m_cable, data, length); }

private:
    UsbUnit* m_owner;
    int m_cable;
};

UsbUnit::UsbUnit(std::shared_ptr<plat::mme::Provider> unit, usbmidi::Options options)
    : m_unit(std::move(unit)), m_options(std::move(options))
{
}

UsbUnit::~UsbUnit() { unplug(); }

// Plugging and unplugging take the unit's own lock (opening and closing its
// ports) without m_mutex: the unit answers while holding its lock, and an
// answer takes m_mutex (send), so holding m_mutex around the unit's calls
// would take the two locks in the other order.
NTSTATUS UsbUnit::plug()
{
    std::lock_guard<std::mutex> plugging(m_plugMutex);
    if (plugged())
        return STATUS_SUCCESS;
    const int outs = m_options.outCables, ins = m_options.inCables;
    m_sinks.assign(size_t(outs), nullptr);
    for (int c = 0; c < outs; ++c)
        if (!m_unit->openOutput(c, &m_sinks[size_t(c)]))
            m_sinks[size_t(c)] = nullptr;
    m_cables.clear();
    for (int c = 0; c < ins; ++c)
        m_cables.push_back(std::make_unique<Cable>(this, c));
    // The unit may speak as soon as its inputs are open; the IN endpoint
    // holds what it says until the driver reads.
    NTSTATUS status = STATUS_SUCCESS;
    auto device = Bus::plug(usbmidi::build(m_options), &status);
    if (!device) {
        closePorts(false);
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_device = device;
    }
    m_stop = false;
    for (int c = 0; c < ins; ++c)
        m_unit->openInput(c, m_cables[size_t(c)].get());
    m_pump = std::thread([this] { pump(); });
    return status;
}

void UsbUnit::closePorts(bool inputs)
{
    if (inputs)
        for (size_t c = 0; c < m_cables.size(); ++c)
            m_unit->closeInput(int(c));
    for (size_t c = 0; c < m_sinks.size(); ++c)
        if (m_sinks[c])
            m_unit->closeOutput(int(c));
}

void UsbUnit::unplug()
{
    std::lock_guard<std::mutex> plugging(m_plugMutex);
    std::shared_ptr<plat::kernel::usb::Device> device = this->device();
    if (!device)
        return;
    m_stop = true;
    if (m_pump.joinable())
        m_pump.join();
    closePorts(true);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_device.reset();
    }
    Bus::unplug(device);
}

bool UsbUnit::plugged() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_device != nullptr;
}

std::shared_ptr<plat::kernel::usb::Device> UsbUnit::device() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_device;
}

void UsbUnit::pump()
{
    std::shared_ptr<plat::kernel::usb::Device> device = this->device();
    usbmidi::PacketDecoder decoder([this](int cable, const Bytes& message, bool sysex) {
        if (cable < 0 || size_t(cable) >= m_sinks.size() || !m_sinks[size_t(cable)])
            return;  // a cable the unit does not have
        plat::mme::OutputSink* sink = m_sinks[size_t(cable)];
        if (sysex) {
            sink->longMessage(message.data(), message.size());
        } else {
            uint32_t packed = 0;
            for (size_t i = 0; i < message.size() && i < 3; ++i)
                packed |= uint32_t(message[i]) << (8 * i);
            sink->shortMessage(packed);
        }
    });
    while (!m_stop) {
        for (const auto& t : device->waitOut(20)) {
            ++m_transfersOut;
            decoder.feed(t.data);
        }
    }
}

void UsbUnit::send(int cable, const uint8_t* data, size_t length)
{
    const Bytes packets = usbmidi::encodeMessage(cable, data, length);
    // Whole packets per transfer, at most one USB packet's worth each.
    const size_t room = std::max<size_t>(4, size_t(m_options.maxPacket) / 4 * 4);
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_device)
        return;
    for (size_t at = 0; at < packets.size(); at += room) {
        const size_t n = std::min(room, packets.size() - at);
        m_device->feedIn(Bytes(packets.begin() + long(at), packets.begin() + long(at + n)));
        ++m_transfersIn;
    }
}

} // namespace sim
