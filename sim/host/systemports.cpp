/*
 * Opens the multimedia API's MIDI devices and ties each to a host port of the same name. Incoming
 * data arrives on the API's callback, is cut into whole messages and goes through fromUnit() into
 * the host's queue, where it waits for pump(). In the other direction, a port hands its bytes to
 * the Output attached as its unit, which splits them into short and long messages. Closing first
 * stops the flow of new work, then gets buffers back from the device, and only then releases the
 * handle.
 */
#include "systemports.h"

#include "simhost.h"

#include <mmprovider.h>
#include <mmsystem.h>

#include <array>
#include <condition_variable>
#include <mutex>

namespace sim::host {

namespace {

// A name that fills the whole array has no terminator, so the array length bounds the loop as
// well.
std::u16string nameOf(const WCHAR* text)
{
    std::u16string name;
    for (size_t i = 0; i < MAXPNAMELEN && text[i]; ++i)
        name.push_back(char16_t(text[i]));
    return name;
}

} // namespace

// An input port: its data goes to the host's input queue.
class SystemPorts::Input {
public:
    Input(SimHost& host, MidiPort* port) : m_host(host), m_port(port) {}
    ~Input() { close(); }

    bool open(UINT device)
    {
        // The device keeps this address for its callbacks, so the object must stay where it is
        // while open; the owner holds it by unique_ptr for that reason.
        if (midiInOpen(&m_handle, device, DWORD_PTR(&callback), DWORD_PTR(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
            m_handle = nullptr;
            return false;
        }
        // The buffers are queued before the start so that System Exclusive has somewhere to land
        // from the first byte, and several let reception go on while one is being handled.
        for (size_t i = 0; i < kBuffers; ++i) {
            MIDIHDR& h = m_headers[i];
            h = MIDIHDR{};
            h.lpData = m_buffers[i].data();
            h.dwBufferLength = DWORD(m_buffers[i].size());
            if (midiInPrepareHeader(m_handle, &h, sizeof h) == MMSYSERR_NOERROR)
                midiInAddBuffer(m_handle, &h, sizeof h);
        }
        return midiInStart(m_handle) == MMSYSERR_NOERROR;
    }

    void close()
    {
        if (!m_handle)
            return;
        {
            // Buffers handed back by the reset stay out: a callback either
            // queued its buffer again before this, and the reset returns it,
            // or it sees the port closing.
            std::lock_guard<std::mutex> g(m_mutex);
            m_closing = true;
        }
        // The order matters: the reset hands back queued buffers, a header can be unprepared only
        // once the device has let go of it, and closing fails while buffers are still queued.
        midiInStop(m_handle);
        midiInReset(m_handle);
        for (MIDIHDR& h : m_headers)
            midiInUnprepareHeader(m_handle, &h, sizeof h);
        midiInClose(m_handle);
        m_handle = nullptr;
    }

private:
    static constexpr size_t kBuffers = 4;

    static void CALLBACK callback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Input*>(instance);
        if (message == MIM_DATA) {
            // The status byte is the lowest: 0x00643C90 with a length of 3 unpacks to 90 3C 64.
            const uint32_t packed = uint32_t(param1);
            Bytes bytes;
            for (size_t i = 0; i < plat::mme::shortMessageLength(uint8_t(packed)); ++i)
                bytes.push_back(uint8_t(packed >> (8 * i)));
            self->m_host.fromUnit(self->m_port, bytes);
        } else if (message == MIM_LONGDATA || message == MIM_LONGERROR) {
            auto* h = reinterpret_cast<LPMIDIHDR>(param1);
            // System Exclusive longer than a buffer comes in pieces.
            self->m_partial.insert(self->m_partial.end(), h->lpData, h->lpData + h->dwBytesRecorded);
            // Pieces gather until one ends in F7: a 1500-byte message fills one 1024-byte buffer,
            // which is only kept, and the remaining 476 bytes complete it. An error drops
            // everything gathered so far.
            if (message == MIM_LONGERROR)
                self->m_partial.clear();
            else if (!self->m_partial.empty() && self->m_partial.back() == 0xF7) {
                self->m_host.fromUnit(self->m_port, self->m_partial);
                self->m_partial.clear();
            }
            // The lock covers both the test and the queueing, so close() cannot set the flag
            // between them.
            std::lock_guard<std::mutex> g(self->m_mutex);
            if (!self->m_closing)
                midiInAddBuffer(handle, h, sizeof *h);
        }
    }

    SimHost& m_host;
    MidiPort* m_port; // the host's list keeps it
    HMIDIIN m_handle = nullptr;
    std::mutex m_mutex; // closing, and queueing a buffer again
    bool m_closing = false;
    // The device holds pointers to these headers and buffers while they are queued, so they live
    // as long as the object.
    std::array<MIDIHDR, kBuffers> m_headers{};
    std::array<std::array<char, 1024>, kBuffers> m_buffers{};
    Bytes m_partial; // only the callback thread touches it
};

// An output port: what the host sends on it goes out through the API.
class SystemPorts::Output final : public UnitEndpoint {
public:
    explicit Output(MidiPort* port) : m_port(port) {}
    ~Output() override { close(); }

    bool open(UINT device)
    {
        if (midiOutOpen(&m_handle, device, DWORD_PTR(&callback), DWORD_PTR(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
            m_handle = nullptr;
            return false;
        }
        // Attached only after a successful open, so the port never delivers to an Output without a
        // handle.
        m_port->setUnit(this);
        return true;
    }

    void close()
    {
        if (!m_handle)
            return;
        m_port->setUnit(nullptr); // waits for a delivery under way
        midiOutReset(m_handle);
        midiOutClose(m_handle);
        m_handle = nullptr;
    }

    void fromHost(const Bytes& bytes) override
    {
        // Long sends share m_done, so a second sender must wait until the first has finished.
        std::lock_guard<std::mutex> sending(m_sendMutex);
        for (size_t at = 0; at < bytes.size();) {
            if (bytes[at] == 0xF0) {
                size_t end = at;
                while (end < bytes.size() && bytes[end] != 0xF7)
                    ++end;
                // Takes in the F7 itself, or stops at the end of the data if there is none. For F0
                // 43 F7 90 3C 64, end goes from 2 to 3, three bytes go out as a long message and
                // the loop resumes at 90.
                end = std::min(end + 1, bytes.size());
                sendLong(bytes.data() + at, end - at);
                at = end;
            } else {
                // A message cut off at the end of the data is sent with the bytes there are; the
                // missing ones stay zero.
                const size_t n = std::min(plat::mme::shortMessageLength(bytes[at]), bytes.size() - at);
                DWORD packed = 0;
                for (size_t i = 0; i < n; ++i)
                    packed |= DWORD(bytes[at + i]) << (8 * i);
                midiOutShortMsg(m_handle, packed);
                at += n;
            }
        }
    }

private:
    // One System Exclusive message, until the device has taken it.
    void sendLong(const uint8_t* data, size_t length)
    {
        // The header wants a writable buffer, and the copy stays alive until the header is
        // unprepared below.
        std::vector<char> buffer(data, data + length);
        MIDIHDR h{};
        h.lpData = buffer.data();
        h.dwBufferLength = DWORD(buffer.size());
        h.dwBytesRecorded = h.dwBufferLength;
        if (midiOutPrepareHeader(m_handle, &h, sizeof h) != MMSYSERR_NOERROR)
            return;
        // Held from before the send until the wait releases it, so a completion reported from
        // another thread cannot slip in before m_done is cleared and be lost.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done = nullptr;
        if (midiOutLongMsg(m_handle, &h, sizeof h) == MMSYSERR_NOERROR
            && !m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_done == &h; })) {
            // A device that never takes it: the header comes back before
            // its buffer goes.
            lock.unlock();
            // The reset makes the device report the header as done, and that callback takes
            // m_mutex, hence the unlock first.
            midiOutReset(m_handle);
        }
        midiOutUnprepareHeader(m_handle, &h, sizeof h);
    }

    static void CALLBACK callback(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        if (message != MOM_DONE)
            return;
        auto* self = reinterpret_cast<Output*>(instance);
        std::lock_guard<std::mutex> g(self->m_mutex);
        self->m_done = reinterpret_cast<LPMIDIHDR>(param1);
        self->m_changed.notify_all();
    }

    MidiPort* m_port;
    HMIDIOUT m_handle = nullptr;
    std::mutex m_sendMutex; // one send at a time
    std::mutex m_mutex;     // the header done
    std::condition_variable m_changed;
    LPMIDIHDR m_done = nullptr;
};

SystemPorts::SystemPorts(SimHost& host)
{
    for (UINT i = 0, n = midiInGetNumDevs(); i < n; ++i) {
        MIDIINCAPSW caps{};
        if (midiInGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        auto in = std::make_unique<Input>(host, host.addPort(nameOf(caps.szPname), IMidiPort::kInput));
        // The host port is already listed by now, so a device that cannot be opened still appears
        // there but carries no data.
        in->open(i);
        m_inputs.push_back(std::move(in));
    }
    for (UINT i = 0, n = midiOutGetNumDevs(); i < n; ++i) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(i, &caps, sizeof caps) != MMSYSERR_NOERROR)
            continue;
        auto out = std::make_unique<Output>(host.addPort(nameOf(caps.szPname), IMidiPort::kOutput));
        out->open(i);
        m_outputs.push_back(std::move(out));
    }
}

// Defaulted here because unique_ptr needs the complete Input and Output types to destroy them;
// their destructors close the devices.
SystemPorts::~SystemPorts() = default;

} // namespace sim::host
