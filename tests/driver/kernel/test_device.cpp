#include "test_device.h"

#include <kernel/standin.h>

const char16_t kServiceKey[] = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW";

std::vector<std::pair<CMiniportMidiUsb*, ULONG>>& notifiedCaptures()
{
    static std::vector<std::pair<CMiniportMidiUsb*, ULONG>> calls;
    return calls;
}

VOID NotifyCapture(CMiniportMidiUsb* Miniport, ULONG Port) { notifiedCaptures().emplace_back(Miniport, Port); }

std::vector<Packet> packets(std::initializer_list<Packet> list) { return std::vector<Packet>(list); }

TestDevice::TestDevice(const TestDeviceOptions& o)
{
    static int serial = 0;
    std::u16string instance = u"USB\\VID_0499&PID_1000\\6&TEST&0&" + std::u16string(1, char16_t(u'A' + serial++ % 26));
    m_pdo = plat::kernel::createPhysicalDevice(instance);
    m_dev = new UsbMidiDevice();
    InitializeDeviceContext(m_dev, nullptr, m_pdo, o.slot, nullptr);
    AllocateTransferBuffer(m_dev);
    ResetTransferContexts(m_dev);
    m_dev->OutMaxPacket = o.outMaxPacket;
    m_dev->OutSlotsPerPacket = o.outMaxPacket > 64 ? o.outMaxPacket / 64 : 1;
    m_dev->InMaxPacket = 64;

    auto* dd = static_cast<PUSB_DEVICE_DESCRIPTOR>(AllocTagged(1, sizeof(USB_DEVICE_DESCRIPTOR)));
    dd->bLength = sizeof(USB_DEVICE_DESCRIPTOR);
    dd->bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    dd->idVendor = 0x0499;
    dd->idProduct = o.productId;
    dd->iProduct = o.productString ? 2 : 0;
    m_dev->DeviceDescriptor = dd;
    if (o.productString) {
        const std::u16string text(o.productString);
        const ULONG length = ULONG(2 + text.size() * 2);
        auto* sd = static_cast<PUCHAR>(AllocTagged(1, length));
        sd[0] = UCHAR(length);
        sd[1] = USB_STRING_DESCRIPTOR_TYPE;
        memcpy(sd + 2, text.data(), text.size() * 2);
        m_dev->ProductString = reinterpret_cast<PUSB_STRING_DESCRIPTOR>(sd);
    }
    for (ULONG i = 0; i < o.outCables; ++i)
        CableInfoAddCable(&m_dev->Cables, FALSE);
    for (ULONG i = 0; i < o.inCables; ++i)
        CableInfoAddCable(&m_dev->Cables, TRUE);
    m_dev->Cables.Valid = 1;
    AllocateCableBuffers(m_dev);
    SetDefaultPatchRoute(&m_dev->Route);
    m_dev->SavedRoute = m_dev->Route;
}

TestDevice::~TestDevice()
{
    ReleaseDeviceContext(m_dev);
    delete m_dev;
    plat::kernel::deletePhysicalDevice(m_pdo);
}

std::vector<Packet> TestDevice::drain()
{
    std::vector<Packet> out;
    TransferContext& ctx = m_dev->OutContext;
    const ULONG slots = m_dev->OutSlotsPerPacket;
    while (ctx.PendingSlots > 0) {
        const ULONG fill = ctx.FillCount[ctx.HeadIndex];
        for (ULONG i = 0; i < fill; i += 4) {
            Packet p;
            memcpy(p.data(), ctx.Slots[ctx.HeadIndex] + i, 4);
            out.push_back(p);
        }
        ctx.PendingSlots = ctx.PendingSlots - LONG(slots);
        if (ctx.PendingSlots == 0) {
            ctx.TailIndex = (ctx.TailIndex + slots) % RING_SLOTS;
            ctx.FillCount[ctx.TailIndex] = 0;
        }
        ctx.HeadIndex = (ctx.HeadIndex + slots) % RING_SLOTS;
    }
    return out;
}
