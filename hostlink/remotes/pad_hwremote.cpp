/*
 * Serves a pad unit through its keys, its encoder and its SysEx messages. Controls reach
 * onControlValue(), which turns them into browser commands for the host; pad hits, editor messages
 * and state reports reach handleUnitMessage() through onMidiMessage(). The two share state: a
 * connected editor suspends navigation by the keys and the encoder, and a pad hit runs its
 * function only in the right unit state with no modifier held. onIdle() requests that state until
 * a report arrives, polls the browser flags and runs the countdowns.
 */
#include "pad_hwremote.h"

#include "core/classtable.h"
#include "core/detect.h"

#include <hostsdk/ipluginfactory.h>

#include <windows.h>

namespace Corvale {

namespace {

constexpr const char8* kPadModelName = "Corvale VRX-PD";

// onMidiMessage() matches these six bytes, and handleUnitMessage() counts on their length: the
// payload starts at byte 6.
const uint8 kPadPrefix[6] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06};
const uint8 kStateRequest[9] = {0xF0, 0x43, 0x30, 0x3E, 0x18, 0x06, 0x02, 0x01, 0xF7};
// The longest message read: the state report, F7 at byte 13.
constexpr int32 kLongestMessage = 14;

// Indexed by the pad number of a hit: pad 0 runs F1 and pad 15 runs F16.
const char8* const kFunctionNames[16] = {"F1", "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                         "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16"};

} // namespace

const ControlRecord KX_PAD_HWRemote::kControls[kControlCount] = {
    {"Shift", 0x90, 0, 70, 127, 0, 0x23},      {"CurveSetup", 0x90, 0, 114, 127, 0, 0x23},
    {"4Velo", 0x90, 0, 115, 127, 0, 0x23},     {"Browse", 0x90, 0, 58, 127, 0, 0x23},
    {"Encoder", 0xB0, 0, 60, 127, 0, 0x23},
};

// The keys only: the host assigns no command by default.
const DefaultCommand KX_PAD_HWRemote::kDefaultCommands[16] = {
    {"F1", "", ""},  {"F2", "", ""},  {"F3", "", ""},  {"F4", "", ""},  {"F5", "", ""},  {"F6", "", ""},
    {"F7", "", ""},  {"F8", "", ""},  {"F9", "", ""},  {"F10", "", ""}, {"F11", "", ""}, {"F12", "", ""},
    {"F13", "", ""}, {"F14", "", ""}, {"F15", "", ""}, {"F16", "", ""},
};

FUnknown* KX_PAD_HWRemote::createInstance(void*) { return createModelRemote<KX_PAD_HWRemote>(kModelPad); }

const ClassRow kPadClass = {
    {'\x2F', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBD', '\x4C', '\x92', '\x13', '\x48', '\x7A', '\x22', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", kPadModelName, &KX_PAD_HWRemote::createInstance, "-2"};

KX_PAD_HWRemote::KX_PAD_HWRemote() : NLodestarReadyThreadManager(this), NEncoderAccelerator(1, 4) {}

KX_PAD_HWRemote::~KX_PAD_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    releaseIfNotNull(m_stateQuery);
}

TBool KX_PAD_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (!device)
        return 1;
    setCommonOptions();
    declareControls(kControls, kControlCount);
    IMappingPage* page = createShiftPage();
    setDefaultCommands(kDefaultCommands, 16);
    if (!page)
        return 1;
    // Kept because handleUnitMessage() invokes the functions by name; while it is null, pad hits
    // run nothing.
    m_functions = page->createBindingGroup("Function", "User Function", 0, -1, nullptr);
    if (!m_functions)
        return 1;
    for (const char8* name : kFunctionNames)
        m_functions->bindFunction("Default", "", name, 0);
    return 1;
}

TBool KX_PAD_HWRemote::restoreState()
{
    leaveEditorPorts(kPadModelName);
    releaseIfNotNull(m_stateQuery);
    m_stateQuery = getHostInterface<IHostStateQuery>();
    if (!m_stateQuery)
        return 0;
    start(kReadyInterval);
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

// The remote stores no setting of its own: it stops the worker and leaves the saving to the
// device.
TBool KX_PAD_HWRemote::saveState()
{
    stop(kStopTimeout);
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_PAD_HWRemote::requestResync() { return markResync(m_resync); }

// Without a device the write is dropped. m_browserOpen still holds the state, and the next state
// report writes the light again.
void KX_PAD_HWRemote::writeBrowseLed(int32 value)
{
    if (IHostDevice* device = hostDevice())
        device->writeControlValue(&kControls[kBrowse], kBrowse, value);
}

// keybd_event() takes the scan code beside the virtual key. Each press needs releaseEscapeKey()
// after it, or the system would go on seeing Escape as held down.
void KX_PAD_HWRemote::pressEscapeKey()
{
    keybd_event(VK_ESCAPE, BYTE(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC)), 0, 0);
}

void KX_PAD_HWRemote::releaseEscapeKey()
{
    keybd_event(VK_ESCAPE, BYTE(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP, 0);
}

// Events end here: none is handed to the base class, and the answer is kResultOk whether or not a
// command ran.
tresult KX_PAD_HWRemote::onControlValue(int32 index, int32 value)
{
    switch (index) {
    case kShift:
        if (value == 127) {
            m_shift = true;
            m_shiftTap = true;
            // onIdle() takes off 20 per call, so after 50 calls the press is a hold and its
            // release no longer sends Escape.
            m_shiftTimer = 1000;
        } else if (value == 0) {
            m_shift = false;
            if (m_browserOpen && m_shiftTap && hostAppAnswers(&IHostAppState::isForeground)) {
                pressEscapeKey();
                releaseEscapeKey();
            }
            m_shiftTap = false;
            m_shiftTimer = 0;
        }
        break;
    case kCurveSetup:
    case kFourVelo: {
        // Both keys are tracked even while an editor is connected, because a held one blocks the
        // pad functions in handleUnitMessage().
        bool& held = index == kCurveSetup ? m_curveSetup : m_fourVelo;
        if (value == 0)
            held = false;
        if (value != 127)
            break;
        held = true;
        if (!m_editor && m_browserOpen && hostAppAnswers(&IHostAppState::isForeground))
            execute("Navigate", index == kCurveSetup ? "Left" : "Right");
        break;
    }
    case kBrowse: {
        if (m_editor)
            break;
        // The scoped reference is released on each way out of this case, including the early
        // break.
        ScopedRef<IHostAppState> app(queryHostAppState());
        if (!app || app->isForeground() == 0)
            break;
        if (value == 127) {
            // onIdle() sets this again when it sees the browser open, so the release of the
            // opening press does not move the focus.
            m_openedByBrowse = false;
            if (m_browserOpen)
                execute("Focus", "Hit");
            else if (app->isModal() != 1 && m_stateQuery && m_stateQuery->queryFlag(fourCC("?hpb")) == 1)
                execute("Preset", "Open Browser");
        } else if (value == 0) {
            if (!m_openedByBrowse && m_browserOpen)
                execute("Focus", "Fore");
            m_openedByBrowse = false;
        }
        break;
    }
    case kEncoder:
        // One command per message, unaccelerated.
        if (!m_editor && m_browserOpen)
            execute("Navigate", value < 65 ? "Fore" : "Back");
        break;
    default:
        break;
    }
    return kResultOk;
}

tresult KX_PAD_HWRemote::onMidiMessage(MidiMessage* message)
{
    // Another unit's or model's is not the host's either.
    return passOnWithSysEx(message, kPadPrefix, 6, [this](const uint8* bytes) { handleUnitMessage(bytes); });
}

void KX_PAD_HWRemote::handleUnitMessage(const uint8* bytes)
{
    // Nothing past the first F7 belongs to the message: find it without
    // reading beyond it (the prefix holds none).
    int32 end = 6;
    while (end < kLongestMessage && bytes[end] != 0xF7)
        ++end;
    // Two payload bytes are read below, so F7 has to be at byte 8 or later. If none is found, end
    // is 14, which the exact length tests for hits and reports reject.
    if (end <= 7)
        return;
    if (bytes[6] == 0x01) {
        // Pad hit: 01 00 k v F7.
        if (end != 10 || bytes[7] != 0x00)
            return;
        // The payload 01 00 05 64 F7 ends at byte 10 and gives k = 5, which runs F6 if the
        // conditions below hold. A v of 0 runs nothing.
        const uint8 k = bytes[8], v = bytes[9];
        if (k > 15 || v > 127)
            return;
        if (v != 0 && m_functions && m_unitMode == 0 && m_normalBank == 15 && !m_shift && !m_curveSetup &&
            !m_fourVelo)
            m_functions->invoke(kFunctionNames[k]);
        return;
    }
    if (bytes[6] != 0x02)
        return;
    const uint8 m = bytes[7];
    if (m <= 2) {
        // An editor's connection request, keep-alive or closing message.
        const bool connected = m != 2;
        if (m_editor && !connected) {
            writeBrowseLed(m_browserOpen ? 127 : 0);
            // The stored state may no longer match the unit after an editor session, so onIdle()
            // asks for it again.
            m_stateKnown = false;
        } else if (!m_editor && connected) {
            writeBrowseLed(0);
        }
        m_editor = connected;
        // Each request or keep-alive restarts the countdown: 3000 lasts for 150 onIdle() calls
        // without another one.
        m_editorCountdown = connected ? 3000 : 0;
        return;
    }
    if (m != 0x05 || end != 13)
        return;
    // State report: 02 05 e g h l n F7.
    const uint8 e = bytes[8], g = bytes[9], h = bytes[10], l = bytes[11], n = bytes[12];
    // All fields are checked before the first is stored, so a report with one bad value changes
    // nothing.
    if (e > 1 || g > 15 || h > 15 || l > 7 || n > 15)
        return;
    m_unitMode = e == 0 ? 0 : 2;
    m_pad = g;
    m_normalBank = h;
    m_veloBank = l;
    m_curve = n;
    writeBrowseLed(m_browserOpen ? 127 : 0);
    // Ends the requests from onIdle() until an editor closes its connection.
    m_stateKnown = true;
}

tresult KX_PAD_HWRemote::onIdle()
{
    // Not attached yet, or detached: nothing to resync or to time.
    if (!hostDevice())
        return kResultOk;
    if (m_resync) {
        activateSubPage("Default");
        m_resync = false;
    }
    // Repeated on each call until a valid report arrives, so a lost request or reply does no
    // lasting harm.
    if (!m_stateKnown) {
        if (IHostDevice* device = hostDevice())
            device->sendSysEx(kStateRequest);
    }
    if (m_editorCountdown > 0) {
        m_editorCountdown -= 20;
        // Reached when an editor goes quiet without sending its closing message.
        if (m_editorCountdown <= 0) {
            m_editor = false;
            m_editorCountdown = 0;
        }
    }
    if (m_stateQuery) {
        // The browser counts as open only while both flags answer 1; as soon as either does not,
        // it counts as closed.
        const auto flagsOpen = [this] {
            return m_stateQuery->queryFlag(fourCC("?hpb")) == 1 && m_stateQuery->queryFlag(fourCC("?bwa")) == 1;
        };
        if (!m_browserOpen) {
            if (flagsOpen()) {
                m_browserOpen = true;
                m_openedByBrowse = true;
                writeBrowseLed(127);
            }
        } else if (!flagsOpen()) {
            m_browserOpen = false;
            writeBrowseLed(0);
        }
    }
    if (m_shift && m_shiftTimer > 0) {
        m_shiftTimer -= 20;
        if (m_shiftTimer <= 0) {
            // The hold acts while Shift is still down. Clearing m_shiftTap then keeps the release
            // from sending an Escape key stroke too.
            if (m_browserOpen && hostAppAnswers(&IHostAppState::isForeground))
                execute("Focus", "Escape");
            m_shiftTap = false;
            m_shiftTimer = 0;
        }
    }
    return kResultOk;
}

} // namespace Corvale
