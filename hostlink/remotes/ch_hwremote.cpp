/*
 * Links one unit to the mixer channel selected in the host. Input arrives in onControlValue(),
 * which edits the parameters held in m_slots, runs host commands or passes the value on. Output
 * goes through writeControlValue(), where for the slot LEDs and the pan ring 127 asks for the
 * current state and 0 for the resting display, so callers need not work out the state. A selection
 * change binds a new channel, fillSlots() finds its parameters, and update() redraws or drops them
 * as the host reports. onIdle() does the postponed work: resync, touch timing, freeze confirmation
 * and blanking.
 */
#include "ch_hwremote.h"

#include "core/classtable.h"
#include "core/detect.h"
#include "core/service.h"
#include "sdk/keystroke.h"
#include "remotes/fadertaper.h"

#include <hostsdk/ipluginfactory.h>

#include <algorithm>
#include <cstring>

namespace Corvale {

namespace {

// Serves as class name and settings section at once, so changing it would also lose sight of the
// slider type stored under the old name.
constexpr const char8* kChannelModelName = "Corvale VRX-CH";
const char8* const kSection = kChannelModelName;
const char8* const kLastSliderType = "LastSliderType";

// First seven bytes of the ten-byte message that sendSliderType() writes; onMidiMessage() tests
// the last three itself.
const uint8 kSliderPrefix[7] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01};

// LED control of each slot.
const int32 kSlotControl[KX_CHANNEL_HWRemote::kSlotCount] = {5, 8, 9, 10, 11, 12, 14, 7};

// Both name tables are indexed by slot. A MIDI channel has no entry for EQ bypass or freeze, so
// those slots stay empty and their keys do nothing.
const char8* const kMidiNames[KX_CHANNEL_HWRemote::kSlotCount] = {
    "pan", "insertsBypass", "readEnable", "editSetting", nullptr, "writeEnable", "sendsBypass", nullptr};
const char8* const kAudioNames[KX_CHANNEL_HWRemote::kSlotCount] = {
    "panX", "inserts:bypass", "readEnable", "editSetting", "eqs:bypass", "writeEnable", "sends:bypass", nullptr};

// The instrument tags are looked up in the channel's child "Slot", the audio tag in the channel
// itself.
enum : int32 { kFreezeTagAudio = 4113, kFreezeTagInstrument = 4128, kFreezeTagInstrumentOld = 4127 };

bool isText(const char8* a, const char8* b) { return a && b && std::strcmp(a, b) == 0; }

// Hosts up to version 5.1.
bool upTo51(const DAWInfo& info) { return info.major < 5 || (info.major == 5 && info.minor <= 1); }

// Relative encoder values: 1..63 up, 65..127 down; 0 and 64 are no movement.
bool encoderMoves(int32 value) { return value > 0 && value < 128 && value != 64; }

} // namespace

// Rows stand in the order of the control enum, because writeControl() and hostWrite() take the row
// at the index. attach() binds by the name strings, so a renamed row needs the same change there.
const ControlRecord KX_CHANNEL_HWRemote::kControls[kControlCount] = {
    {"SelectChannelChange", 0x90, 0, 100, 127, 0, 0x23},
    {"FaderPos", 0xE0, 0, 0, 16383, 0, 0x03},
    {"FaderTouch", 0x90, 0, 104, 127, 0, 0x01},
    {"NextCH", 0x90, 0, 49, 127, 0, 0x23},
    {"PrevCH", 0x90, 0, 48, 127, 0, 0x23},
    {"Pan", 0xB0, 0, 16, 127, 0, 0x23},
    {"Folder", 0x90, 0, 71, 127, 0, 0x23},
    {"Freeze", 0x90, 0, 76, 127, 0, 0x23},
    {"Insert", 0x90, 0, 43, 127, 0, 0x23},
    {"AutoR", 0x90, 0, 74, 127, 0, 0x23},
    {"EditCH", 0x90, 0, 51, 127, 0, 0x23},
    {"EQType", 0x90, 0, 40, 127, 0, 0x23},
    {"AutoW", 0x90, 0, 75, 127, 0, 0x23},
    {"EditNTXi", 0x90, 0, 45, 127, 0, 0x23},
    {"Sends", 0x90, 0, 41, 127, 0, 0x23},
    {"Shift", 0x90, 0, 70, 127, 0, 0x01},
    {"Mute", 0x90, 0, 16, 127, 0, 0x23},
    {"Solo", 0x90, 0, 8, 127, 0, 0x23},
    {"Monitor", 0x90, 0, 120, 127, 0, 0x23},
    {"RecReady", 0x90, 0, 0, 127, 0, 0x23},
};

const DefaultCommand KX_CHANNEL_HWRemote::kDefaultCommands[8] = {
    {"F1", "Transport", "Fast Rewind"}, {"F2", "Transport", "Fast Forward"}, {"F3", "Transport", "Stop"},
    {"F4", "Transport", "Start"},       {"F5", "Transport", "Cycle"},        {"F6", "Edit", "Snap On/Off"},
    {"F7", "Transport", "Metronome On"}, {"F8", "Edit", "Autoscroll"},
};

FUnknown* KX_CHANNEL_HWRemote::createInstance(void*) { return createModelRemote<KX_CHANNEL_HWRemote>(kModelChannel); }

const ClassRow kChannelClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x58', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", kChannelModelName, &KX_CHANNEL_HWRemote::createInstance, "-1"};

int32 KX_CHANNEL_HWRemote::kindOf(const char8* typeName)
{
    if (isText(typeName, "AudioChannel"))
        return kKindAudio;
    if (isText(typeName, "Synth"))
        return kKindInstrument;
    if (isText(typeName, "MidiChannel"))
        return kKindMidi;
    return kKindOther;
}

KX_CHANNEL_HWRemote::SlotLookup KX_CHANNEL_HWRemote::slotLookup(int32 kind, const DAWInfo* info)
{
    SlotLookup lookup{};
    const char8* const* names = kind == kKindMidi ? kMidiNames : kAudioNames;
    std::copy(names, names + kSlotCount, lookup.names);
    if (kind == kKindMidi || kind == kKindNone)
        return lookup;
    lookup.freezeInSlot = kind == kKindInstrument;
    lookup.freezeTag = lookup.freezeInSlot ? kFreezeTagInstrument : kFreezeTagAudio;
    // Without a host record the newest host's parameters apply.
    if (info && upTo51(*info)) {
        // For product 5 at version 5.1 an instrument channel gets 4127, at 5.2 it keeps 4128; an
        // audio channel keeps 4113 in both. Products 6 and 7 up to 5.1 get tag 0, which leaves the
        // freeze slot empty and the Freeze key without effect.
        if (info->product == 5 && lookup.freezeInSlot)
            lookup.freezeTag = kFreezeTagInstrumentOld;
        else if (info->product == 6 || info->product == 7)
            lookup.freezeTag = 0;
    }
    return lookup;
}

KX_CHANNEL_HWRemote::KX_CHANNEL_HWRemote() : NLodestarReadyThreadManager(this) {}

KX_CHANNEL_HWRemote::~KX_CHANNEL_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    // unbindChannel() drops the bound slots; releaseSlots() then covers slots filled while no
    // dependency registry was available, when m_channel was not set.
    if (m_channel)
        unbindChannel();
    releaseSlots();
    followProjects(false);
    if (m_handling) {
        if (ICommandDispatcher* dispatcher = queryCommandDispatcher()) {
            dispatcher->removeActionHandler(this);
            dispatcher->release();
        }
    }
    releaseIfNotNull(m_stateQuery);
}

TBool KX_CHANNEL_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (!device)
        return 1;
    setOption(fourCC("midi"), 1);
    setOption(fourCC("ftch"), 1);
    setCommonOptions();
    declareControls(kControls, kControlCount);
    setDefaultCommands(kDefaultCommands, 8);
    IMappingPage* page = createShiftPage();
    if (!page)
        return 1;
    // The "selected" binding drives rebinding: a write of 127 to SelectChannelChange lands in
    // writeControlValue(). The pan, bypass, automation and freeze controls are missing here
    // because they work on m_slots directly.
    static const struct {
        const char8* control;
        const char8* parameter;
        int32 flags;
    } kBindings[] = {
        {"SelectChannelChange", "selected", 769}, {"FaderPos", "volume", 0},   {"FaderTouch", "volume", 4096},
        {"Solo", "solo", 769},                    {"Mute", "mute", 769},       {"EditNTXi", "editSynth", 769},
        {"Monitor", "monitor", 769},              {"RecReady", "recordEnable", 769},
    };
    for (const auto& b : kBindings)
        page->bindParameter("Default", b.control, "Mixer", -2, b.parameter, b.flags);
    IBindingGroup* group = page->createBindingGroup("Function", "User Function", 0, -1, nullptr);
    if (!group)
        return 1;
    // These apply with Shift held, when onControlValue() passes the key on instead of handling it.
    // Folder and Freeze are crossed against the key order: Freeze triggers F3, Stop, and Folder
    // F4, Start.
    static const char8* const kFunctionKeys[8][2] = {
        {"PrevCH", "F1"}, {"NextCH", "F2"}, {"Folder", "F4"}, {"Freeze", "F3"},
        {"AutoR", "F5"},  {"EditCH", "F6"}, {"AutoW", "F7"},  {"EditNTXi", "F8"},
    };
    for (const auto& key : kFunctionKeys)
        group->bindFunction("Shift", key[0], key[1], 0);
    return 1;
}

TBool KX_CHANNEL_HWRemote::restoreState()
{
    m_saveSliderType = false;
    followProjects(true);
    releaseIfNotNull(m_stateQuery);
    m_stateQuery = getHostInterface<IHostStateQuery>();
    if (!m_stateQuery)
        return 0;
    if (ICommandDispatcher* dispatcher = queryCommandDispatcher()) {
        // m_handling keeps a second restore from registering the handler twice.
        if (!m_handling && dispatcher->addActionHandler(this) == kResultOk)
            m_handling = true;
        dispatcher->release();
    }
    start(kReadyInterval);
    // A stored type the unit does not know leaves the current one.
    readIntSetting(kSection, kLastSliderType, 0, 1, m_sliderType);
    m_saveSliderType = true;
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

TBool KX_CHANNEL_HWRemote::saveState()
{
    // A resync still pending, e.g. from the project's activation, would
    // bind the project's selected channel again after the stop.
    m_resync = false;
    if (m_channel)
        update(m_channel, kDestroyed);
    stop(kStopTimeout);
    followProjects(false);
    if (ICommandDispatcher* dispatcher = queryCommandDispatcher()) {
        if (m_handling)
            dispatcher->removeActionHandler(this);
        m_handling = false;
        dispatcher->release();
    }
    if (m_saveSliderType)
        writeIntSetting(kSection, kLastSliderType, m_sliderType);
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_CHANNEL_HWRemote::requestResync() { return markResync(m_resync); }

void KX_CHANNEL_HWRemote::sendSliderType(int32 type)
{
    const uint8 message[10] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0x01, uint8(type ? 1 : 0), 0xF7};
    if (IHostDevice* device = hostDevice())
        device->sendSysEx(message);
}

tresult KX_CHANNEL_HWRemote::onMidiMessage(MidiMessage* message)
{
    // Compared byte by byte, so that nothing past the message's F7 is read.
    return passOnWithSysEx(message, kSliderPrefix, 7, [this](const uint8* bytes) {
        // The terminator is tested last, after the bytes before it have matched. A message ending
        // 01 01 F7 stores type 1, one ending 01 02 F7 changes nothing.
        if (bytes[7] == 0x01 && (bytes[8] == 0x00 || bytes[8] == 0x01) && bytes[9] == 0xF7) {
            m_sliderType = bytes[8];
            m_saveSliderType = true;
        }
    });
}

tresult KX_CHANNEL_HWRemote::onControlValue(int32 index, int32 value)
{
    // A break hands the input to the host through passOn() at the end; a return keeps it from the
    // host. Keys handled here act on 127, the press, and swallow the release too, so the host does
    // not see half a key stroke.
    switch (index) {
    case kFaderPos:
        passOn(index, faderTaper(value, kTaperToHost));
        return kResultOk;
    case kNextCH:
    case kPrevCH:
        if (m_shift)
            break;
        if (value == 127)
            execute("Project", index == kNextCH ? "Select Track: Next" : "Select Track: Prev");
        return kResultOk;
    case kPan:
        turnPan(value);
        return kResultOk;
    case kFolder:
        if (m_shift)
            break;
        if (value == 127)
            execute("Project", "Folding: Toggle Selected Track");
        return kResultOk;
    case kFreeze:
        if (m_shift)
            break;
        // Needs a bound freeze parameter, no freeze still running and no modal host dialog;
        // otherwise the press is swallowed.
        if (value == 127 && m_slots[kSlotFreeze] && m_freezeState == kFreezeIdle && !hostAppAnswers(&IHostAppState::isModal)) {
            ICommandDispatcher* dispatcher = queryCommandDispatcher();
            if (!dispatcher)
                return kResultOk;
            // Set before the call: a host may run the action inside it. A
            // command the host refused leaves the key free again. The confirm
            // time starts when the host runs the action, however late.
            m_freezeState = kFreezeSent;
            m_freezeConfirm = 0;
            m_freezeGiveUp = kFreezeGiveUpMs;
            // When the host runs the action inside this call, handleAction() may already have put
            // the state back to idle, hence the second test.
            if (dispatcher->executeCommand("CC-Channel", "Freeze") != kResultOk && m_freezeState == kFreezeSent) {
                m_freezeState = kFreezeIdle;
                m_freezeGiveUp = 0;
            }
            dispatcher->release();
        }
        return kResultOk;
    case kInsert:
    case kEQType:
    case kSends:
        if (value == 127)
            toggleSlot(index == kInsert ? kSlotInsertsBypass : index == kEQType ? kSlotEqBypass : kSlotSendsBypass);
        return kResultOk;
    case kAutoR:
    case kEditCH:
    case kAutoW:
        if (m_shift)
            break;
        if (value == 127)
            toggleSlot(index == kAutoR ? kSlotReadEnable : index == kEditCH ? kSlotEditSetting : kSlotWriteEnable);
        return kResultOk;
    case kEditNTXi:
        if (m_freezeState == kFreezeIdle)
            break;
        return kResultOk;
    case kShift:
        if (value == 127)
            m_shift = true;
        else if (value == 0)
            m_shift = false;
        break;
    case kMute:
    case kSolo:
        // The reverse of the keys above: plain presses go to the host's mixer binding, and Shift
        // is handled here.
        if (!m_shift)
            break;
        if (value == 127)
            execute("Edit", index == kMute ? "Unmute All" : "Deactivate All Solo");
        return kResultOk;
    case kMonitor:
        if (!m_shift)
            break;
        // The stored type follows the unit's answer.
        if (value == 127)
            sendSliderType(1 - m_sliderType);
        return kResultOk;
    default:
        break;
    }
    passOn(index, value);
    return kResultOk;
}

void KX_CHANNEL_HWRemote::toggleSlot(int32 slot)
{
    // Any value but 0.0 counts as on and goes to 0.0. The LED is not touched here; it follows the
    // parameter's change message in update().
    if (IHostParameter* p = m_slots[slot])
        p->setNormalized(p->getNormalized() != 0.0 ? 0.0 : 1.0, 1);
}

// Turns relative movement into fixed steps: only the direction of the value matters, not its size.
// Shift makes the steps finer.
void KX_CHANNEL_HWRemote::turnPan(int32 value)
{
    IHostParameter* pan = m_slots[kSlotPan];
    if (!pan || !encoderMoves(value))
        return;
    // One touch spans a whole turn of the knob: each movement restarts the time, and onIdle()
    // counts it down.
    if (!pan->isTouched())
        pan->touch();
    m_touch[kSlotPan] = kTouchMs;
    const bool up = value < 65;
    if (m_kind == kKindMidi) {
        // A pan already at its end stays there.
        const double x = pan->getNormalized();
        if (up ? x >= 1.0 : x <= 0.0)
            return;
        const int32 n = pan->getValue();
        const int32 step = m_shift ? 1 : 3;
        // MIDI pan moves in whole units. Going up by 3 from -2 would give 1, which crosses the
        // centre, so 0 is set; the next movement up reaches 3.
        int32 next = up ? n + step : n - step;
        if ((n < 0 && next > 0) || (n > 0 && next < 0))
            next = 0; // the centre holds once
        pan->setValue(next, 1);
        return;
    }
    const double x = pan->getNormalized();
    // A plain step is 6/255, about 0.024. From 0.49 upwards that would give 0.514, so the pan
    // stops at 0.5 first; starting from exactly 0.5 neither test holds and it moves on.
    const double step = (m_shift ? 1.0 : 6.0) / 255.0;
    double next;
    if (up) {
        next = x + step;
        if (x < 0.5 && next > 0.5)
            next = 0.5;
    } else {
        next = x - step;
        if (next < 0.5 && x > 0.5)
            next = 0.5;
    }
    pan->setNormalized(std::clamp(next, 0.0, 1.0), 1);
}

tresult KX_CHANNEL_HWRemote::handleAction(const char8* category, const char8* action, int32 flag)
{
    if (!isText(category, "CC-Channel") || !isText(action, "Freeze"))
        return kResultFalse;
    if (flag != 0)
        return kResultOk;
    IHostAppState* app = queryHostAppState();
    // If this test fails, a pending key press stays in kFreezeSent until the give-up time in
    // onIdle() frees it.
    if (app && app->isModal() != 1 && m_slots[kSlotFreeze]) {
        IHostParameter* freeze = m_slots[kSlotFreeze];
        freeze->addRef(); // the host may unbind the channel inside the toggle
        // onIdle() counts this down only in state kFreezeSent, so a freeze not started by the
        // Freeze key gets no automatic confirmation. Ending the give-up time keeps the key blocked
        // while the dialog is open.
        m_freezeConfirm = kFreezeConfirmMs;
        m_freezeGiveUp = 0;
        // The host may run its modal freeze dialog inside this call and keep
        // calling onIdle, which confirms it.
        freeze->setNormalized(freeze->getNormalized() != 0.0 ? 0.0 : 1.0, 1);
        m_freezeState = kFreezeIdle;
        m_freezeConfirm = 0;
        freeze->release();
    }
    releaseIfNotNull(app);
    return kResultOk;
}

// Returns a ring position from 1 to 12, with 6 for the exact centre and for an empty slot.
int32 KX_CHANNEL_HWRemote::panRing()
{
    IHostParameter* pan = m_slots[kSlotPan];
    if (!pan)
        return 6;
    const bool midi = m_kind == kKindMidi;
    double x = std::clamp(pan->getNormalized(), 0.0, 1.0);
    if (midi && pan->getValue() == 0)
        x = 0.5;
    if (midi && x == 0.0)
        return 6;
    // 0.0 gives 1, 0.5 gives 6 and 1.0 gives 12. Values near the centre also land on 6, for
    // instance 0.48 with 6.28; they move to 5 or 7, so that a slight offset remains visible.
    int32 r = int32(11.0 * x + 1.0);
    if (r == 6 && x != 0.5)
        r = x < 0.5 ? 5 : 7;
    return r;
}

// A state not marked valid reads as dark. A value of 2 lights the key with atLeast, as Monitor
// uses it, and leaves Mute dark.
int32 KX_CHANNEL_HWRemote::ledOfState(int32 index, bool atLeast)
{
    ControlState state{};
    if (!getControlState(index, &state) || !(state.flags & ControlState::kValid))
        return 0;
    return (atLeast ? state.value >= 1 : state.value == 1) ? 127 : 0;
}

tresult KX_CHANNEL_HWRemote::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    switch (index) {
    case kSelectChannelChange:
        if (value == 127)
            bindSelectedChannel();
        return kResultOk;
    case kFaderPos:
        return device->writeControlValue(row, index, faderTaper(value, kTaperToUnit));
    case kPan:
        // Centre 6 gives 0x16, the same byte the blanking branch sends.
        if (value == 127)
            sendMidiMessage(0xB0, 0x30, uint8(0x10 + panRing()));
        else if (value == 0)
            sendMidiMessage(0xB0, 0x30, 0x16);
        return kResultOk;
    case kFreeze:
    case kInsert:
    case kAutoR:
    case kEditCH:
    case kEQType:
    case kAutoW:
    case kSends: {
        if (value != 127 && value != 0)
            return kResultOk;
        // Controls 8 to 12 map to slots 1 to 5 by subtracting 7, so AutoW, 12, is slot 5. Freeze
        // and Sends break the pattern and are named; the control enum, the slot enum and
        // kSlotControl must change together.
        const int32 slot = index == kFreeze ? kSlotFreeze : index == kSends ? kSlotSendsBypass : index - 7;
        const bool on = value == 127 && m_slots[slot] && m_slots[slot]->getNormalized() == 1.0;
        return device->writeControlValue(row, index, on ? 127 : 0);
    }
    case kEditNTXi:
    case kMute:
    case kSolo:
    case kRecReady:
        if (value != 127 && value != 0)
            return kResultOk;
        return device->writeControlValue(row, index, value == 127 ? ledOfState(index, false) : 0);
    case kMonitor:
        return device->writeControlValue(row, index, value != 0 ? ledOfState(index, true) : 0);
    default:
        return device->writeControlValue(row, index, value);
    }
}

void KX_CHANNEL_HWRemote::releaseSlots()
{
    for (int32 i = 0; i < kSlotCount; ++i) {
        releaseIfNotNull(m_slots[i]);
        m_slots[i] = nullptr;
        m_touch[i] = 0;
    }
}

// Expects empty slots: entries without a name are not written, so releaseSlots() has to run first.
void KX_CHANNEL_HWRemote::fillSlots(IHostObject* channel)
{
    const DAWInfo* info = hostRecord();
    const SlotLookup lookup = slotLookup(kindOf(channel->getName()), info);
    for (int32 i = 0; i < kSlotCount; ++i)
        if (lookup.names[i])
            m_slots[i] = findParameterByName(channel, lookup.names[i]);
    if (lookup.freezeTag != 0) {
        IHostObject* owner = lookup.freezeInSlot ? findChildByName(channel, "Slot") : channel;
        m_slots[kSlotFreeze] = findParameterByTag(owner, lookup.freezeTag);
    }
}

void KX_CHANNEL_HWRemote::bindSelectedChannel()
{
    IHostObjectTree* tree = queryObjectTree();
    IHostObject* channel = selectedChannel(tree);
    releaseIfNotNull(tree);
    // Same channel, or none: nothing is rebound, the display is just refreshed. The loop begins
    // after the fader; including kSelectChannelChange would call this method again without end.
    if (!channel || channel == m_channel) {
        for (int32 index = kFaderTouch; index < kControlCount; ++index)
            writeControl(index, 127);
        return;
    }
    if (m_channel)
        update(m_channel, kDestroyed);
    // Unbinding armed the blanking time; left running, it would darken the new channel's display
    // 200 ms later.
    m_blankDelay = 0;
    releaseSlots();
    fillSlots(channel);
    if (IDependencyRegistry* registry = queryDependencyRegistry()) {
        m_channel = channel;
        m_kind = kindOf(channel->getName());
        registry->addDependent(channel, this);
        for (IHostParameter* p : m_slots)
            if (p)
                registry->addDependent(p, this);
        registry->release();
    }
    for (int32 slot = 0; slot < kSlotCount; ++slot)
        writeControl(kSlotControl[slot], 127);
}

void KX_CHANNEL_HWRemote::unbindChannel()
{
    // The unit is not blanked here: a change of channel unbinds and binds in quick succession, and
    // a bind within the delay cancels it.
    m_blankDelay = kBlankDelayMs;
    dropBoundSlots(m_slots, m_touch, kSlotCount, this, m_channel);
    m_kind = kKindNone;
    m_channel = nullptr;
}

void KX_CHANNEL_HWRemote::update(FUnknown* object, int32 message)
{
    if (IHostObject* node = queryHostObject(object)) {
        // Only identity matters here, so the reference from the query is given back before
        // anything else happens.
        const bool bound = node == m_channel;
        node->release();
        if (bound && message == kDestroyed)
            unbindChannel();
        return;
    }
    const int32 slot = boundSlotOf(m_slots, kSlotCount, object);
    if (slot < 0)
        return;
    if (message == kDestroyed) {
        dropBoundSlot(m_slots[slot], m_touch[slot], this);
    } else if (message == kChanged) {
        writeControl(kSlotControl[slot], 127);
    }
}

tresult KX_CHANNEL_HWRemote::onIdle()
{
    // Not attached yet, or detached: nothing to resync or to time.
    if (!hostDevice())
        return kResultOk;
    if (m_resync) {
        activateSubPage("Default");
        writeControl(kSelectChannelChange, 127);
        sendSliderType(m_sliderType);
        m_resync = false;
    }
    countDownTouches(m_slots, m_touch, kSlotCount);
    if (m_freezeGiveUp > 0 && m_freezeState == kFreezeSent) {
        m_freezeGiveUp -= 20;
        if (m_freezeGiveUp <= 0) {
            // The host never ran the action: the key is free again.
            m_freezeGiveUp = 0;
            m_freezeState = kFreezeIdle;
        }
    }
    if (m_freezeConfirm > 0 && m_freezeState == kFreezeSent) {
        m_freezeConfirm -= 20;
        if (m_freezeConfirm <= 0) {
            m_freezeConfirm = 0;
            if (IHostAppState* app = queryHostAppState()) {
                // Reached 100 idle calls after the action started, 2000 ms at 20 each, while
                // handleAction() may still be inside the toggle. It then resets the state to idle
                // once the toggle returns.
                const bool dialog = (m_stateQuery && (m_stateQuery->queryFlag(fourCC("?ifd")) == 1 ||
                                                      m_stateQuery->queryFlag(fourCC("?iad")) == 1)) ||
                                    app->isModal() == 1;
                if (dialog) {
                    m_freezeState = kFreezeConfirmed;
                    // A simulated key press belongs to the foreground window, so Return is tapped
                    // only while that is the host.
                    if (app->isForeground() == 1)
                        tapVirtualKey(VK_RETURN);
                }
                app->release();
            }
        }
    }
    if (m_blankDelay > 0) {
        m_blankDelay -= 20;
        if (m_blankDelay <= 0) {
            m_blankDelay = 0;
            // Goes straight to the host device, past the taper. The loop below uses this class's
            // own handling, which turns the LEDs off and sets the pan ring to its centre.
            hostWrite(kFaderPos, 0); // fader to the bottom
            for (int32 index = kFaderTouch; index < kControlCount; ++index)
                writeControl(index, 0);
        }
    }
    return kResultOk;
}

void KX_CHANNEL_HWRemote::enterProject() { m_resync = true; }

// The host's node is not referenced, so it has to be given up before the project's objects go.
void KX_CHANNEL_HWRemote::leaveProject()
{
    if (m_channel)
        update(m_channel, kDestroyed);
}

} // namespace Corvale
