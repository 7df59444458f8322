/*
 * Runs units of four channel strips side by side as one long mixer. The remotes share
 * faderRemoteTable(), which holds the installer, the remotes by position, the slider type and the
 * fader mode, so a bank key or mode change on one unit is applied to the whole row.
 * onControlValue() takes input from a unit, and writeControlValue() carries the host's output to
 * it. In mode 1 the units show meters and the solo and mute LEDs stay dark; using a strip starts
 * its timer in m_hold, and onIdle() shows the strip's keys until the time has run out.
 */
#include "fader_hwremote.h"

#include <hostsdk/ipluginfactory.h>

#include <cstdint>
#include <cstdio>
#include <new>

namespace Corvale {

namespace {

const char8* const kLastSliderType = "LastSliderType";
const uint8 kSliderTypePrefix[7] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01};
constexpr uint8 kMeterStatus = 0xE9;

FUnknown* createFaderRemote(void* context) { return KX_Fader_HWRemote::createInstance(context); }

bool pressed(int32 value) { return value == 127; }

// Each remote in the table, in position order.
template <class F>
void forEachFaderRemote(F f)
{
    for (KX_Fader_HWRemote* remote : faderRemoteTable().remotes)
        if (remote)
            f(*remote);
}

} // namespace

const ClassRow kFaderClass = {
    {'\x2A', '\x43', '\x48', '\xBA', '\x99', '\x56', '\x99', '\x49', '\x92', '\x64', '\x55', '\x7A', '\x44', '\x7A',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", KX_Fader_HWRemote::kSection, &createFaderRemote, "-1"};

// Built on the first call, so it exists whichever start-up code asks first. The entries in remotes
// are not owned: createInstance() enters a remote, and its destructor takes it out.
FaderRemoteTable& faderRemoteTable()
{
    static FaderRemoteTable table = {};
    return table;
}

// Groups of four in strip order, then Shift and the bank keys. The handlers work out the strip
// from the index, and hostWrite() takes the row at the index, so rows cannot be moved or inserted
// alone.
const ControlRecord KX_Fader_HWRemote::kControls[kControlCount] = {
    {"Fader1", 0xE0, 0, 0, 16383, 0, 0x03},   {"Fader2", 0xE0, 1, 0, 16383, 0, 0x03},
    {"Fader3", 0xE0, 2, 0, 16383, 0, 0x03},   {"Fader4", 0xE0, 3, 0, 16383, 0, 0x03},
    {"Touch1", 0x90, 0, 104, 127, 0, 0x01},   {"Touch2", 0x90, 0, 105, 127, 0, 0x01},
    {"Touch3", 0x90, 0, 106, 127, 0, 0x01},   {"Touch4", 0x90, 0, 107, 127, 0, 0x01},
    {"Signal1", 0xD0, 0, 0, 20000, 0, 0x02},  {"Signal2", 0xD0, 0, 1, 20000, 0, 0x02},
    {"Signal3", 0xD0, 0, 2, 20000, 0, 0x02},  {"Signal4", 0xD0, 0, 3, 20000, 0, 0x02},
    {"Solo1", 0x90, 0, 8, 127, 0, 0x23},      {"Solo2", 0x90, 0, 9, 127, 0, 0x23},
    {"Solo3", 0x90, 0, 10, 127, 0, 0x23},     {"Solo4", 0x90, 0, 11, 127, 0, 0x23},
    {"Mute1", 0x90, 0, 16, 127, 0, 0x23},     {"Mute2", 0x90, 0, 17, 127, 0, 0x23},
    {"Mute3", 0x90, 0, 18, 127, 0, 0x23},     {"Mute4", 0x90, 0, 19, 127, 0, 0x23},
    {"Shift", 0x90, 0, 70, 127, 0, 0x01},     {"Bank<", 0x90, 0, 48, 127, 0, 0x01},
    {"Bank>", 0x90, 0, 49, 127, 0, 0x01},     {"Chan<", 0x90, 0, 46, 127, 0, 0x01},
    {"Chan>", 0x90, 0, 47, 127, 0, 0x01},
};

const DefaultCommand KX_Fader_HWRemote::kDefaultCommands[1] = {{"Shift+Bank>", "Devices", "Mixer"}};

// Must stay ascending, because meterLevel() takes the first threshold that is not below the level.
const int32 KX_Fader_HWRemote::kMeterThresholds[13] = {-6000, -4800, -3600, -3000, -2400, -1800, -1500,
                                                       -1200, -900,  -600,  -300,  0,     150};

FUnknown* KX_Fader_HWRemote::createInstance(void*)
{
    // Asked for only to see whether the host offers an object tree; bankToSelectedChannel()
    // fetches its own later.
    IHostObjectTree* tree = queryObjectTree();
    if (!tree)
        return nullptr;
    tree->release();
    KX_Fader_Installer* installer = faderRemoteTable().installer;
    if (!installer)
        return nullptr;
    // The position decides which four channels of the bank the unit shows. None free, or one past
    // the table, means no remote.
    const int32 position = installer->nextUnclaimedUnit();
    if (position < 0 || position >= FaderRemoteTable::kPositions)
        return nullptr;
    auto* remote = new (std::nothrow) KX_Fader_HWRemote(position, installer->countStoredUnits());
    if (!remote)
        return nullptr;
    faderRemoteTable().remotes[position] = remote;
    return static_cast<IHWRemote*>(remote);
}

KX_Fader_HWRemote::KX_Fader_HWRemote(int32 position, int32 unitCount)
    : NLodestarReadyThreadManager(this), m_position(uint8(position)), m_unitCount(uint8(unitCount))
{
    KX_Fader_Installer* installer = faderRemoteTable().installer;
    if (installer && position < installer->slotCount() && !installer->claimed(position))
        installer->claim(position);
}

KX_Fader_HWRemote::~KX_Fader_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    FaderRemoteTable& table = faderRemoteTable();
    // Another remote may have taken this position in the table; its entry must stay.
    if (m_position < FaderRemoteTable::kPositions && table.remotes[m_position] == this)
        table.remotes[m_position] = nullptr;
    // The installer may have gone before this remote.
    if (table.installer)
        table.installer->unclaim(m_position);
}

TBool KX_Fader_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (!device)
        return 1;
    setCommonOptions();
    declareControls(kControls, kControlCount);
    IMappingPage* page = createShiftPage();
    if (page) {
        if (IBindingGroup* bank = page->createBindingGroup("Fader", "Fader Bank", 4 * m_unitCount, -1, nullptr)) {
            static const char8* const kBound[5][2] = {{"Fader%d", "%d:fader"},
                                                      {"Touch%d", "%d:faderTouch"},
                                                      {"Signal%d", "%d:meterLeft"},
                                                      {"Mute%d", "%d:mute"},
                                                      {"Solo%d", "%d:solo"}};
            for (int32 k = 1; k <= 4; ++k) {
                // Each unit creates a bank of 4 * m_unitCount channels and binds its own four.
                // Position 1 and k = 1 give channel 5, so "Fader1" is bound to "5:fader".
                const int32 channel = 4 * m_position + k;
                for (const auto& bound : kBound) {
                    char8 control[32];
                    char8 target[32];
                    std::snprintf(control, sizeof control, bound[0], int(k));
                    std::snprintf(target, sizeof target, bound[1], int(channel));
                    bank->bindControl("Default", control, target);
                }
            }
            // Key names and commands are crossed: the Chan keys move a whole bank, the Bank keys
            // shift by channel. bankToSelectedChannel() relies on this.
            bank->bindBankCommand("Default", "Chan<", "Channel Bank Left", 0);
            bank->bindBankCommand("Default", "Chan>", "Channel Bank Right", 0);
            bank->bindBankCommand("Default", "Bank<", "Channel Shift Left", 0);
            bank->bindBankCommand("Default", "Bank>", "Channel Shift Right", 0);
        }
    }
    setDefaultCommands(kDefaultCommands, 1);
    if (page) {
        if (IBindingGroup* group = page->createBindingGroup("Function", "User Function", 0, -1, nullptr)) {
            // onControlValue() keeps Shift to itself and does not pass it to the host, so Shift
            // with Chan> invokes this function through m_userFunctions.
            group->bindFunction("Shift", "", "Shift+Bank>", 0);
            m_userFunctions = group;
        }
    }
    return 1;
}

TBool KX_Fader_HWRemote::restoreState()
{
    start(kReadyInterval);
    if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
        int32 value = 0;
        // It goes into a message byte: anything but 0 or 1 is not a type.
        if (settings->readInt(kSection, kLastSliderType, &value) == 1 && (value == 0 || value == 1))
            faderRemoteTable().sliderType = value;
        settings->release();
    }
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

TBool KX_Fader_HWRemote::saveState()
{
    stop(kStopTimeout);
    if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
        settings->writeInt(kSection, kLastSliderType, faderRemoteTable().sliderType);
        settings->release();
    }
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_Fader_HWRemote::requestResync() { return markResync(m_resync); }

tresult KX_Fader_HWRemote::onMidiMessage(MidiMessage* message)
{
    // Byte by byte: a message ends at its F7 and is never read past it.
    return passOnWithSysEx(message, kSliderTypePrefix, 7, [](const uint8* bytes) {
        // Stored in the shared table, so one unit's answer sets the type for the whole row. A
        // message ending 01 01 F7 stores type 1.
        if (bytes[7] == 0x01 && (bytes[8] == 0x00 || bytes[8] == 0x01) && bytes[9] == 0xF7)
            faderRemoteTable().sliderType = bytes[8];
    });
}

void KX_Fader_HWRemote::passOn(int32 index, int32 value)
{
    if (IHostDevice* device = hostDevice())
        device->onControlValue(index, value);
}

// Writes past writeControlValue(), which would hold back solo and mute LEDs in meter mode.
void KX_Fader_HWRemote::hostWrite(int32 index, int32 value)
{
    if (IHostDevice* device = hostDevice())
        device->writeControlValue(&kControls[index], index, value);
}

tresult KX_Fader_HWRemote::onControlValue(int32 index, int32 value)
{
    const bool meterMode = faderRemoteTable().faderMode == 1;
    if (index >= kFader1 && index < kFader1 + 4) {
        // Each movement restarts the full time; onIdle() takes this exact value as just touched.
        if (meterMode)
            m_hold[index - kFader1] = kHoldTime;
        passOn(index, faderTaper(value, kTaperToHost));
        return kResultOk;
    }
    if (index >= kTouch1 && index < kSolo1) {
        passOn(index, value);
        return kResultOk;
    }
    if (index >= kSolo1 && index < kShift) {
        // Solo and mute are two runs of four, so the remainder is the strip: Mute2 is 17, 17 - 12
        // = 5, and 5 % 4 = 1, the second strip.
        if (meterMode)
            m_hold[(index - kSolo1) % 4] = kHoldTime;
        passOn(index, value);
        return kResultOk;
    }
    if (index == kShift) {
        if (value == 127)
            m_shift = 1;
        else if (value == 0)
            m_shift = 0;
        return kResultOk;
    }
    if (index >= kBankLeft && index <= kChanRight) {
        if (m_shift) {
            if (!pressed(value))
                return kResultOk;
            switch (index) {
            case kBankLeft:
                bankToSelectedChannel();
                break;
            case kBankRight:
                toggleFaderMode();
                break;
            case kChanLeft: {
                // Worked out once before the loop, so that the units are not sent different types.
                const int32 type = faderRemoteTable().sliderType == 0 ? 1 : 0;
                forEachFaderRemote([type](KX_Fader_HWRemote& r) { r.sendSliderType(type); });
                break;
            }
            case kChanRight:
                if (m_userFunctions)
                    m_userFunctions->invoke("Shift+Bank>");
                break;
            default:
                break;
            }
            return kResultOk;
        }
        // The bank keys move every unit's channels together.
        forEachFaderRemote([index, value, meterMode](KX_Fader_HWRemote& r) {
            // A bank move puts another channel under the strip, so a running hold has to end. It
            // becomes 1 and not 0, because onIdle() skips timers at 0 and would leave the keys lit
            // and the meter without a refresh.
            if (pressed(value) && meterMode)
                for (int32& hold : r.m_hold)
                    if (hold > 0)
                        hold = 1;
            r.passOn(index, value);
        });
        return kResultOk;
    }
    passOn(index, value);
    return kResultOk;
}

void KX_Fader_HWRemote::bankToSelectedChannel()
{
    IHostObjectTree* tree = queryObjectTree();
    if (!tree)
        return;
    const int32 n = countMixerChannels(tree);
    const int32 s = selectedChannelIndex(tree);
    const int32 width = 4 * m_unitCount;
    // No selected channel, one outside the mixer list, or no units: nothing moves. The last test
    // also guards the division.
    if (s >= 0 && s < n && width > 0) {
        // Rounded up: 20 channels on 2 units give (20 + 7) / 8 = 3, enough bank steps left to
        // reach the start from anywhere.
        const int32 banks = (n + width - 1) / width;
        for (int32 i = 0; i < banks; ++i)
            forEachFaderRemote([](KX_Fader_HWRemote& r) {
                r.passOn(kChanLeft, 127);
                r.passOn(kChanLeft, 0);
            });
        // Then one shift to the right per channel: with index 5 selected, five steps lead from the
        // start to it.
        for (int32 i = 0; i < s; ++i)
            forEachFaderRemote([](KX_Fader_HWRemote& r) {
                r.passOn(kBankRight, 127);
                r.passOn(kBankRight, 0);
            });
    }
    tree->release();
}

void KX_Fader_HWRemote::toggleFaderMode()
{
    // Read once, before the loop: setFaderMode() changes the mode for the whole table at the first
    // remote, so testing it per remote would give mixed results.
    if (faderRemoteTable().faderMode == 0) {
        forEachFaderRemote([](KX_Fader_HWRemote& r) {
            // Order matters: writeControlValue() drops meter values during a hold and in mode 0,
            // so both are settled before the signals are refreshed.
            r.clearHoldTimers();
            r.setFaderMode(1);
            if (r.hostDevice())
                for (int32 f = 0; f < 4; ++f)
                    r.refreshControl(kSignal1 + f);
        });
    } else {
        forEachFaderRemote([](KX_Fader_HWRemote& r) {
            r.clearHoldTimers();
            r.setFaderMode(0);
            if (r.hostDevice())
                for (int32 f = 0; f < 4; ++f)
                    r.refreshControl(kFader1 + f);
        });
    }
}

void KX_Fader_HWRemote::clearHoldTimers()
{
    for (int32& hold : m_hold)
        hold = 0;
}

void KX_Fader_HWRemote::setFaderMode(int32 mode)
{
    if (hostDevice()) {
        for (int32 f = 0; f < 4; ++f) {
            if (mode == 0) {
                // Clears the strip's meter display first; toggleFaderMode() then refreshes the
                // fader to bring back its position.
                hostWrite(kFader1 + f, 0);
                if (m_led[f])
                    hostWrite(kSolo1 + f, 127);
                else if (m_led[4 + f])
                    hostWrite(kMute1 + f, 127);
            } else {
                sendMeter(f, 0);
                if (m_led[f])
                    hostWrite(kSolo1 + f, 0);
                else if (m_led[4 + f])
                    hostWrite(kMute1 + f, 0);
            }
        }
    }
    faderRemoteTable().faderMode = mode;
}

int32 KX_Fader_HWRemote::meterLevel(int32 value)
{
    // Wide enough for any value the host writes, the lowest included.
    const int64_t level = int64_t(value) - 10000;
    // A value of 9500 is level -500, first covered by -300, so the result is 10; 10000 gives 11,
    // and anything above 10150 gives 13.
    for (int32 i = 0; i < 13; ++i)
        if (level <= kMeterThresholds[i])
            return i;
    return 13;
}

tresult KX_Fader_HWRemote::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    const bool meterMode = faderRemoteTable().faderMode == 1;
    if (index >= kFader1 && index < kFader1 + 4) {
        const int32 position = faderTaper(value, kTaperToUnit);
        if (meterMode) {
            // In meter mode the position travels in its own SysEx message, not as the fader's
            // normal pitch-bend value.
            sendFaderPosition(index - kFader1, position);
            return kResultOk;
        }
        return device->writeControlValue(row, index, position);
    }
    if (index >= kSignal1 && index < kSignal1 + 4) {
        // Outside meter mode the value is dropped, and so it is while the strip's keys are on
        // show.
        if (meterMode && m_hold[index - kSignal1] <= 0)
            sendMeter(index - kSignal1, meterLevel(value));
        return kResultOk;
    }
    if (index >= kSolo1 && index < kShift) {
        // Recorded in both modes. In meter mode nothing is sent, and setFaderMode() later uses
        // this record to light keys again.
        if (value == 127)
            m_led[index - kSolo1] = 1;
        else if (value == 0)
            m_led[index - kSolo1] = 0;
        return meterMode ? kResultOk : device->writeControlValue(row, index, value);
    }
    return device->writeControlValue(row, index, value);
}

void KX_Fader_HWRemote::sendSliderType(int32 type)
{
    const uint8 message[10] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, uint8(type & 0x01), 0xF7};
    if (IHostDevice* device = hostDevice())
        device->sendSysEx(message);
}

void KX_Fader_HWRemote::sendFaderPosition(int32 fader, int32 position)
{
    // SysEx data bytes hold seven bits, so a 14-bit position is split: 1000 goes out as 7 and 104,
    // since 7 * 128 + 104 = 1000.
    const uint8 message[13] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x04, 0x01, 0x00, uint8(fader), 0x00,
                               uint8((position >> 7) & 0x7F), uint8(position & 0x7F), 0xF7};
    if (IHostDevice* device = hostDevice())
        device->sendSysEx(message);
}

void KX_Fader_HWRemote::sendMeter(int32 fader, int32 level)
{
    // Fader 2 at level 11 sends 16 * 2 + 3 = 35 as first data byte and 11 as second.
    if (IHostDevice* device = hostDevice())
        device->sendMidiMessage(kMeterStatus, uint8(16 * fader + 3), uint8(level));
}

tresult KX_Fader_HWRemote::onIdle()
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultOk;
    // Stays set while there is no device, as the return above comes first.
    if (m_resync) {
        activateSubPage("Default");
        sendSliderType(faderRemoteTable().sliderType);
        m_resync = false;
    }
    for (int32 f = 0; f < 4; ++f) {
        if (m_hold[f] <= 0)
            continue;
        if (m_hold[f] == kHoldTime) {
            // Just touched: the keys show the channel's state for a while.
            for (int32 key : {kSolo1 + f, kMute1 + f}) {
                ControlState state = {};
                if (getControlState(key, &state) && (state.flags & ControlState::kValid))
                    hostWrite(key, state.value == 1 ? 127 : 0);
            }
        }
        m_hold[f] -= kIdleStep;
        if (m_hold[f] <= 0) {
            hostWrite(kSolo1 + f, 0);
            hostWrite(kMute1 + f, 0);
            // The hold must be down to 0 before the refresh, otherwise writeControlValue() would
            // drop the fresh meter value.
            m_hold[f] = 0;
            sendMeter(f, 0);
            refreshControl(kSignal1 + f);
        }
    }
    return kResultOk;
}

} // namespace Corvale
