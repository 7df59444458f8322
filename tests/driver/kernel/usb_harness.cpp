/*
 * Runs the driver's own initialization and transfer DPC against a simulated unit. Construction
 * prepares the device stack, slot and transfer buffer; start() then initializes the device and
 * sets transfers going, and the destructor stops them before taking everything down.
 */
#include "usb_harness.h"

#include <registry/store.h>

using plat::kernel::usb::Bus;

void PrepareDriverGlobals()
{
    // The previous path is freed before the new copy, so each test can call this again.
    InitializeDeviceTable();
    FreeRegistryPath();
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, kServiceKey);
    CopyRegistryPath(&path);
}

UsbHarness::UsbHarness(const sim::usbmidi::Options& options) { init(sim::usbmidi::build(options)); }

UsbHarness::UsbHarness(const plat::kernel::usb::Fixture& fixture) { init(fixture); }

void UsbHarness::init(const plat::kernel::usb::Fixture& fixture)
{
    m_usb = Bus::plug(fixture);
    PDEVICE_OBJECT pdo = m_usb->pdo();
    IoCreateDevice(nullptr, ULONG(PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(UsbMidiDevice)), nullptr, FILE_DEVICE_KS,
                   0, FALSE, &m_fdo);
    IoAttachDeviceToDeviceStack(m_fdo, pdo);
    m_dev = DeviceFromObject(m_fdo);
    m_slot = ReserveDeviceSlot();
    InitializeDeviceContext(m_dev, m_fdo, pdo, ULONG(m_slot), TransferDpc);
    SetDeviceSlotObject(ULONG(m_slot), m_fdo);
    AllocateTransferBuffer(m_dev);
}

UsbHarness::~UsbHarness()
{
    stop();
    // Work items still queued may use the context, so they finish before it is released.
    plat::kernel::waitForWorkItems();
    ReleaseDeviceContext(m_dev);
    ReleaseDeviceSlot(ULONG(m_slot));
    IoDetachDevice(m_usb->pdo());
    IoDeleteDevice(m_fdo);
    Bus::unplug(m_usb);
}

NTSTATUS UsbHarness::start()
{
    const NTSTATUS status = InitializeDevice(m_dev);
    // After a failure m_started stays false, and stop() then has nothing to undo.
    if (!NT_SUCCESS(status))
        return status;
    m_started = true;
    InterlockedExchange(&m_dev->Started, 1);
    QueueTransferDpc(m_dev);
    settle();
    return status;
}

void UsbHarness::stop()
{
    // Makes a second call harmless, as when a test stops the device and the destructor follows.
    if (!m_started)
        return;
    m_started = false;
    StopTransfers(m_dev);
    ReleaseStartState(m_dev);
}

void UsbHarness::settle() { Bus::settle(1000); }

void UsbHarness::write(USHORT mask, std::vector<UCHAR> bytes)
{
    // The accepted count goes no further, so callers judge a write by what reaches the unit.
    ULONG accepted = 0;
    WriteToCables(m_dev, mask, ULONG(bytes.size()), bytes.data(), &accepted);
}
