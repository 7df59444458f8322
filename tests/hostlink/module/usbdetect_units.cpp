// The kernel side of the USB detection test: the driver module loaded, the
// units on the simulated bus (apart, as the host's headers and the kernel's
// both name GUID).
#include "usbdetect_units.h"

#include <array>
#include <cstdio>
#include <cstring>

#include <kernel/pnp.h>
#include <kernel/usbbus.h>

#include "usbunit/usbunit.h"

namespace {

namespace pnp = plat::kernel::pnp;
using plat::kernel::usb::Bus;
// A unit that only has its three cables: detection goes by names alone.
class Cables final : public plat::mme::Provider {
public:
    std::vector<plat::mme::PortInfo> inputPorts() override { return std::vector<plat::mme::PortInfo>(3); }
    std::vector<plat::mme::PortInfo> outputPorts() override { return inputPorts(); }
    bool openOutput(int port, plat::mme::OutputSink** sink) override
    {
        *sink = &m_sinks[size_t(port)];
        return true;
    }
    void closeOutput(int) override {}
    bool openInput(int, plat::mme::InputSource*) override { return true; }
    void closeInput(int) override {}

private:
    struct Ignore final : plat::mme::OutputSink {
        void shortMessage(uint32_t) override {}
        void longMessage(const uint8_t*, size_t) override {}
    };
    std::array<Ignore, 3> m_sinks;
};

std::unique_ptr<sim::UsbUnit> plug(const char16_t* product, uint16_t pid)
{
    sim::usbmidi::Options o;
    o.product = pid;
    o.productName = product;
    o.outCables = o.inCables = 3;
    char id[40];
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", o.vendor, o.product);
    pnp::bindHardwareId(std::u16string(id, id + std::strlen(id)), u"WIREKRNW");
    auto u = std::make_unique<sim::UsbUnit>(std::make_shared<Cables>(), o);
    u->plug();
    return u;
}

std::vector<std::unique_ptr<sim::UsbUnit>> g_units;

} // namespace

bool plugUsbUnits()
{
    if (!pnp::loadDriverModule(WIREKRNW_MODULE, u"WIREKRNW"))
        return false;
    Bus::setFreeRunning(true);
    g_units.push_back(plug(u"Corvale VRX-QC", 0x1010));
    g_units.push_back(plug(u"Corvale VRX-QC", 0x1010));
    g_units.push_back(plug(u"Corvale VRX-FD", 0x1020));
    return true;
}

void unplugUsbUnits()
{
    g_units.clear();
    Bus::setFreeRunning(false);
    pnp::unloadDriver(u"WIREKRNW");
}
