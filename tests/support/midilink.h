// An application's pair of MIDI ports with one name, for tests that talk
// to a simulated unit through the multimedia API as an editor does: sends
// long messages and collects the System Exclusive that comes back.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The device ids of a named port, or -1.
int findOutput(const std::u16string& name);
int findInput(const std::u16string& name);

class MidiLink {
public:
    explicit MidiLink(const std::u16string& name);
    ~MidiLink();
    MidiLink(const MidiLink&) = delete;
    MidiLink& operator=(const MidiLink&) = delete;

    bool ok() const { return m_ok; }
    // Sends one long message and waits until the port is done with it.
    bool send(const Bytes& bytes);
    // Waits for n messages in all (real time-out), then hands out a copy.
    std::vector<Bytes> received(size_t n = 0, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    static constexpr size_t kBuffers = 64;
    static constexpr DWORD kSize = 4096;

    static void CALLBACK outProc(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR);
    static void CALLBACK inProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR);

    bool m_ok = false;
    HMIDIOUT m_out = nullptr;
    HMIDIIN m_in = nullptr;
    std::vector<uint8_t> m_storage;
    std::vector<MIDIHDR> m_headers;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Bytes> m_messages;
    MIDIHDR* m_done = nullptr;
};

} // namespace testsupport
