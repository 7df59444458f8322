#include "CMIDIOutput_Win.h"
#include "MIDIHeaderBlock.h"

#include <QMutexLocker>

#include <cstring>

CMIDIOutput_Win::CMIDIOutput_Win() = default;

CMIDIOutput_Win::~CMIDIOutput_Win()
{
    // The device must never outlive the headers it writes to.
    close();
    if (m_doneEvent)
        CloseHandle(m_doneEvent);
}

void CMIDIOutput_Win::initialize()
{
    if (!m_doneEvent)
        m_doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

bool CMIDIOutput_Win::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_handle != nullptr;
}

bool CMIDIOutput_Win::open(int deviceIndex)
{
    QMutexLocker lock(&m_mutex);
    if (!m_doneEvent)
        return false;
    if (m_handle)
        return true;
    if (deviceIndex < 0 || !allocateHeaders())
        return false;
    for (std::atomic<bool>& pending : m_pending)
        pending.store(false, std::memory_order_relaxed);
    // The instance value names this port to the callback.
    if (midiOutOpen(&m_handle, UINT(deviceIndex), DWORD_PTR(&midiOutCallback), DWORD_PTR(this), CALLBACK_FUNCTION)
        != MMSYSERR_NOERROR) {
        m_handle = nullptr;
        freeHeaders();
        return false;
    }
    setEnabled(true);
    return true;
}

void CMIDIOutput_Win::close()
{
    QMutexLocker lock(&m_mutex);
    const bool orderly = isEnabled();
    setEnabled(false);
    if (m_handle) {
        // An orderly close lets the device take what is already queued (an
        // editor's closing message goes out just before); a disabled port
        // drops it at once.
        if (orderly)
            waitForQueuedHeaders();
        // Reset also when disabled: it hands every queued header back.
        midiOutReset(m_handle);
        for (int i = 0; i < HeaderCount; ++i)
            midiOutUnprepareHeader(m_handle, &m_headers[i], sizeof(MIDIHDR));
        const MMRESULT closed = midiOutClose(m_handle);
        m_handle = nullptr;
        for (std::atomic<bool>& pending : m_pending)
            pending.store(false, std::memory_order_relaxed);
        if (closed != MMSYSERR_NOERROR) {
            // The driver may still own queued buffers: leave them to it
            // rather than free memory it can write to.
            m_headers = nullptr;
            m_block = nullptr;
            return;
        }
    }
    freeHeaders();
}

bool CMIDIOutput_Win::allocateHeaders()
{
    return m_headers || allocateHeaderBlock(&m_headers, &m_block, HeaderCount, ChunkSize, 0);
}

void CMIDIOutput_Win::freeHeaders() { freeHeaderBlock(&m_headers, &m_block); }

bool CMIDIOutput_Win::send(const uchar* data, int length)
{
    if (!data || length <= 0 || !isEnabled())
        return false;
    const uchar status = data[0];
    if (status >= 0x80 && status <= 0xEF) {
        // Only the message's own bytes: a channel message has at most three.
        DWORD packed = 0;
        const int n = qMin(length, 3);
        for (int i = 0; i < n; ++i)
            packed |= DWORD(data[i]) << (8 * i);
        QMutexLocker lock(&m_mutex);
        return m_handle && midiOutShortMsg(m_handle, packed) == MMSYSERR_NOERROR;
    }
    return sendLong(data, length);
}

bool CMIDIOutput_Win::sendLong(const uchar* data, int length)
{
    bool result = false;
    int offset = 0;
    while (offset < length) {
        const int remaining = length - offset;
        const bool last = remaining <= ChunkSize;
        const int chunk = last ? remaining : ChunkSize;
        result = sendChunk(data + offset, chunk, !last);
        if (!result)
            return false;
        offset += chunk;
        if (!last) {
            if (WaitForSingleObject(m_doneEvent, ChunkDoneWaitMs) != WAIT_OBJECT_0)
                return false;
            Sleep(ChunkPauseMs);
        }
    }
    return result;
}

bool CMIDIOutput_Win::sendChunk(const uchar* data, int length, bool wait)
{
    if (!data || length <= 0 || length > ChunkSize)
        return false;
    const DWORD start = GetTickCount();
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_handle)
                return false;
            if (MIDIHDR* header = findFreeHeader()) {
                std::atomic<bool>& pending = m_pending[size_t(header - m_headers)];
                std::memcpy(header->lpData, data, size_t(length));
                header->dwBufferLength = DWORD(length);
                header->dwBytesRecorded = 0;
                header->dwFlags = 0;
                header->dwUser = wait ? DWORD_PTR(m_doneEvent) : 0;
                if (midiOutPrepareHeader(m_handle, header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR)
                    return false;
                pending.store(true, std::memory_order_relaxed);
                if (midiOutLongMsg(m_handle, header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
                    // Not queued: make it free again instead of losing it.
                    pending.store(false, std::memory_order_relaxed);
                    midiOutUnprepareHeader(m_handle, header, sizeof(MIDIHDR));
                    header->dwFlags = 0;
                    return false;
                }
                return true;
            }
        }
        // Every header is still queued: give the driver time to return one,
        // without holding the other senders up, but never for ever.
        if (GetTickCount() - start >= FreeHeaderWaitMs)
            return false;
        Sleep(1);
    }
}

void CMIDIOutput_Win::waitForQueuedHeaders()
{
    if (!m_headers)
        return;
    const DWORD start = GetTickCount();
    for (;;) {
        bool queued = false;
        for (int i = 0; i < HeaderCount && !queued; ++i)
            queued = m_pending[size_t(i)].load(std::memory_order_acquire);
        if (!queued || GetTickCount() - start >= CloseDrainWaitMs)
            return;
        Sleep(1);
    }
}

MIDIHDR* CMIDIOutput_Win::findFreeHeader()
{
    if (!m_handle || !m_headers)
        return nullptr;
    for (int i = 0; i < HeaderCount; ++i) {
        // Acquire: what the multimedia thread wrote to the header (its
        // flags) is seen once its notification has let it go.
        if (m_pending[size_t(i)].load(std::memory_order_acquire))
            continue;
        MIDIHDR* header = &m_headers[i];
        if (header->dwFlags & MHDR_PREPARED)
            midiOutUnprepareHeader(m_handle, header, sizeof(MIDIHDR));
        return header;
    }
    return nullptr;
}

void CMIDIOutput_Win::headerDone(const MIDIHDR* header)
{
    if (header->dwUser)
        SetEvent(reinterpret_cast<HANDLE>(header->dwUser));
    const MIDIHDR* first = m_headers;
    if (first && header >= first && header < first + HeaderCount)
        m_pending[size_t(header - first)].store(false, std::memory_order_release);
}

void CALLBACK midiOutCallback(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2)
{
    Q_UNUSED(handle);
    Q_UNUSED(param2);
    if (message != MOM_DONE)
        return;
    const MIDIHDR* header = reinterpret_cast<const MIDIHDR*>(param1);
    auto* port = reinterpret_cast<CMIDIOutput_Win*>(instance);
    if (header && port)
        port->headerDone(header);
}
