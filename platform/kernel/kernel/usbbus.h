// The simulated USB bus and the devices on it (test and simulator side; not
// for driver code). A device is built from a descriptor fixture; plugging it
// creates its physical device object, enters it in the machine's device tree
// and hands it to the Plug and Play manager. Its PDO answers the USB stack's
// internal device controls: descriptor requests, select configuration and
// interface, bulk transfers, abort and reset pipe, port status and reset.
//
// Control requests complete at once (inside IoCallDriver). Bulk transfers
// stay pending until the bus completes them: in stepped mode only in step()
// (on the caller's thread at DISPATCH_LEVEL); free-running, on the bus's
// completion threads (one per processor of the kernel stand-in). An OUT
// transfer completes with its bytes recorded; an IN transfer completes with
// the next chunk fed to the device.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../usb.h"

namespace plat::kernel::usb {

struct Fixture {
    std::vector<uint8_t> device;         // 18 bytes
    std::vector<uint8_t> configuration;  // wTotalLength bytes
    // String descriptors as the device sends them, by (index, language id).
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> strings;
};

struct Transfer {
    uint8_t endpoint;
    std::vector<uint8_t> data;
};

class Device {
public:
    virtual ~Device() = default;

    virtual PDEVICE_OBJECT pdo() const = 0;
    virtual std::u16string instanceId() const = 0;

    // What went out on bulk OUT endpoints, in order; taking empties it.
    virtual std::vector<Transfer> takeOut() = 0;
    virtual size_t outCount() const = 0;
    // Takes what went out, waiting up to timeoutMs for at least one transfer
    // (a unit at the far end of the cable reads its OUT endpoint this way).
    virtual std::vector<Transfer> waitOut(int timeoutMs) = 0;
    // One IN transfer's worth of data (a USB packet or a short one).
    virtual void feedIn(std::vector<uint8_t> data) = 0;
    // URB functions and internal control codes received, in order.
    virtual std::vector<uint32_t> requestLog() const = 0;
    // Bulk transfers held (pending) by the bus now.
    virtual int pendingTransfers() const = 0;

    // --- Errors ---
    // The endpoint stalls: transfers on it end with USBD_STATUS_STALL_PID
    // until a reset pipe.
    virtual void haltEndpoint(uint8_t endpoint) = 0;
    // The next `count` transfers on the endpoint end with the status.
    virtual void failTransfers(uint8_t endpoint, USBD_STATUS status, int count = 1) = 0;
    // The next `count` requests with the URB function (or, with
    // function = 0xFFFF, any request) fail at once with the status.
    virtual void failAtOnce(uint16_t function, NTSTATUS status, int count = 1) = 0;
    // The next `count` requests with the URB function pend until cancelled.
    virtual void neverComplete(uint16_t function, int count = 1) = 0;
    // The device stops answering: pending transfers end with
    // USBD_STATUS_DEVICE_GONE, new requests fail at once with
    // STATUS_DEVICE_NOT_CONNECTED, the port reads disconnected.
    virtual void gone() = 0;
    // Counts of pipe and port resets received.
    virtual int pipeResets() const = 0;
    virtual int portResets() const = 0;
};

class Bus {
public:
    // Stepped (default) or free-running completion of bulk transfers.
    static void setFreeRunning(bool on);
    // Completes every bulk transfer that can complete now; returns how many.
    static int step();
    // Steps the bus, the DPCs and the work items until nothing moves (at
    // most `rounds` times round).
    static void settle(int rounds = 200);
    // Plugs a device in: PDO, device tree entry (present), Plug and Play
    // arrival (AddDevice and START through the Plug and Play manager).
    // Returns the device (its start status in *startStatus when given).
    static std::shared_ptr<Device> plug(const Fixture& fixture, NTSTATUS* startStatus = nullptr);
    // Unplugs it: the device is gone, then surprise removal and removal
    // through the Plug and Play manager; the PDO goes away once unreferenced.
    static void unplug(const std::shared_ptr<Device>& device);
    // Devices plugged in now.
    static std::vector<std::shared_ptr<Device>> devices();
    // The device tree's parent of every plugged device.
    static const char16_t* rootHubId();
};

} // namespace plat::kernel::usb
