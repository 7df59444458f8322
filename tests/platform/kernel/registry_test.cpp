/*
 * Checks the Zw registry calls and IoOpenDeviceRegistryKey against the in-memory store behind
 * them. Tests go in through kernel paths and handles, and use the store directly, under HKLM names
 * for the same keys, to look at results, delete keys or inject failures. The fixture resets the
 * store before each test and compares the open handle count afterwards, so a test must close each
 * handle it opened, even one whose key has been deleted.
 */
#include <gtest/gtest.h>

#include <registry/store.h>

#include "bugcheck.h"

using plat::registry::Status;

namespace {

class ZwRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.reset();
        handles = plat::kernel::openHandleCount();
    }
    void TearDown() override
    {
        // An injected failure that was not used up must not reach the next test.
        store.clearFailures();
        EXPECT_EQ(plat::kernel::openHandleCount(), handles);
    }

    // With a root handle, path is relative to that key; without one it must be a full path from
    // \REGISTRY. The name only points at the caller's string, which is enough because the call is
    // done with it on return.
    NTSTATUS create(PCWSTR path, HANDLE* key, ACCESS_MASK access = KEY_ALL_ACCESS, ULONG* disposition = nullptr,
                    HANDLE root = nullptr)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        return ZwCreateKey(key, access, &oa, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
    }

    NTSTATUS open(PCWSTR path, HANDLE* key, ACCESS_MASK access = KEY_READ, HANDLE root = nullptr)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        return ZwOpenKey(key, access, &oa);
    }

    // ZwSetValueKey takes a non-const pointer, hence the cast; size is in bytes.
    static NTSTATUS set(HANDLE key, PCWSTR value, ULONG type, const void* data, ULONG size)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, value);
        return ZwSetValueKey(key, &name, 0, type, const_cast<void*>(data), size);
    }

    // Asks for the partial form: a fixed header followed by the data. The needed size comes back
    // in result even when the buffer is too small.
    static NTSTATUS query(HANDLE key, PCWSTR value, void* buffer, ULONG size, ULONG* result)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, value);
        return ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, size, result);
    }

    plat::registry::Store& store = plat::registry::machine();
    int handles = 0;
};

TEST_F(ZwRegistry, CreateOpensOrCreatesTheLastComponentOnly)
{
    HANDLE key;
    ULONG disposition = 0;
    // A does not exist yet, and a missing parent is not created along the way.
    EXPECT_EQ(create(u"\\REGISTRY\\MACHINE\\SOFTWARE\\A\\B", &key), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(create(u"\\REGISTRY\\MACHINE\\SOFTWARE\\A", &key, KEY_ALL_ACCESS, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, ULONG(REG_CREATED_NEW_KEY));
    ZwClose(key);
    // The same key in other letter case is opened and not created a second time.
    ASSERT_EQ(create(u"\\Registry\\Machine\\software\\a", &key, KEY_ALL_ACCESS, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, ULONG(REG_OPENED_EXISTING_KEY));
    HANDLE sub;
    ASSERT_EQ(create(u"B", &sub, KEY_ALL_ACCESS, nullptr, key), STATUS_SUCCESS);  // relative to an open key
    EXPECT_TRUE(store.keyExists(u"HKLM\\SOFTWARE\\A\\B"));
    ZwClose(sub);
    ZwClose(key);
    // A stale handle gives a status and no bug check.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

TEST_F(ZwRegistry, OpenFailures)
{
    HANDLE key;
    EXPECT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE\\Missing", &key), STATUS_OBJECT_NAME_NOT_FOUND);
    // Without a leading backslash or a root handle the path has no starting point, which is a
    // different error from the unknown branch under \REGISTRY below.
    EXPECT_EQ(open(u"SOFTWARE\\Missing", &key), STATUS_OBJECT_PATH_SYNTAX_BAD);
    EXPECT_EQ(open(u"\\REGISTRY\\NOWHERE\\X", &key), STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(open(u"X", &key, KEY_READ, reinterpret_cast<HANDLE>(0x1234)), STATUS_INVALID_HANDLE);
    // The failure is tied to opening for write, so the KEY_READ open of the same key still
    // succeeds.
    store.injectFailure(u"HKLM\\SOFTWARE", plat::registry::kOpenWrite, Status::AccessDenied);
    EXPECT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE", &key, KEY_WRITE), STATUS_ACCESS_DENIED);
    ASSERT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE", &key, KEY_READ), STATUS_SUCCESS);
    ZwClose(key);
}

TEST_F(ZwRegistry, PartialInformationAndItsBufferSizes)
{
    HANDLE key;
    ASSERT_EQ(create(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key), STATUS_SUCCESS);
    const UCHAR data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(set(key, u"Bin", REG_BINARY, data, sizeof(data)), STATUS_SUCCESS);

    alignas(8) UCHAR buffer[64];
    ULONG result = 0;
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    ASSERT_EQ(query(key, u"bin", buffer, sizeof(buffer), &result), STATUS_SUCCESS);
    // The header is three ULONGs, 12 bytes, and the data 8, so 20 in all.
    EXPECT_EQ(result, 20u);
    EXPECT_EQ(info->Type, ULONG(REG_BINARY));
    EXPECT_EQ(info->DataLength, 8u);
    EXPECT_EQ(memcmp(info->Data, data, 8), 0);

    // Cleared so that the Type and DataLength checks below prove what the next query wrote.
    memset(buffer, 0, sizeof(buffer));
    // 16 bytes hold the header and 4 data bytes, so the header is filled in and the status reports
    // an overflow. The 8 bytes tried next cannot hold even the header, which is the other error.
    EXPECT_EQ(query(key, u"Bin", buffer, 16, &result), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(result, 20u);
    EXPECT_EQ(info->Type, ULONG(REG_BINARY));
    EXPECT_EQ(info->DataLength, 8u);
    EXPECT_EQ(query(key, u"Bin", buffer, 8, &result), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(result, 20u);
    EXPECT_EQ(query(key, u"Other", buffer, sizeof(buffer), &result), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(key);
}

TEST_F(ZwRegistry, HandleAccessIsChecked)
{
    HANDLE key;
    ASSERT_EQ(create(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key), STATUS_SUCCESS);
    ZwClose(key);
    // Rights are fixed when the handle is opened, so each case closes the key and opens it with
    // another mask.
    ASSERT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key, KEY_READ), STATUS_SUCCESS);
    const ULONG v = 1;
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_ACCESS_DENIED);
    ZwClose(key);
    // KEY_SET_VALUE alone allows writing but not reading back what was written.
    ASSERT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key, KEY_SET_VALUE), STATUS_SUCCESS);
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_SUCCESS);
    UCHAR buffer[32];
    ULONG result;
    EXPECT_EQ(query(key, u"x", buffer, sizeof(buffer), &result), STATUS_ACCESS_DENIED);
    ZwClose(key);
    // GENERIC_READ has to be mapped to the key's own read rights for this query to pass.
    ASSERT_EQ(open(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key, GENERIC_READ), STATUS_SUCCESS);
    EXPECT_EQ(query(key, u"x", buffer, sizeof(buffer), &result), STATUS_SUCCESS);
    ZwClose(key);
}

TEST_F(ZwRegistry, StoreFailuresBecomeTheirStatusCodes)
{
    HANDLE key;
    ASSERT_EQ(create(u"\\REGISTRY\\MACHINE\\SOFTWARE\\V", &key), STATUS_SUCCESS);
    const ULONG v = 1;
    // The last argument limits the failure to one call, so each set uses up its own, and the
    // fourth set finds none left and succeeds.
    store.injectFailure(u"HKLM\\SOFTWARE\\V", plat::registry::kSetValue, Status::IoFailed, 1);
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_REGISTRY_IO_FAILED);
    store.injectFailure(u"HKLM\\SOFTWARE\\V", plat::registry::kSetValue, Status::AccessDenied, 1);
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_ACCESS_DENIED);
    store.injectFailure(u"HKLM\\SOFTWARE\\V", plat::registry::kSetValue, Status::NoMemory, 1);
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_SUCCESS);

    // The handle stays open and valid as a handle; calls through it report the deleted key, and it
    // still has to be closed.
    store.deleteKey(u"HKLM\\SOFTWARE\\V", true);  // gone under an open handle
    UCHAR buffer[32];
    ULONG result;
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_KEY_DELETED);
    EXPECT_EQ(query(key, u"x", buffer, sizeof(buffer), &result), STATUS_KEY_DELETED);
    ZwClose(key);
}

TEST_F(ZwRegistry, RegistryCallsArePassiveLevelOnly)
{
    HANDLE key;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // The catcher in the macro lowers the IRQL again, so the test does not do it itself. No handle
    // was opened, so there is none to close.
    EXPECT_BUGCHECK(open(u"\\REGISTRY\\MACHINE\\SOFTWARE", &key), IRQL_NOT_LESS_OR_EQUAL);
}

TEST_F(ZwRegistry, DeviceKeysOfAPhysicalDevice)
{
    PDEVICE_OBJECT pdo = plat::kernel::createPhysicalDevice(u"USB\\VID_0499&PID_1000\\5&ABC&0&2");
    EXPECT_TRUE(store.keyExists(u"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0499&PID_1000\\5&ABC&0&2"));
    HANDLE key;
    // The device key is the Device Parameters subkey under the device's Enum key, as the store
    // lookup below confirms.
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    const ULONG v = 3;
    EXPECT_EQ(set(key, u"x", REG_DWORD, &v, 4), STATUS_SUCCESS);
    ZwClose(key);
    plat::registry::ValueData d;
    EXPECT_EQ(store.queryValue(u"HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0499&PID_1000\\5&ABC&0&2\\"
                               u"Device Parameters",
                               u"x", &d),
              Status::Success);

    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key), STATUS_SUCCESS);
    ZwClose(key);
    EXPECT_TRUE(store.keyExists(plat::kernel::driverKeyPath(pdo)));
    // 99 is neither the device nor the driver key type.
    EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, 99, KEY_READ, &key), STATUS_INVALID_PARAMETER);

    store.injectFailure(plat::kernel::deviceKeyPath(pdo), plat::registry::kOpenWrite, Status::AccessDenied, 1);
    EXPECT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_WRITE, &key), STATUS_ACCESS_DENIED);

    // A zeroed device object that createPhysicalDevice did not make has no device keys and is
    // refused.
    DEVICE_OBJECT notAPdo{};
    EXPECT_EQ(IoOpenDeviceRegistryKey(&notAPdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key),
              STATUS_INVALID_DEVICE_REQUEST);
    plat::kernel::deletePhysicalDevice(pdo);
}

} // namespace
