/*
 * Owns the ring and the dispatch thread, and drains the one into the receiver on the other; the
 * derived class fills the ring and decodes its records.
 */
#include "CMIDIInput.h"

#include "CCircularBuffer.h"
#include "CMIDITransportObserver.h"
#include "CMIDIThread.h"

#include <cstring>

CMIDIInput::CMIDIInput() = default;

CMIDIInput::~CMIDIInput()
{
    // The thread goes first because its dispatching reads the ring.
    delete m_thread;
    delete m_ring;
}

void CMIDIInput::initialize()
{
    if (!m_ring)
        m_ring = new CCircularBuffer(true);
    if (!m_thread)
        m_thread = new CMIDIThread(this);
}

void CMIDIInput::dispatchMessages()
{
    if (!m_ring)
        return;
    uchar buffer[DeliveryBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    int size = 0;
    for (;;) {
        m_ring->lock();
        const int pending = m_ring->count();
        m_ring->unlock();
        if (pending == 0)
            return;
        // False means the record carried no message, so the loop goes on to the next.
        if (readMessage(buffer, &size)) {
            if (CMIDITransportObserver* r = receiver())
                r->receiveMessage(buffer, size);
        }
    }
}
