// Units behind the simulated older driver: each one a MIDI-level unit (a
// provider whose ports are the unit's cables) in a device slot. One pump
// takes what the user-mode driver sent to the slots (short messages and
// System Exclusive, per cable mask) to the units' cables, and turns what the
// units say into the driver's input records (USB-MIDI packets, up to 16 a
// record), which the user-mode driver's readers take. The driver's state is
// shared by the session; one rack per session drains it.
#pragma once

#include "wirekrn/wirekrn.h"

#include <mmprovider.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim::wirekrn {

class UnitRack {
public:
    UnitRack();
    ~UnitRack();  // unplugs every unit
    UnitRack(const UnitRack&) = delete;
    UnitRack& operator=(const UnitRack&) = delete;

    // Puts a unit in a slot (not plugged yet); its cable counts should
    // match the unit's ports. False for a slot outside 0-15 or taken.
    bool add(int slot, std::shared_ptr<plat::mme::Provider> unit, const Unit& info);
    // The device appears in the driver's slot, the unit's ports are opened.
    void plug(int slot);
    // The device goes; what the unit says meanwhile is lost.
    void unplug(int slot);
    void plugAll();
    void unplugAll();
    bool plugged(int slot) const;
    // Hands the units what was sent and not taken yet. The driver and the
    // units live in the program's process here, so a program that ends
    // drains them first: what it sent last (its goodbye) still arrives.
    void drain();

    // Input records put in and messages taken out since the start.
    uint64_t recordsIn() const { return m_recordsIn; }
    uint64_t messagesOut() const { return m_messagesOut; }

private:
    class Cable;
    struct Slot;
    void pump();
    void deliver(const Sent& s);
    void emit(int slot, int cable, const uint8_t* data, size_t length);

    // Order: m_deliver, then a unit's own lock, then m_mutex.
    std::mutex m_deliver;        // held while the units take what was sent, and to plug and unplug
    mutable std::mutex m_mutex;  // the slots' plugged state
    std::array<std::unique_ptr<Slot>, 16> m_slots;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_recordsIn{0};
    std::atomic<uint64_t> m_messagesOut{0};
};

} // namespace sim::wirekrn
