// One MIDI input device. The multimedia callback only appends a record to
// the ring and wakes the dispatch thread; messages reach the receiver on that
// thread.
#pragma once

#include <QtGlobal>

#include <atomic>

class CCircularBuffer;
class CMIDIThread;
class CMIDITransportObserver;

class CMIDIInput {
public:
    // The largest message handed to the receiver.
    static constexpr int DeliveryBufferSize = 4096;

    CMIDIInput();
    virtual ~CMIDIInput();
    virtual void initialize();
    virtual bool open(int deviceIndex) = 0;
    virtual void close() = 0;
    // Takes one record out of the ring. True when it carried a message, which
    // is then in buffer (at least DeliveryBufferSize bytes) with *size bytes.
    virtual bool readMessage(uchar* buffer, int* size) = 0;

    void setReceiver(CMIDITransportObserver* receiver) { m_receiver.store(receiver); }
    CMIDITransportObserver* receiver() const { return m_receiver.load(); }
    bool isOpen() const { return m_open.load(); }

    // Drains the ring into the receiver; run by the dispatch thread.
    void dispatchMessages();

    CCircularBuffer* ring() const { return m_ring; }
    CMIDIThread* thread() const { return m_thread; }

    CMIDIInput(const CMIDIInput&) = delete;
    CMIDIInput& operator=(const CMIDIInput&) = delete;

protected:
    std::atomic<bool> m_open{false};
    CCircularBuffer* m_ring = nullptr;
    CMIDIThread* m_thread = nullptr;

private:
    std::atomic<CMIDITransportObserver*> m_receiver{nullptr};
};
