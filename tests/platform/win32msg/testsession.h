// Gives the test program, and every process it starts, a session folder of
// its own, so tests running side by side never see each other's windows,
// mutexes or messages. Include in exactly one source of a test program.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsession {

inline std::string& folder()
{
    static std::string path;
    return path;
}

inline const bool installed = [] {
    char pattern[] = "/tmp/vrx-session-test-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        folder() = made;
        ::setenv("VRX_SESSION_DIR", made, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
    }
    return true;
}();

} // namespace testsession
