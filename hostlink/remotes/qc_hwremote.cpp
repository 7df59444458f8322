/*
 * Turns the unit's dial and key values into edits of the selected mixer channel, and that
 * channel's parameter changes into LED and ring messages. Input enters through onControlValue;
 * feedback mostly leaves through writeControlValue, where 127 asks for the current state to be
 * shown and 0 for dark. Both work on m_slots, an array whose positions carry the meaning:
 * bindSelectedChannel fills it, slotForDial and controlForSlot translate it, and update and
 * unbindChannel empty it. A project change or resync request is just flagged; onIdle carries it
 * out and counts the timers down in steps of 20.
 */
#include "qc_hwremote.h"

#include "core/classtable.h"
#include "core/detect.h"

#include <hostsdk/ipluginfactory.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Corvale {

namespace {

// The class row, the settings section and the leaveEditorPorts call share this string, so changing
// it also cuts the remote off from its stored mode and EQ type.
constexpr const char8* kQuickControlModelName = "Corvale VRX-QC";
const char8* const kSection = kQuickControlModelName;
const char8* const kLastMode = "Last Mode";
const char8* const kLastEqType = "Last EQ Operate Type";

// Slots 0 to 11, looked up by name on the channel. The position matters: 0 and 1 serve Read and
// Write outside quick-control mode, 2 to 9 are dials 1 to 8, and 10 and 11 serve Read and Write in
// quick-control mode.
const char8* const kSlotNames[12] = {"readEnable",    "writeEnable",   "QuickControl1", "QuickControl2",
                                     "QuickControl3", "QuickControl4", "QuickControl5", "QuickControl6",
                                     "QuickControl7", "QuickControl8", "QCReadAll",     "QCWriteAll"};
// Slots 12 to 27, looked up by tag on the channel's "EQ" child. The first four are the band
// switches, the next four belong to dials 1 to 4, and the last two groups of four are the
// alternatives for dials 5 to 8 between which m_eqType chooses.
const int32 kSlotTags[16] = {4119, 4120, 4121, 4122, 4127, 4128, 4129, 4130,
                             4131, 4132, 4133, 4134, 4135, 4136, 4137, 4138};

const uint8 kEditorPrefix[7] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x05, 0x02};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

// The row position is the control index used by the enumeration in the header, e.g. row 9 is
// kQCMode and row 20 is kRead. Moving or inserting a row without changing the enumeration sends
// keys and LEDs to the wrong control. The names are what attach binds by.
const ControlRecord KX_QC_HWRemote::kControls[kControlCount] = {
    {"SelectChannel", 0x90, 0, 100, 127, 0, 0x23},
    {"Dial1", 0xB0, 0, 16, 127, 0, 0x27},
    {"Dial2", 0xB0, 0, 17, 127, 0, 0x27},
    {"Dial3", 0xB0, 0, 18, 127, 0, 0x27},
    {"Dial4", 0xB0, 0, 19, 127, 0, 0x27},
    {"Dial5", 0xB0, 0, 20, 127, 0, 0x27},
    {"Dial6", 0xB0, 0, 21, 127, 0, 0x27},
    {"Dial7", 0xB0, 0, 22, 127, 0, 0x27},
    {"Dial8", 0xB0, 0, 23, 127, 0, 0x27},
    {"QC-MODE", 0x90, 0, 42, 127, 0, 0x23},
    {"f/Q_LEARN", 0x90, 0, 50, 127, 0, 0x23},
    {"EQ-MODE", 0x90, 0, 44, 127, 0, 0x23},
    {"MIDI-MODE", 0x90, 0, 116, 127, 0, 0x23},
    {"F1", 0x90, 0, 54, 127, 0, 0x23},
    {"F2", 0x90, 0, 55, 127, 0, 0x23},
    {"F3", 0x90, 0, 56, 127, 0, 0x23},
    {"F4", 0x90, 0, 57, 127, 0, 0x23},
    {"Shift", 0x90, 0, 70, 127, 0, 0x23},
    {"TrackSelectLeft", 0x90, 0, 48, 127, 0, 0x23},
    {"TrackSelectRight", 0x90, 0, 49, 127, 0, 0x23},
    {"Read", 0x90, 0, 81, 127, 0, 0x23},
    {"Write", 0x90, 0, 78, 127, 0, 0x23},
};

// Eight functions for four keys: attach puts F1 to F4 on the Default sub-page and F5 to F8 on the
// same keys under Shift.
const DefaultCommand KX_QC_HWRemote::kDefaultCommands[8] = {
    {"F1", "Transport", "Fast Rewind"},   {"F2", "Transport", "Fast Forward"}, {"F3", "Transport", "Stop"},
    {"F4", "Transport", "Start"},         {"F5", "Transport", "Step Back Bar"}, {"F6", "Transport", "Step Bar"},
    {"F7", "Transport", "Cycle"},         {"F8", "Transport", "Record"},
};

FUnknown* KX_QC_HWRemote::createInstance(void*) { return createModelRemote<KX_QC_HWRemote>(kModelQuickControl); }

const ClassRow kQuickControlClass = {
    {'\x2A', '\x7E', '\x48', '\xBA', '\x99', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", kQuickControlModelName, &KX_QC_HWRemote::createInstance, "-2"};

KX_QC_HWRemote::KX_QC_HWRemote() : NLodestarReadyThreadManager(this), NEncoderAccelerator(8, 4) {}

KX_QC_HWRemote::~KX_QC_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    // A set m_channel means this object is still registered as a dependent, which has to end
    // before it goes away.
    if (m_channel)
        unbindChannel();
    // Slots can be filled without a bound channel: bindSelectedChannel looks them up before it
    // asks for the dependency registry, and without a registry m_channel stays null.
    releaseSlots();
    followProjects(false);
}

tresult KX_QC_HWRemote::queryInterface(const TUID iid, void** obj)
{
    // IDependent is a second base with its own address inside the object, so the cast is needed to
    // hand out the right pointer. The reference is counted by the same counter as for the other
    // interfaces.
    if (obj && kIDependentIID.equals(iid)) {
        addRef();
        *obj = static_cast<IDependent*>(this);
        return kResultOk;
    }
    return HWRemoteBase::queryInterface(iid, obj);
}

TBool KX_QC_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    // A null device gets no declarations or bindings. Like a page or group that can't be created
    // further down, it still counts as success.
    if (!device)
        return 1;
    setCommonOptions();
    declareControls(kControls, kControlCount);
    setDefaultCommands(kDefaultCommands, 8);
    IMappingPage* page = createShiftPage();
    if (!page)
        return 1;
    // This binding makes the host's selection reach the remote: a 127 written back to
    // SelectChannel has writeControlValue bind the selected channel.
    page->bindParameter("Default", "SelectChannel", "Mixer", -2, "selected", 769);
    page->bindCommand("Default", "TrackSelectLeft", "Project", "Select Track: Prev", 1);
    page->bindCommand("Default", "TrackSelectRight", "Project", "Select Track: Next", 1);
    IBindingGroup* group = page->createBindingGroup("Function", "User Function", 0, -1, nullptr);
    if (!group)
        return 1;
    static const char8* const kKeys[4] = {"F1", "F2", "F3", "F4"};
    static const char8* const kShifted[4] = {"F5", "F6", "F7", "F8"};
    for (int32 i = 0; i < 4; ++i)
        group->bindFunction("Default", kKeys[i], kKeys[i], 0);
    for (int32 i = 0; i < 4; ++i)
        group->bindFunction("Shift", kKeys[i], kShifted[i], 0);
    return 1;
}

TBool KX_QC_HWRemote::restoreState()
{
    leaveEditorPorts(kQuickControlModelName);
    followProjects(true);
    start(kReadyInterval);
    // A stored mode the remote does not know leaves the current one.
    readIntSetting(kSection, kLastMode, kModeQuickControl, kModeMidi, m_mode);
    // Read over the full integer range and then reduced to a flag, so a stored value other than 0
    // means true. If nothing can be read, m_eqType stays as it is.
    int32 eqType = 0;
    if (readIntSetting(kSection, kLastEqType, INT32_MIN, INT32_MAX, eqType))
        m_eqType = eqType != 0;
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

TBool KX_QC_HWRemote::saveState()
{
    // A resync still pending, e.g. from the project's activation, would
    // bind the project's selected channel again after the stop.
    m_resync = false;
    // Takes the same path as a channel destroyed by the host, so the slots and registrations are
    // gone before the worker stops.
    if (m_channel)
        update(m_channel, kDestroyed);
    followProjects(false);
    stop(kStopTimeout);
    writeIntSetting(kSection, kLastMode, m_mode);
    writeIntSetting(kSection, kLastEqType, m_eqType ? 1 : 0);
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_QC_HWRemote::requestResync() { return markResync(m_resync); }

// Level 0 or 1 redraws the mode keys, Read, Write, the learn key and the rings; level 2 leaves out
// the first three; a higher level does nothing. The 127 is no brightness but a request:
// writeControlValue works out from the mode and slots what to show.
void KX_QC_HWRemote::redraw(int32 level)
{
    if (level > 2)
        return;
    if (level <= 1) {
        // Indexed by the mode number. One write is enough for three keys, because
        // writeControlValue darkens the other two.
        static const int32 kModeKeys[3] = {kQCMode, kEQMode, kMidiMode};
        writeControl(kModeKeys[std::clamp(m_mode, 0, 2)], 127);
        writeControl(kRead, 127);
        writeControl(kWrite, 127);
    }
    writeControl(kLearn, 127);
    for (int32 dial = 1; dial <= 8; ++dial)
        writeControl(dial, 127);
}

// Goes straight to the device. writeControlValue uses it for the key LEDs; going through
// writeControl there would call writeControlValue again without end.
void KX_QC_HWRemote::hostWrite(int32 index, int32 value)
{
    if (IHostDevice* device = hostDevice())
        device->writeControlValue(&kControls[index], index, value);
}

// Quick-control mode: dial 5 is slot 6, "QuickControl5". EQ mode: dial 5 is slot 20, or 24 when
// m_eqType is set, while dials 1 to 4 stay on 16 to 19. MIDI mode gives -1, which callers must not
// use as an index.
int32 KX_QC_HWRemote::slotForDial(int32 dial) const
{
    if (m_mode == kModeQuickControl)
        return dial + 1;
    if (m_mode == kModeEQ)
        return dial <= 4 || !m_eqType ? dial + 15 : dial + 19;
    return -1;
}

// The reverse of slotForDial, with the Read and Write slots added. A slot that the current mode
// doesn't show gives -1: slot 25 is dial 6 when m_eqType is set and nothing otherwise. The band
// switches 12 to 15 also give -1, since update redraws their rings itself.
int32 KX_QC_HWRemote::controlForSlot(int32 slot) const
{
    if (m_mode != kModeQuickControl && (slot == 0 || slot == 1))
        return slot == 0 ? kRead : kWrite;
    if (m_mode == kModeQuickControl) {
        if (slot >= 2 && slot <= 9)
            return slot - 1;
        if (slot == 10 || slot == 11)
            return slot == 10 ? kRead : kWrite;
    }
    if (m_mode == kModeEQ) {
        if (slot >= 16 && slot <= 19)
            return slot - 15;
        if (slot >= 20 && slot <= 23 && !m_eqType)
            return slot - 15;
        if (slot >= 24 && slot <= 27 && m_eqType)
            return slot - 19;
    }
    return -1;
}

int32 KX_QC_HWRemote::accelerate(int32 value, int32 dial)
{
    int32 out = value;
    // A value of 64 + n is n steps down, but the result is encoded as 128 - n. For example 66
    // becomes 126, which turnDial turns back into 128 - 126 = 2 steps.
    if (!step(out, uint8(dial - 1)))
        out = value < 64 ? value : 128 - (value - 64); // unaccelerated, in the same encoding
    return out;
}

tresult KX_QC_HWRemote::onControlValue(int32 index, int32 value)
{
    if (!hostDevice())
        return kResultOk;
    if (index == kSelectChannel)
        return kResultOk; // the host's own binding handles it
    if (index >= kDial1 && index <= kDial1 + 7) {
        turnDial(index, value);
        return kResultOk;
    }
    switch (index) {
    case kQCMode:
    case kEQMode:
    case kMidiMode: {
        // Just the press counts, and none while an editor holds the unit.
        if (value != 127 || m_editor)
            return kResultOk;
        if (!m_shift) {
            const int32 keyMode = index == kQCMode ? kModeQuickControl : index == kEQMode ? kModeEQ : kModeMidi;
            // Pressing the key of the mode already active changes nothing; a real change also ends
            // learning, which belongs to quick-control mode.
            if (m_mode != keyMode) {
                m_mode = keyMode;
                m_learn = false;
                redraw(1);
            }
        } else if (m_mode == kModeEQ) {
            // Under Shift in EQ mode the four neighbouring keys become band switches: QC-MODE is
            // band 1, the learn key below band 2, EQ-MODE band 3 and MIDI-MODE band 4.
            toggleBand(index == kQCMode ? 1 : index == kEQMode ? 3 : 4);
        }
        return kResultOk;
    }
    case kLearn:
        if (value != 127 || m_editor)
            return kResultOk;
        if (m_shift) {
            if (m_mode == kModeEQ)
                toggleBand(2);
            return kResultOk;
        }
        if (m_mode == kModeQuickControl) {
            if (m_learn) {
                m_learn = false;
            } else if (m_qcSet) {
                // Learning starts only if the channel has a quick-control set to assign to. The
                // LED begins lit, and onIdle flips it after 25 calls of 20.
                m_learn = true;
                m_learnTimer = 500;
                m_learnPhase = true;
            }
        } else if (m_mode == kModeEQ) {
            m_eqType = !m_eqType;
        }
        redraw(2);
        return kResultOk;
    case kShift:
        if (value == 127)
            m_shift = true;
        else if (value == 0)
            m_shift = false;
        break; // the host switches its sub-page too
    case kRead:
    case kWrite:
        if (value == 127) {
            const int32 slot = m_mode == kModeQuickControl ? (index == kRead ? 10 : 11) : (index == kRead ? 0 : 1);
            // Exactly 1.0 counts as on and is switched to 0.0; anything else goes to 1.0.
            if (IHostParameter* p = m_slots[slot])
                p->setNormalized(p->getNormalized() == 1.0 ? 0.0 : 1.0, 1);
            writeControl(index, 127);
        }
        return kResultOk;
    default:
        break;
    }
    return NHWRemote::onControlValue(index, value);
}

// Band 1 to 4 is slot 12 to 15. Two rings depend on the switch, those of dials band and band + 4,
// because an EQ ring shows its value only while its band is on.
void KX_QC_HWRemote::toggleBand(int32 band)
{
    if (IHostParameter* on = m_slots[11 + band])
        on->setNormalized(on->getNormalized() == 1.0 ? 0.0 : 1.0, 1);
    writeControl(band, 127);
    writeControl(band + 4, 127);
}

void KX_QC_HWRemote::turnDial(int32 dial, int32 value)
{
    if (m_editor || m_mode == kModeMidi)
        return;
    // 0 and 64 are no movement.
    if ((value & 0x3F) == 0 || value < 0 || value > 127)
        return;
    // A turn while learning first assigns the focused parameter and then still edits the dial's
    // slot like an ordinary turn.
    if (m_mode == kModeQuickControl && m_learn && m_qcSet)
        learnAssign(dial);
    const int32 slot = slotForDial(dial);
    IHostParameter* p = slot >= 0 ? m_slots[slot] : nullptr;
    if (!p)
        return;
    if (!p->isTouched())
        p->touch();
    // Restarted by each turn, so touch isn't called again while the parameter still reports itself
    // touched; onIdle counts this down.
    m_touch[slot] = 500;

    const bool up = value < 65;
    const double m = p->getNormalized();
    // The value cut to two decimals decides whether the centre holds. Going down from 0.52 by 4
    // steps would give 0.489, so it stops at 0.5; from there c is 0.50, neither comparison holds,
    // and the next turn moves on.
    const double c = double(int32(m * 100.0)) / 100.0;
    if (up) {
        const int32 step = accelerate(value, dial);
        // A parameter that isn't continuous is a switch here: up sets 1.0 and down sets 0.0,
        // however far the dial turned.
        if (!p->isContinuous()) {
            p->setNormalized(1.0, 1);
        } else if (m_shift) {
            fineStep(p, m, step, true);
        } else {
            double next = m + step / 127.0;
            if (c < 0.5 && next > 0.5)
                next = 0.5; // the centre holds once
            p->setNormalized(clamp01(next), 1);
        }
    } else {
        if (!p->isContinuous()) {
            p->setNormalized(0.0, 1);
        } else {
            const int32 d = 128 - accelerate(value, dial);
            if (m_shift) {
                fineStep(p, m, d, false);
            } else {
                double next = m - d / 127.0;
                if (next < 0.5 && c > 0.5)
                    next = 0.5;
                p->setNormalized(clamp01(next), 1);
            }
        }
    }
    writeControl(dial, 127);
}

void KX_QC_HWRemote::fineStep(IHostParameter* p, double m, int32 step, bool up)
{
    if (up ? m >= 1.0 : m <= 0.0)
        return;
    // The smallest change of the integer value that the host shows.
    const int32 start = p->getValue();
    char16 startText[128] = {};
    char16 text[128] = {};
    p->toString(startText, sizeof startText);
    startText[127] = 0;
    // Tries distances 1, 2, 4 and so on up to 32768 until the displayed text differs from the
    // starting text. If a display changes at 3 units, the value moves by 4, the first distance
    // tried that shows a change.
    for (int32 k = 0; k < 16; ++k) {
        const int32 delta = int32(1) << k;
        const int32 candidate = up ? start + delta : start - delta;
        p->setValue(candidate, 0);
        p->toString(text, sizeof text);
        text[127] = 0;
        if (compareUtf16(text, startText) != 0) {
            p->setValue(candidate, 1);
            return;
        }
    }
    // No trial changed the text, so half an ordinary step is taken. It starts from m, read before
    // the trials, since the last trial value may still be in the parameter.
    const double next = up ? m + step / 127.0 * 0.5 : m - step / 127.0 * 0.5;
    p->setNormalized(clamp01(next), 1);
}

void KX_QC_HWRemote::learnAssign(int32 dial)
{
    IParameterFocus* focus = getHostInterface<IParameterFocus>();
    IHostAppState* app = queryHostAppState();
    // Assigns only while the host is the foreground application.
    if (focus && app && app->isForeground() == 1) {
        FUnknown* focused = focus->focusedParameter();
        if (IParameterInfo* info = queryParameterInfo(focused)) {
            FUnknown* assigned = m_qcSet->assignedParameter(dial - 1);
            IParameterInfo* current = queryParameterInfo(assigned);
            // Compared by owner and tag. Without this check each further turn of the dial would
            // assign again and restart the blinking at 3000.
            const bool same = current && current->getOwnerId() == info->getOwnerId() &&
                              current->getTag() == info->getTag();
            if (!same && m_qcSet->assign(dial - 1, focused) == kResultOk)
                m_blink[dial - 1] = 3000;
            releaseIfNotNull(current);
            info->release();
        }
    }
    releaseIfNotNull(app);
    releaseIfNotNull(focus);
}

// Values other than 127 and 0 are ignored. The keys and rings shown at 127 depend on the mode,
// m_learn, m_eqType and the slots, so those must be up to date before the call.
tresult KX_QC_HWRemote::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    // Every LED and ring goes out through the device: none before attach.
    if (index < 0 || index >= kControlCount || !hostDevice())
        return kResultOk;
    switch (index) {
    case kSelectChannel:
        if (value == 127)
            bindSelectedChannel();
        return kResultOk;
    case kQCMode:
    case kEQMode:
    case kMidiMode:
        if (value == 127 || value == 0)
            for (int32 key : {int32(kQCMode), int32(kEQMode), int32(kMidiMode)})
                hostWrite(key, value == 127 && key == index ? 127 : 0);
        return kResultOk;
    case kLearn:
        if (value == 127)
            hostWrite(kLearn, (m_mode == kModeQuickControl && m_learn) || (m_mode == kModeEQ && m_eqType) ? 127 : 0);
        else if (value == 0)
            hostWrite(kLearn, 0);
        return kResultOk;
    case kRead:
    case kWrite:
        if (value == 127) {
            const int32 slot = m_mode == kModeQuickControl ? (index == kRead ? 10 : 11) : (index == kRead ? 0 : 1);
            hostWrite(index, m_slots[slot] && m_slots[slot]->getNormalized() == 1.0 ? 127 : 0);
        } else if (value == 0) {
            hostWrite(index, 0);
        }
        return kResultOk;
    default:
        break;
    }
    if (index < kDial1 || index > kDial1 + 7)
        return kResultOk; // keys without an LED of their own
    if (m_editor || (value != 127 && value != 0))
        return kResultOk;
    const int32 k = index;
    int32 ring = 0;
    if (value == 127) {
        double x = 0.0;
        // While learning, a ring shows whether its quick control is assigned, full or at its
        // lowest step, and not the parameter's value.
        if (m_mode == kModeQuickControl && m_learn) {
            x = m_qcSet && m_qcSet->assignedParameter(k - 1) ? 1.0 : 0.0;
        } else if (m_mode == kModeQuickControl) {
            x = m_slots[k + 1] ? m_slots[k + 1]->getNormalized() : 0.0;
        } else if (m_mode == kModeEQ) {
            const int32 band = k <= 4 ? k : k - 4;
            // Dial 6 belongs to band 2, whose switch is slot 13. With the band off the ring shows
            // its lowest step.
            IHostParameter* on = m_slots[11 + band];
            IHostParameter* p = m_slots[slotForDial(k)];
            x = on && on->getNormalized() == 1.0 && p ? p->getNormalized() : 0.0;
        } else {
            return kResultOk; // MIDI mode: the rings are the unit's
        }
        x = clamp01(x);
        // Maps 0 to 1 onto steps 1 to 11, e.g. 0.5 onto 6. The end steps are kept for the ends:
        // 0.04 would give 1 and is raised to 2, while a value below 0.001 still counts as zero.
        // Step 0, sent for value 0, is dark.
        ring = int32(10.0 * x + 1.0);
        if (ring == 1 && int32(1000.0 * x) != 0)
            ring = 2;
        if (ring == 11 && int32(1000.0 * x) != 1000)
            ring = 10;
    }
    (void)row;
    sendMidiMessage(0xB0, uint8(0x30 + k - 1), uint8(ring));
    return kResultOk;
}

void KX_QC_HWRemote::releaseSlots()
{
    for (IHostParameter*& p : m_slots) {
        releaseIfNotNull(p);
        p = nullptr;
    }
}

void KX_QC_HWRemote::bindSelectedChannel()
{
    IHostObjectTree* tree = queryObjectTree();
    IHostObject* channel = selectedChannel(tree);
    if (channel && channel != m_channel) {
        // Lets the old channel go first; its slots and registrations must not mix with the new
        // ones.
        if (m_channel)
            update(m_channel, kDestroyed);
        // Cancels the delayed redraw that unbindChannel has just armed. When it runs out, onIdle
        // also ends learning, which should survive a change to another channel with quick
        // controls.
        m_redrawDelay = 0;
        releaseSlots();
        for (int32 i = 0; i < 12; ++i)
            m_slots[i] = findParameterByName(channel, kSlotNames[i]);
        IHostObject* eq = findChildByName(channel, "EQ");
        for (int32 i = 0; i < 16; ++i)
            m_slots[12 + i] = findParameterByTag(eq, kSlotTags[i]);
        // m_channel is set only along with the registration, so a set m_channel implies that
        // update will be told of its end.
        if (IDependencyRegistry* registry = queryDependencyRegistry()) {
            m_channel = channel;
            registry->addDependent(channel, this);
            for (IHostParameter* p : m_slots)
                if (p)
                    registry->addDependent(p, this);
            registry->release();
            m_qcSet = nullptr;
            const int32 children = channel->countChildren();
            for (int32 i = 0; i < children && !m_qcSet; ++i) {
                if (IQuickControlSet* set = queryQuickControlSet(channel->getChild(i))) {
                    m_qcSet = set; // the channel keeps it
                    set->release();
                }
            }
            if (!m_qcSet)
                m_learn = false;
        }
    }
    releaseIfNotNull(tree);
    redraw(1);
}

void KX_QC_HWRemote::unbindChannel()
{
    m_qcSet = nullptr;
    // Leaves the LEDs for ten idle calls, so that moving from one channel to the next doesn't
    // blank them in between.
    m_redrawDelay = 200;
    for (int32& t : m_blink)
        t = 0;
    dropBoundSlots(m_slots, m_touch, kSlotCount, this, m_channel);
    m_channel = nullptr;
}

void KX_QC_HWRemote::update(FUnknown* object, int32 message)
{
    // The object can be a channel node or a parameter. The node is compared before its reference
    // is released, and only the bound channel's destruction matters.
    if (IHostObject* node = queryHostObject(object)) {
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
        const int32 control = controlForSlot(slot);
        if (control >= 0)
            writeControl(control, 0);
    } else if (message == kChanged) {
        // A band switch has no LED of its own. Slot 13, for example, is band 2 and redraws the
        // rings of dials 2 and 6.
        if (slot >= 12 && slot <= 15) {
            const int32 band = slot - 11;
            writeControl(band, 127);
            writeControl(band + 4, 127);
        } else {
            const int32 control = controlForSlot(slot);
            if (control >= 0)
                writeControl(control, 127);
        }
    }
}

tresult KX_QC_HWRemote::onMidiMessage(MidiMessage* message)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    // F0 43 10 3E 18 05 02 m F7, read no further than its end.
    const uint8* bytes = nullptr;
    const SysExMatch match = matchSysEx(message, kEditorPrefix, 7, bytes);
    if (match == kNotSysEx)
        return device->onMidiMessage(message);
    if (match == kForeignSysEx)
        return kResultOk;
    const uint8 m = bytes[7];
    if (m > 2 || bytes[8] != 0xF7)
        return kResultOk;
    // State 0 or 1 means an editor is there, 2 that it has left. Each of the first two restarts a
    // countdown of 150 idle calls, so an editor that falls silent loses the unit.
    setEditorConnection(m != 2, m != 2 ? 3000 : 0);
    return kResultOk;
}

void KX_QC_HWRemote::setEditorConnection(bool on, int32 countdown)
{
    if (on != m_editor) {
        // Pressing MIDI-MODE hands the dials to the editor.
        onControlValue(kMidiMode, 127);
        onControlValue(kMidiMode, 0);
    }
    // Set after the key press above, because onControlValue ignores the mode keys while m_editor
    // is true.
    m_editor = on;
    m_editorCountdown = countdown;
}

tresult KX_QC_HWRemote::onIdle()
{
    // The project listener may run before attach; the timers wait for a
    // device, as the worker does.
    if (!hostDevice())
        return kResultOk;
    if (m_resync) {
        activateSubPage("Default");
        writeControl(kSelectChannel, 127);
        resetAll();
        m_resync = false;
    }
    if (m_editorCountdown > 0) {
        m_editorCountdown -= 20;
        if (m_editorCountdown <= 0) {
            // Cleared before the press for the same reason: with m_editor still set the press
            // would be ignored.
            m_editor = false;
            m_editorCountdown = 0;
            onControlValue(kMidiMode, 127);
            onControlValue(kMidiMode, 0);
        }
    }
    countDownTouches(m_slots, m_touch, kSlotCount);
    if (m_redrawDelay > 0) {
        m_redrawDelay -= 20;
        if (m_redrawDelay <= 0) {
            redraw(1);
            m_redrawDelay = 0;
            m_learn = false;
        }
    }
    if (m_learnTimer > 0) {
        if (m_learn) {
            m_learnTimer -= 20;
            if (m_learnTimer <= 0) {
                m_learnPhase = !m_learnPhase;
                // Written directly: writeControl would show the learn key steadily lit while
                // m_learn is set, and the blinking would be lost.
                hostWrite(kLearn, m_learnPhase ? 127 : 0);
                m_learnTimer = 500;
            }
        } else {
            // Learning ended elsewhere, so one last redraw replaces whatever blink phase was
            // showing.
            m_learnTimer = 0;
            redraw(1);
        }
    }
    for (int32 k = 1; k <= 8; ++k) {
        int32& t = m_blink[k - 1];
        if (t < 1)
            continue;
        if (m_learn)
            t -= 20;
        if (m_learn && t > 0) {
            // Counting down from 3000, the ring goes dark at 2500, full at 2000, and so on to dark
            // at 500. At 0, or as soon as learning ends, the normal display returns.
            if (t % 500 == 0)
                sendMidiMessage(0xB0, uint8(0x30 + k - 1), (t / 500) % 2 ? 0 : 11);
        } else {
            t = 0;
            writeControl(k, 127);
        }
    }
    return kResultOk;
}

// The channel is bound by the next onIdle with a device, not here.
void KX_QC_HWRemote::enterProject() { m_resync = true; }

void KX_QC_HWRemote::leaveProject()
{
    if (m_channel)
        update(m_channel, kDestroyed);
}

} // namespace Corvale
