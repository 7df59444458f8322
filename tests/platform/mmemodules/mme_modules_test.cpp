// Provider modules: the stand-in loads a shared module, attaches the provider
// its factory makes, and the module's ports are then ordinary devices. The
// simulated VRX-PD module logs what crosses its ports.
#include <mmprovider.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives an empty name when the id is not valid, so callers can compare without checking for an
// error.
std::u16string outputName(UINT id)
{
    MIDIOUTCAPSW caps{};
    if (midiOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(caps.szPname));
}

int findOutput(const std::u16string& name)
{
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i)
        if (outputName(i) == name)
            return int(i);
    return -1;
}

// A file that does not exist yet gives no lines, which lets waitForLines poll before the log has
// been created.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool waitForLines(const std::string& path, size_t n)
{
    // 500 tries with 10 ms between them, so about five seconds before giving up.
    for (int i = 0; i < 500; ++i) {
        if (readLines(path).size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each test starts with no providers attached, so ids begin at 0, and with its own log path.
class ProviderModules : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::mme::detachAllProviders();
        // The process id keeps test processes running at the same time out of each other's logs.
        // The path is put in the environment before a test loads the module.
        logPath = ::testing::TempDir() + "pdunit_" + std::to_string(::getpid()) + ".log";
        ::setenv("VRX_PDUNIT_LOG", logPath.c_str(), 1);
    }
    void TearDown() override
    {
        plat::mme::detachAllProviders();
        ::unsetenv("VRX_PDUNIT_LOG");
        std::remove(logPath.c_str());
    }
    std::string logPath;
};

TEST_F(ProviderModules, UnusableEntriesAreSkipped)
{
    EXPECT_EQ(plat::mme::loadProviderModules(""), 0);
    // Entries are separated by colons, so this list holds nothing but empty ones.
    EXPECT_EQ(plat::mme::loadProviderModules("::"), 0);
    EXPECT_EQ(plat::mme::loadProviderModules("/nonexistent/module.so"), 0);
    // A library without the factory.
    EXPECT_EQ(plat::mme::loadProviderModules("libm.so.6"), 0);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
}

TEST_F(ProviderModules, SimulatedUnitModuleBringsItsThreeCablesAndAnswers)
{
    // The result counts the modules that were attached: the missing file is passed over and the
    // one after it still loads.
    ASSERT_EQ(plat::mme::loadProviderModules(std::string("/nonexistent.so:") + PDUNIT_MODULE), 1);
    ASSERT_EQ(midiOutGetNumDevs(), 3u);
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    EXPECT_EQ(outputName(0), u"Corvale VRX-PD-1");
    EXPECT_EQ(outputName(2), u"Corvale VRX-PD-3");

    const int port = findOutput(u"Corvale VRX-PD-3");
    ASSERT_EQ(port, 2);
    HMIDIIN in = nullptr;
    // The input is open and running before the request goes out, so the unit's answer has an open
    // port to arrive on.
    ASSERT_EQ(midiInOpen(&in, 2, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, UINT(port), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    // The connection request, in two chunks: logged as one message.
    char first[] = {char(0xF0), 0x43, 0x10, 0x3E};
    // Only this chunk ends in F7, so the message is not complete until both have been sent.
    char second[] = {0x18, 0x06, 0x02, 0x00, char(0xF7)};
    const std::pair<char*, DWORD> chunks[] = {{first, 4}, {second, 5}};
    for (const auto& chunk : chunks) {
        MIDIHDR header{};
        header.lpData = chunk.first;
        header.dwBufferLength = chunk.second;
        ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
        // The header lives for one pass of the loop, so the send has to be finished before it is
        // unprepared and goes out of scope.
        plat::mme::flushCallbacks();
        midiOutUnprepareHeader(out, &header, sizeof header);
    }
    ASSERT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);
    plat::mme::flushCallbacks();

    // Three lines are due: the joined request, the answer and the short message. The log is polled
    // because its lines may appear late.
    ASSERT_TRUE(waitForLines(logPath, 3));
    const auto lines = readLines(logPath);
    // Cables are numbered from 1 in the log, so device id 2 shows up as 3.
    EXPECT_EQ(lines[0], "rx 3 F0 43 10 3E 18 06 02 00 F7");
    // The unit's answer went out on the same cable.
    EXPECT_EQ(lines[1].substr(0, 5), "tx 3 ");
    // 0x7F3C90 is logged lowest byte first.
    EXPECT_EQ(lines[2], "rx 3 90 3C 7F");

    midiOutClose(out);
    midiInStop(in);
    midiInClose(in);
    plat::mme::flushCallbacks();
}

} // namespace
