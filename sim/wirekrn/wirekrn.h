// The older kernel-mode USB-MIDI driver, simulated for the user-mode
// driver's tests: 16 device slots "\\.\KV<n>DUSB_" answering the private
// device I/O controls. Its state lives in the session's shared memory, so
// the handles of every process that installed it reach the same devices;
// tests plug and unplug devices, inject input records and read what was
// sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::wirekrn {

struct Unit {
    uint16_t productId = 0x0001;
    uint32_t instance = 0;
    std::u16string name = u"USB MIDI"; // 32 characters fill the block without an end
    int outCables = 1;
    int inCables = 1;
};

// What reached the driver through a send control.
struct Sent {
    uint32_t slot;
    uint32_t mask;
    bool sysex;
    uint32_t kind;          // short messages
    std::vector<uint8_t> bytes;
    bool operator==(const Sent&) const = default;
};

// Maps the shared state and registers the 16 device paths in this
// process's device namespace.
void install();
// Back to no devices, nothing sent, no input waiting (shared by all).
void reset();

void plug(int slot, const Unit& unit);
void unplug(int slot);

// Queues one input record for the slot (up to 16 packets); the next read of
// any process takes it. A reported count other than 0 goes into the record
// instead of the number of packets, as a faulty driver might report it.
void inject(int slot, uint32_t timeMs, const std::vector<uint32_t>& packets, uint32_t reportedCount = 0);
// Input records not read yet.
int pendingInput(int slot);

std::vector<Sent> sent();
void clearSent();
// What was sent since the last take, and the log emptied in the same step,
// so nothing sent in between is lost (the unit's side takes it this way).
std::vector<Sent> takeSent();

// Number of IOCTL_USBMIDI_OPEN requests the slot received.
int openRequests(int slot);
// The name block answers this many bytes instead of 68 (0: as it should).
void setNameLength(int slot, uint32_t length);
// The cable block reports these counts (beyond what the slot can hold, for
// the driver's clamping).
void setReportedCables(int slot, uint16_t outCount, uint16_t inCount);

} // namespace sim::wirekrn
