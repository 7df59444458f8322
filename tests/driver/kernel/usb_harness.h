// A device of the driver on the simulated bus, without the port class: its
// functional device object sits on the bus's PDO and the test starts and
// stops its USB side.
#pragma once

#include <memory>
#include <vector>

#include <kernel/standin.h>
#include <kernel/usbbus.h>
#include <portcls.h>
#include <usbmidi/fixture.h>

#include "midiconv.h"
#include "routing.h"
#include "test_device.h"
#include "usbio.h"

class UsbHarness {
public:
    explicit UsbHarness(const sim::usbmidi::Options& options = {});
    explicit UsbHarness(const plat::kernel::usb::Fixture& fixture);
    ~UsbHarness();

    // InitializeDevice, then the pumps start as a started device's do.
    NTSTATUS start();
    // The stop half of STOP / removal: pumps stopped, start state released.
    void stop();

    UsbMidiDevice* operator->() { return m_dev; }
    UsbMidiDevice* get() { return m_dev; }
    plat::kernel::usb::Device& usb() { return *m_usb; }

    // Runs DPCs and completes bulk transfers until nothing moves.
    void settle();
    // Writes bytes to the cables of the mask.
    void write(USHORT mask, std::vector<UCHAR> bytes);

private:
    void init(const plat::kernel::usb::Fixture& fixture);
    std::shared_ptr<plat::kernel::usb::Device> m_usb;
    PDEVICE_OBJECT m_fdo = nullptr;
    UsbMidiDevice* m_dev = nullptr;
    LONG m_slot = -1;
    bool m_started = false;
};

// Sets up the driver's globals as DriverEntry does, for a test.
void PrepareDriverGlobals();
