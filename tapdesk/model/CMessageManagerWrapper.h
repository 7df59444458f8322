// The VRX-PD's System Exclusive messages: F0 43 <10|30> 3E 18 06 02, a
// command byte, the command's data, F7. Builds what the editor sends from
// data maps and parses what the unit sends into a type and a data map.
//
// Data bytes never reach 0x80: a value outside 0-127 (or a mode, bank, pad,
// line or curve outside its range) fails the build, and the parser refuses
// such bytes from the unit.
#pragma once

#include "CMessageManager.h"
#include "padunit.h"

class CMessageManagerWrapper : public CMessageManager {
public:
    // The unit's message table and parameter ids (padunit.h).
    enum MessageType {
        NormalBank = pad::NormalBank,
        FourVeloBank = pad::FourVeloBank,
        AllBanks = pad::AllBanks,
        NormalNote = pad::NormalNote,
        LineNote = pad::LineNote,
        PadVelocity = pad::PadVelocity,
        EditType = pad::EditType,
        EditTypeAllBanks = pad::EditTypeAllBanks,
        CurrentState = pad::CurrentState,
        BankRequest = pad::BankRequest,
        CurrentStateRequest = pad::CurrentStateRequest,
    };

    static constexpr uchar ProductByte = pad::ProductByte;

    static constexpr int SystemSize = pad::SystemSize;
    static constexpr int NormalBankSize = pad::NormalBankSize;
    static constexpr int FourVeloBankSize = pad::FourVeloBankSize;
    static constexpr int BanksPerMode = pad::BanksPerMode;
    static constexpr int AllBanksSize = pad::AllBanksSize;
    static constexpr int NormalNoteSize = pad::NormalNoteSize;
    static constexpr int LineNoteSize = pad::LineNoteSize;
    static constexpr int PadVelocitySize = pad::PadVelocitySize;
    static constexpr int EditTypeSize = pad::EditTypeSize;
    static constexpr int EditTypeAllBanksSize = pad::EditTypeAllBanksSize;
    static constexpr int CurrentStateSize = pad::CurrentStateSize;
    static constexpr int BankRequestSize = pad::BankRequestSize;
    static constexpr int CurrentStateRequestSize = pad::CurrentStateRequestSize;

    static constexpr int FourVeloVelocityId = pad::FourVeloVelocityId;
    static constexpr int LineNoteId = pad::LineNoteId;
    static constexpr int FourVeloBankId = pad::FourVeloBankId;
    static constexpr int EditTypeId = pad::EditTypeId;
    static constexpr int NormalNoteId = pad::NormalNoteId;
    static constexpr int NormalBankId = pad::NormalBankId;
    static constexpr int ModeId = pad::ModeId;
    static constexpr int PadId = pad::PadId;
    static constexpr int CurveId = pad::CurveId;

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
