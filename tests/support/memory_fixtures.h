// A small product for the framework's memory tests: a message manager with
// one parameter message and a memory that sends and stores through it.
#pragma once

#include "CMemAPI.h"
#include "CMemAPIObserver.h"
#include "CMessageManager.h"

#include <atomic>
#include <cstring>

namespace memtest {

// System messages F0 7D 0n F7; type 3 is F0 7D 10 id value F7 (id and value
// 0-127); type 5 from the unit is F0 7D 20 id value F7.
class TinyManager : public CMessageManager {
public:
    // Type 3 needs its own size, which must agree with the six bytes buildMessage writes.
    int messageSize(int type) override { return type == 3 ? 6 : CMessageManager::messageSize(type); }
    bool buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size) override
    {
        ++builds;
        if (type != 3)
            return CMessageManager::buildMessage(type, data, buffer, size);
        // *size is the buffer's capacity on entry and the message length on return. A missing "id"
        // is refused, but a missing "value" goes out as 0.
        if (!buffer || !size || *size < 6 || !data.contains("id"))
            return false;
        // Id 5 with value 100 becomes F0 7D 10 05 64 F7.
        const uchar bytes[6] = {0xF0, 0x7D, 0x10, uchar(data["id"].toInt()), uchar(data["value"].toInt()), 0xF7};
        std::memcpy(buffer, bytes, 6);
        *size = 6;
        return true;
    }
    bool parseMessage(const uchar* data, int length, int* type, QVariantMap* map) override
    {
        // Counted before the checks, so rejected input counts too.
        ++parses;
        // The length is tested before the bytes are read, which keeps data[2] and data[length - 1]
        // inside the message.
        if (!data || length < 4 || data[0] != 0xF0 || data[1] != 0x7D || data[length - 1] != 0xF7)
            return false;
        // The third byte of a system message is its type: 0 start, 1 keep-alive, 2 closing.
        if (data[2] <= 2 && length == 4) {
            *type = data[2];
            return true;
        }
        if (data[2] == 0x20 && length == 6 && map) {
            *type = 5;
            // The map is keyed by the id in decimal: F0 7D 20 05 64 F7 gives type 5 and {"5":
            // 100}, the form TinyMemory::handleMessage reads back.
            map->insert(QString::number(data[3]), int(data[4]));
            return true;
        }
        return false;
    }
    int systemMessageSize() override { return 4; }
    bool buildStartMessage(uchar* b, int* s) override { return system(0, b, s); }
    bool buildKeepAliveMessage(uchar* b, int* s) override { return system(1, b, s); }
    bool buildClosingMessage(uchar* b, int* s) override { return system(2, b, s); }

    // Atomic, so a test can read the counts while another thread builds or parses.
    std::atomic<int> builds{0};
    std::atomic<int> parses{0};

private:
    bool system(uchar n, uchar* buffer, int* size)
    {
        if (!buffer || !size || *size < 4)
            return false;
        const uchar bytes[4] = {0xF0, 0x7D, n, 0xF7};
        std::memcpy(buffer, bytes, 4);
        *size = 4;
        return true;
    }
};

class TinyMemory : public CMemAPI {
public:
    bool prepareMessageData(int type, int arg, QVariantMap& data) override
    {
        // For type 3 the argument is a parameter id, and the value is the one stored at this
        // moment. The keys are those TinyManager::buildMessage looks up.
        if (type == 3) {
            data.insert("id", arg);
            data.insert("value", getParameter(arg));
            return true;
        }
        return CMemAPI::prepareMessageData(type, arg, data);
    }
    bool handleMessage(int type, const QVariantMap& data) override
    {
        // Counts every message handed in, including those passed on to the base class.
        ++handled;
        if (type != 5)
            return CMemAPI::handleMessage(type, data);
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            setParameter(it.key().toInt(), it.value().toInt());   // stores and notifies
        return true;
    }
    std::atomic<int> handled{0};
};

class CountingObserver : public CMemAPIObserver {
public:
    void paramChanged() override { ++calls; }
    std::atomic<int> calls{0};
};

} // namespace memtest
