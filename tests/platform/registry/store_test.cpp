/*
 * Exercises a registry store through its status codes and the data it gives back. One table feeds
 * canonicalPath directly. The fixture tests then create, read, list and delete keys and values,
 * spelling the same key in several ways so that each call has to resolve its path first. Injected
 * failures live in the store beside the keys and stay armed until they are used up, removed or
 * cleared, so the order of calls in that test matters. The last test covers the shared machine()
 * instance and the string helpers.
 */
#include "registry/store.h"

#include <gtest/gtest.h>

using namespace plat::registry;

namespace {

class StoreTest : public ::testing::Test {
protected:
    Store store;  // a machine of its own
};

struct PathCase {
    const char16_t* in;
    const char16_t* out;  // null: not a registry path
};

class CanonicalPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CanonicalPath, RootsAreSpelledOut)
{
    auto r = Store::canonicalPath(GetParam().in);
    if (!GetParam().out) {
        EXPECT_FALSE(r.has_value());
    } else {
        // Must be an ASSERT, because dereferencing an empty result on the next line would be
        // undefined.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, GetParam().out);
    }
}

// HKCR is not a root of its own here but an alias for the Classes key under
// HKEY_LOCAL_MACHINE\SOFTWARE. The null cases are an unknown name after \REGISTRY, a path with no
// root, an empty component between two backslashes, and an empty path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanonicalPath,
    ::testing::Values(
        PathCase{u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet", u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet"},
        PathCase{u"\\Registry\\Machine\\Software\\", u"HKEY_LOCAL_MACHINE\\Software"},
        PathCase{u"\\REGISTRY\\USER\\.DEFAULT", u"HKEY_USERS\\.DEFAULT"},
        PathCase{u"HKLM\\SOFTWARE\\X", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\X"},
        PathCase{u"hkey_current_user\\Software", u"HKEY_CURRENT_USER\\Software"},
        PathCase{u"HKCR\\.xpd", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.xpd"},
        PathCase{u"HKEY_LOCAL_MACHINE", u"HKEY_LOCAL_MACHINE"},
        PathCase{u"\\REGISTRY\\OTHER\\X", nullptr}, PathCase{u"SOFTWARE\\X", nullptr},
        PathCase{u"HKLM\\A\\\\B", nullptr}, PathCase{u"", nullptr}));

TEST_F(StoreTest, KernelAndUserPathsNameTheSameKey)
{
    ASSERT_EQ(store.createKey(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\X", true), Status::Success);
    const uint32_t v = 7;
    // The key was created under its long name, is written through the lower-case kernel path and
    // is read back through HKLM, so the test passes only if all three spellings resolve alike and
    // are compared without case.
    ASSERT_EQ(store.setValue(u"\\REGISTRY\\MACHINE\\system\\currentcontrolset\\services\\x", u"Start", kDword, &v, 4),
              Status::Success);
    ValueData d;
    ASSERT_EQ(store.queryValue(u"HKLM\\SYSTEM\\CurrentControlSet\\Services\\X", u"START", &d), Status::Success);
    EXPECT_EQ(d.type, uint32_t(kDword));
    // Data comes back as raw bytes, so the four-byte 7 reads 7, 0, 0, 0 on a little-endian host.
    EXPECT_EQ(d.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    // The name keeps the case it was created with.
    EXPECT_EQ(store.subKeyNames(u"HKLM\\SYSTEM\\CurrentControlSet\\Services"), std::vector<std::u16string>{u"X"});
}

TEST_F(StoreTest, CreateWithAndWithoutParents)
{
    bool created = false;
    // Without the parents flag a missing A stops the call, and it must leave no half-made path
    // behind.
    EXPECT_EQ(store.createKey(u"HKLM\\SOFTWARE\\A\\B", false, &created), Status::NotFound);
    EXPECT_FALSE(store.keyExists(u"HKLM\\SOFTWARE\\A"));
    EXPECT_EQ(store.createKey(u"HKLM\\SOFTWARE\\A\\B", true, &created), Status::Success);
    EXPECT_TRUE(created);
    // The flag still holds true from the call before, so this also shows that opening an existing
    // key writes false into it.
    EXPECT_EQ(store.createKey(u"HKLM\\SOFTWARE\\a\\b", false, &created), Status::Success);
    EXPECT_FALSE(created);
    EXPECT_EQ(store.createKey(u"NOWHERE\\A", true), Status::InvalidName);
}

TEST_F(StoreTest, ValuesOverwriteEnumerateAndDelete)
{
    store.createKey(u"HKCU\\Software\\T", true);
    const char16_t sz[] = u"abc";
    // Sizes are in bytes and include the terminator here: four char16_t make 8.
    store.setValue(u"HKCU\\Software\\T", u"b", kSz, sz, sizeof(sz));
    store.setValue(u"HKCU\\Software\\T", u"a", kBinary, "\x01\x02", 2);
    store.setValue(u"HKCU\\Software\\T", u"B", kBinary, "", 0);  // same value, new type and data
    // Names come in the order they were first set, not sorted. Writing to "B" reuses the entry
    // "b", which keeps both its place and its first spelling.
    EXPECT_EQ(store.valueNames(u"HKCU\\Software\\T"), (std::vector<std::u16string>{u"b", u"a"}));
    ValueData d;
    ASSERT_EQ(store.queryValue(u"HKCU\\Software\\T", u"b", &d), Status::Success);
    EXPECT_EQ(d.type, uint32_t(kBinary));
    EXPECT_TRUE(d.data.empty());
    std::u16string name;
    // Indexes count from 0, so with two values 2 is the first one past the end.
    EXPECT_EQ(store.enumValue(u"HKCU\\Software\\T", 2, &name, &d), Status::NoMoreItems);
    EXPECT_EQ(store.deleteValue(u"HKCU\\Software\\T", u"A"), Status::Success);
    EXPECT_EQ(store.deleteValue(u"HKCU\\Software\\T", u"A"), Status::NotFound);
    EXPECT_EQ(store.queryValue(u"HKCU\\Software\\Missing", u"x", &d), Status::NotFound);
    // Setting a value never creates the key it belongs to.
    EXPECT_EQ(store.setValue(u"HKCU\\Software\\Missing", u"x", kSz, sz, 2), Status::NotFound);
}

TEST_F(StoreTest, SubkeysInNameOrderAndDeletion)
{
    store.createKey(u"HKLM\\SOFTWARE\\P\\zeta", true);
    store.createKey(u"HKLM\\SOFTWARE\\P\\Alpha\\deep", true);
    store.createKey(u"HKLM\\SOFTWARE\\P\\beta", true);
    // Subkeys are sorted, unlike values: zeta was created first and comes last.
    EXPECT_EQ(store.subKeyNames(u"HKLM\\SOFTWARE\\P"), (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
    // The refused call must leave Alpha in place, since the recursive delete after it expects to
    // find it.
    EXPECT_EQ(store.deleteKey(u"HKLM\\SOFTWARE\\P\\Alpha", false), Status::HasSubkeys);
    EXPECT_EQ(store.deleteKey(u"HKLM\\SOFTWARE\\P\\Alpha", true), Status::Success);
    EXPECT_FALSE(store.keyExists(u"HKLM\\SOFTWARE\\P\\Alpha\\deep"));
    EXPECT_EQ(store.deleteKey(u"HKLM\\SOFTWARE\\P\\Alpha", true), Status::NotFound);
    // A root key cannot be deleted, even with the recursive flag.
    EXPECT_EQ(store.deleteKey(u"HKEY_LOCAL_MACHINE", true), Status::AccessDenied);
}

TEST_F(StoreTest, ResetLaysDownTheStandardKeys)
{
    store.createKey(u"HKLM\\SOFTWARE\\Gone", true);
    store.reset();
    EXPECT_FALSE(store.keyExists(u"HKLM\\SOFTWARE\\Gone"));
    // The list mixes kernel and user spellings. HKCR resolves to HKLM\SOFTWARE\Classes, so that
    // key has to exist after a reset too.
    for (auto p : {u"\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\CONTROL\\MEDIACATEGORIES",
                   u"HKLM\\SYSTEM\\CurrentControlSet\\Services", u"HKLM\\SYSTEM\\CurrentControlSet\\Enum",
                   u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class", u"HKCU\\Software", u"HKCR"})
        EXPECT_TRUE(store.keyExists(p)) << std::string(u8(p));
}

TEST_F(StoreTest, InjectedFailuresHitTheirOperationsAndSubtree)
{
    store.createKey(u"HKLM\\SOFTWARE\\F\\Sub", true);
    // Without the two optional arguments the failure covers the key and everything below it, and
    // it is still armed after its first hit.
    const int id = store.injectFailure(u"HKLM\\SOFTWARE\\F", kSetValue, Status::IoFailed);
    const uint32_t v = 1;
    EXPECT_EQ(store.setValue(u"HKLM\\SOFTWARE\\F", u"v", kDword, &v, 4), Status::IoFailed);
    EXPECT_EQ(store.setValue(u"HKLM\\SOFTWARE\\F\\Sub", u"v", kDword, &v, 4), Status::IoFailed);
    // FF was never created, so NotFound shows that the call took its normal course: paths are
    // matched by whole components, not by leading text.
    EXPECT_EQ(store.setValue(u"HKLM\\SOFTWARE\\FF", u"v", kDword, &v, 4), Status::NotFound);  // not below F
    EXPECT_EQ(store.openKey(u"HKLM\\SOFTWARE\\F", true), Status::Success);  // other operations go through
    store.removeFailure(id);
    EXPECT_EQ(store.setValue(u"HKLM\\SOFTWARE\\F", u"v", kDword, &v, 4), Status::Success);

    // Limited to two hits and to the key itself. Opening Sub neither fails nor uses up a hit,
    // which is why two failures still follow.
    store.injectFailure(u"HKLM\\SOFTWARE\\F", kOpenRead, Status::AccessDenied, 2, false);
    EXPECT_EQ(store.openKey(u"HKLM\\SOFTWARE\\F\\Sub", false), Status::Success);  // not the subtree
    EXPECT_EQ(store.openKey(u"HKLM\\SOFTWARE\\F", false), Status::AccessDenied);
    EXPECT_EQ(store.openKey(u"HKLM\\SOFTWARE\\F", false), Status::AccessDenied);
    EXPECT_EQ(store.openKey(u"HKLM\\SOFTWARE\\F", false), Status::Success);  // used up

    // A failure can name a key that does not exist yet. Creating Deeper with its parents has to
    // pass through New, so the call fails before New is made.
    store.injectFailure(u"HKLM\\SOFTWARE\\New", kCreateKey, Status::AccessDenied);
    EXPECT_EQ(store.createKey(u"HKLM\\SOFTWARE\\New\\Deeper", true), Status::AccessDenied);
    EXPECT_FALSE(store.keyExists(u"HKLM\\SOFTWARE\\New"));
    store.clearFailures();
    EXPECT_EQ(store.createKey(u"HKLM\\SOFTWARE\\New\\Deeper", true), Status::Success);
}

TEST(MachineStore, IsOneStoreForEveryone)
{
    EXPECT_EQ(&machine(), &machine());
    EXPECT_TRUE(namesEqual(u"Device Parameters", u"DEVICE PARAMETERS"));
    // The helpers convert between UTF-8 and UTF-16: the two bytes C3 A9 are the single unit 00E9.
    EXPECT_EQ(u16("Caf\xC3\xA9"), u"Caf\u00E9");
    EXPECT_EQ(u8(u"Caf\u00E9"), "Caf\xC3\xA9");
}

} // namespace
