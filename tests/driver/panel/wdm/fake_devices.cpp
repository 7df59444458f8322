/*
 * Puts scripted devices where the panel's enumeration looks for them. addDevice enters a device
 * with an enabled audio interface in the simulated device tree and registers an opener for the
 * interface's path. A successful open yields a File, which passes property requests on to the
 * FakeDevice the test still shares, so the test can change answers and read the log meanwhile.
 * unitInfo builds the record such a device reports, and the Machine fixture clears the
 * process-wide stores between tests.
 */
#include "fake_devices.h"

#include <setupapi.h>

namespace wdmtest {
namespace {

class File final : public plat::win32::DeviceFile {
public:
    explicit File(std::shared_ptr<FakeDevice> d) : m_device(std::move(d)) {}
    DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        if (code != IOCTL_KS_PROPERTY || inSize < sizeof(KSPROPERTY))
            return ERROR_INVALID_FUNCTION;
        KSPROPERTY p;
        std::memcpy(&p, in, sizeof p);
        return m_device->answer(p, out, outSize, returned);
    }

private:
    std::shared_ptr<FakeDevice> m_device;
};

} // namespace

std::u16string addDevice(const std::u16string& instanceId, const std::u16string& service,
                         std::shared_ptr<FakeDevice> driver)
{
    auto& tree = plat::devtree::machine();
    plat::devtree::Device d;
    d.instanceId = instanceId;
    // The hardware id is the instance id up to its last backslash: USB\VID_0499&PID_1000\5&1 gives
    // USB\VID_0499&PID_1000.
    d.hardwareIds = {instanceId.substr(0, instanceId.rfind(u'\\'))};
    d.service = service;
    EXPECT_EQ(tree.addDevice(d), plat::devtree::Status::Success);
    std::u16string link;
    EXPECT_EQ(tree.registerInterface(instanceId, kAudio, u"Midi0", &link), plat::devtree::Status::Success);
    tree.setInterfaceState(link, true);
    const std::u16string path = plat::devtree::Tree::userPath(link);
    plat::win32::registerDevice(path, [driver](DWORD, DWORD, DWORD* error) -> std::shared_ptr<plat::win32::DeviceFile> {
        // The flag is read at each open, so a test can close a device after adding it.
        if (!driver->opens) {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        return std::make_shared<File>(driver);
    });
    return path;
}

wiremmw::DeviceInfo unitInfo(uint16_t product, uint16_t slot, const std::u16string& name, uint32_t instance,
                             int outs, int ins)
{
    wiremmw::DeviceInfo i{};
    i.ProductId = product;
    i.DeviceSlot = slot;
    i.Cables.DeviceSlot = slot;
    i.Cables.Valid = 1;
    i.Cables.OutCount = uint16_t(outs);
    i.Cables.InCount = uint16_t(ins);
    for (int c = 0; c < outs; ++c)
        i.Cables.OutPresent[c] = 1;
    for (int c = 0; c < ins; ++c)
        i.Cables.InPresent[c] = 1;
    // Each port starts on its own cable alone: entry 2 holds 1 << 2 = 4.
    for (int c = 0; c < 16; ++c)
        i.Route.OutRoute[c] = i.Route.InRoute[c] = uint16_t(1u << c);
    // Longer names are cut at 32 characters; shorter ones end in the zeros set above.
    std::memcpy(i.Name, name.data(), std::min<size_t>(name.size(), 32) * 2);
    i.Instance = instance;
    return i;
}

void Machine::SetUp()
{
    plat::registry::machine().reset();
    plat::devtree::machine().reset();
    plat::setupapi::reset();
    plat::win32::setWindowsVersion(10, 0);
}

void Machine::TearDown()
{
    // The paths come from the tree's interfaces, so they must be unregistered before the tree is
    // reset.
    for (const auto& d : plat::devtree::machine().devices())
        for (const auto& i : d.interfaces)
            plat::win32::unregisterDevice(plat::devtree::Tree::userPath(i.symbolicLink));
    plat::registry::machine().clearFailures();
    plat::devtree::machine().reset();
    plat::setupapi::reset();
}

} // namespace wdmtest
