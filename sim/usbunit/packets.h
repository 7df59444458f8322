// USB-MIDI event packets as a unit's firmware sees them: four bytes, the
// cable number and code index in the first, up to three MIDI bytes after.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim::usbmidi {

using Bytes = std::vector<uint8_t>;

// The packets of one whole MIDI message (a short message with its status
// byte, or a System Exclusive from F0 to F7) on a cable.
Bytes encodeMessage(int cable, const uint8_t* data, size_t length);
inline Bytes encodeMessage(int cable, const Bytes& message) { return encodeMessage(cable, message.data(), message.size()); }

// Cuts a bulk OUT transfer's packets into whole messages per cable:
// System Exclusive is reassembled across packets and transfers; empty
// (code index 0) and reserved packets are skipped.
class PacketDecoder {
public:
    // cable, message bytes, whether it is System Exclusive
    using Deliver = std::function<void(int, const Bytes&, bool)>;
    explicit PacketDecoder(Deliver deliver) : m_deliver(std::move(deliver)) {}
    void feed(const uint8_t* data, size_t length);
    void feed(const Bytes& transfer) { feed(transfer.data(), transfer.size()); }

private:
    Deliver m_deliver;
    std::array<Bytes, 16> m_sysex{};
};

} // namespace sim::usbmidi
