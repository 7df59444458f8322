// The VRX-QC's System Exclusive messages (quickcontrol.h): builds what the
// editor sends from data maps and parses what the unit sends into a type
// and a data map.
//
// Data bytes never reach 0x80: a knob outside 0-7 or a value outside 0-127
// fails the build, and the parser refuses such bytes from the unit.
#pragma once

#include "CMessageManager.h"

class CMessageManagerWrapper : public CMessageManager {
public:
    CMessageManagerWrapper();
    ~CMessageManagerWrapper() override;

    int messageSize(int type) override;
    bool buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size) override;
    bool parseMessage(const uchar* data, int length, int* type, QVariantMap* map) override;
    int systemMessageSize() override;
    bool buildStartMessage(uchar* buffer, int* size) override;
    bool buildKeepAliveMessage(uchar* buffer, int* size) override;
    bool buildClosingMessage(uchar* buffer, int* size) override;

    // {k: {1100+k: cc, 1200+k: channel, 1300+k: max, 1400+k: min, 1500+k: led}}
    // from its first entry; a missing setting reads 0.
    bool buildKnobMessage(const QVariantMap& data, uchar* buffer, int* size);
    // Sent straight to the output, outside buildMessage.
    bool buildDataRequest(uchar* buffer, int* size);

    static bool isQuickControlMessage(const uchar* data, int length);
    bool parseKnobMessage(const uchar* data, int length, QVariantMap* map);
    bool parseKnobValueMessage(const uchar* data, int length, QVariantMap* map);

private:
    bool buildSystemMessage(uchar command, uchar* buffer, int* size);
};
