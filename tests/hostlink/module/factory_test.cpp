// The factory as a host sees it: the library loaded with LoadLibraryA, the
// factory taken from GetPluginFactory.
#include "sim/host/simhost.h"

#include "guidtext.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

using namespace Corvale;
using sim::host::SimHost;

namespace {

// Checks the plug-in factory from the host's side of the library boundary. The fixture loads the
// library for each test and the simulated host keeps one factory reference; tests then read class
// records, create objects by class ID and query interfaces. The expected classes stand in one
// table whose order is the factory's index order. Many checks count references, so each test has
// to give back what it takes for the host's own reference to stay the last.
struct ClassRow {
    const char* category;
    const char* name;
    int32 cardinality;
    std::array<char, 16> cid;
};

// Row numbers are used directly by the tests below: 0 is the service, 1 to 6 the remotes, 7 the
// installer and 8 the detector. Moving a row changes what those tests ask for. The detector alone
// has a cardinality of 1 and an empty name.
const ClassRow kClasses[9] = {
    {"Service", "Corvale VRX Extension", 0x7FFFFFFF,
     bytesOf({0x2A, 0x6E, 0x6E, 0x13, 0x75, 0x5A, 0xBE, 0x8C, 0xA1, 0x64, 0x85, 0x7A, 0xAA, 0xBB, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-FD", 0x7FFFFFFF,
     bytesOf({0x2A, 0x43, 0x48, 0xBA, 0x99, 0x56, 0x99, 0x49, 0x92, 0x64, 0x55, 0x7A, 0x44, 0x7A, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-QC", 0x7FFFFFFF,
     bytesOf({0x2A, 0x7E, 0x48, 0xBA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-PD", 0x7FFFFFFF,
     bytesOf({0x2F, 0x6E, 0xDE, 0xBA, 0x99, 0x56, 0xBD, 0x4C, 0x92, 0x13, 0x48, 0x7A, 0x22, 0x7D, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-TP", 0x7FFFFFFF,
     bytesOf({0x2A, 0x6E, 0xDE, 0xBA, 0x70, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x32, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-CH", 0x7FFFFFFF,
     bytesOf({0x2A, 0x6E, 0xDE, 0xBA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x58, 0x7D, 0x46, 0xE9})},
    {"Remote Devices", "Corvale VRX-HV", 0x7FFFFFFF,
     bytesOf({0x2A, 0x6E, 0xDE, 0xBA, 0x92, 0x56, 0xBE, 0x0C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9})},
    {"Private", "Corvale VRX-FD Installer", 0x7FFFFFFF,
     bytesOf({0x29, 0xAE, 0xCA, 0xDA, 0x99, 0x56, 0xBE, 0x4C, 0x92, 0x13, 0x45, 0x7A, 0x44, 0x7D, 0x46, 0xE9})},
    {"Device Detection", "", 1,
     bytesOf({0x88, 0xE8, 0x70, 0x0E, 0x11, 0x54, 0xBE, 0x4C, 0x34, 0x51, 0x30, 0x7A, 0xAA, 0xCC, 0xC6, 0xE9})},
};

class Factory : public ::testing::Test {
protected:
    // A failed load ends the test here, before its body could use a missing factory.
    void SetUp() override { ASSERT_TRUE(host.load(HOSTLINK_PATH)); }
    // Returns a borrowed pointer: the query's reference is released at once, and the host's own
    // reference keeps the factory alive. Callers must not release it, nor use it after the host
    // has let the factory go.
    IPluginFactory3* factory3()
    {
        void* p = nullptr;
        EXPECT_EQ(host.factory()->queryInterface(IPluginFactory3::iid, &p), kResultOk);
        auto* f = static_cast<IPluginFactory3*>(p);
        f->release();
        return f;
    }
    GetFactoryProc getFactory()
    {
        // GetProcAddress returns a generic function pointer, which goes through a plain void
        // function type to the entry point's real one.
        return reinterpret_cast<GetFactoryProc>(
            reinterpret_cast<void (*)()>(GetProcAddress(host.module(), "GetPluginFactory")));
    }
    SimHost host;
};

} // namespace

TEST_F(Factory, OffersTheNineClassesInTableOrder)
{
    IPluginFactory* f = host.factory();
    ASSERT_EQ(f->countClasses(), 9);
    for (int32 i = 0; i < 9; ++i) {
        ClassInfo info;
        ASSERT_EQ(f->getClassInfo(i, &info), kResultOk);
        EXPECT_EQ(std::memcmp(info.cid, kClasses[i].cid.data(), 16), 0) << i;
        EXPECT_STREQ(info.category, kClasses[i].category) << i;
        EXPECT_STREQ(info.name, kClasses[i].name) << i;
        EXPECT_EQ(info.cardinality, kClasses[i].cardinality) << i;
    }
}

TEST_F(Factory, VendorRecordAndExtendedClassRecords)
{
    FactoryInfo info;
    // Filling the record first shows which bytes the factory really writes; the zero expected in
    // the last vendor byte cannot be left over from before.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(host.factory()->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Norvane Corporation");
    EXPECT_EQ(info.vendor[63], 0); // zero-filled to the field's end
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 0x10);
    // A null record is accepted here, unlike in the class record calls, which answer
    // kInvalidArgument.
    EXPECT_EQ(host.factory()->getFactoryInfo(nullptr), kResultOk);

    // Class 0 carries a version in its extended record; the fader class below leaves that field
    // empty.
    ClassInfo2 service;
    ASSERT_EQ(factory3()->getClassInfo2(0, &service), kResultOk);
    EXPECT_STREQ(service.version, "1.0.1.16");
    EXPECT_EQ(service.classFlags, 0u);
    EXPECT_STREQ(service.vendor, "");
    ClassInfo2 fader;
    ASSERT_EQ(factory3()->getClassInfo2(1, &fader), kResultOk);
    EXPECT_STREQ(fader.version, ""); // registered from the short record
    EXPECT_STREQ(fader.name, "Corvale VRX-FD");
}

TEST_F(Factory, UnicodeRecordsReadTheSameCharacters)
{
    for (int32 i = 0; i < 9; ++i) {
        ClassInfoW w;
        ASSERT_EQ(factory3()->getClassInfoUnicode(i, &w), kResultOk);
        std::u16string expected;
        // Widening one character at a time gives the expected text, since the class names are
        // ASCII.
        for (const char* c = kClasses[i].name; *c; ++c)
            expected += char16_t(*c);
        EXPECT_EQ(std::u16string(w.name), expected) << i;
        EXPECT_STREQ(w.category, kClasses[i].category); // stays 8-bit
        EXPECT_EQ(w.name[63], 0);
    }
    ClassInfoW w;
    ASSERT_EQ(factory3()->getClassInfoUnicode(0, &w), kResultOk);
    EXPECT_EQ(std::u16string(w.version), u"1.0.1.16");
}

TEST_F(Factory, BadIndexOrNullRecordIsAnInvalidArgumentAndLeavesTheRecord)
{
    IPluginFactory3* f = factory3();
    // 9 is the first index past the nine classes, -1 lies below the range and 1000 far above it.
    for (int32 index : {9, -1, 1000}) {
        ClassInfo info;
        // The pattern must survive the failed call, which shows that the index is checked before
        // the record is touched.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(f->getClassInfo(index, &info), kInvalidArgument) << index;
        EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0x5A);
        ClassInfo2 info2;
        EXPECT_EQ(f->getClassInfo2(index, &info2), kInvalidArgument);
        ClassInfoW infoW;
        EXPECT_EQ(f->getClassInfoUnicode(index, &infoW), kInvalidArgument);
    }
    // Compared as an unsigned number, so the value that crosses the library boundary is pinned and
    // not just the constant's name.
    EXPECT_EQ(static_cast<uint32_t>(f->getClassInfo(0, nullptr)), 0x80070057u);
    EXPECT_EQ(f->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST_F(Factory, UnknownClassIdGivesNoInterfaceAndANullObject)
{
    const auto unknown = bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Starts non-null, so the null expected afterwards must have been written by the failing call.
    void* obj = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(static_cast<uint32_t>(host.factory()->createInstance(unknown.data(), FUnknown::iid, &obj)),
              0x80004002u);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Factory, CreatesTheServiceForItsInterfacesOnly)
{
    void* obj = nullptr;
    ASSERT_EQ(host.factory()->createInstance(kClasses[0].cid.data(), IPluginBase::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    auto* service = static_cast<IPluginBase*>(obj);
    // The caller holds the only reference.
    EXPECT_EQ(service->addRef(), 2u);
    EXPECT_EQ(service->release(), 1u);
    EXPECT_EQ(service->release(), 0u);

    obj = reinterpret_cast<void*>(0x1234);
    // The class exists but lacks this interface, so creation fails as a whole and the caller has
    // nothing to release.
    EXPECT_EQ(host.factory()->createInstance(kClasses[0].cid.data(), IHWRemote::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// The IDs are written as text and turned into bytes, independently of the library's own constants.
// All four lead to the same address, so a host may treat the answers as one object.
TEST_F(Factory, AnswersItsFourInterfaceIdsGivenAsGuidText)
{
    IPluginFactory* f = host.factory();
    for (const char* text : {"{00000000-0000-0000-C000-000000000046}", "{7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F}",
                             "{0007B650-F24B-4C0B-A464-EDB9F00B2ABB}", "{4555A2AB-C123-4E57-9B12-291036878931}"}) {
        const auto iid = guidBytes(text);
        void* p = nullptr;
        ASSERT_EQ(f->queryInterface(iid.data(), &p), kResultOk) << text;
        EXPECT_EQ(p, static_cast<void*>(f));
        // Each successful query added a reference, which is returned before the next one.
        static_cast<FUnknown*>(p)->release();
    }
    const auto pluginBase = guidBytes("{22888DDB-156E-45AE-8358-B34808190625}");
    void* p = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(f->queryInterface(pluginBase.data(), &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
}

// The entry point hands out the existing factory and adds a reference for the caller. The two
// releases return this test's addRef and the call's reference, leaving the host's.
TEST_F(Factory, SecondCallReturnsTheSameFactoryWithTwoReferences)
{
    IPluginFactory* again = getFactory()();
    EXPECT_EQ(again, host.factory());
    EXPECT_EQ(again->addRef(), 3u); // the host's, this call's, and this one
    EXPECT_EQ(again->release(), 2u);
    EXPECT_EQ(again->release(), 1u);
}

TEST_F(Factory, AfterTheLastReleaseALaterCallBuildsANewFactory)
{
    host.releaseFactory(); // the last reference: the factory goes
    ASSERT_TRUE(host.takeFactory());
    EXPECT_EQ(host.factory()->countClasses(), 9);
    // The new factory starts with the host's single reference, so adding one gives 2; the release
    // after it restores the count.
    EXPECT_EQ(host.factory()->addRef(), 2u);
    host.factory()->release();
}

// The inner scope destroys the host, which must give up its factory and the library with it.
// RTLD_NOLOAD finds a library only if it is still loaded, so null means it has really gone.
TEST(FactoryLifetime, TheLibraryUnloadsWhenTheHostLetsGo)
{
    {
        SimHost host;
        ASSERT_TRUE(host.load(HOSTLINK_PATH));
    }
    EXPECT_EQ(dlopen(HOSTLINK_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Factory, TheDetectorIsCreatedForItsDetectorInterface)
{
    void* obj = nullptr;
    ASSERT_EQ(host.factory()->createInstance(kClasses[8].cid.data(), IDetector::iid, &obj), kResultOk);
    auto* detector = static_cast<IDetector*>(obj);
    void* base = nullptr;
    ASSERT_EQ(detector->queryInterface(IPluginBase::iid, &base), kResultOk);
    // The detector has two interface bases at different addresses. Asking from one for the other
    // must lead back to the first address, so pointers have to be obtained by query and not by a
    // plain cast.
    EXPECT_NE(base, obj); // a sub-object of its own
    void* again = nullptr;
    ASSERT_EQ(static_cast<IPluginBase*>(base)->queryInterface(IDetector::iid, &again), kResultOk);
    EXPECT_EQ(again, obj);
    // Creation and two queries make three references. The two queries' go back first, so the last
    // release returns 0.
    static_cast<IDetector*>(again)->release();
    static_cast<IPluginBase*>(base)->release();
    EXPECT_EQ(detector->release(), 0u);
    // Nothing connected: nothing to do yet.
    EXPECT_EQ(host.detect(), kResultFalse);
}

TEST_F(Factory, ClassesNotCarriedYetCreateNothing)
{
    // Rows 3 to 6 are the PD, TP, CH and HV remotes.
    for (int i : {3, 4, 5, 6}) {
        void* obj = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(host.factory()->createInstance(kClasses[i].cid.data(), IHWRemote::iid, &obj), kNoInterface) << i;
        EXPECT_EQ(obj, nullptr);
    }
}
