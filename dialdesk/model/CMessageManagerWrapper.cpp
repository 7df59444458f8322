/*
 * Turns quick-control data into SysEx bytes and back. Apart from the data request, the messages
 * built here begin with qc::header, carry their type at byte 7 and end in F7. The builders take
 * size as the buffer's capacity and leave it as the length written, changing neither when they
 * refuse. parseMessage checks the header, then hands knob records and position reports to their
 * own parsers. A knob record has the same map shape both ways: the knob number, holding its
 * settings by id.
 */
#include "CMessageManagerWrapper.h"

#include "CParamManager.h"
#include "quickcontrol.h"

#include <cstring>

namespace {

constexpr uchar SysExEnd = 0xF7;

// MIDI data bytes keep the top bit clear; a larger value inside a SysEx would read as a status
// byte.
bool isDataByte(int value) { return value >= 0 && value <= 0x7F; }

} // namespace

CMessageManagerWrapper::CMessageManagerWrapper() = default;
CMessageManagerWrapper::~CMessageManagerWrapper() = default;

int CMessageManagerWrapper::messageSize(int type)
{
    switch (type) {
    case qc::KnobRecord:
        return qc::KnobRecordSize;
    case qc::DataRequest:
        return qc::DataRequestSize;
    default:
        return CMessageManager::messageSize(type);
    }
}

int CMessageManagerWrapper::systemMessageSize()
{
    return qc::SystemMessageSize;
}

bool CMessageManagerWrapper::buildMessage(int type, const QVariantMap& data, uchar* buffer, int* size)
{
    // A refused knob record falls through to the base class like any other type, with size still
    // holding the caller's capacity.
    if (type == qc::KnobRecord && buildKnobMessage(data, buffer, size))
        return true;
    return CMessageManager::buildMessage(type, data, buffer, size);
}

bool CMessageManagerWrapper::buildSystemMessage(uchar command, uchar* buffer, int* size)
{
    if (!buffer || !size || *size < qc::SystemMessageSize)
        return false;
    std::memcpy(buffer, qc::header, qc::HeaderSize);
    buffer[7] = command;
    buffer[8] = SysExEnd;
    *size = qc::SystemMessageSize;
    return true;
}

bool CMessageManagerWrapper::buildStartMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(qc::StartRequest, buffer, size);
}

bool CMessageManagerWrapper::buildKeepAliveMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(qc::KeepAlive, buffer, size);
}

bool CMessageManagerWrapper::buildClosingMessage(uchar* buffer, int* size)
{
    return buildSystemMessage(qc::Closing, buffer, size);
}

bool CMessageManagerWrapper::buildKnobMessage(const QVariantMap& data, uchar* buffer, int* size)
{
    if (!buffer || !size || *size < qc::KnobRecordSize || data.isEmpty())
        return false;
    bool ok = false;
    const int knob = data.constBegin().key().toInt(&ok);
    if (!ok || !qc::isKnob(knob))
        return false;
    const QVariantMap settings = data.constBegin().value().toMap();
    // Assembled aside, so a bad value found halfway leaves the caller's buffer untouched.
    uchar record[qc::KnobRecordSize];
    std::memcpy(record, qc::header, qc::HeaderSize);
    record[7] = qc::KnobRecord;
    record[8] = uchar(knob);
    for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind) {
        // A setting absent from the map goes out as 0, so callers must supply all five. Kind 2 of
        // knob 3 is looked up as 1203 and stored at byte 10.
        const int value = settings.value(CParamManager::key(qc::parameterId(kind, knob)), 0).toInt();
        if (!isDataByte(value))
            return false;
        record[8 + kind] = uchar(value);
    }
    record[14] = SysExEnd;
    std::memcpy(buffer, record, sizeof record);
    *size = qc::KnobRecordSize;
    return true;
}

bool CMessageManagerWrapper::buildDataRequest(uchar* buffer, int* size)
{
    if (!buffer || !size || *size < qc::DataRequestSize)
        return false;
    std::memcpy(buffer, qc::header, qc::HeaderSize);
    // Must follow the copy, which would otherwise put the header's own byte back.
    buffer[2] = qc::RequestByte;
    buffer[7] = 0x00;
    buffer[8] = 0x7F;
    buffer[9] = SysExEnd;
    *size = qc::DataRequestSize;
    return true;
}

bool CMessageManagerWrapper::isQuickControlMessage(const uchar* data, int length)
{
    return data && length >= qc::HeaderSize && std::memcmp(data, qc::header, qc::HeaderSize) == 0;
}

bool CMessageManagerWrapper::parseMessage(const uchar* data, int length, int* type, QVariantMap* map)
{
    // A bare header passes isQuickControlMessage, so the last test makes sure that byte 7 exists
    // before the switch reads it.
    if (!data || length <= 0 || !type || !isQuickControlMessage(data, length) || length <= qc::HeaderSize)
        return false;
    bool parsed = true;
    switch (data[7]) {
    case qc::StartRequest:
    case qc::KeepAlive:
    case qc::Closing:
        *type = data[7];
        break;
    case qc::KnobRecord:
        *type = qc::KnobRecord;
        parsed = parseKnobMessage(data, length, map);
        break;
    case qc::KnobValueReport:
        *type = qc::KnobValueReport;
        parsed = parseKnobValueMessage(data, length, map);
        break;
    default:
        return false;
    }
    // The end byte is checked last, when type and map may already be filled, so callers may use
    // them only after true.
    return parsed && data[length - 1] == SysExEnd;
}

bool CMessageManagerWrapper::parseKnobMessage(const uchar* data, int length, QVariantMap* map)
{
    if (!data || !map || length < qc::KnobRecordSize)
        return false;
    const int knob = data[8];
    // The unit has eight knobs; a record of any other is no record of its.
    if (!qc::isKnob(knob))
        return false;
    QVariantMap settings;
    for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind) {
        // A byte above 7F rejects the whole record before the map is touched, while a valid data
        // byte outside its setting's range is clamped and kept.
        if (!isDataByte(data[8 + kind]))
            return false;
        settings.insert(CParamManager::key(qc::parameterId(kind, knob)), qc::clampedToRange(kind, data[8 + kind]));
    }
    map->insert(CParamManager::key(knob), settings);
    return true;
}

bool CMessageManagerWrapper::parseKnobValueMessage(const uchar* data, int length, QVariantMap* map)
{
    if (!data || !map || length < qc::KnobValueMinimumSize)
        return false;
    const int knob = data[8];
    if (!qc::isKnob(knob) || !isDataByte(data[9]))
        return false;
    // Keyed by position id, not knob number: knob 3 at 64 becomes 1003 with the value 64, as
    // applyKnobValues expects.
    map->insert(CParamManager::key(qc::parameterId(qc::KnobValue, knob)), int(data[9]));
    return true;
}
