/*
 * Runs the Win32 file calls on a temporary host directory whose folder C plays the drive C:. The
 * tests put files there through host paths, act on them through Windows paths, and look at the
 * result from either side. In-use marks, versions and pending deletions are kept apart from the
 * files themselves, so the tests also follow how these move with a rename, a copy or a restart.
 * The fixture clears that state and removes the directory after each test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct FilesTest : ::testing::Test {
    std::string root;
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/vrx-files-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root + "/C/WINDOWS/system32/drivers");
        plat::win32::setSandboxRoot(root);
    }
    void TearDown() override
    {
        plat::win32::clearFileState();
        plat::win32::setSandboxRoot("");
        fs::remove_all(root);
    }
    // Takes a path below the root in the host's spelling, where letter case counts. The temporary
    // stream closes at the end of the statement, so the file is complete on return.
    void write(const std::string& rel, const std::string& text = "x") { std::ofstream(root + "/" + rel) << text; }
    bool exists(const std::string& rel) { return fs::exists(root + "/" + rel); }
};

TEST_F(FilesTest, FoldersAndCaseInsensitivePaths)
{
    WCHAR buf[MAX_PATH];
    // On success the terminator is not counted: "C:\WINDOWS\system32" has 19 characters.
    EXPECT_EQ(19u, GetSystemDirectoryW(buf, MAX_PATH));
    EXPECT_EQ(std::u16string(u"C:\\WINDOWS\\system32"), buf);
    // With a buffer that is too short the result is the size needed, terminator included: 10 + 1 =
    // 11.
    EXPECT_EQ(11u, GetWindowsDirectoryW(buf, 5));
    write("C/WINDOWS/system32/drivers/WireKrnW.sys");
    // The host path comes back in the spelling found on disk, not the one asked for.
    EXPECT_EQ(root + "/C/WINDOWS/system32/drivers/WireKrnW.sys",
              plat::win32::hostPath(u"c:\\windows\\SYSTEM32\\DRIVERS\\wirekrnw.sys"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(u"C:\\WINDOWS\\system32\\drivers\\wirekrnw.sys"));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(u"C:\\windows"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"C:\\WINDOWS\\nothing"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"relative\\path"));
    // ".." climbs no higher than the drive.
    EXPECT_EQ(root + "/C/x", plat::win32::hostPath(u"C:\\..\\..\\x"));
}

TEST_F(FilesTest, InUseOrReadOnlyFileIsNotDeletedButCanBeDelayed)
{
    write("C/WINDOWS/system32/drivers/a.sys");
    const char16_t* a = u"C:\\WINDOWS\\system32\\drivers\\a.sys";
    plat::win32::setFileInUse(a, true);
    EXPECT_FALSE(DeleteFileW(a));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // A null target with this flag queues a deletion for the next restart, which is allowed
    // although the file is in use.
    ASSERT_TRUE(MoveFileExW(a, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_EQ(1u, plat::win32::pendingDeletions().size());
    EXPECT_TRUE(exists("C/WINDOWS/system32/drivers/a.sys"));
    // Carries out the queued deletion and empties the queue.
    plat::win32::restartFiles();
    EXPECT_FALSE(exists("C/WINDOWS/system32/drivers/a.sys"));
    EXPECT_TRUE(plat::win32::pendingDeletions().empty());

    write("C/WINDOWS/b.txt");
    // The read-only attribute blocks deletion until it is taken off again.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\WINDOWS\\b.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS\\b.txt"));
    ASSERT_TRUE(SetFileAttributesW(u"C:\\WINDOWS\\b.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\WINDOWS\\b.txt"));
    // The second deletion finds no file, which proves that the first one worked.
    EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS\\b.txt"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(FilesTest, ALoadedImageCanBeRenamedButNotDeleted)
{
    write("C/WINDOWS/system32/drivers/a.sys");
    write("C/WINDOWS/system32/drivers/new.sys");
    const char16_t* a = u"C:\\WINDOWS\\system32\\drivers\\a.sys";
    const char16_t* moved = u"C:\\WINDOWS\\system32\\drivers\\~a.sys.0";
    plat::win32::setFileVersion(a, plat::win32::fileVersion(1, 2, 0, 0));
    plat::win32::setFileInUse(a, true);
    // Renaming is allowed where deleting is not. The in-use mark and the version must follow the
    // file to its new name.
    ASSERT_TRUE(MoveFileExW(a, moved, 0));
    // The image stays loaded under its new name; the old name is free.
    EXPECT_TRUE(plat::win32::fileInUse(moved));
    EXPECT_FALSE(plat::win32::fileInUse(a));
    EXPECT_FALSE(DeleteFileW(moved));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(a));
    uint64_t version = 0;
    EXPECT_TRUE(plat::win32::hostFileVersion(plat::win32::hostPath(moved), &version));
    EXPECT_EQ(plat::win32::fileVersion(1, 2, 0, 0), version);
    // The old name is free after the rename, so a new file can take it while the old image stays
    // in use.
    EXPECT_TRUE(CopyFileW(u"C:\\WINDOWS\\system32\\drivers\\new.sys", a, FALSE));
    // Nothing replaces a loaded image.
    EXPECT_FALSE(MoveFileExW(a, moved, MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // Just the renamed file is queued, so the restart must leave the new a.sys in place.
    ASSERT_TRUE(MoveFileExW(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    plat::win32::restartFiles();
    EXPECT_FALSE(exists("C/WINDOWS/system32/drivers/~a.sys.0"));
    EXPECT_TRUE(exists("C/WINDOWS/system32/drivers/a.sys"));
}

TEST_F(FilesTest, VersionsComeFromTheTableAndTravelWithCopies)
{
    write("C/WINDOWS/a.sys");
    write("C/WINDOWS/plain.sys");
    plat::win32::setFileVersion(u"C:\\WINDOWS\\a.sys", plat::win32::fileVersion(1, 2, 3, 4));
    DWORD handle = 7;
    // This file exists but has no version, which gives a different error from the missing file
    // below.
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(u"C:\\WINDOWS\\plain.sys", &handle));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(u"C:\\WINDOWS\\none.sys", &handle));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    ASSERT_TRUE(CopyFileW(u"C:\\WINDOWS\\a.sys", u"C:\\WINDOWS\\system32\\b.sys", FALSE));
    // Asks for the size first, then reads the version data into a block of that size.
    const DWORD size = GetFileVersionInfoSizeW(u"C:\\WINDOWS\\system32\\b.sys", &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\WINDOWS\\system32\\b.sys", 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The result points into the block, which therefore has to outlive it.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &len));
    // Each half packs two numbers of 16 bits: 1 and 2 give 0x00010002, 3 and 4 give 0x00030004.
    EXPECT_EQ(0x00010002u, info->dwFileVersionMS);
    EXPECT_EQ(0x00030004u, info->dwFileVersionLS);
    EXPECT_TRUE(DeleteFileW(u"C:\\WINDOWS\\system32\\b.sys"));
    // A new file under the deleted one's name must not inherit its version.
    write("C/WINDOWS/system32/b.sys");
    EXPECT_EQ(0u, GetFileVersionInfoSizeW(u"C:\\WINDOWS\\system32\\b.sys", &handle));
}

TEST_F(FilesTest, CopyOntoFileInUseIsASharingViolation)
{
    write("C/WINDOWS/a.sys");
    write("C/WINDOWS/b.sys");
    plat::win32::setFileInUse(u"C:\\WINDOWS\\b.sys", true);
    // Copying onto a file in use is a sharing violation, whereas deleting one is "access denied".
    EXPECT_FALSE(CopyFileW(u"C:\\WINDOWS\\a.sys", u"C:\\WINDOWS\\b.sys", FALSE));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    // A missing target folder gives "path not found", not "file not found".
    EXPECT_FALSE(CopyFileW(u"C:\\WINDOWS\\a.sys", u"C:\\NOFOLDER\\b.sys", FALSE));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
}

TEST(FilesWithoutSandbox, EveryCallFails)
{
    plat::win32::setSandboxRoot("");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(u"C:\\WINDOWS"));
    // Again "path not found", unlike the missing file inside the sandbox, which gives "file not
    // found".
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
}

} // namespace
