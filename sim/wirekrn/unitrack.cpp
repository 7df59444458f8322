/*
 * Joins MIDI-level units to the slots of the simulated driver. Outgoing messages are taken from
 * the driver's sent log by the pump thread, or by a drain, and delivered to the sinks of a plugged
 * unit. In the other direction a unit speaks through its Cable objects, whose bytes are packed
 * into input records and injected into the slot. Plugging, unplugging and delivery exclude one
 * another through m_deliver, while m_mutex covers the slot table and is not held around calls into
 * a unit.
 */
#include "wirekrn/unitrack.h"

#include "usbunit/packets.h"

#include <clock/clock.h>

#include <algorithm>
#include <chrono>

namespace sim::wirekrn {

constexpr size_t kPacketsPerRecord = 16;

// What the unit says on one of its cables.
class UnitRack::Cable final : public plat::mme::InputSource {
public:
    Cable(UnitRack* rack, int slot, int cable) : m_rack(rack), m_slot(slot), m_cable(cable) {}
    void emitShort(uint32_t packed) override
    {
        const uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        m_rack->emit(m_slot, m_cable, bytes, 3);
    }
    void emitLong(const uint8_t* data, size_t length) override { m_rack->emit(m_slot, m_cable, data, length); }

private:
    UnitRack* m_rack;
    int m_slot;
    int m_cable;
};

struct UnitRack::Slot {
    std::shared_ptr<plat::mme::Provider> unit;
    Unit info;
    bool plugged = false;
    std::vector<plat::mme::OutputSink*> sinks;
    std::vector<std::unique_ptr<Cable>> cables;
};

UnitRack::UnitRack()
{
    install();
    // Started in the body, when the members declared after m_pump, such as m_stop, are initialised
    // too.
    m_pump = std::thread([this] { pump(); });
}

UnitRack::~UnitRack()
{
    // Drained while the units are still plugged, since messages for an unplugged slot are dropped.
    drain();
    unplugAll();
    m_stop = true;
    m_pump.join();
}

bool UnitRack::add(int slot, std::shared_ptr<plat::mme::Provider> unit, const Unit& info)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A taken slot is refused, never replaced, so a Slot pointer fetched under m_mutex stays valid
    // after the mutex is released.
    if (slot < 0 || slot >= int(m_slots.size()) || m_slots[size_t(slot)] || !unit)
        return false;
    auto s = std::make_unique<Slot>();
    s->unit = std::move(unit);
    s->info = info;
    m_slots[size_t(slot)] = std::move(s);
    return true;
}

void UnitRack::plug(int slot)
{
    // Not while the pump hands the unit what was sent.
    std::lock_guard<std::mutex> delivering(m_deliver);
    Slot* s = nullptr;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (slot < 0 || slot >= int(m_slots.size()) || !m_slots[size_t(slot)] || m_slots[size_t(slot)]->plugged)
            return;
        // Only the pointer is fetched under m_mutex. Opening a port may take the unit's own lock,
        // which comes before m_mutex in the lock order.
        s = m_slots[size_t(slot)].get();
    }
    s->sinks.assign(size_t(s->info.outCables), nullptr);
    for (int c = 0; c < s->info.outCables; ++c)
        if (!s->unit->openOutput(c, &s->sinks[size_t(c)]))
            s->sinks[size_t(c)] = nullptr;
    s->cables.clear();
    for (int c = 0; c < s->info.inCables; ++c)
        s->cables.push_back(std::make_unique<Cable>(this, slot, c));
    // The device first: plugging empties its input, which the unit may fill
    // as soon as its inputs are open.
    sim::wirekrn::plug(slot, s->info);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Set before the inputs open, because emit discards what a unit says while its slot is not
        // plugged.
        s->plugged = true;
    }
    for (int c = 0; c < s->info.inCables; ++c)
        s->unit->openInput(c, s->cables[size_t(c)].get());
}

void UnitRack::unplug(int slot)
{
    std::lock_guard<std::mutex> delivering(m_deliver);
    Slot* s = nullptr;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (slot < 0 || slot >= int(m_slots.size()) || !m_slots[size_t(slot)] || !m_slots[size_t(slot)]->plugged)
            return;
        s = m_slots[size_t(slot)].get();
        // Cleared first, so from here on emit puts nothing more into the slot, even though the
        // inputs close only later.
        s->plugged = false;
    }
    sim::wirekrn::unplug(slot);
    for (size_t c = 0; c < s->cables.size(); ++c)
        s->unit->closeInput(int(c));
    for (size_t c = 0; c < s->sinks.size(); ++c)
        if (s->sinks[c])
            s->unit->closeOutput(int(c));
    s->sinks.clear();
}

void UnitRack::plugAll()
{
    for (int slot = 0; slot < int(m_slots.size()); ++slot)
        plug(slot);
}

void UnitRack::unplugAll()
{
    for (int slot = 0; slot < int(m_slots.size()); ++slot)
        unplug(slot);
}

bool UnitRack::plugged(int slot) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return slot >= 0 && slot < int(m_slots.size()) && m_slots[size_t(slot)] && m_slots[size_t(slot)]->plugged;
}

void UnitRack::pump()
{
    while (!m_stop) {
        bool any = false;
        {
            // Taken and handed over in one hold, so a drain keeps the order.
            std::lock_guard<std::mutex> delivering(m_deliver);
            // Taking empties the driver's log, so the messages now exist only in this vector until
            // they are delivered; a drain has to wait for m_deliver or it would overtake them.
            const std::vector<Sent> sent = takeSent();
            any = !sent.empty();
            for (const Sent& s : sent)
                deliver(s);
        }
        // Slept outside m_deliver, so that plug, unplug and drain can get in; after a busy round
        // the log is looked at again at once.
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UnitRack::drain()
{
    std::lock_guard<std::mutex> delivering(m_deliver);
    for (const Sent& s : takeSent())
        deliver(s);
}

// m_deliver is held: the slot's sinks stay as they are.
void UnitRack::deliver(const Sent& sent)
{
    Slot* s = nullptr;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (sent.slot >= m_slots.size() || !m_slots[sent.slot] || !m_slots[sent.slot]->plugged)
            return;  // sent before the cable was pulled
        s = m_slots[sent.slot].get();
    }
    // Counts messages, not deliveries: one message whose mask names three cables adds one.
    ++m_messagesOut;
    for (size_t cable = 0; cable < s->sinks.size(); ++cable) {
        plat::mme::OutputSink* sink = s->sinks[cable];
        // Bit n of the mask stands for cable n, so 0x0005 reaches cables 0 and 2. A cable whose
        // output did not open has a null sink and is passed over.
        if (!(sent.mask >> cable & 1) || !sink)
            continue;
        if (sent.sysex) {
            sink->longMessage(sent.bytes.data(), sent.bytes.size());
        } else {
            // The first byte goes lowest: 90 3C 40 becomes 0x00403C90.
            uint32_t packed = 0;
            for (size_t i = 0; i < sent.bytes.size() && i < 3; ++i)
                packed |= uint32_t(sent.bytes[i]) << (8 * i);
            sink->shortMessage(packed);
        }
    }
}

void UnitRack::emit(int slot, int cable, const uint8_t* data, size_t length)
{
    const usbmidi::Bytes bytes = usbmidi::encodeMessage(cable, data, length);
    std::vector<uint32_t> packets;
    // The driver's packet word has the cable and code byte on top and the MIDI bytes from the
    // bottom up: 09 90 3C 40 becomes 0x09403C90.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        packets.push_back(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) | uint32_t(bytes[at + 2]) << 8
                          | uint32_t(bytes[at + 3]) << 16);
    // Held while the records go in: one message's records stay together and
    // nothing goes into a slot whose cable was pulled.
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_slots[size_t(slot)] || !m_slots[size_t(slot)]->plugged)
        return;
    // A long System Exclusive is spread over several records: 20 packets make one record of 16 and
    // one of 4.
    for (size_t at = 0; at < packets.size(); at += kPacketsPerRecord) {
        const size_t n = std::min(kPacketsPerRecord, packets.size() - at);
        inject(slot, uint32_t(plat::nowMs()),
               std::vector<uint32_t>(packets.begin() + long(at), packets.begin() + long(at + n)));
        ++m_recordsIn;
    }
}

} // namespace sim::wirekrn
