// The service object's host gate, as a host meets it: the library loaded,
// the service created and initialised with the host context.
#include "sim/host/simhost.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Corvale;
using sim::host::SimHost;

namespace {

struct GateCase {
    std::optional<std::u16string> product;
    std::optional<std::u16string> version;
    bool accepted;
};

std::string show(const std::optional<std::u16string>& s)
{
    if (!s)
        return "<none>";
    std::string r;
    for (char16_t c : *s)
        r += c < 0x80 ? char(c) : '?';
    return r;
}

} // namespace

TEST(HostGate, AcceptsKnownProductsAtOrAboveTheirMinimumVersion)
{
    const GateCase cases[] = {
        {u"Lodestar", u"5.5.0", true},
        {u"Lodestar", u"5.4.9", false},
        {u"Lodestar", u"6.0", true},
        {u"Lodestar", u"4.9", false},
        {u"Lodestar Canvas", u"5.9", false},
        {u"Lodestar Canvas", u"6.0.1", true},
        {u"Lodestar Prime", u"6.0", true},
        {u"Lodestar Prime", u"5.9.9", false},
        {u"Lodestar Forge", u"5.5", true},
        {u"Lodestar Basis", u"5.1", true},
        {u"Lodestar Basis", u"5.0.9", false},
        {u"Lodestar HV", u"5.1", true},
        {u"Lodestar GO", u"Version 5.1.2", true}, // reading starts at the first digit
        {u"Lodestar GO", u"5", false},            // minor stays -1
        {u"Tidewell", u"5", false},               // -1 is below 0
        {u"Tidewell", u"5.0", true},
        {u"Tidewell", u"12.0", true},
        {u"Tidewell", u"4.99", false},
        {u"Lodestar", u"5..6", false}, // an empty piece is 0: 5.0.6
        {u"Lodestar", u"5.5.", true},
        {u"Tidewell", u"5.", true},    // minor 0, not missing
        {u"lodestar", u"6.0", false}, // letter case counts
        {u"Lodestar Studio", u"9.0", false},
        {std::nullopt, u"6.0", false},
        {u"Lodestar", std::nullopt, false},
        {u"Lodestar", u"no numbers", false},
        {u"Lodestar", u"6.0" + std::u16string(300, u'0'), false}, // too long: ignored
    };
    SimHost host;
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    for (const auto& c : cases) {
        host.context().product = c.product;
        host.context().version = c.version;
        const tresult r = host.startService();
        EXPECT_EQ(r, c.accepted ? kResultOk : kResultFalse) << show(c.product) << " " << show(c.version);
        host.stopService(); // terminate: the next initialize reads the host again
    }
}

TEST(HostGate, WithoutVersionInformationTheHostIsNotAcceptedUntilTerminate)
{
    SimHost host;
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    host.withhold(IHostVersionInfo::iid);
    EXPECT_EQ(host.startService(), kResultFalse);
    host.offer(IHostVersionInfo::iid);
    // The record made by the first initialize is kept (with nothing in it).
    EXPECT_EQ(host.startService(), kResultFalse);
    host.stopService();
    EXPECT_EQ(host.startService(), kResultOk);
}

TEST(HostGate, AContextThatIsNoHostIsRefused)
{
    SimHost host;
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    void* obj = nullptr;
    ClassInfo info;
    ASSERT_EQ(host.factory()->getClassInfo(0, &info), kResultOk);
    ASSERT_EQ(host.factory()->createInstance(info.cid, IPluginBase::iid, &obj), kResultOk);
    auto* service = static_cast<IPluginBase*>(obj);
    EXPECT_EQ(service->initialize(nullptr), kResultFalse);
    EXPECT_EQ(service->initialize(host.ports().unknown()), kResultFalse);
    EXPECT_EQ(service->initialize(host.contextUnknown()), kResultOk);
    EXPECT_EQ(service->terminate(), kResultOk);
    service->release();
}

TEST(HostGate, TheKeptContextIsGivenBackWhenTheLibraryIsFreed)
{
    SimHost host;
    const uint32 hostsOwn = host.context().refCount();
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    ASSERT_EQ(host.startService(), kResultOk);
    host.stopService(); // terminate keeps the context
    EXPECT_EQ(host.context().refCount(), hostsOwn + 1);
    host.unload();
    EXPECT_EQ(host.context().refCount(), hostsOwn);
    // Loaded again, the library starts with no context and keeps the next.
    ASSERT_TRUE(host.load(HOSTLINK_PATH));
    ASSERT_EQ(host.startService(), kResultOk);
    EXPECT_EQ(host.context().refCount(), hostsOwn + 1);
    host.unload();
    EXPECT_EQ(host.context().refCount(), hostsOwn);
}
