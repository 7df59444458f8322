// Runs the driver as the multimedia stand-in loads it, against the
// simulated older kernel driver, in a session folder of the test program's
// own (its child processes share it). The shared state is reachable here
// for what a test has to set up or look at directly.
#pragma once

#include "mme/shared.h"
#include "wirekrn/wirekrn.h"

#include <mmddk.h>
#include <spawnself.h>
#include <testwait.h>
#include <mmprovider.h>
#include <windows.h>
#include <win32/winsection.h>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace sim::wirekrn {

// A sent request as a failed comparison shows it.
inline void PrintTo(const Sent& s, std::ostream* os)
{
    *os << "{slot " << s.slot << ", mask " << s.mask << (s.sysex ? ", sysex" : ", short kind ");
    if (!s.sysex)
        *os << s.kind;
    *os << ", " << s.bytes.size() << " bytes:";
    for (size_t i = 0; i < s.bytes.size() && i < 12; ++i)
        *os << ' ' << std::hex << int(s.bytes[i]) << std::dec;
    if (s.bytes.size() > 12)
        *os << " ...";
    *os << '}';
}

} // namespace sim::wirekrn

namespace wiremmtest {

inline constexpr const char* kChildVariable = "WIREMM_TEST_CHILD";

inline bool isChild() { return std::getenv(kChildVariable) != nullptr; }

inline const bool sessionInstalled = [] {
    if (isChild())
        return true; // the parent's session
    static std::string folder;
    char pattern[] = "/tmp/vrx-session-wiremm-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        folder = made;
        ::setenv("VRX_SESSION_DIR", made, 1);
        std::atexit([] {
            plat::win32::removeSharedSection("wiremm.shdata");
            plat::win32::removeSharedSection("wirekrn-sim");
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

inline wiremm::SharedState& shared()
{
    return *static_cast<wiremm::SharedState*>(
        plat::win32::sharedSection("wiremm.shdata", sizeof(wiremm::SharedState)));
}

// A field of the shared state that the driver's threads use at the same
// time, read or written as they do.
template <class T>
T peek(T& field)
{
    return std::atomic_ref<T>(field).load();
}
template <class T>
void poke(T& field, T value)
{
    std::atomic_ref<T>(field).store(value);
}

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline void writeIni(const std::string& key, const std::string& value)
{
    ASSERT_TRUE(WritePrivateProfileStringW(u"WIREMM", u16(key).c_str(), u16(value).c_str(), u"WIREMM.INI"));
}

inline int readIni(const std::string& key, int def)
{
    return int(GetPrivateProfileIntW(u"WIREMM", u16(key).c_str(), def, u"WIREMM.INI"));
}

// Starts this test program again as a child that runs `mode` (see the
// child table of the test) and answers its exit code.
inline pid_t spawnChild(const std::string& mode)
{
    return testsupport::spawnSelf({std::string(kChildVariable) + "=" + mode});
}

using testsupport::waitChild;

// Application callbacks as they come.
struct Calls {
    struct Call {
        UINT message;
        DWORD_PTR p1, p2;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Call> calls;

    static void CALLBACK proc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
    {
        auto* self = reinterpret_cast<Calls*>(instance);
        std::lock_guard<std::mutex> g(self->mutex);
        self->calls.push_back({message, p1, p2});
        self->cv.notify_all();
    }
    std::vector<Call> of(UINT message)
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.message == message)
                out.push_back(c);
        return out;
    }
    bool waitFor(UINT message, size_t n = 1, int ms = 5000)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            size_t k = 0;
            for (const auto& c : calls)
                k += c.message == message;
            return k >= n;
        });
    }
};

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) { return testsupport::waitFor(done, ms); }

// Waits until the slot's reader has handed on all it read: it is between
// reads once its reading flag is had (and given back at once).
inline void readerDone(int slot)
{
    uint32_t& flag = shared().readerBusy[slot];
    ASSERT_TRUE(waitUntil([&] { return sim::wirekrn::pendingInput(slot) == 0; }));
    uint32_t free = 0;
    while (!std::atomic_ref<uint32_t>(flag).compare_exchange_strong(free, GetCurrentProcessId())) {
        free = 0;
        std::this_thread::yield();
    }
    poke(flag, 0u);
}

// The driver's own entry points, for what the multimedia API does not pass
// through as it is (sizes, DriverProc's answers).
struct Entries {
    HMODULE module = nullptr;
    DRIVERPROC driverProc = nullptr;
    DRIVERMESSAGE modMessage = nullptr;
    DRIVERMESSAGE midMessage = nullptr;
};

inline Entries entries()
{
    Entries e;
    e.module = LoadLibraryA(WIREMM_PATH);
    auto get = [&](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(e.module, name)); };
    e.driverProc = reinterpret_cast<DRIVERPROC>(get("DriverProc"));
    e.modMessage = reinterpret_cast<DRIVERMESSAGE>(get("modMessage"));
    e.midMessage = reinterpret_cast<DRIVERMESSAGE>(get("midMessage"));
    return e;
}

// Fresh devices and shared state, then the driver loaded.
class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sessionInstalled); // the test program's own session, whatever includes this
        ASSERT_NE(std::getenv("VRX_SESSION_DIR"), nullptr);
        sim::wirekrn::install();
        sim::wirekrn::reset();
        std::memset(&shared(), 0, sizeof(wiremm::SharedState));
        shared().useDeviceNameAsPortName = -1;
        std::error_code ignored;
        std::filesystem::remove(std::string(std::getenv("VRX_SESSION_DIR")) + "/Windows/WIREMM.INI", ignored);
    }
    void TearDown() override
    {
        EXPECT_TRUE(plat::mme::unloadDrivers());
    }
    void load() { ASSERT_TRUE(plat::mme::loadDriver(WIREMM_PATH)); }
};

} // namespace wiremmtest
