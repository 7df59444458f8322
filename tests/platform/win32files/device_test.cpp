// Device paths reach what registered them; shared sections are one memory.
#include <windows.h>
#include <win32/winnls.h>
#include <win32/winsection.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Answers control code 7 by copying the input to the output, and refuses other codes. Its
// destructor adds one to the caller's counter, which shows when the last reference to the device
// has gone; that counter has to outlive the device.
class Echo final : public plat::win32::DeviceFile {
public:
    explicit Echo(int* closed) : m_closed(closed) {}
    ~Echo() override { ++*m_closed; }
    DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        if (code != 7)
            return ERROR_INVALID_FUNCTION;
        // Checked before the copy, which writes inSize bytes into out.
        if (outSize < inSize)
            return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, in, inSize);
        *returned = inSize;
        return ERROR_SUCCESS;
    }

private:
    int* m_closed;
};

TEST(DeviceNamespace, APathReachesTheRegisteredDeviceUntilItGoes)
{
    int closed = 0;
    bool refuse = false;
    // The opener runs at each open of this path and holds refuse by reference, so the test can
    // change its answer later without registering again. It is registered as ECHO0 and opened as
    // echo0, so the lookup ignores case.
    plat::win32::registerDevice(u"\\\\.\\ECHO0", [&](DWORD, DWORD, DWORD* error) -> std::shared_ptr<plat::win32::DeviceFile> {
        if (refuse) {
            *error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        return std::make_shared<Echo>(&closed);
    });
    HANDLE h = CreateFileW(u"\\\\.\\echo0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char in[4] = {1, 2, 3, 4}, out[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(h, 7, in, 4, out, 8, &got, nullptr));
    // The count is what the device returned, 4, and not the 8 bytes of room in the buffer.
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(in, out, 4), 0);
    EXPECT_FALSE(DeviceIoControl(h, 8, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    // One failure is injected: the next call reports the given error without an answer from the
    // device, and the one after it works again.
    plat::win32::failDeviceIoControl(1, ERROR_GEN_FAILURE);
    EXPECT_FALSE(DeviceIoControl(h, 7, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_TRUE(DeviceIoControl(h, 7, in, 4, out, 8, &got, nullptr));

    // From here the opener returns null, and the error it stored must reach the caller as the last
    // error.
    refuse = true;
    EXPECT_EQ(CreateFileW(u"\\\\.\\ECHO0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    plat::win32::unregisterDevice(u"\\\\.\\ECHO0");
    EXPECT_EQ(CreateFileW(u"\\\\.\\ECHO0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The open handle still reaches its device; closing it closes the device.
    EXPECT_TRUE(DeviceIoControl(h, 7, in, 4, out, 8, &got, nullptr));
    // Unregistering only removes the path. The handle still holds the device, so the destructor
    // has not run yet.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(DeviceIoControl(h, 7, in, 4, out, 8, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The resolver is asked for paths that have no registered device, and gives back an opener or
// nothing. An empty opener makes the open fail with ERROR_FILE_NOT_FOUND, just as if there were no
// resolver.
TEST(DeviceNamespace, PathsNobodyRegisteredGoToTheResolver)
{
    int closed = 0;
    std::vector<std::u16string> asked;
    plat::win32::setDeviceResolver([&](std::u16string_view path) -> plat::win32::DeviceOpener {
        asked.emplace_back(path);
        if (path != u"\\\\?\\KS#1")
            return {};
        return [&](DWORD, DWORD, DWORD*) -> std::shared_ptr<plat::win32::DeviceFile> { return std::make_shared<Echo>(&closed); };
    });
    HANDLE h = CreateFileW(u"\\\\?\\KS#1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(u"\\\\?\\KS#2", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // One question for each open, in order, with the path passed on unchanged.
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"\\\\?\\KS#1", u"\\\\?\\KS#2"}));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closed, 1);
    // The resolver refers to locals of this test, so it must be taken out before they go.
    plat::win32::setDeviceResolver(nullptr);
    EXPECT_EQ(CreateFileW(u"\\\\?\\KS#1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST(Text, CompareStringFoldsCaseOnlyWhenAsked)
{
    struct Case {
        const char16_t* a;
        int na;
        const char16_t* b;
        int nb;
        DWORD flags;
        int result;
    };
    // A length of -1 means up to the terminator, while a count limits the comparison: with 8,
    // "Norvane ABC" is compared as "Norvane " and the rest is not looked at. Without
    // NORM_IGNORECASE capitals sort before small letters here, and a string that is the start of a
    // longer one is the lesser.
    const Case cases[] = {
        {u"WIREKRNW", -1, u"wirekrnw", -1, NORM_IGNORECASE, CSTR_EQUAL},
        {u"WIREKRNW", -1, u"wirekrnw", -1, 0, CSTR_LESS_THAN},
        {u"\u00C4bc", -1, u"\u00E4BC", -1, NORM_IGNORECASE, CSTR_EQUAL},
        {u"Norvane ABC", 8, u"NORVANE ", 8, NORM_IGNORECASE, CSTR_EQUAL},
        {u"abc", -1, u"abcd", -1, NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"abd", 3, u"abc", 3, 0, CSTR_GREATER_THAN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareStringW(0x409, c.flags, c.a, c.na, c.b, c.nb), c.result);
    // 0 is none of the three comparison results (1, 2 and 3), so it can stand for failure.
    EXPECT_EQ(CompareStringW(0x409, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Fills only the first word, so the test can see that the rest of a new section starts as zero.
void initSection(void* p) { static_cast<uint32_t*>(p)[0] = 0xC0FFEE; }

TEST(SharedSection, EveryProcessSeesOneMemoryInitialisedOnce)
{
    // A section left under this name would keep its old contents, such as the 77 written below,
    // and the check for zero would fail.
    plat::win32::removeSharedSection("files-test");
    auto* a = static_cast<uint32_t*>(plat::win32::sharedSection("files-test", 64, initSection));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0xC0FFEEu);
    EXPECT_EQ(a[1], 0u);
    EXPECT_EQ(plat::win32::sharedSection("files-test", 64), a);
    // The name exists with 64 bytes, so asking for another size gives null and not a larger
    // mapping.
    EXPECT_EQ(plat::win32::sharedSection("files-test", 128), nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A real other process: writes through its own mapping.
        auto* b = static_cast<uint32_t*>(plat::win32::sharedSection("files-test", 64, initSection));
        b[1] = 77;
        // _exit skips the exit handlers and stream flushing inherited from the test program. The
        // exit code carries the child's result to waitpid.
        _exit(b[0] == 0xC0FFEEu ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(a[1], 77u);
    plat::win32::removeSharedSection("files-test");
}

} // namespace
