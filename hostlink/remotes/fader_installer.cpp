/*
 * Drives a state machine from onIdle that asks the units found for one model for their IDs, one
 * slot at a time, while the replies come in through onMidiMessage. An accepted reply is left in
 * m_reply, and the next idle call decodes it into the slot's live ID. When the last slot is done,
 * matchUnits merges live and stored IDs and rewrites the found-unit table, which createRemotes
 * then reads, so that order must hold. Claims made as remotes are created move the search on to
 * the next position. The fader class adds the settings keys and the single-instance rule.
 */
#include "fader_installer.h"

#include "fader_hwremote.h"

#include "core/detect.h"

#include <hostsdk/ipluginfactory.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace Corvale {

namespace {

const uint8 kIdRequest[8] = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x04, 0x40, 0xF7};
const uint8 kIdReplyHeader[6] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04};
// Six header bytes and 24 digits fill indexes 0 to 29, so the F7 stands at 30.
constexpr int32 kIdReplyEnd = 30; // the F7 of a whole reply

FUnknown* createFaderInstaller(void* context) { return KX_Fader_Installer::createInstance(context); }

// Compares the header byte by byte and stops at the first difference, so
// that a shorter message is never read past its end.
bool hasReplyHeader(const uint8* bytes)
{
    // No header byte is F7, so the F7 ending a shorter message is itself a mismatch and stops the
    // loop.
    for (int32 i = 0; i < 6; ++i)
        if (bytes[i] != kIdReplyHeader[i])
            return false;
    return true;
}

void keepPort(IMidiPort*& slot, IMidiPort* port)
{
    // The new reference is taken before the old one is dropped, so storing the port a slot already
    // holds cannot destroy it in between. A null port just empties the slot.
    if (port)
        port->addRef();
    releaseIfNotNull(slot);
    slot = port;
}

} // namespace

const ClassRow kFaderInstallerClass = {
    {'\x29', '\xAE', '\xCA', '\xDA', '\x99', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Private", KX_Fader_Installer::kSection, &createFaderInstaller};

const UnitId EmptyUnitId = {};

bool UnitId::empty() const { return *this == EmptyUnitId; }
// Two empty IDs compare equal, so searches for a unit must rule out empty IDs first.
bool UnitId::operator==(const UnitId& other) const { return std::memcmp(digit, other.digit, sizeof digit) == 0; }

// NHWRemoteInstaller

NHWRemoteInstaller::NHWRemoteInstaller(int32 model) : m_model(model)
{
    // Neither array has initializers of its own. The ports must start null because keepPort
    // releases whatever a slot holds.
    std::memset(m_stored, 0, sizeof m_stored);
    std::memset(m_live, 0, sizeof m_live);
}

NHWRemoteInstaller::~NHWRemoteInstaller()
{
    for (LiveUnit& live : m_live) {
        releaseIfNotNull(live.input);
        releaseIfNotNull(live.output);
    }
}

TBool NHWRemoteInstaller::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (device)
        setOption(fourCC("?hbs"), 0);
    return 1;
}

// Every message goes on to the host device, whether or not it was taken as a reply. Replies count
// only in the waiting state, so one that arrives after the slot has moved on is not collected.
tresult NHWRemoteInstaller::onMidiMessage(MidiMessage* message)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    uint8 status = 0, data1 = 0, data2 = 0;
    if (m_state == kStateWaiting && getMessageStatus(message, &status, &data1, &data2) && status == 0xF0) {
        const uint8* bytes = getMessageData(message);
        if (bytes && checkIdReply(bytes)) {
            UnitId id;
            decodeIdReply(id, bytes);
            // A unit asked earlier stays bound to this device and may answer
            // again: its ID is not this unit's.
            if (!collectedBefore(id)) {
                // The copy includes the F7. After checkIdReply that is 31 bytes, and the rest of
                // the buffer stays zero.
                std::memset(m_reply, 0, sizeof m_reply);
                for (int32 i = 0; i < kReplyBufferSize; ++i) {
                    m_reply[i] = bytes[i];
                    if (bytes[i] == 0xF7)
                        break;
                }
                m_state = kStateReplied;
            }
        }
    }
    return device->onMidiMessage(message);
}

bool NHWRemoteInstaller::collectedBefore(const UnitId& id) const
{
    // Only slots before m_current have been asked in this run. Silent ones hold an empty ID and
    // are passed over.
    for (int32 u = 0; u < m_current && u < m_slotCount; ++u)
        if (!m_live[u].id.empty() && m_live[u].id == id)
            return true;
    return false;
}

tresult NHWRemoteInstaller::onIdle()
{
    if (hostDevice())
        step();
    return kResultOk;
}

// Makes at most one transition per call, so that messages can arrive between steps. A slot runs
// through 4, 5, 6 and 7, or from 5 back to 4 for a resend; 7 leads to 3 for the next slot or to 8
// after the last.
void NHWRemoteInstaller::step()
{
    switch (m_state) {
    case 0:
    case 1:
        takeLivePorts();
        // Without settings the stored IDs stay empty, and every unit that answers counts as new.
        for (int32 u = 0; u < m_slotCount; ++u)
            m_stored[u].id = EmptyUnitId;
        if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
            readUnitIds(settings);
            settings->release();
        }
        m_state = 2;
        break;
    case 2:
    case 3: {
        // State 3 comes here with m_current already advanced; only state 2 starts again at slot 0.
        if (m_state == 2)
            m_current = 0;
        const LiveUnit& live = m_live[m_current];
        if (bindUnitPorts(findInstallerDevice(), live.input, live.output)) {
            m_retries = kResends;
            m_state = 4;
        } else {
            // A slot whose ports cannot be bound keeps the empty ID from takeLivePorts. It does
            // not set m_silentBound, since no unit was bound that could answer late.
            m_state = 7;
        }
        break;
    }
    case 4: {
        std::memset(m_reply, 0, sizeof m_reply);
        uint8 request[kRequestBufferSize] = {};
        if (buildIdRequest(request, sizeof request))
            sendSysEx(request);
        // Each request gets a full new wait, even if none could be built: 2000 in steps of 20 is
        // 100 idle calls.
        m_countdown = kReplyWait;
        m_state = kStateWaiting;
        break;
    }
    case kStateWaiting:
        m_countdown -= kIdleStep;
        if (m_countdown > 0)
            break;
        // With kResends at 3 a silent unit is asked four times, which takes 400 waiting calls
        // before it is given up.
        if (m_retries > 0) {
            --m_retries;
            m_state = 4;
        } else {
            m_live[m_current].id = EmptyUnitId;
            m_silentBound = true;
            m_state = 7;
        }
        break;
    case kStateReplied:
        // The reply is this unit's only if no unit that stayed silent is
        // bound too; otherwise neither unit's ID is known.
        if (m_silentBound) {
            m_live[m_current].id = EmptyUnitId;
            m_untold = true;
        } else {
            decodeIdReply(m_live[m_current].id, m_reply);
        }
        m_state = 7;
        break;
    case 7:
        ++m_current;
        m_state = m_current < m_slotCount ? 3 : 8;
        break;
    case 8:
    case 9:
    case 10:
        matchUnits();
        m_state = 11;
        break;
    case 11:
        // Both results lead on to state 14, so the IDs are stored even if no remote could be
        // created.
        m_state = createRemotes() ? 12 : 13;
        break;
    case 12:
    case 13:
        m_state = 14;
        break;
    case 14:
        // This run's positions hold only the units it could tell apart; the
        // stored ones wait for a run that tells them all.
        if (IDeviceSettings* settings = m_untold ? nullptr : getHostInterface<IDeviceSettings>()) {
            writeUnitIds(settings);
            settings->release();
        }
        m_state = kStateDone;
        break;
    default:
        break;
    }
}

// Takes references of its own, because matchUnits later empties the found-unit table and refills
// it from these ports.
void NHWRemoteInstaller::takeLivePorts()
{
    for (int32 u = 0; u < m_slotCount; ++u) {
        const FoundUnit& found = foundUnit(m_model, u);
        m_live[u].id = EmptyUnitId;
        keepPort(m_live[u].input, found.input);
        keepPort(m_live[u].output, found.output);
    }
}

// Example: stored A, B, C and live C, D. C is matched at index 2, A and B are cleared, C moves up
// to 0 and D takes 1. Table entries 0 and 1 then hold the ports of C and D, and the others are
// empty.
void NHWRemoteInstaller::matchUnits()
{
    bool storedMark[kMaxSlots] = {};
    bool liveMark[kMaxSlots] = {};
    const int32 n = m_slotCount;
    // Units seen before keep their positions.
    for (int32 l = 0; l < n; ++l) {
        if (m_live[l].id.empty())
            continue;
        for (int32 s = 0; s < n; ++s) {
            // The mark lets a stored entry match just once; a second entry with the same ID stays
            // unmarked and is cleared below.
            if (!storedMark[s] && !m_stored[s].id.empty() && m_stored[s].id == m_live[l].id) {
                storedMark[s] = liveMark[l] = true;
                break;
            }
        }
    }
    // Units gone give their positions up, and the rest close up.
    for (int32 s = 0; s < n; ++s)
        if (!storedMark[s])
            m_stored[s].id = EmptyUnitId;
    // Each round swaps one kept ID with the free place before it and starts over. Kept units never
    // pass each other, so their order holds, and the loop ends when no free place precedes a kept
    // one.
    for (bool moved = true; moved;) {
        moved = false;
        for (int32 p = 1; p < n; ++p) {
            if (storedMark[p] && !storedMark[p - 1]) {
                const UnitId id = m_stored[p].id;
                m_stored[p].id = m_stored[p - 1].id;
                m_stored[p - 1].id = id;
                storedMark[p] = false;
                storedMark[p - 1] = true;
                moved = true;
                break;
            }
        }
    }
    // New units take the next free positions.
    for (int32 l = 0; l < n; ++l) {
        // A live unit without an ID gets no position and therefore no remote.
        if (m_live[l].id.empty() || liveMark[l])
            continue;
        for (int32 s = 0; s < n; ++s) {
            if (!storedMark[s] && m_stored[s].id.empty()) {
                m_stored[s].id = m_live[l].id;
                storedMark[s] = liveMark[l] = true;
                break;
            }
        }
    }
    // Found-unit entry j becomes the unit at bank position j + 1; the table
    // keeps a reference to each port it holds.
    for (int32 j = 0; j < n; ++j) {
        FoundUnit& entry = foundUnit(m_model, j);
        entry.found = 0;
        keepPort(entry.input, nullptr);
        keepPort(entry.output, nullptr);
    }
    for (int32 j = 0; j < n; ++j) {
        if (!storedMark[j])
            continue;
        for (int32 l = 0; l < n; ++l) {
            // A marked position has a non-empty ID, so this cannot hit a live slot that gave no
            // ID.
            if (m_live[l].id == m_stored[j].id) {
                FoundUnit& entry = foundUnit(m_model, j);
                entry.found = 1;
                keepPort(entry.input, m_live[l].input);
                keepPort(entry.output, m_live[l].output);
                break;
            }
        }
    }
}

// Returns true as soon as the host has made one device, even if binding its ports failed.
bool NHWRemoteInstaller::createRemotes()
{
    IRemoteDeviceManager* manager = getHostInterface<IRemoteDeviceManager>();
    if (!manager || m_slotCount == 0) {
        releaseIfNotNull(manager);
        return false;
    }
    bool created = false;
    bool succeeded = false;
    // A position that stays unclaimed is returned again by nextUnclaimedUnit, so the pass count is
    // what bounds the retries.
    for (int32 pass = 0; pass < m_slotCount; ++pass) {
        const int32 j = nextUnclaimedUnit();
        if (j < 0)
            break;
        const FoundUnit& entry = foundUnit(m_model, j);
        if (!entry.found)
            continue;
        // The host makes the remote through the factory; its create function
        // takes this same position.
        IHostDevice* device = manager->createDevice(kModelTable[m_model]->cid, j, 1);
        if (!device)
            continue;
        created = true;
        // m_lastClaimed shows whether the new remote took position j; the ports are bound only if
        // it did. Until one bind has succeeded, a failure ends the loop; after that the remaining
        // positions are still tried.
        if (m_lastClaimed == j && bindUnitPorts(device, entry.input, entry.output))
            succeeded = true;
        if (!succeeded)
            break;
    }
    manager->release();
    return created;
}

bool NHWRemoteInstaller::buildIdRequest(uint8* buffer, int32 size)
{
    // Asks for the full 15 bytes although fewer are copied; bytes after the request are left as
    // the caller set them.
    if (!buffer || size < kRequestBufferSize)
        return false;
    std::memcpy(buffer, kIdRequest, sizeof kIdRequest);
    return true;
}

bool NHWRemoteInstaller::checkIdReply(const uint8* bytes)
{
    if (!bytes || !hasReplyHeader(bytes))
        return false;
    // The first F7 ends the message; the digits before it must each fit
    // the four bits they are stored in.
    for (int32 i = 6; i <= kIdReplyEnd; ++i) {
        // This test must come before the digit test, which would also reject F7. An F7 at index 29
        // means a digit is missing and fails.
        if (bytes[i] == 0xF7)
            return i == kIdReplyEnd;
        if (bytes[i] > 0x0F)
            return false;
    }
    return false;
}

void NHWRemoteInstaller::decodeIdReply(UnitId& id, const uint8* bytes)
{
    id = EmptyUnitId;
    if (!bytes || !hasReplyHeader(bytes))
        return;
    // Byte 6 becomes digit 0 and byte 29 digit 23. Values are not masked here; checkIdReply has
    // already limited them to 0..15.
    for (int32 i = 0; i < 24; ++i) {
        if (bytes[6 + i] == 0xF7)
            break;
        id.digit[i] = bytes[6 + i];
    }
}

int32 NHWRemoteInstaller::nextUnclaimedUnit() const
{
    for (int32 s = 0; s < m_slotCount; ++s)
        if (!m_stored[s].id.empty() && !m_stored[s].claimed)
            return s;
    return -1;
}

int32 NHWRemoteInstaller::countStoredUnits() const
{
    int32 n = 0;
    for (int32 s = 0; s < m_slotCount; ++s)
        if (!m_stored[s].id.empty())
            ++n;
    return n;
}

void NHWRemoteInstaller::claim(int32 position)
{
    // A position out of range changes nothing, so m_lastClaimed keeps its earlier value.
    if (position < 0 || position >= m_slotCount)
        return;
    m_stored[position].claimed = 1;
    m_lastClaimed = position;
}

void NHWRemoteInstaller::unclaim(int32 position)
{
    // The ID stays, so the position can be claimed again by the next remote.
    if (position >= 0 && position < m_slotCount)
        m_stored[position].claimed = 0;
}

// KX_Fader_Installer

KX_Fader_Installer::KX_Fader_Installer() : NHWRemoteInstaller(kModelFader) { faderRemoteTable().installer = this; }

KX_Fader_Installer::~KX_Fader_Installer()
{
    // The fader remotes reach the installer only through this pointer.
    if (faderRemoteTable().installer == this)
        faderRemoteTable().installer = nullptr;
}

FUnknown* KX_Fader_Installer::createInstance(void*)
{
    IHostObjectTree* tree = queryObjectTree();
    if (!tree)
        return nullptr;
    // Only presence matters here; the tree keeps the object, so no reference is released.
    const bool held = tree->findObject(kSection, 0) != nullptr;
    tree->release();
    if (held || faderRemoteTable().installer)
        return nullptr;
    auto* installer = new (std::nothrow) KX_Fader_Installer;
    return installer ? static_cast<IHWRemote*>(installer) : nullptr;
}

namespace {

// "Fader <n> GUID Head/Mid/Tail": eight digits each, the first in the top
// four bits.
void unitKey(char8* key, size_t size, int32 position, int32 part)
{
    static const char8* const kParts[3] = {"Head", "Mid", "Tail"};
    // Position 0 with part 1 gives "Fader 1 GUID Mid". Stored positions are found again by these
    // exact keys, so changing the text loses them.
    std::snprintf(key, size, "Fader %d GUID %s", int(position + 1), kParts[part]);
}

} // namespace

bool KX_Fader_Installer::readUnitIds(IDeviceSettings* settings)
{
    if (!settings)
        return false;
    // The four positions must agree with m_slotCount, which starts at 4 in the header.
    for (int32 position = 0; position < 4; ++position) {
        for (int32 part = 0; part < 3; ++part) {
            char8 key[32];
            unitKey(key, sizeof key, position, part);
            int32 value = 0;
            if (settings->readInt(kSection, key, &value) != 1)
                value = 0;
            // Unsigned, so that the shifts bring in no sign bits. For 0x12345678 digit 0 is 1
            // (shift 28) and digit 7 is 8 (shift 0).
            const uint32 bits = uint32(value);
            for (int32 d = 0; d < 8; ++d)
                m_stored[position].id.digit[part * 8 + d] = uint8((bits >> (28 - 4 * d)) & 0x0F);
        }
    }
    return true;
}

bool KX_Fader_Installer::writeUnitIds(IDeviceSettings* settings)
{
    if (!settings)
        return false;
    // Empty positions are written too, as zeros, which erases units that are gone.
    for (int32 position = 0; position < 4; ++position) {
        for (int32 part = 0; part < 3; ++part) {
            uint32 bits = 0;
            for (int32 d = 0; d < 8; ++d)
                bits = (bits << 4) | (m_stored[position].id.digit[part * 8 + d] & 0x0F);
            char8 key[32];
            unitKey(key, sizeof key, position, part);
            // A first digit of 8 or more makes the stored number negative; readUnitIds turns it
            // back into the same bits.
            settings->writeInt(kSection, key, int32(bits));
        }
    }
    return true;
}

FUnknown* KX_Fader_Installer::findInstallerDevice()
{
    IHostObjectTree* tree = queryObjectTree();
    if (!tree)
        return nullptr;
    IHostObject* object = tree->findObject(kSection, 0);
    tree->release();
    return object;
}

} // namespace Corvale
