/*
 * Receives from a Windows multimedia MIDI input device. The callback puts each message into the
 * ring as an eight-byte record of a kind and a word, the word being either the packed short
 * message or the index of the header whose buffer was filled. The dispatch thread takes records
 * out through readMessage, copies the bytes and queues the buffer with the device again.
 * initialize must come before open.
 */
#include "CMIDIInput_Win.h"
#include "MIDIHeaderBlock.h"

#include "CCircularBuffer.h"
#include "CMIDIThread.h"

#include <cstring>

CMIDIInput_Win::CMIDIInput_Win() = default;

CMIDIInput_Win::~CMIDIInput_Win()
{
    // The device must never outlive the buffers it writes to.
    close();
}

void CMIDIInput_Win::initialize()
{
    CMIDIInput::initialize();
    if (m_ring->capacity() == 0)
        m_ring->allocate(RingSize);
}

bool CMIDIInput_Win::open(int deviceIndex)
{
    if (m_handle)
        return true;
    if (!m_ring || !m_thread || m_ring->capacity() == 0 || deviceIndex < 0)
        return false;
    // Records left from an earlier open name buffers that are gone.
    m_ring->lock();
    m_ring->clear();
    m_ring->unlock();
    if (!allocateHeaders())
        return false;
    // The object itself travels as the instance value, which midiInCallback casts back.
    if (midiInOpen(&m_handle, UINT(deviceIndex), DWORD_PTR(&midiInCallback), DWORD_PTR(this),
                   CALLBACK_FUNCTION)
        != MMSYSERR_NOERROR) {
        m_handle = nullptr;
        freeHeaders();
        return false;
    }
    // Long messages need prepared buffers waiting in the device's queue; requeueHeader puts each
    // back after it was read.
    for (int i = 0; i < HeaderCount; ++i) {
        if (midiInPrepareHeader(m_handle, &m_headers[i], sizeof(MIDIHDR)) == MMSYSERR_NOERROR)
            midiInAddBuffer(m_handle, &m_headers[i], sizeof(MIDIHDR));
    }
    // Started before the input, so a reader exists when the first record arrives.
    m_thread->start(QThread::TimeCriticalPriority);
    if (midiInStart(m_handle) != MMSYSERR_NOERROR)
        return false;
    m_open = true;
    return true;
}

void CMIDIInput_Win::close()
{
    if (m_handle) {
        // The dispatch thread goes first, since it would put buffers back into the queue that the
        // reset is about to empty. The reset hands back the queued buffers, because a header still
        // queued cannot be unprepared.
        m_thread->stop();
        midiInStop(m_handle);
        midiInReset(m_handle);
        for (int i = 0; i < HeaderCount; ++i)
            midiInUnprepareHeader(m_handle, &m_headers[i], sizeof(MIDIHDR));
        const MMRESULT closed = midiInClose(m_handle);
        m_handle = nullptr;
        if (closed != MMSYSERR_NOERROR) {
            // The driver may still own the buffers: leave them to it rather
            // than free memory it can write to.
            m_headers = nullptr;
            m_block = nullptr;
        }
    }
    freeHeaders();
    if (m_ring) {
        m_ring->lock();
        m_ring->clear();
        m_ring->unlock();
    }
    m_open = false;
}

bool CMIDIInput_Win::allocateHeaders()
{
    return m_headers || allocateHeaderBlock(&m_headers, &m_block, HeaderCount, BufferSize, BufferSize);
}

void CMIDIInput_Win::freeHeaders() { freeHeaderBlock(&m_headers, &m_block); }

MIDIHDR* CMIDIInput_Win::headerAt(DWORD index) const
{
    if (!m_headers || index >= DWORD(HeaderCount))
        return nullptr;
    return &m_headers[index];
}

DWORD CMIDIInput_Win::headerIndex(const MIDIHDR* header) const
{
    // HeaderCount, one past the last index, stands for a header that is not in the block;
    // onCallback drops such a message.
    if (!m_headers || header < m_headers || header >= m_headers + HeaderCount)
        return HeaderCount;
    return DWORD(header - m_headers);
}

// Runs inside the driver's callback, where calling midiIn functions can deadlock, so it only
// stores a record and wakes the thread.
void CMIDIInput_Win::onCallback(UINT message, DWORD_PTR param1)
{
    int needed = 0;
    DWORD word = 0;
    switch (message) {
    case MIM_DATA: {
        const DWORD status = DWORD(param1) & 0xFF;
        // Lets through 0x80 to 0xF0: a note-on 0x90 passes, while timing clock 0xF8 and active
        // sensing 0xFE are dropped before they take up ring space.
        if (status < 0x80 || status > 0xF0)
            return;
        needed = ShortRecordNeeds;
        word = DWORD(param1);
        break;
    }
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        word = headerIndex(reinterpret_cast<const MIDIHDR*>(param1));
        if (word >= DWORD(HeaderCount))
            return;
        needed = LongRecordNeeds;
        break;
    default:
        return;
    }
    const DWORD kind = message;
    m_ring->lock();
    // Checked for the whole record, because a ring write cuts short what does not fit and half a
    // record would shift all that follow.
    if (m_ring->freeSpace() >= needed) {
        m_ring->write(reinterpret_cast<const char*>(&kind), 4);
        m_ring->write(reinterpret_cast<const char*>(&word), 4);
    }
    m_ring->unlock();
    m_thread->wake();
}

bool CMIDIInput_Win::readMessage(uchar* buffer, int* size)
{
    if (!buffer || !size || !m_ring)
        return false;
    *size = 0;
    DWORD kind = 0;
    DWORD word = 0;
    bool have = false;
    // Held only while the record is taken out, so copying and requeueing do not hold up the
    // callback.
    m_ring->lock();
    if (m_ring->count() != 0) {
        m_ring->read(&kind, 4);
        m_ring->read(&word, 4);
        have = true;
    }
    m_ring->unlock();
    if (!have)
        return false;

    switch (kind) {
    case MIM_DATA:
        // The status is in the lowest byte: 0x00643C90 becomes 90 3C 64 00. The size is 4 whatever
        // the length of the message.
        buffer[0] = uchar(word & 0xFF);
        buffer[1] = uchar((word >> 8) & 0xFF);
        buffer[2] = uchar((word >> 16) & 0xFF);
        buffer[3] = uchar((word >> 24) & 0xFF);
        *size = 4;
        return true;
    case MIM_LONGDATA: {
        MIDIHDR* header = headerAt(word);
        if (!header)
            return false;
        const int n = int(qMin<DWORD>(header->dwBytesRecorded, DWORD(DeliveryBufferSize)));
        // Copied before the requeue, after which the device may overwrite the buffer.
        std::memcpy(buffer, header->lpData, size_t(n));
        *size = n;
        requeueHeader(header);
        // A buffer that came back empty is queued again but is not a message.
        return n > 0;
    }
    case MIM_LONGERROR:
        requeueHeader(headerAt(word));
        return false;
    default:
        return false;
    }
}

MMRESULT CMIDIInput_Win::requeueHeader(MIDIHDR* header)
{
    if (!header)
        return MMSYSERR_INVALPARAM;
    MMRESULT r;
    // The driver may not have let go of the header yet, so this repeats until it does.
    while ((r = midiInUnprepareHeader(m_handle, header, sizeof(MIDIHDR))) == MIDIERR_STILLPLAYING) {
    }
    if (r != MMSYSERR_NOERROR)
        return r;
    // Preparing a header expects its flags to be zero, so they are cleared between unprepare and
    // prepare.
    header->dwFlags = 0;
    header->dwBytesRecorded = 0;
    r = midiInPrepareHeader(m_handle, header, sizeof(MIDIHDR));
    if (r == MMSYSERR_NOERROR)
        r = midiInAddBuffer(m_handle, header, sizeof(MIDIHDR));
    return r;
}

void CALLBACK midiInCallback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR param2)
{
    Q_UNUSED(handle);
    Q_UNUSED(param2);
    if (!instance)
        return;
    reinterpret_cast<CMIDIInput_Win*>(instance)->onCallback(message, param1);
}
