// A library's DllMain hears whether it is freed or the process is ending:
// only in the first case may it free what other modules or threads could
// still use.
#include <windows.h>

#include <gtest/gtest.h>
#include <spawnself.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kChild = "VRX_DETACH_TEST_CHILD";

// As a child: loads the library and ends the process with it loaded.
const bool childRun = [] {
    if (std::getenv(kChild)) {
        if (!LoadLibraryA(DETACH_LIBRARY))
            std::_Exit(2);
        std::exit(0);
    }
    return false;
}();

std::string logPath()
{
    return ::testing::TempDir() + "detach_" + std::to_string(::getpid()) + ".log";
}

std::string readLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LibraryDetach, AFreedLibraryHearsItIsFreed)
{
    const std::string path = logPath();
    std::remove(path.c_str());
    ::setenv("VRX_DETACH_LOG", path.c_str(), 1);
    HMODULE module = LoadLibraryA(DETACH_LIBRARY);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(readLog(path), "attach\n");
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(readLog(path), "attach\ndetach freed\n");
    ::unsetenv("VRX_DETACH_LOG");
    std::remove(path.c_str());
}

TEST(LibraryDetach, ALibraryStillLoadedWhenTheProcessEndsHearsItIsEnding)
{
    const std::string path = logPath();
    std::remove(path.c_str());
    const pid_t pid = testsupport::spawnSelf({std::string(kChild) + "=1", "VRX_DETACH_LOG=" + path});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::waitChild(pid), 0);
    EXPECT_EQ(readLog(path), "attach\ndetach ending\n");
    std::remove(path.c_str());
}

} // namespace
