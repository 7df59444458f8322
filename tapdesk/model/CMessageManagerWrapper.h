// The VRX-PD's System Exclusive messages: F0 43 <10|30> 3E 18 06 02, a
// command byte, the command's data, F7. Builds what the editor sends from
// data maps and parses what the unit sends into a type and a data map.
//
// Data bytes never reach 0x80: a value outside 0-127 (or a mode, bank, pad,
// line or curve outside its range) fails the build, and the parser refuses
// such bytes from the unit.
#pragma once

#include "CMessageManager.h"

class CMessageManagerWrapper : public CMessageManager {
public:
    enum MessageType {
        NormalBank = 4,
        FourVeloBank = 5,
        AllBanks = 6,
        NormalNote = 7,
        LineNote = 8,
        PadVelocity = 9,
        EditType = 10,
        EditTypeAllBanks = 11,
        CurrentState = 12,
        BankRequest = 13,
        CurrentStateRequest = 14,
    };

    // Byte 5 of every message: the pad unit.
    static constexpr uchar ProductByte = 0x06;

    static constexpr int SystemSize = 9;
    static constexpr int NormalBankSize = 27;
    static constexpr int FourVeloBankSize = 32;
    static constexpr int BanksPerMode = 8;
    static constexpr int AllBanksSize = BanksPerMode * (NormalBankSize + FourVeloBankSize);   // 472
    static constexpr int NormalNoteSize = 13;
    static constexpr int LineNoteSize = 14;
    static constexpr int PadVelocitySize = 14;
    static constexpr int EditTypeSize = 13;
    static constexpr int EditTypeAllBanksSize = BanksPerMode * EditTypeSize;   // 104
    static constexpr int CurrentStateSize = 14;
    static constexpr int BankRequestSize = 11;
    static constexpr int CurrentStateRequestSize = 9;

    // Parameter ids the messages carry.
    static constexpr int FourVeloVelocityId = 2000;   // + pad 0-15
    static constexpr int LineNoteId = 2100;           // + line 0-3
    static constexpr int FourVeloBankId = 2200;
    static constexpr int EditTypeId = 2300;
    static constexpr int NormalNoteId = 3000;   // + pad 0-15
    static constexpr int NormalBankId = 3100;
    static constexpr int ModeId = 1000;
    static constexpr int PadId = 1100;
    static constexpr int CurveId = 4000;

    CMessageManagerWrapper();
    ~CMessageManagerWrapper() override;

    int messageSize(int type) override;
    bool buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size) override;
    bool parseMessage(const uchar* data, int length, int* type, QVariantMap* map) override;
    int systemMessageSize() override;
    bool buildStartMessage(uchar* buffer, int* size) override;
    bool buildKeepAliveMessage(uchar* buffer, int* size) override;
    bool buildClosingMessage(uchar* buffer, int* size) override;

    // Requests are sent straight to the output, outside buildMessage.
    bool buildBankRequest(int mode, int bank, uchar* buffer, int* size);
    bool buildCurrentStateRequest(uchar* buffer, int* size);

    static bool isPadMessage(const uchar* data, int length);

    // Builders of the product's types; each writes nothing and returns false
    // when the buffer, the size pointer or the capacity (*size on entry) is
    // missing or short, or when the data is incomplete or out of range.
    bool buildNormalBank(const QVariantMap& data, uchar* buffer, int* size);
    bool buildFourVeloBank(const QVariantMap& data, uchar* buffer, int* size);
    bool buildAllBanks(const QVariantMap& data, uchar* buffer, int* size);
    bool buildNormalNote(const QVariantMap& data, uchar* buffer, int* size);
    bool buildLineNote(const QVariantMap& data, uchar* buffer, int* size);
    bool buildPadVelocity(const QVariantMap& data, uchar* buffer, int* size);
    bool buildEditType(const QVariantMap& data, uchar* buffer, int* size);
    bool buildEditTypeAllBanks(const QVariantMap& data, uchar* buffer, int* size);
    bool buildCurrentState(const QVariantMap& data, uchar* buffer, int* size);

protected:
    bool parseBankMessage(const uchar* data, int length, int* type, QVariantMap* map);
    bool parseParamMessage(const uchar* data, int length, int* type, QVariantMap* map);
    bool parseNormalBank(const uchar* data, int length, QVariantMap* map);
    bool parseFourVeloBank(const uchar* data, int length, QVariantMap* map);
    bool parseNormalNote(const uchar* data, int length, QVariantMap* map);
    bool parsePadVelocity(const uchar* data, int length, QVariantMap* map);
    bool parseCurrentState(const uchar* data, int length, QVariantMap* map);

private:
    bool buildSystemMessage(uchar command, uchar* buffer, int* size);
};
