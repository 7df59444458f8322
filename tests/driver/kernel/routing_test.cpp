/*
 * Runs a device driver's persistent settings code against a resettable registry store and a pool
 * with injectable failures. The fixture resets the store, hands the driver its service key path
 * and notes the open handle count; a test then calls driver routines on a TestDevice and compares
 * the device's fields with the stored values. Routing tests follow Route, the live record, and
 * SavedRoute, the copy of what is stored, through load, save, replace and revert. Port name tests
 * follow registration into the device's own key and into a media category key per GUID.
 */
#include <gtest/gtest.h>

#include <kernel/standin.h>
#include <registry/store.h>

#include "test_device.h"

using plat::registry::Status;
using plat::registry::ValueData;

namespace {

const char16_t kParameters[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\WIREKRNW\\Parameters";
// Ends with a backslash so that a GUID's text can be appended directly to form the key path.
const char16_t kMediaCategories[] = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\";

// RtlStringFromGUID allocates the buffer, so it is copied out and then released with
// RtlFreeUnicodeString. Length counts bytes without the terminator, hence the division by two.
std::u16string guidText(ULONG slot, ULONG cable)
{
    UNICODE_STRING s;
    EXPECT_EQ(RtlStringFromGUID(PortNameGuid(slot, cable), &s), STATUS_SUCCESS);
    std::u16string r(s.Buffer, s.Length / 2);
    RtlFreeUnicodeString(&s);
    return r;
}

// A value that cannot be read comes back as a marker text, so the caller's comparison fails with a
// readable message. Otherwise the byte count is halved and the terminator dropped: "ABC-1" is
// stored as 12 bytes, or 6 units, and gives 5 characters.
std::u16string stringValue(std::u16string_view key, std::u16string_view name)
{
    ValueData v;
    if (plat::registry::machine().queryValue(key, name, &v) != Status::Success)
        return u"<missing>";
    EXPECT_EQ(v.type, uint32_t(REG_SZ));
    EXPECT_GE(v.data.size(), 2u);
    EXPECT_EQ(v.data[v.data.size() - 1], 0);  // stored with its NUL
    EXPECT_EQ(v.data[v.data.size() - 2], 0);
    return std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - 1);
}

class RoutingStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.reset();
        store.createKey(kServiceKey, true);
        InitializeDeviceTable();
        UNICODE_STRING path;
        // This only points path at the constant text, so path needs no freeing; the copy made by
        // CopyRegistryPath is what TearDown releases.
        RtlInitUnicodeString(&path, kServiceKey);
        ASSERT_EQ(CopyRegistryPath(&path), STATUS_SUCCESS);
        // Taken last, so handles opened by the setup itself don't count against the test.
        handles = plat::kernel::openHandleCount();
    }
    void TearDown() override
    {
        FreeRegistryPath();
        // The store outlives the fixture, so a failure that a test armed but did not use up would
        // otherwise hit a later test.
        store.clearFailures();
        plat::kernel::clearPoolFailures();
        EXPECT_EQ(plat::kernel::openHandleCount(), handles);
    }

    // A record that differs from identity routing in the words the tests look at: OutRoute[0] is
    // 0x8000 instead of 0x0001, OutRoute[3] is 0x1000 instead of 0x0008, and InRoute[15] is 0x8080
    // instead of 0x8000. ThruEnable is set, so falling back to the defaults shows there too.
    static PatchRoute sampleRoute()
    {
        PatchRoute r{};
        for (int i = 0; i < 16; ++i) {
            r.OutRoute[i] = USHORT(0x8000 >> i);
            r.InRoute[i] = USHORT(0x0101 << (i % 8));
            r.ThruRoute[i] = USHORT(i * 3);
        }
        r.ThruEnable = 1;
        return r;
    }

    plat::registry::Store& store = plat::registry::machine();
    int handles = 0;
};

// --- Routing record ---------------------------------------------------------

TEST_F(RoutingStore, NewUnitStartsWithIdentityRoutingAndThruOff)
{
    TestDevice dev;
    // Filled with other values first, so the identity seen afterwards must have been written by
    // the load. No routing value exists yet, as SetUp has just reset the store.
    dev->Route = sampleRoute();
    dev->Route.ThruRoute[0] = 0;
    LoadPatchRoute(dev.get());
    uint8_t bytes[100];
    memcpy(bytes, &dev->Route, 100);
    // Reads the record as raw bytes to pin its layout: 16 little-endian output words at offset 0,
    // then 16 input words at offset 32. For i = 9, bytes 18 and 19 must be 0x00 and 0x02, giving
    // 0x0200.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, 1 << i) << i;
        EXPECT_EQ(bytes[32 + 2 * i] | bytes[33 + 2 * i] << 8, 1 << i) << i;
    }
    EXPECT_EQ(dev->Route.ThruEnable, 0u);
    EXPECT_EQ(memcmp(&dev->SavedRoute, &dev->Route, 100), 0);
}

// The product ID takes four lower-case hex digits with leading zeros, and the instance follows in
// hex without padding: 0x00AB with instance 10 gives "00ab" and "a".
TEST_F(RoutingStore, ValueNameHasProductIdAndInstanceNumber)
{
    WCHAR name[32];
    FormatPatchRouteValueName(0x1000, 0, name, 32);
    EXPECT_EQ(std::u16string(name), u"PatchRoute10000");
    FormatPatchRouteValueName(0x1000, 1, name, 32);
    EXPECT_EQ(std::u16string(name), u"PatchRoute10001");
    FormatPatchRouteValueName(0x00AB, 10, name, 32);
    EXPECT_EQ(std::u16string(name), u"PatchRoute00aba");
}

TEST_F(RoutingStore, SaveWritesTheRecordAndTheNextStartLoadsIt)
{
    {
        TestDevice dev({.productId = 0x1000});
        dev->InstanceNumber = 1;
        LoadPatchRoute(dev.get());
        dev->Route = sampleRoute();
        // SetUp creates only the service key, so a successful save also has to create the
        // Parameters key beneath it.
        ASSERT_EQ(SavePatchRoute(dev.get()), STATUS_SUCCESS);
        EXPECT_EQ(memcmp(&dev->SavedRoute, &dev->Route, 100), 0);
    }
    ValueData v;
    ASSERT_EQ(store.queryValue(kParameters, u"PatchRoute10001", &v), Status::Success);
    EXPECT_EQ(v.type, uint32_t(REG_BINARY));
    ASSERT_EQ(v.data.size(), 100u);
    const PatchRoute expected = sampleRoute();
    EXPECT_EQ(memcmp(v.data.data(), &expected, 100), 0);

    // A separate device object starts without the first one's memory, so a matching record can
    // only have come from the store.
    TestDevice again({.productId = 0x1000});
    again->InstanceNumber = 1;
    LoadPatchRoute(again.get());
    EXPECT_EQ(memcmp(&again->Route, &expected, 100), 0);
    EXPECT_EQ(memcmp(&again->SavedRoute, &expected, 100), 0);

    TestDevice first({.productId = 0x1000});  // instance 0 has its own value
    first->InstanceNumber = 0;
    LoadPatchRoute(first.get());
    // Instance 0 looks for PatchRoute10000, which was never written, and therefore gets identity
    // routing although instance 1 has a record.
    EXPECT_EQ(first->Route.OutRoute[0], 0x0001);
}

// Saves an edited identity record, replaces the live one and reverts. OutRoute[0] returns to the
// edited 0x0003 rather than to the default 0x0001, and OutRoute[1] to 0x0002 rather than the
// sample's 0x4000.
TEST_F(RoutingStore, RevertBringsBackTheSavedRecord)
{
    TestDevice dev;
    dev->InstanceNumber = 0;
    LoadPatchRoute(dev.get());
    dev->Route.OutRoute[0] = 0x0003;
    ASSERT_EQ(SavePatchRoute(dev.get()), STATUS_SUCCESS);
    const PatchRoute replacement = sampleRoute();
    ReplacePatchRoute(dev.get(), &replacement);  // replaced, not saved
    EXPECT_EQ(dev->Route.OutRoute[0], 0x8000);
    RevertPatchRoute(dev.get());
    EXPECT_EQ(dev->Route.OutRoute[0], 0x0003);
    EXPECT_EQ(dev->Route.OutRoute[1], 0x0002);
}

struct StoredValueCase {
    const char* name;
    uint32_t type;
    size_t size;
    bool used;
};

class StoredRouteValue : public RoutingStore, public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(StoredRouteValue, OnlyABinaryRecordOfExactly100BytesIsUsed)
{
    const StoredValueCase& c = GetParam();
    store.createKey(kParameters, true);
    const PatchRoute sample = sampleRoute();
    // The sample fills as much of the value as fits and 0x5A pads the rest. A wrong-sized value
    // thus still begins with plausible routing data, and a loader that merely truncated or padded
    // it would show the sample instead of the defaults.
    std::vector<uint8_t> data(c.size, 0x5A);
    memcpy(data.data(), &sample, std::min<size_t>(c.size, 100));
    store.setValue(kParameters, u"PatchRoute10000", c.type, data.data(), data.size());

    TestDevice dev;
    dev->InstanceNumber = 0;
    LoadPatchRoute(dev.get());
    if (c.used) {
        EXPECT_EQ(memcmp(&dev->Route, &sample, 100), 0);
    } else {
        // Values that tell the defaults from the sample, which has 0x1000 and 0x8080 in these
        // places and ThruEnable set.
        EXPECT_EQ(dev->Route.OutRoute[3], 0x0008);
        EXPECT_EQ(dev->Route.InRoute[15], 0x8000);
        EXPECT_EQ(dev->Route.ThruEnable, 0u);
    }
    // Holds for rejected values as well: the defaults go into both records, so a later revert has
    // something valid to return to.
    EXPECT_EQ(memcmp(&dev->SavedRoute, &dev->Route, 100), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredRouteValue,
                         ::testing::Values(StoredValueCase{"Binary100", REG_BINARY, 100, true},
                                           StoredValueCase{"Binary99", REG_BINARY, 99, false},
                                           StoredValueCase{"Binary4", REG_BINARY, 4, false},
                                           StoredValueCase{"Binary101", REG_BINARY, 101, false},
                                           StoredValueCase{"Binary104", REG_BINARY, 104, false},
                                           StoredValueCase{"Binary200", REG_BINARY, 200, false},
                                           StoredValueCase{"String100", REG_SZ, 100, false},
                                           StoredValueCase{"Dword", REG_DWORD, 4, false},
                                           StoredValueCase{"None100", REG_NONE, 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutingStore, UnreadableKeyOrNoMemoryGivesTheDefaults)
{
    store.createKey(kParameters, true);
    const PatchRoute sample = sampleRoute();
    store.setValue(kParameters, u"PatchRoute10000", REG_BINARY, &sample, 100);
    TestDevice dev;
    dev->InstanceNumber = 0;

    store.injectFailure(kParameters, plat::registry::kOpenRead, Status::AccessDenied, 1);
    LoadPatchRoute(dev.get());
    EXPECT_EQ(dev->Route.OutRoute[0], 0x0001);

    plat::kernel::failPoolAllocations(1, 1, WIREKRNW_POOL_TAG);  // the query buffer
    LoadPatchRoute(dev.get());
    EXPECT_EQ(dev->Route.OutRoute[0], 0x0001);

    // With both injected failures used up, the same value loads normally, which shows that the
    // failed attempts neither deleted it nor overwrote it with defaults.
    LoadPatchRoute(dev.get());
    EXPECT_EQ(dev->Route.OutRoute[0], 0x8000);
}

TEST_F(RoutingStore, LoadWithoutDeviceDescriptorChangesNothing)
{
    TestDevice dev;
    FreeTagged(&dev->DeviceDescriptor);
    // Without a descriptor the load does not even apply the defaults: OutRoute[0] keeps the
    // sample's 0x8000 instead of becoming 0x0001. Save refuses with an error instead of writing.
    dev->Route = sampleRoute();
    LoadPatchRoute(dev.get());
    EXPECT_EQ(dev->Route.OutRoute[0], 0x8000);
    EXPECT_EQ(SavePatchRoute(dev.get()), STATUS_INVALID_DEVICE_STATE);
}

struct SaveFailureCase {
    const char* name;
    unsigned op;
    Status status;
    NTSTATUS expected;
};

class FailedSave : public RoutingStore, public ::testing::WithParamInterface<SaveFailureCase> {};

// SavedRoute may change only after the registry write has succeeded. Otherwise a revert would
// restore a record that the next start would not find.
TEST_P(FailedSave, IsReportedAndLeavesTheSavedCopy)
{
    const SaveFailureCase& c = GetParam();
    TestDevice dev;
    dev->InstanceNumber = 0;
    LoadPatchRoute(dev.get());
    // Puts a known record in both the store and SavedRoute, so a partial effect of the failing
    // save can be seen in either.
    ASSERT_EQ(SavePatchRoute(dev.get()), STATUS_SUCCESS);  // identity saved
    const PatchRoute saved = dev->SavedRoute;

    dev->Route = sampleRoute();
    // Armed after the good save, so it is the second save that meets the failure. The query
    // further down uses a different operation and is not affected.
    store.injectFailure(kParameters, c.op, c.status, 1);
    EXPECT_EQ(SavePatchRoute(dev.get()), c.expected);
    EXPECT_EQ(memcmp(&dev->SavedRoute, &saved, 100), 0);
    ValueData v;
    ASSERT_EQ(store.queryValue(kParameters, u"PatchRoute10000", &v), Status::Success);
    EXPECT_EQ(memcmp(v.data.data(), &saved, 100), 0);

    RevertPatchRoute(dev.get());  // revert returns to what is really stored
    EXPECT_EQ(memcmp(&dev->Route, &saved, 100), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSave,
    ::testing::Values(
        SaveFailureCase{"WriteFails", plat::registry::kSetValue, Status::IoFailed, STATUS_REGISTRY_IO_FAILED},
        SaveFailureCase{"WriteDenied", plat::registry::kSetValue, Status::AccessDenied, STATUS_ACCESS_DENIED},
        SaveFailureCase{"KeyDenied", plat::registry::kOpenWrite, Status::AccessDenied, STATUS_ACCESS_DENIED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutingStore, SaveWithoutTheServiceKeyFails)
{
    store.deleteKey(kServiceKey, true);
    TestDevice dev;
    dev->InstanceNumber = 0;
    LoadPatchRoute(dev.get());
    // After the load both records hold identity routing, so a wrongly updated SavedRoute would
    // look unchanged. The marker 0x7777 makes such a copy visible.
    dev->SavedRoute.OutRoute[0] = 0x7777;
    EXPECT_EQ(SavePatchRoute(dev.get()), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(dev->SavedRoute.OutRoute[0], 0x7777);
}

// --- Port names -------------------------------------------------------------

TEST_F(RoutingStore, PortNameGuidsAreFixedPerSlotAndCable)
{
    EXPECT_EQ(guidText(0, 0), u"{3B41E780-AB25-46D8-8095-C62AB032F4A1}");
    EXPECT_EQ(guidText(2, 1), u"{3B41E7A1-AB25-46D8-8095-C62AB032F4A1}");
    EXPECT_EQ(guidText(15, 15), u"{3B41E87F-AB25-46D8-8095-C62AB032F4A1}");
}

// Two units of one product get separate GUIDs by slot, while the instance number puts "2- " in
// front of the second unit's names. Value names count cables from 0 and display names from 1.
TEST_F(RoutingStore, FirstAndSecondUnitNamesAndGuids)
{
    TestDevice first({.slot = 0, .outCables = 3, .inCables = 3, .productString = u"ABC"});
    TestDevice second({.slot = 1, .outCables = 3, .inCables = 3, .productString = u"ABC"});
    ASSERT_EQ(AssignInstanceNumber(first.get(), 0x1000), STATUS_SUCCESS);
    ASSERT_EQ(AssignInstanceNumber(second.get(), 0x1000), STATUS_SUCCESS);
    ASSERT_EQ(RegisterPortNames(first.get()), STATUS_SUCCESS);
    ASSERT_EQ(RegisterPortNames(second.get()), STATUS_SUCCESS);

    const std::u16string firstKey = plat::kernel::deviceKeyPath(first.pdo());
    const std::u16string secondKey = plat::kernel::deviceKeyPath(second.pdo());
    for (ULONG c = 0; c < 3; ++c) {
        const std::u16string valueName = u"PortNameGuid_" + std::u16string(1, char16_t(u'0' + c));
        const std::u16string cable(1, char16_t(u'1' + c));
        EXPECT_EQ(stringValue(firstKey, valueName), guidText(0, c));
        EXPECT_EQ(stringValue(secondKey, valueName), guidText(1, c));
        EXPECT_EQ(stringValue(kMediaCategories + guidText(0, c), u"Name"), u"ABC-" + cable);
        EXPECT_EQ(stringValue(kMediaCategories + guidText(1, c), u"Name"), u"2- ABC-" + cable);
        EXPECT_TRUE(IsEqualGUID(first->PortNameGuid[c], PortNameGuid(0, c)));
        // Building the string from Buffer alone, without Length, also requires the kept text to be
        // NUL-terminated.
        EXPECT_EQ(std::u16string(second->PortNameGuidText[c].Buffer), guidText(1, c));
    }
    EXPECT_EQ(std::u16string(first->RawProductName), u"ABC");
    // Entries past the last cable stay null.
    EXPECT_TRUE(IsEqualGUID(first->PortNameGuid[3], GUID_NULL));
}

struct NameCase {
    const char* name;
    const char16_t* productString;  // null: none
    USHORT productId;
    const char16_t* rawName;
    const char16_t* firstPort;
    int productLength = -1;  // bLength; -1: the whole text's
};

class PortName : public RoutingStore, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PortName, IsFormedFromTheProductName)
{
    const NameCase& c = GetParam();
    // Slot 3 with instance 0 separates the two numbers: the GUIDs come from slot 3, yet the names
    // carry no unit number in front.
    TestDevice dev({.slot = 3, .productId = c.productId, .outCables = 2, .inCables = 1,
                    .productString = c.productString, .productLength = c.productLength});
    dev->InstanceNumber = 0;
    ASSERT_EQ(RegisterPortNames(dev.get()), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(dev->RawProductName), c.rawName);  // as the device gave it
    EXPECT_EQ(stringValue(kMediaCategories + guidText(3, 0), u"Name"), std::u16string(c.firstPort) + u"-1");
    EXPECT_EQ(stringValue(kMediaCategories + guidText(3, 1), u"Name"), std::u16string(c.firstPort) + u"-2");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortName,
    ::testing::Values(
        NameCase{"ProductString", u"Corvale VRX-PD", 0x1000, u"Corvale VRX-PD", u"Corvale VRX-PD"},
        NameCase{"MakerInCapitals", u"NORVANE XYZ", 0x1000, u"NORVANE XYZ", u"Norvane XYZ"},
        NameCase{"MakerInAnyCase", u"nOrVaNe xyz", 0x1000, u"nOrVaNe xyz", u"Norvane xyz"},
        NameCase{"MakerWithoutABlank", u"NORVANEX", 0x1000, u"NORVANEX", u"NORVANEX"},
        NameCase{"ShorterThanTheMaker", u"NORV", 0x1000, u"NORV", u"NORV"},
        NameCase{"BuiltInName", nullptr, 0x1000, u"Norvane UM-1", u"Norvane UM-1"},
        NameCase{"UnknownProduct", nullptr, 0x7777, u"Norvane USB-MIDI", u"Norvane USB-MIDI"},
        // Odd lengths end inside a UTF-16 unit: only whole ones count.
        NameCase{"OddLength", u"Corvale VRX-PD", 0x1000, u"Corvale VRX-PD", u"Corvale VRX-PD", 2 + 28 + 1},
        NameCase{"OddCut", u"Corvale VRX-PD", 0x1000, u"Cor", u"Cor", 2 + 6 + 1},
        NameCase{"HalfAUnit", u"Corvale VRX-PD", 0x1000, u"Norvane UM-1", u"Norvane UM-1", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutingStore, OneNamePerCableIndexOfTheLargerDirection)
{
    // Three outputs and one input give three names, not four: output and input with the same cable
    // index share one.
    TestDevice dev({.slot = 0, .outCables = 3, .inCables = 1, .productString = u"ABC"});
    dev->InstanceNumber = 0;
    ASSERT_EQ(RegisterPortNames(dev.get()), STATUS_SUCCESS);
    const std::u16string key = plat::kernel::deviceKeyPath(dev.pdo());
    EXPECT_EQ(store.valueNames(key),
              (std::vector<std::u16string>{u"PortNameGuid_0", u"PortNameGuid_1", u"PortNameGuid_2"}));
    EXPECT_EQ(stringValue(kMediaCategories + guidText(0, 2), u"Name"), u"ABC-3");
    EXPECT_FALSE(store.keyExists(kMediaCategories + guidText(0, 3)));
}

TEST_F(RoutingStore, FurtherUnitNumberGoesInFront)
{
    // Both numbers are zero-based and shown plus one, so 15 and 15 appear as 16. The returned text
    // belongs to the caller, who releases it with FreeTagged.
    PWSTR name = FormatPortDisplayName(u"NORVANE ABC", 15, 15);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"16- Norvane ABC-16");
    FreeTagged(&name);
}

TEST_F(RoutingStore, DeviceKeyRefusedFailsTheStart)
{
    TestDevice dev({.outCables = 2, .productString = u"ABC"});
    dev->InstanceNumber = 0;
    // Covers both opening and creating the key, so the test does not depend on which of the two
    // the registration uses.
    store.injectFailure(plat::kernel::deviceKeyPath(dev.pdo()), plat::registry::kOpenWrite | plat::registry::kCreateKey,
                        Status::AccessDenied, 1);
    EXPECT_EQ(RegisterPortNames(dev.get()), STATUS_ACCESS_DENIED);
    EXPECT_EQ(dev->RawProductName, nullptr);
}

TEST_F(RoutingStore, FailedWriteStopsAndReleasesTheNames)
{
    TestDevice dev({.outCables = 3, .productString = u"ABC"});
    dev->InstanceNumber = 0;
    // The second port's media key cannot be created.
    store.injectFailure(kMediaCategories + guidText(0, 1), plat::registry::kCreateKey, Status::AccessDenied, 1);
    EXPECT_EQ(RegisterPortNames(dev.get()), STATUS_ACCESS_DENIED);
    // The release covers all three cables, including the first, whose registration had succeeded.
    // Only the device's memory is undone; the registry is not rolled back.
    for (ULONG c = 0; c < 3; ++c) {
        EXPECT_TRUE(IsEqualGUID(dev->PortNameGuid[c], GUID_NULL));
        EXPECT_EQ(dev->PortNameGuidText[c].Buffer, nullptr);
    }
    EXPECT_EQ(dev->RawProductName, nullptr);
    // What was written before the failure stays.
    EXPECT_EQ(stringValue(kMediaCategories + guidText(0, 0), u"Name"), u"ABC-1");
    // Cable 2 comes after the failing one and must not have been attempted.
    EXPECT_FALSE(store.keyExists(kMediaCategories + guidText(0, 2)));
}

TEST_F(RoutingStore, NoMemoryForTheNameFailsTheStart)
{
    TestDevice dev({.outCables = 1});
    dev->InstanceNumber = 0;
    // Armed after the device is built, so that the failure falls on an allocation made during
    // registration.
    plat::kernel::failPoolAllocations(1, 0, WIREKRNW_POOL_TAG);
    EXPECT_EQ(RegisterPortNames(dev.get()), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(RoutingStore, RestartRegistersAgainWithoutLeaking)
{
    TestDevice dev({.outCables = 2, .productString = u"ABC"});
    dev->InstanceNumber = 0;
    ASSERT_EQ(RegisterPortNames(dev.get()), STATUS_SUCCESS);
    // Counted after the first registration because the names it keeps occupy pool blocks. An equal
    // count after the second call means the old blocks were released or reused, not added to.
    const long blocks = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    ASSERT_EQ(RegisterPortNames(dev.get()), STATUS_SUCCESS);
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), blocks);
}

} // namespace
