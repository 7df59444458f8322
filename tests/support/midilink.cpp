/*
 * Finds an output and an input port by exact name, opens both with callbacks and exchanges long
 * MIDI messages over them. Sending blocks until the output callback hands back the same header,
 * while the input callback appends the bytes of each filled buffer to a list that the test thread
 * waits on and copies. The callbacks reach the link through their instance value, and one mutex
 * and one condition variable serve both directions.
 */
#include "midilink.h"

namespace testsupport {

int findOutput(const std::u16string& name)
{
    for (UINT i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR && name == caps.szPname)
            return int(i);
    }
    return -1;
}

int findInput(const std::u16string& name)
{
    for (UINT i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPSW caps{};
        if (midiInGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR && name == caps.szPname)
            return int(i);
    }
    return -1;
}

// Any failure up to the opening of the ports returns early with m_ok still false, and the
// destructor then closes just what was opened.
MidiLink::MidiLink(const std::u16string& name) : m_storage(kBuffers * kSize), m_headers(kBuffers)
{
    const int out = findOutput(name);
    const int in = findInput(name);
    if (out < 0 || in < 0)
        return;
    if (midiOutOpen(&m_out, UINT(out), DWORD_PTR(&outProc), DWORD_PTR(this), CALLBACK_FUNCTION))
        return;
    if (midiInOpen(&m_in, UINT(in), DWORD_PTR(&inProc), DWORD_PTR(this), CALLBACK_FUNCTION))
        return;
    for (size_t i = 0; i < kBuffers; ++i) {
        // Buffer i is a fixed 4096-byte slice of m_storage, so buffer 2 starts at byte 8192. The
        // input port keeps these addresses, so neither vector may be resized afterwards.
        m_headers[i].lpData = reinterpret_cast<LPSTR>(m_storage.data() + i * kSize);
        m_headers[i].dwBufferLength = kSize;
        midiInPrepareHeader(m_in, &m_headers[i], sizeof(MIDIHDR));
        midiInAddBuffer(m_in, &m_headers[i], sizeof(MIDIHDR));
    }
    m_ok = midiInStart(m_in) == MMSYSERR_NOERROR;
}

MidiLink::~MidiLink()
{
    if (m_in) {
        // The reset hands back the buffers still queued; before that they can't be unprepared and
        // the port refuses to close.
        midiInReset(m_in);
        for (auto& h : m_headers)
            midiInUnprepareHeader(m_in, &h, sizeof h);
        midiInClose(m_in);
    }
    if (m_out)
        midiOutClose(m_out);
}

bool MidiLink::send(const Bytes& bytes)
{
    Bytes data = bytes;
    MIDIHDR hdr{};
    hdr.lpData = reinterpret_cast<LPSTR>(data.data());
    hdr.dwBufferLength = DWORD(data.size());
    if (midiOutPrepareHeader(m_out, &hdr, sizeof hdr) || midiOutLongMsg(m_out, &hdr, sizeof hdr))
        return false;
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        // Testing m_done also covers a callback that ran before this wait began, whose
        // notification would otherwise be missed.
        if (!m_cv.wait_for(lk, std::chrono::seconds(5), [&] { return m_done == &hdr; }))
            return false;
        m_done = nullptr;
    }
    return midiOutUnprepareHeader(m_out, &hdr, sizeof hdr) == MMSYSERR_NOERROR;
}

std::vector<Bytes> MidiLink::received(size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    m_cv.wait_for(lk, timeout, [&] { return m_messages.size() >= n; });
    return m_messages;
}

void CALLBACK MidiLink::outProc(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR)
{
    auto* self = reinterpret_cast<MidiLink*>(instance);
    if (message == MOM_DONE) {
        std::lock_guard<std::mutex> g(self->m_mutex);
        self->m_done = reinterpret_cast<MIDIHDR*>(p1);
        self->m_cv.notify_all();
    }
}

void CALLBACK MidiLink::inProc(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR)
{
    auto* self = reinterpret_cast<MidiLink*>(instance);
    if (message != MIM_LONGDATA)
        return;
    auto* hdr = reinterpret_cast<MIDIHDR*>(p1);
    // The reset returns unused buffers with no bytes recorded; they are not messages.
    if (hdr->dwBytesRecorded == 0)
        return;
    std::lock_guard<std::mutex> g(self->m_mutex);
    // The bytes are copied out and the buffer isn't queued again, so one link takes at most 64
    // filled buffers.
    self->m_messages.emplace_back(hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
    self->m_cv.notify_all();
}

} // namespace testsupport
