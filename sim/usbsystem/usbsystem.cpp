/*
 * Drives the simulated USB bus for a loaded driver module. plug builds descriptors, binds the
 * hardware id to the driver and files the device in units() under a number that the other calls
 * look up. Load the driver before plugging units; unloadDriver removes those still present. unplug
 * ignores an unknown number, while the calls that use at() throw std::out_of_range.
 */
#include "usbsystem.h"

#include <ksnamespace.h>

#include <devtree/devtree.h>
#include <kernel/ksclient.h>
#include <kernel/pnp.h>
#include <kernel/standin.h>
#include <kernel/usbbus.h>
#include <registry/store.h>
#include <usbmidi/fixture.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace sim::usbsystem {
namespace {

using plat::kernel::usb::Bus;
namespace pnp = plat::kernel::pnp;

std::map<int, std::shared_ptr<plat::kernel::usb::Device>>& units()
{
    static std::map<int, std::shared_ptr<plat::kernel::usb::Device>> u;
    return u;
}
int g_next = 0;

} // namespace

bool loadDriver(const char* path)
{
    NTSTATUS st = 0;
    if (!pnp::loadDriverModule(path, u"WIREKRNW", &st))
        return false;
    plat::ksnamespace::connect();
    return true;
}

void unloadDriver()
{
    // The reverse of loading: the units go while the driver is still there to see them leave, then
    // the namespace, then the driver.
    unplugAll();
    plat::ksnamespace::disconnect();
    pnp::unloadDriver(u"WIREKRNW");
}

int plug(uint16_t product, const std::u16string& productName, int outs, int ins)
{
    sim::usbmidi::Options o;
    o.product = product;
    o.productName = productName;
    o.outCables = outs;
    o.inCables = ins;
    char id[64];
    // With vendor 0x0499 and product 0x1000 this gives USB\VID_0499&PID_1000. It is bound before
    // the plug so that the arriving device can be matched to the driver.
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", o.vendor, o.product);
    pnp::bindHardwareId(plat::registry::u16(id), u"WIREKRNW");
    NTSTATUS st = 0;
    auto d = Bus::plug(sim::usbmidi::build(o), &st);
    if (!d || st != STATUS_SUCCESS)
        return -1;
    units()[g_next] = d;
    settle();
    // Numbers count up and are not reused after an unplug, so an old number cannot reach a newer
    // unit. A failed plug uses none.
    return g_next++;
}

void unplug(int unit)
{
    auto it = units().find(unit);
    if (it == units().end())
        return;
    Bus::unplug(it->second);
    units().erase(it);
    // Waits for the driver's deferred work to drain, so that unplug does not return while it is
    // still pending.
    plat::kernel::waitForWorkItems();
    plat::kernel::waitForDpcs();
}

void unplugAll()
{
    // begin() is read afresh each round because unplug erases the entry.
    while (!units().empty())
        unplug(units().begin()->first);
}

std::u16string instanceId(int unit) { return units().at(unit)->instanceId(); }

void setFreeRunning(bool on) { Bus::setFreeRunning(on); }

void settle() { Bus::settle(); }

std::vector<std::vector<uint8_t>> takePackets(int unit)
{
    std::vector<std::vector<uint8_t>> packets;
    // One transfer may hold several packets. It is cut every 4 bytes: 10 bytes give packets at 0
    // and 4, and the last 2 are left out.
    for (const auto& t : units().at(unit)->takeOut())
        for (size_t i = 0; i + 4 <= t.data.size(); i += 4)
            if (t.data[i] || t.data[i + 1] || t.data[i + 2] || t.data[i + 3])  // not padding
                packets.emplace_back(t.data.begin() + long(i), t.data.begin() + long(i) + 4);
    return packets;
}

bool playOnPort(int unit, int port, const std::vector<uint8_t>& bytes)
{
    const std::u16string id = units().at(unit)->instanceId();
    std::vector<plat::devtree::Interface> mine;
    for (const auto& i : plat::devtree::machine().interfaces(u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}", true))
        if (i.deviceId == id)
            mine.push_back(i);
    // The position in the order of reference strings is the port number, so the list must be
    // sorted before port indexes it.
    std::sort(mine.begin(), mine.end(), [](auto& a, auto& b) { return a.referenceString < b.referenceString; });
    if (port < 0 || size_t(port) >= mine.size())
        return false;
    auto filter = plat::kernel::ks::openFilter(plat::devtree::Tree::userPath(mine[size_t(port)].symbolicLink));
    auto pin = filter ? filter->openPin(0, false) : nullptr;
    // A pin implies a filter, so the second test cannot meet a null one. Pin 0 must be a render
    // pin to take bytes to play.
    if (!pin || filter->pinIsCapture(0))
        return false;
    pin->setState(KSSTATE_RUN);
    pin->write(bytes);
    settle();
    // True only when the driver has taken all the bytes by the time the bus is settled; opening
    // the pin is not enough.
    return pin->unsent() == 0;
}

void feedIn(int unit, const std::vector<uint8_t>& packet) { units().at(unit)->feedIn(packet); }

} // namespace sim::usbsystem
