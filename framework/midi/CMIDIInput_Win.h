// MIDI input over the Windows multimedia API: 640 buffers of 4096 bytes stay
// queued with the driver; each returned buffer is copied out and queued again
// by the dispatch thread.
//
// A ring record is 8 bytes: the input message and, for a short message, the
// packed message, for a returned buffer the index of its header (an address
// would not fit in 32 bits on a 64-bit build).
#pragma once

#include "CMIDIInput.h"

#include <windows.h>
#include <mmsystem.h>

class CMIDIInput_Win : public CMIDIInput {
public:
    static constexpr int HeaderCount = 640;
    static constexpr int BufferSize = 4096;
    static constexpr int RecordSize = 8;
    // Space kept free for the records of every queued buffer, so a returned
    // buffer always finds room in the ring.
    static constexpr int LongRecordReserve = HeaderCount * RecordSize;   // 5120
    // Short messages stop at 321 pending records; with one record more than
    // 7680 bytes, the 640 buffer records still fit after the last of them.
    static constexpr int RingSize = 7680 + RecordSize;
    static constexpr int ShortRecordNeeds = LongRecordReserve + RecordSize;
    static constexpr int LongRecordNeeds = RecordSize;

    CMIDIInput_Win();
    ~CMIDIInput_Win() override;

    void initialize() override;
    bool open(int deviceIndex) override;
    void close() override;
    bool readMessage(uchar* buffer, int* size) override;

    // Called by midiInCallback on the multimedia system's thread.
    void onCallback(UINT message, DWORD_PTR param1);

protected:
    bool allocateHeaders();
    void freeHeaders();
    MMRESULT requeueHeader(MIDIHDR* header);
    MIDIHDR* headerAt(DWORD index) const;
    // HeaderCount when the header is not one of this port's.
    DWORD headerIndex(const MIDIHDR* header) const;

    MIDIHDR* m_headers = nullptr;
    char* m_block = nullptr;
    HMIDIIN m_handle = nullptr;
};

void CALLBACK midiInCallback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR param2);
