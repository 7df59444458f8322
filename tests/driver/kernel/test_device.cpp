/*
 * Builds a driver device context step by step on a plugged simulated unit, and runs its output by
 * hand. The constructor stacks a device object on the unit's own, fills in the descriptors, and
 * only then selects the configuration and allocates the cable buffers. drain() alternates the
 * write pump with bus steps on the caller's thread until the ring is empty. NotifyCapture records
 * its calls in a list the tests can read.
 */
#include "test_device.h"

#include <algorithm>

#include <kernel/standin.h>
#include <portcls.h>
#include <usbmidi/fixture.h>

#include "usbio.h"

const char16_t kServiceKey[] = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW";

// The list lives as long as the process, so entries carry over from one test to the next unless a
// test clears it through this reference.
std::vector<std::pair<CMiniportMidiUsb*, ULONG>>& notifiedCaptures()
{
    static std::vector<std::pair<CMiniportMidiUsb*, ULONG>> calls;
    return calls;
}

VOID NotifyCapture(CMiniportMidiUsb* Miniport, ULONG Port) { notifiedCaptures().emplace_back(Miniport, Port); }

std::vector<Packet> packets(std::initializer_list<Packet> list) { return std::vector<Packet>(list); }

TestDevice::TestDevice(const TestDeviceOptions& o)
{
    sim::usbmidi::Options fo;
    fo.product = o.productId;
    fo.outCables = int(o.outCables);
    fo.inCables = int(o.inCables);
    fo.maxPacket = uint16_t(o.outMaxPacket);
    fo.productName = o.productString ? o.productString : u"";
    const auto fixture = sim::usbmidi::build(fo);
    m_usb = plat::kernel::usb::Bus::plug(fixture);
    m_pdo = m_usb->pdo();
    IoCreateDevice(nullptr, ULONG(PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(UsbMidiDevice)), nullptr, FILE_DEVICE_KS,
                   0, FALSE, &m_fdo);
    IoAttachDeviceToDeviceStack(m_fdo, m_pdo);
    m_dev = DeviceFromObject(m_fdo);
    InitializeDeviceContext(m_dev, m_fdo, m_pdo, o.slot, TransferDpc);
    AllocateTransferBuffer(m_dev);
    ResetTransferContexts(m_dev);

    // The context gets its own copies, because the fixture is local to this constructor.
    auto* dd = static_cast<PUSB_DEVICE_DESCRIPTOR>(AllocTagged(1, sizeof(USB_DEVICE_DESCRIPTOR)));
    memcpy(dd, fixture.device.data(), sizeof(USB_DEVICE_DESCRIPTOR));
    m_dev->DeviceDescriptor = dd;
    auto* cd = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(AllocTagged(1, fixture.configuration.size()));
    memcpy(cd, fixture.configuration.data(), fixture.configuration.size());
    m_dev->ConfigDescriptor = cd;
    // Pipes and cables as a start selects them.
    SelectConfiguration(m_dev);
    if (o.productString) {
        const std::u16string text(o.productString);
        // By default a 14-character text gives 2 + 28 = 30. A productLength of zero or more
        // replaces that, even where it disagrees with the text.
        const ULONG length = o.productLength >= 0 ? ULONG(o.productLength) : ULONG(2 + text.size() * 2);
        // Exactly bLength bytes, as the device's block holds them.
        auto* sd = static_cast<PUCHAR>(AllocTagged(1, length < 2 ? 2 : length));
        sd[0] = UCHAR(length);
        sd[1] = USB_STRING_DESCRIPTOR_TYPE;
        // Bounded on both sides: a length of 5 copies 3 bytes, one and a half characters, and a
        // length beyond the text stops at the text's end.
        if (length > 2)
            memcpy(sd + 2, text.data(), std::min<size_t>(length - 2, text.size() * 2));
        m_dev->ProductString = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(sd);
    }
    AllocateCableBuffers(m_dev);
    SetDefaultPatchRoute(&m_dev->Route);
    m_dev->SavedRoute = m_dev->Route;
}

TestDevice::~TestDevice()
{
    // The context lies in the extension of m_fdo, so it must be released before IoDeleteDevice
    // frees that memory.
    ReleaseDeviceContext(m_dev);
    IoDetachDevice(m_pdo);
    IoDeleteDevice(m_fdo);
    plat::kernel::usb::Bus::unplug(m_usb);
}

std::vector<Packet> TestDevice::drain()
{
    std::vector<Packet> out;
    TransferContext& ctx = m_dev->OutContext;
    // The constructor sets up no URB pool, so the first drain does.
    if (!m_dev->UrbPool.Storage)
        BlockPoolInit(&m_dev->UrbPool, URB_POOL_BLOCK_SIZE, URB_POOL_BLOCKS);
    // The guard ends the loop if the ring never empties; the packets gathered so far are still
    // returned.
    for (int guard = 0; guard < 100000; ++guard) {
        if (ctx.PendingSlots <= 0 && ctx.Outstanding == 0)
            break;
        // As the transfer DPC runs it: only with the OUT ring flag.
        if (InterlockedExchange(&m_dev->OutRingFlag, 1) == 0) {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            WritePump(m_dev);
            KeLowerIrql(old);
            InterlockedExchange(&m_dev->OutRingFlag, 0);
        }
        plat::kernel::usb::Bus::step();
        // Only whole 4-byte groups count: 10 bytes yield two packets and the last 2 bytes are
        // dropped.
        for (auto& t : m_usb->takeOut())
            for (size_t i = 0; i + 4 <= t.data.size(); i += 4) {
                Packet p;
                memcpy(p.data(), t.data.data() + i, 4);
                if (p != Packet{0, 0, 0, 0})  // the padding of a short group
                    out.push_back(p);
            }
    }
    return out;
}
