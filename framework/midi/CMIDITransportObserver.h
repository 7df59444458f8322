// Receiver of the messages an input port takes from its ring. The parameter
// memory implements it; the input port only knows this interface.
#pragma once

#include <QtGlobal>

class CMIDITransportObserver {
public:
    virtual bool receiveMessage(const uchar* data, int length) = 0;

protected:
    ~CMIDITransportObserver() = default;
};
