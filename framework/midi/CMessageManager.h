// Builds and parses one product's System Exclusive messages. The framework
// knows only the three system messages every product provides; the rest of
// the protocol belongs to the product's subclass.
#pragma once

#include <QVariantMap>

class CMessageManager {
public:
    enum SystemType {
        StartRequest = 0,
        KeepAlive = 1,
        Closing = 2,
        ParameterChange = 3,
    };

    CMessageManager() = default;
    virtual ~CMessageManager();

    virtual int messageSize(int type);
    // On entry *size is the buffer's capacity; on success it is the number of
    // bytes written from buffer[0].
    virtual bool buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size);
    virtual bool parseMessage(const uchar* data, int length, int* type, QVariantMap* map) = 0;
    virtual int systemMessageSize() = 0;
    virtual bool buildStartMessage(uchar* buffer, int* size) = 0;
    virtual bool buildKeepAliveMessage(uchar* buffer, int* size) = 0;
    virtual bool buildClosingMessage(uchar* buffer, int* size) = 0;

    CMessageManager(const CMessageManager&) = delete;
    CMessageManager& operator=(const CMessageManager&) = delete;
};
