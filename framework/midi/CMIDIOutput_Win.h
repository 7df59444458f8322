// MIDI output over the Windows multimedia API. Channel messages go out as one
// packed short message; everything else (System Exclusive) as long messages
// of at most 4096 bytes from a fixed set of 640 headers, so up to 640
// single-chunk messages can be queued without waiting for the driver.
#pragma once

#include "CMIDIOutput.h"

#include <QRecursiveMutex>

#include <array>
#include <atomic>

#include <windows.h>
#include <mmsystem.h>

class CMIDIOutput_Win : public CMIDIOutput {
public:
    static constexpr int HeaderCount = 640;
    static constexpr int ChunkSize = 4096;
    static constexpr DWORD ChunkPauseMs = 100;
    // How long a send waits for the driver to hand back a header before it
    // gives up.
    static constexpr DWORD FreeHeaderWaitMs = 2000;
    // How long a chunk with a successor may take; a 4096-byte chunk needs
    // about 1.3 s on a 31250-baud cable. A device that never reports it done
    // (it went away meanwhile) fails the send instead of holding it for ever.
    static constexpr DWORD ChunkDoneWaitMs = 10000;
    // How long an orderly close waits for queued messages to go out.
    static constexpr DWORD CloseDrainWaitMs = 2000;

    CMIDIOutput_Win();
    ~CMIDIOutput_Win() override;

    void initialize() override;
    bool open(int deviceIndex) override;
    void close() override;
    bool send(const uchar* data, int length) override;

    bool isOpen() const;
    // The multimedia thread has handed the header back and its done
    // notification has run: from now on nothing reads it but a sender.
    void headerDone(const MIDIHDR* header);

protected:
    bool allocateHeaders();
    void freeHeaders();
    // One scan over the headers; the caller holds the mutex.
    MIDIHDR* findFreeHeader();
    bool sendChunk(const uchar* data, int length, bool wait);
    bool sendLong(const uchar* data, int length);
    // The caller holds the mutex.
    void waitForQueuedHeaders();

    MIDIHDR* m_headers = nullptr;
    char* m_block = nullptr;

private:
    // Per header: queued, and its done notification not yet handled. A
    // header the driver marked done is not free until then, because the
    // notification still reads its user value.
    std::array<std::atomic<bool>, HeaderCount> m_pending{};
    HANDLE m_doneEvent = nullptr;
    HMIDIOUT m_handle = nullptr;
    mutable QRecursiveMutex m_mutex;
};

void CALLBACK midiOutCallback(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2);
