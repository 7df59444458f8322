// What the service object reads from the host into the host record.
#include "core/service.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::SimHost;

namespace {

// Runs the service object against a simulated host and checks what initialize() leaves behind: a
// host record with product, version, build and language, and the library's kept host context.
// terminate() drops the record but not the context, which is shared by the whole library and stays
// with the first host seen. The fixture therefore clears the context before a test and releases it
// last, after the service has gone.
class Service : public ::testing::Test {
protected:
    void SetUp() override { setHostContext(nullptr); }
    void TearDown() override
    {
        // No service exists if a test stops before creating one. terminate() also arrives here a
        // second time, or without an initialize() before it, depending on the test.
        if (service) {
            service->terminate();
            service->release();
        }
        // As the library does when it is unloaded: the kept context's
        // reference goes back.
        releaseHostContext();
    }
    // The object is created once and reused, so a test can change the host's answers, call
    // terminate() and initialize the same service again.
    tresult init()
    {
        if (!service)
            service = static_cast<IPluginBase*>(CVRX_HKX::createInstance(nullptr));
        return service->initialize(host.contextUnknown());
    }
    SimHost host;
    IPluginBase* service = nullptr;
};

} // namespace

// Numbers are picked out of text with words around them: "Version 6.2.14 beta" gives 6, 2 and 14,
// and "Build 734" gives 734. Product and language become indexes, here 3 and 1.
TEST_F(Service, ReadsProductVersionBuildAndLanguage)
{
    host.context().product = u"Lodestar Forge";
    host.context().version = u"Version 6.2.14 beta";
    host.context().build = u"Build 734";
    host.language().code = "de";
    ASSERT_EQ(init(), kResultOk);
    ASSERT_NE(hostRecord(), nullptr);
    EXPECT_EQ(hostRecord()->product, 3);
    EXPECT_EQ(hostRecord()->major, 6);
    EXPECT_EQ(hostRecord()->minor, 2);
    EXPECT_EQ(hostRecord()->sub, 14);
    EXPECT_EQ(hostRecord()->build, 734);
    EXPECT_EQ(hostRecord()->language, 1);
    EXPECT_EQ(hostContext(), static_cast<IRemoteHost*>(&host.context()));
}

// Six codes have an index of their own, 0 to 5. Index 6 serves "en" and also whatever is not
// recognised, including an empty code and upper-case "DE".
TEST_F(Service, LanguageCodes)
{
    const std::pair<std::string, int32> cases[] = {
        {"us", 0}, {"de", 1}, {"fr", 2}, {"es", 3}, {"it", 4}, {"jp", 5}, {"en", 6}, {"", 6}, {"DE", 6},
        {"abcdefghijkl", 6}, // all twelve bytes, no terminator
    };
    for (const auto& [code, index] : cases) {
        host.language().code = code;
        ASSERT_EQ(init(), kResultOk);
        EXPECT_EQ(hostRecord()->language, index) << code;
        // Dropping the record each time makes the next pass read the language afresh.
        service->terminate();
    }
    host.withhold(IHostLanguage::iid);
    ASSERT_EQ(init(), kResultOk); // the language is not needed
    EXPECT_EQ(hostRecord()->language, 6);
}

TEST_F(Service, TerminateDropsTheRecordAndReadersSeeAnUnknownHost)
{
    ASSERT_EQ(init(), kResultOk);
    EXPECT_EQ(currentHostInfo().product, 1);
    service->terminate();
    EXPECT_EQ(hostRecord(), nullptr);
    // With no record, readers get a stand-alone answer instead of a null pointer: product 8,
    // version -1 and language 6.
    const DAWInfo unknown = currentHostInfo();
    EXPECT_EQ(unknown.product, 8);
    EXPECT_EQ(unknown.major, -1);
    EXPECT_EQ(unknown.language, 6);
    // The context stays: the library keeps the first one it saw.
    EXPECT_EQ(hostContext(), static_cast<IRemoteHost*>(&host.context()));
}

TEST_F(Service, TheFirstContextIsKeptForTheLifeOfTheLibrary)
{
    // Counts are compared with a starting value, because the simulated host holds references of
    // its own.
    const uint32 hostsOwn = host.context().refCount();
    ASSERT_EQ(init(), kResultOk);
    EXPECT_EQ(host.context().refCount(), hostsOwn + 1);
    service->terminate();
    SimHost other;
    other.context().product = u"Tidewell";
    other.context().version = u"7.0";
    const uint32 othersOwn = other.context().refCount();
    EXPECT_EQ(service->initialize(other.contextUnknown()), kResultOk);
    EXPECT_EQ(hostContext(), static_cast<IRemoteHost*>(&host.context()));
    // The version is read from the context given to initialize.
    EXPECT_EQ(hostRecord()->product, 0);
    EXPECT_EQ(host.context().refCount(), hostsOwn + 1);
    EXPECT_EQ(other.context().refCount(), othersOwn); // nothing kept of the second
    // Only this call gives the kept reference back; terminate() above did not.
    releaseHostContext();
    EXPECT_EQ(hostContext(), nullptr);
    EXPECT_EQ(host.context().refCount(), hostsOwn);
}

TEST_F(Service, AnswersOnlyItsOwnInterfaces)
{
    service = static_cast<IPluginBase*>(CVRX_HKX::createInstance(nullptr));
    // A non-null start makes it visible that a refused query clears the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(service->queryInterface(IHWRemote::iid, &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(service->queryInterface(FUnknown::iid, &p), kResultOk);
    EXPECT_EQ(p, static_cast<void*>(service));
    // This returns the query's reference; the one left is released by TearDown.
    EXPECT_EQ(service->release(), 1u);
}
