/*
 * Translates between nested data maps and System Exclusive bytes, in both directions. To send,
 * buildMessage picks a builder by type; the builder checks the capacity, pulls mode, bank and
 * values out of the map, composes the message in a local array and copies it out once it is
 * complete. To receive, parseMessage checks the frame, branches on the command byte and then, for
 * bank and parameter messages, on the mode, and fills a map of the nested shape the builders read.
 * The command sits at index 7 and its data starts at index 8. The code here keeps no state between
 * calls, so the calls need no particular order.
 */
#include "CMessageManagerWrapper.h"

#include <array>
#include <cstring>

namespace {

constexpr uchar SysEx = 0xF0;
constexpr uchar EndOfSysEx = 0xF7;
constexpr uchar Manufacturer = 0x43;
// MessageByte and RequestByte are the two choices for the byte at index 2. The parser accepts
// MessageByte there and turns RequestByte away.
constexpr uchar MessageByte = 0x10;
constexpr uchar RequestByte = 0x30;
constexpr uchar GroupHigh = 0x3E;
constexpr uchar GroupLow = 0x18;
constexpr uchar Sub = 0x02;

constexpr uchar CmdSystemStart = 0x00;
constexpr uchar CmdSystemKeepAlive = 0x01;
constexpr uchar CmdSystemClosing = 0x02;
constexpr uchar CmdBank = 0x03;
constexpr uchar CmdParam = 0x04;
constexpr uchar CmdState = 0x05;
// The request commands reuse the numbers of the first system commands. The byte at index 2 tells
// them apart, because requests are written with RequestByte.
constexpr uchar CmdBankRequest = 0x00;
constexpr uchar CmdStateRequest = 0x01;

// These values go at index 9 of line note, velocity and edit type messages, which push the bank to
// index 10. A normal note has its bank at index 9 instead, so the parser has to look at the mode
// before it can read that byte.
constexpr uchar ParamLine = 0x00;
constexpr uchar ParamVelocity = 0x01;
constexpr uchar ParamEditType = 0x02;

constexpr int Modes = pad::Modes;
constexpr int Pads = pad::Pads;
constexpr int Lines = pad::Lines;
constexpr int Banks = pad::BanksPerMode;
constexpr int SelectableNormalBanks = pad::NormalBanks; // 8-15 are the fixed banks
constexpr int Curves = pad::Curves;
constexpr int MaxDataByte = pad::MaxDataByte;

// Map keys are plain decimal text without padding, so 5 is stored under "5" and a key "05" would
// not be found by lookups that go through here.
QString key(int n)
{
    return QString::number(n);
}

// The header up to and including the command byte, from out[0].
void writeHeader(uchar* out, uchar kind, uchar command)
{
    // Fills out[0] to out[7], so the caller needs room for eight bytes and places its own data
    // from out[8] on.
    out[0] = SysEx;
    out[1] = Manufacturer;
    out[2] = kind;
    out[3] = GroupHigh;
    out[4] = GroupLow;
    out[5] = CMessageManagerWrapper::ProductByte;
    out[6] = Sub;
    out[7] = command;
}

// On entry *size is the capacity of the buffer. The builders overwrite it with the message length
// on success, so a caller that reuses the variable must set it again before the next build.
bool hasRoom(const uchar* buffer, const int* size, int needed)
{
    return buffer && size && *size >= needed;
}

// The limit is exclusive: with a limit of 16, 15 passes and 16 fails.
bool inRange(int value, int limit)
{
    return value >= 0 && value < limit;
}

// A number held as an integer or as decimal text (after a document load).
bool toNumber(const QVariant& v, int* out)
{
    // *out is written only on success, so a caller's earlier value survives a failed conversion.
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        *out = n;
    return ok;
}

bool toDataByte(const QVariant& v, uchar* out)
{
    int n = 0;
    // The + 1 is there because inRange excludes its limit: 127 passes and 128 fails. The check has
    // to come before the cast, since 256 narrowed to uchar would turn into 0 and go out as a valid
    // byte.
    if (!toNumber(v, &n) || !inRange(n, MaxDataByte + 1))
        return false;
    *out = uchar(n);
    return true;
}

// The first entry of a map level in key order; false when the level is
// empty or its key is not a number.
bool firstEntry(const QVariantMap& map, int* k, QVariant* value)
{
    // firstKey() and first() need a map with at least one entry. Keys are text and sort by
    // character, so "10" comes before "2" and the first entry is not necessarily the one with the
    // lowest number.
    if (map.isEmpty())
        return false;
    bool ok = false;
    *k = map.firstKey().toInt(&ok);
    if (!ok)
        return false;
    *value = map.first();
    return true;
}

// {mode: {bank: bankMap}} -> mode, bank and the bank's map.
bool firstBank(const QVariantMap& data, int* mode, int* bank, QVariantMap* bankMap)
{
    // The outputs are filled step by step, so on failure *mode and *bank may already hold new
    // values; callers use them only when the result is true. A level that is not a map converts to
    // an empty one and fails in firstEntry.
    QVariant modeValue;
    QVariant bankValue;
    if (!firstEntry(data, mode, &modeValue) || !inRange(*mode, Modes))
        return false;
    if (!firstEntry(modeValue.toMap(), bank, &bankValue) || !inRange(*bank, Banks))
        return false;
    *bankMap = bankValue.toMap();
    return true;
}

// An absent parameter goes out as 0.
bool paramByte(const QVariantMap& bankMap, int id, uchar* out)
{
    const auto it = bankMap.constFind(key(id));
    if (it == bankMap.cend()) {
        *out = 0;
        return true;
    }
    // A value that is present but not a number from 0 to 127 fails the build; the fallback to 0 is
    // for absent entries alone.
    return toDataByte(*it, out);
}

// Writes straight into out, and may leave it half written when a value is bad. The callers
// therefore pass local storage and give up on false.
bool composeNormalBank(int mode, int bank, const QVariantMap& bankMap, uchar* out)
{
    writeHeader(out, MessageByte, CmdBank);
    out[8] = uchar(mode);
    out[9] = uchar(bank);
    // Pad i takes the value of id NormalNoteId + i and lands at out[10 + i], so the last of 16
    // pads is at index 25, just before the end byte.
    for (int i = 0; i < Pads; ++i) {
        if (!paramByte(bankMap, CMessageManagerWrapper::NormalNoteId + i, &out[10 + i]))
            return false;
    }
    out[26] = EndOfSysEx;
    return true;
}

bool composeFourVeloBank(int mode, int bank, const QVariantMap& bankMap, uchar* out)
{
    writeHeader(out, MessageByte, CmdBank);
    out[8] = uchar(mode);
    out[9] = uchar(bank);
    if (!paramByte(bankMap, CMessageManagerWrapper::EditTypeId, &out[10]))
        return false;
    for (int k = 0; k < Lines; ++k) {
        uchar* line = out + 11 + 5 * k;
        if (!paramByte(bankMap, CMessageManagerWrapper::LineNoteId + k, &line[0]))
            return false;
        for (int row = 0; row < 4; ++row) {
            if (!paramByte(bankMap, CMessageManagerWrapper::FourVeloVelocityId + k + 4 * row, &line[1 + row]))
                return false;
        }
    }
    out[31] = EndOfSysEx;
    return true;
}

// Takes the value of the map's first entry as the edit type, so the bank map is expected to hold
// just that parameter. The entry's id is not put into the message. Unlike in a whole bank, an
// empty map fails here instead of sending 0.
bool composeEditType(int mode, int bank, const QVariantMap& bankMap, uchar* out)
{
    int id = 0;
    QVariant value;
    uchar byte = 0;
    if (!firstEntry(bankMap, &id, &value) || !toDataByte(value, &byte))
        return false;
    writeHeader(out, MessageByte, CmdParam);
    out[8] = uchar(mode);
    out[9] = ParamEditType;
    out[10] = uchar(bank);
    out[11] = byte;
    out[12] = EndOfSysEx;
    return true;
}

// The first parameter of the first bank: mode, bank, id and its value byte.
bool firstParam(const QVariantMap& data, int* mode, int* bank, int* id, uchar* value)
{
    // The && chain stops at the first failure. Further banks and parameters in the data are
    // ignored, so a caller with several changes has to build one message for each.
    QVariantMap bankMap;
    QVariant v;
    return firstBank(data, mode, bank, &bankMap) && firstEntry(bankMap, id, &v) && toDataByte(v, value);
}

// Copies a complete message into the caller's buffer.
bool deliver(const uchar* message, int length, uchar* buffer, int* size)
{
    // Builders reach this point only with a finished message, which is why a failure halfway
    // through composing leaves the caller's buffer untouched.
    std::memcpy(buffer, message, size_t(length));
    *size = length;
    return true;
}

} // namespace

CMessageManagerWrapper::CMessageManagerWrapper() = default;
CMessageManagerWrapper::~CMessageManagerWrapper() = default;

// For AllBanks this is the capacity to provide rather than the final length: buildAllBanks may
// deliver fewer bytes and reports the real count through *size. The two request types have a size
// here although buildMessage has no case for them; they have their own build methods.
int CMessageManagerWrapper::messageSize(int type)
{
    switch (type) {
    case NormalBank:
        return NormalBankSize;
    case FourVeloBank:
        return FourVeloBankSize;
    case AllBanks:
        return AllBanksSize;
    case NormalNote:
        return NormalNoteSize;
    case LineNote:
        return LineNoteSize;
    case PadVelocity:
        return PadVelocitySize;
    case EditType:
        return EditTypeSize;
    case EditTypeAllBanks:
        return EditTypeAllBanksSize;
    case CurrentState:
        return CurrentStateSize;
    case BankRequest:
        return BankRequestSize;
    case CurrentStateRequest:
        return CurrentStateRequestSize;
    default:
        return CMessageManager::messageSize(type);
    }
}

bool CMessageManagerWrapper::buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size)
{
    bool ok = false;
    switch (type) {
    case NormalBank:
        ok = buildNormalBank(data, buffer, size);
        break;
    case FourVeloBank:
        ok = buildFourVeloBank(data, buffer, size);
        break;
    case AllBanks:
        ok = buildAllBanks(data, buffer, size);
        break;
    case NormalNote:
        ok = buildNormalNote(data, buffer, size);
        break;
    case LineNote:
        ok = buildLineNote(data, buffer, size);
        break;
    case PadVelocity:
        ok = buildPadVelocity(data, buffer, size);
        break;
    case EditType:
        ok = buildEditType(data, buffer, size);
        break;
    case EditTypeAllBanks:
        ok = buildEditTypeAllBanks(data, buffer, size);
        break;
    case CurrentState:
        ok = buildCurrentState(data, buffer, size);
        break;
    default:
        break;
    }
    // The base class gets its turn both for types without a case above and when one of the
    // builders above has returned false. A false result from a builder is therefore not yet the
    // final answer.
    return ok || CMessageManager::buildMessage(type, data, buffer, size);
}

int CMessageManagerWrapper::systemMessageSize()
{
    return SystemSize;
}

bool CMessageManagerWrapper::buildSystemMessage(uchar command, uchar* buffer, int* size)
{
    // With the capacity checked nothing else can fail, so the message is written directly into the
    // caller's buffer without a local copy.
    if (!hasRoom(buffer, size, SystemSize))
        return false;
    writeHeader(buffer, MessageByte, command);
    buffer[8] = EndOfSysEx;
    *size = SystemSize;
    return true;
}

bool CMessageManagerWrapper::buildStartMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(CmdSystemStart, buffer, size);
}

bool CMessageManagerWrapper::buildKeepAliveMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(CmdSystemKeepAlive, buffer, size);
}

bool CMessageManagerWrapper::buildClosingMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(CmdSystemClosing, buffer, size);
}

bool CMessageManagerWrapper::buildNormalBank(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, NormalBankSize))
        return false;
    int mode = 0;
    int bank = 0;
    QVariantMap bankMap;
    uchar out[NormalBankSize];
    // Notes missing from the bank map become 0, so a bank with an empty map still gives a full
    // message.
    if (!firstBank(data, &mode, &bank, &bankMap) || !composeNormalBank(mode, bank, bankMap, out))
        return false;
    return deliver(out, NormalBankSize, buffer, size);
}

bool CMessageManagerWrapper::buildFourVeloBank(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, FourVeloBankSize))
        return false;
    int mode = 0;
    int bank = 0;
    QVariantMap bankMap;
    uchar out[FourVeloBankSize];
    if (!firstBank(data, &mode, &bank, &bankMap) || !composeFourVeloBank(mode, bank, bankMap, out))
        return false;
    return deliver(out, FourVeloBankSize, buffer, size);
}

bool CMessageManagerWrapper::buildAllBanks(const QVariantMap& data, uchar* buffer, int* size)
{
    // Asks for the full size even when the data holds only a few banks, so the needed capacity
    // does not depend on the contents.
    if (!hasRoom(buffer, size, AllBanksSize))
        return false;
    // Empty data sets *size to 0 besides failing, so the capacity the caller passed in is gone
    // afterwards.
    if (data.isEmpty()) {
        *size = 0;
        return false;
    }
    std::array<uchar, AllBanksSize> out{};
    int written = 0;
    for (auto modeIt = data.cbegin(); modeIt != data.cend(); ++modeIt) {
        bool ok = false;
        const int mode = modeIt.key().toInt(&ok);
        // A key that is not 0 or 1, or not a number, is skipped and the remaining modes still go
        // out. A bad bank key or value further down is stricter and fails the whole build.
        if (!ok || (mode != 0 && mode != 1))
            continue;   // not a mode of the unit
        const QVariantMap banks = modeIt.value().toMap();
        // Limits how many messages one mode can add, which keeps the writes below inside out.
        if (banks.size() > Banks)
            return false;
        // Banks follow the text order of their keys, so bank 10 goes out before bank 2. Each
        // message carries its own bank number, so the position in the stream does not identify the
        // bank.
        for (auto bankIt = banks.cbegin(); bankIt != banks.cend(); ++bankIt) {
            const int bank = bankIt.key().toInt(&ok);
            if (!ok || !inRange(bank, Banks))
                return false;
            const QVariantMap bankMap = bankIt.value().toMap();
            // The mode decides the layout and with it the step: mode 0 advances by a normal bank,
            // mode 1 by a four-velocity bank. Two banks of mode 0 put the next message at 2 *
            // NormalBankSize.
            if (mode == 0) {
                if (!composeNormalBank(mode, bank, bankMap, out.data() + written))
                    return false;
                written += NormalBankSize;
            } else {
                if (!composeFourVeloBank(mode, bank, bankMap, out.data() + written))
                    return false;
                written += FourVeloBankSize;
            }
        }
    }
    // Delivers the bytes really written, not the whole array, so the unused zeros at its end are
    // not sent.
    return deliver(out.data(), written, buffer, size);
}

bool CMessageManagerWrapper::buildNormalNote(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, NormalNoteSize))
        return false;
    int mode = 0, bank = 0, id = 0;
    uchar value = 0;
    // Subtracting the base id turns the parameter id into a pad index: NormalNoteId + 5 becomes
    // pad 5. An id from another group falls outside 0 to Pads - 1 and fails.
    if (!firstParam(data, &mode, &bank, &id, &value) || !inRange(id - NormalNoteId, Pads))
        return false;
    uchar out[NormalNoteSize];
    writeHeader(out, MessageByte, CmdParam);
    out[8] = uchar(mode);
    out[9] = uchar(bank);
    out[10] = uchar(id - NormalNoteId);
    out[11] = value;
    out[12] = EndOfSysEx;
    return deliver(out, NormalNoteSize, buffer, size);
}

bool CMessageManagerWrapper::buildLineNote(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, LineNoteSize))
        return false;
    int mode = 0, bank = 0, id = 0;
    uchar value = 0;
    // The id becomes a line index in the same way, with Lines as the limit instead of Pads.
    if (!firstParam(data, &mode, &bank, &id, &value) || !inRange(id - LineNoteId, Lines))
        return false;
    uchar out[LineNoteSize];
    writeHeader(out, MessageByte, CmdParam);
    out[8] = uchar(mode);
    out[9] = ParamLine;
    out[10] = uchar(bank);
    out[11] = uchar(id - LineNoteId);
    out[12] = value;
    out[13] = EndOfSysEx;
    return deliver(out, LineNoteSize, buffer, size);
}

bool CMessageManagerWrapper::buildPadVelocity(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, PadVelocitySize))
        return false;
    int mode = 0, bank = 0, id = 0;
    uchar value = 0;
    if (!firstParam(data, &mode, &bank, &id, &value) || !inRange(id - FourVeloVelocityId, Pads))
        return false;
    uchar out[PadVelocitySize];
    writeHeader(out, MessageByte, CmdParam);
    out[8] = uchar(mode);
    out[9] = ParamVelocity;
    out[10] = uchar(bank);
    out[11] = uchar(id - FourVeloVelocityId);
    out[12] = value;
    out[13] = EndOfSysEx;
    return deliver(out, PadVelocitySize, buffer, size);
}

bool CMessageManagerWrapper::buildEditType(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, EditTypeSize))
        return false;
    int mode = 0, bank = 0;
    QVariantMap bankMap;
    uchar out[EditTypeSize];
    if (!firstBank(data, &mode, &bank, &bankMap) || !composeEditType(mode, bank, bankMap, out))
        return false;
    return deliver(out, EditTypeSize, buffer, size);
}

bool CMessageManagerWrapper::buildEditTypeAllBanks(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, EditTypeAllBanksSize))
        return false;
    int mode = 0;
    QVariant modeValue;
    if (!firstEntry(data, &mode, &modeValue) || !inRange(mode, Modes))
        return false;
    const QVariantMap banks = modeValue.toMap();
    // The result has a fixed length, so the mode must hold exactly one entry per bank. With fewer,
    // the end of out would be delivered without having been filled.
    if (banks.size() != Banks)
        return false;
    uchar out[EditTypeAllBanksSize];
    int written = 0;
    for (auto it = banks.cbegin(); it != banks.cend(); ++it) {
        bool ok = false;
        const int bank = it.key().toInt(&ok);
        // Appends one complete edit type message per bank, with its own header and end byte. At 13
        // bytes each, the third one starts at index 26.
        if (!ok || !inRange(bank, Banks) || !composeEditType(mode, bank, it.value().toMap(), out + written))
            return false;
        written += EditTypeSize;
    }
    return deliver(out, EditTypeAllBanksSize, buffer, size);
}

bool CMessageManagerWrapper::buildCurrentState(const QVariantMap& data, uchar* buffer, int* size)
{
    // Exactly five entries together with the five lookups below mean the data holds these ids and
    // nothing else. There is no fallback to 0 here: a missing field fails the build.
    if (!hasRoom(buffer, size, CurrentStateSize) || data.size() != 5)
        return false;
    // id, number of values it may take
    static constexpr int fields[5][2] = {
        {ModeId, Modes}, {PadId, Pads}, {NormalBankId, SelectableNormalBanks}, {FourVeloBankId, Banks}, {CurveId, Curves},
    };
    uchar out[CurrentStateSize];
    writeHeader(out, MessageByte, CmdState);
    // The order of the table is the order of the bytes: mode at 8, pad at 9, normal bank at 10,
    // four-velocity bank at 11, curve at 12. parseCurrentState reads the same positions, so the
    // two have to change together.
    for (int i = 0; i < 5; ++i) {
        const auto it = data.constFind(key(fields[i][0]));
        int n = 0;
        if (it == data.cend() || !toNumber(*it, &n) || !inRange(n, fields[i][1]))
            return false;
        out[8 + i] = uchar(n);
    }
    out[13] = EndOfSysEx;
    return deliver(out, CurrentStateSize, buffer, size);
}

bool CMessageManagerWrapper::buildBankRequest(int mode, int bank, uchar* buffer, int* size)
{
    // Mode and bank come as plain numbers, so they are checked here, before the first byte is
    // written and before they are narrowed to uchar.
    if (!hasRoom(buffer, size, BankRequestSize) || !inRange(mode, Modes) || !inRange(bank, Banks))
        return false;
    writeHeader(buffer, RequestByte, CmdBankRequest);
    buffer[8] = uchar(mode);
    buffer[9] = uchar(bank);
    buffer[10] = EndOfSysEx;
    *size = BankRequestSize;
    return true;
}

bool CMessageManagerWrapper::buildCurrentStateRequest(uchar* buffer, int* size)
{
    if (!hasRoom(buffer, size, CurrentStateRequestSize))
        return false;
    writeHeader(buffer, RequestByte, CmdStateRequest);
    buffer[8] = EndOfSysEx;
    *size = CurrentStateRequestSize;
    return true;
}

bool CMessageManagerWrapper::isPadMessage(const uchar* data, int length)
{
    // Covers the fixed bytes before the command. The command, the data and the end byte are left
    // to parseMessage, so a true result does not mean the message can be parsed.
    static constexpr uchar head[7] = {SysEx, Manufacturer, MessageByte, GroupHigh, GroupLow, ProductByte, Sub};
    return data && length >= 7 && std::memcmp(data, head, sizeof(head)) == 0;
}

bool CMessageManagerWrapper::parseMessage(const uchar* data, int length, int* type, QVariantMap* map)
{
    // More than seven bytes are needed because data[7] is read below. At a length of eight the
    // command byte is also the last byte; it must then be F7, which matches no command and is
    // refused.
    if (!data || length <= 0 || !type || !isPadMessage(data, length) || length <= 7)
        return false;
    if (data[length - 1] != EndOfSysEx)
        return false;
    // Between F0 and F7 only data bytes belong to a System Exclusive message.
    for (int i = 1; i < length - 1; ++i) {
        if (data[i] > MaxDataByte)
            return false;
    }
    // Results are collected in locals and handed over at the end, so *type and *map keep their old
    // contents when parsing fails.
    int parsedType = 0;
    QVariantMap parsed;
    bool ok = false;
    switch (data[7]) {
    case CmdSystemStart:
    case CmdSystemKeepAlive:
    case CmdSystemClosing:
        // System messages report the command byte itself as their type and carry no values, so
        // they work without a map. If one is passed, it is replaced with an empty one. The other
        // commands fail when map is null.
        parsedType = data[7];
        ok = true;
        break;
    case CmdBank:
        ok = map && parseBankMessage(data, length, &parsedType, &parsed);
        break;
    case CmdParam:
        ok = map && parseParamMessage(data, length, &parsedType, &parsed);
        break;
    case CmdState:
        ok = map && parseCurrentState(data, length, &parsed);
        parsedType = CurrentState;
        break;
    default:
        return false;
    }
    if (!ok)
        return false;
    *type = parsedType;
    if (map)
        *map = parsed;
    return true;
}

bool CMessageManagerWrapper::parseBankMessage(const uchar* data, int length, int* type, QVariantMap* map)
{
    if (length <= 8 || !map)
        return false;
    // The mode byte selects the layout, so the type follows from it. *type may be set although the
    // parse then fails; parseMessage passes a local, so its caller does not see that.
    switch (data[8]) {
    case 0:
        *type = NormalBank;
        return parseNormalBank(data, length, map);
    case 1:
        *type = FourVeloBank;
        return parseFourVeloBank(data, length, map);
    default:
        return false;
    }
}

bool CMessageManagerWrapper::parseParamMessage(const uchar* data, int length, int* type, QVariantMap* map)
{
    if (length <= 8 || !map)
        return false;
    if (data[8] == 0) {
        *type = NormalNote;
        return parseNormalNote(data, length, map);
    }
    // Here index 9 holds the kind of parameter, so its presence is checked before it is read.
    if (data[8] == 1 && length > 9 && data[9] == ParamVelocity) {
        *type = PadVelocity;
        return parsePadVelocity(data, length, map);
    }
    // Line notes and edit types are never reported by the unit.
    return false;
}

bool CMessageManagerWrapper::parseNormalBank(const uchar* data, int length, QVariantMap* map)
{
    // The length is tested first so that the fixed indexes below exist. A longer message is
    // accepted and its extra bytes are ignored.
    if (length < NormalBankSize || !inRange(data[8], Modes) || !inRange(data[9], Banks))
        return false;
    QVariantMap bank;
    for (int i = 0; i < Pads; ++i)
        bank.insert(key(NormalNoteId + i), int(data[10 + i]));
    // Wraps the values as {mode: {bank: {id: value}}}, the shape firstBank takes apart, so a
    // parsed bank can be passed to the matching builder.
    QVariantMap mode;
    mode.insert(key(data[9]), bank);
    map->insert(key(data[8]), mode);
    return true;
}

bool CMessageManagerWrapper::parseFourVeloBank(const uchar* data, int length, QVariantMap* map)
{
    if (length < FourVeloBankSize || !inRange(data[8], Modes) || !inRange(data[9], Banks))
        return false;
    QVariantMap bank;
    // The edit type alone passes through pad::clampedToRange; notes and velocities are stored as
    // they arrive.
    bank.insert(key(EditTypeId), pad::clampedToRange(data[8], EditTypeId, data[10]));
    // Mirrors the loop in composeFourVeloBank with the same offsets and ids; a change to one needs
    // the same change in the other.
    for (int k = 0; k < Lines; ++k) {
        const uchar* line = data + 11 + 5 * k;
        bank.insert(key(LineNoteId + k), int(line[0]));
        for (int row = 0; row < 4; ++row)
            bank.insert(key(FourVeloVelocityId + k + 4 * row), int(line[1 + row]));
    }
    QVariantMap mode;
    mode.insert(key(data[9]), bank);
    map->insert(key(data[8]), mode);
    return true;
}

bool CMessageManagerWrapper::parseNormalNote(const uchar* data, int length, QVariantMap* map)
{
    if (length < NormalNoteSize || !inRange(data[8], Modes) || !inRange(data[9], Banks)
        || !inRange(data[10], Pads))
        return false;
    QVariantMap bank;
    bank.insert(key(NormalNoteId + data[10]), int(data[11]));
    QVariantMap mode;
    mode.insert(key(data[9]), bank);
    map->insert(key(data[8]), mode);
    return true;
}

bool CMessageManagerWrapper::parsePadVelocity(const uchar* data, int length, QVariantMap* map)
{
    // The bank is at index 10 and the pad at 11, one place later than in a normal note, because
    // index 9 holds the parameter kind.
    if (length < PadVelocitySize || !inRange(data[8], Modes) || !inRange(data[10], Banks)
        || !inRange(data[11], Pads))
        return false;
    QVariantMap bank;
    bank.insert(key(FourVeloVelocityId + data[11]), int(data[12]));
    QVariantMap mode;
    mode.insert(key(data[10]), bank);
    map->insert(key(data[8]), mode);
    return true;
}

bool CMessageManagerWrapper::parseCurrentState(const uchar* data, int length, QVariantMap* map)
{
    // The normal bank has the narrower limit of the selectable banks, while the four-velocity bank
    // may be any bank of its mode. One value out of range refuses the whole state, before anything
    // is inserted.
    if (length < CurrentStateSize || !inRange(data[8], Modes) || !inRange(data[9], Pads)
        || !inRange(data[10], SelectableNormalBanks) || !inRange(data[11], Banks) || !inRange(data[12], Curves))
        return false;
    map->insert(key(ModeId), int(data[8]));
    map->insert(key(PadId), int(data[9]));
    map->insert(key(NormalBankId), int(data[10]));
    map->insert(key(FourVeloBankId), int(data[11]));
    map->insert(key(CurveId), int(data[12]));
    return true;
}
