/*
 * Turns one knob and its keys into host actions, and host writes into key lights. Input enters
 * through onControlValue(), which updates the mode and the held keys, then passes the event on,
 * runs a host command or moves the project position. writeControlValue() works the other way and
 * decides which lights are lit. onIdle() is the clock: it carries out a requested resync, follows
 * the browser and runs the fling and the countdowns. It does nothing until attach() has given a
 * device, and browser tracking needs the state query that restoreState() fetches.
 */
#include "hv_hwremote.h"

#include "core/classtable.h"
#include "core/detect.h"
#include "sdk/keystroke.h"

#include <hostsdk/iproject.h>
#include <hostsdk/ipluginfactory.h>

#include <cmath>

namespace Corvale {

namespace {

// Also names the settings section of the last mode, so changing this text loses the stored mode.
constexpr const char8* kHVModelName = "Corvale VRX-HV";
const char8* const kSection = kHVModelName;
const char8* const kLastMode = "Last Mode";

// Indexed by m_mode in onIdle(), so the order has to follow the kMode constants.
const char8* const kSubPages[3] = {"HVKnob", "Volume", "Jog"};

// Share of the visible time range that one jog step covers: with a range of 100, a step of 1 moves
// the position by 0.96, or by 0.48 while Lock is held.
constexpr double kJogFactor = 0.0096;
constexpr double kFlingDecay = 0.97;

// Relative encoder values: 1..63 up, 65..127 down; 0 and 64 are no movement.
bool encoderMoves(int32 value) { return value > 0 && value < 128 && value != 64; }

} // namespace

// Rows are addressed by the index constants, so a row cannot move without its constant: kLock is
// 8, and Lock is the ninth row.
const ControlRecord KX_HV_HWRemote::kControls[kControlCount] = {
    {"F1", 0x90, 0, 54, 127, 0, 0x23},         {"F2", 0x90, 0, 55, 127, 0, 0x23},
    {"F3", 0x90, 0, 56, 127, 0, 0x23},         {"F4", 0x90, 0, 57, 127, 0, 0x23},
    {"HV", 0x90, 0, 120, 127, 0, 0x23},        {"BrowseLeft", 0x90, 0, 48, 127, 0, 0x23},
    {"BrowseRight", 0x90, 0, 49, 127, 0, 0x23}, {"Volume", 0x90, 0, 117, 127, 0, 0x23},
    {"Lock", 0x90, 0, 119, 127, 0, 0x23},      {"Jog", 0x90, 0, 118, 127, 0, 0x23},
    {"HVKnob", 0xB0, 0, 60, 127, 0, 0x05},     {"HVKnobButton", 0x90, 0, 58, 127, 0, 0x23},
};

const DefaultCommand KX_HV_HWRemote::kDefaultCommands[4] = {
    {"F1", "File", "Save"}, {"F2", "Edit", "Undo"}, {"F3", "Devices", "Mixer"}, {"F4", "Edit", "Redo"}};

const int32 KX_HV_HWRemote::kJogTable[kJogTableLength] = {1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 6, 8, 12};

FUnknown* KX_HV_HWRemote::createInstance(void*) { return createModelRemote<KX_HV_HWRemote>(kModelHV); }

const ClassRow kHVClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x92', '\x56', '\xBE', '\x0C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", kHVModelName, &KX_HV_HWRemote::createInstance, "-1"};

// The knob is the one encoder; big steps are off.
KX_HV_HWRemote::KX_HV_HWRemote() : NEncoderAccelerator(1, 255), NLodestarReadyThreadManager(this) {}

KX_HV_HWRemote::~KX_HV_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    // Also takes this object out of the dependency registry, so that no destroy message can reach
    // update() on a dead object.
    forgetTimes();
    followProjects(false);
    releaseIfNotNull(m_stateQuery);
}

// Gives the row of a mode's key: mode 2 (Jog) gives 9. A mode outside 0..2 falls back to the HV
// key, so the result can index kControls unchecked.
int32 KX_HV_HWRemote::modeControl(int32 mode)
{
    static const int32 kControlOfMode[3] = {kHV, kVolume, kJog};
    return kControlOfMode[mode >= kModeHV && mode <= kModeJog ? mode : kModeHV];
}

TBool KX_HV_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (!device)
        return 1;
    setCommonOptions();
    declareControls(kControls, kControlCount);
    setDefaultCommands(kDefaultCommands, 4);
    IMappingPage* page = createMappingPage("Default");
    if (!page)
        return 1;
    for (const char8* subPage : kSubPages)
        page->addSubPage(subPage);
    // The mode keys switch the sub-pages in the host too.
    page->bindCommand("HVKnob", "Volume", "Remote", "Volume", 1);
    page->bindCommand("HVKnob", "Jog", "Remote", "Jog", 1);
    page->bindCommand("Jog", "Volume", "Remote", "Volume", 1);
    page->bindCommand("Jog", "HV", "Remote", "HVKnob", 1);
    page->bindCommand("Volume", "HV", "Remote", "HVKnob", 1);
    page->bindCommand("Volume", "Jog", "Remote", "Jog", 1);
    // The knob and Lock share one encoder on the HV sub-page. releaseLock() relies on this switch
    // binding when it passes a tap on.
    if (IBindingGroup* encoder = page->createBindingGroup("Encoder", "Encoder", 1, -1, nullptr)) {
        encoder->bindControl("HVKnob", "HVKnob", "1:dial");
        encoder->bindControl("HVKnob", "Lock", "1:switch");
        encoder->invoke("Default:Assignable");
    }
    if (FUnknown* master = page->findTarget("Output", "Master")) {
        if (IBindingGroup* fader = page->createBindingGroup("Fader", "Master Fader", 1, -1, master))
            fader->bindControl("Volume", "HVKnob", "1:fader");
    }
    IBindingGroup* functions = page->createBindingGroup("Function", "User Function", 0, -1, nullptr);
    if (!functions)
        return 1;
    static const char8* const kKeys[4] = {"F1", "F2", "F3", "F4"};
    for (const char8* key : kKeys)
        functions->bindFunction("HVKnob", key, key, 0);
    return 1;
}

TBool KX_HV_HWRemote::restoreState()
{
    // Stays false if the state query is missing below, which keeps saveState() from overwriting
    // the stored mode with one that was not read.
    m_saveMode = false;
    followProjects(true);
    releaseIfNotNull(m_stateQuery);
    m_stateQuery = getHostInterface<IHostStateQuery>();
    if (!m_stateQuery)
        return 0;
    start(kReadyInterval);
    // A stored mode the remote does not know leaves the current one.
    readIntSetting(kSection, kLastMode, kModeHV, kModeJog, m_mode);
    m_saveMode = true;
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

// Lets go of what can call back (the time parameters, the project notifications and the worker)
// before the device saves its own state. The state query is kept until the next restoreState() or
// the destructor.
TBool KX_HV_HWRemote::saveState()
{
    forgetTimes();
    followProjects(false);
    stop(kStopTimeout);
    if (m_saveMode)
        writeIntSetting(kSection, kLastMode, m_mode);
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_HV_HWRemote::requestResync() { return markResync(m_resync); }

// The array of 5 holds a four-character code and its terminator. A missing state query, or an
// answer other than 1, counts as false.
bool KX_HV_HWRemote::flag(const char8 (&code)[5])
{
    return m_stateQuery && m_stateQuery->queryFlag(fourCC(code)) == 1;
}

// Raw down values count up from 65, while results count down from 127. When step() does not take
// the value, raw 66 (two steps down) becomes 128 - 2 = 126, and up values stay as they are.
int32 KX_HV_HWRemote::accelerate(int32 value, const int32* table, int32 length)
{
    int32 out = value;
    if (!step(out, 0, table, length))
        out = value < 64 ? value : 128 - (value - 64); // unaccelerated, in the same encoding
    return out;
}

tresult KX_HV_HWRemote::onControlValue(int32 index, int32 value)
{
    switch (index) {
    case kHV:
    case kVolume:
        if (value == 127) {
            m_mode = index == kHV ? kModeHV : kModeVolume;
            m_saveMode = true;
            // Goes through this class's own override, which darkens the other mode keys and sets
            // the Lock light. The press is passed on below as well, for the page bindings that
            // switch the sub-page.
            writeControlValue(&kControls[index], index, 127);
        }
        break;
    case kJog:
        if (value == 127) {
            m_mode = kModeJog;
            m_saveMode = true;
            // These writes go straight to the base, so Lock goes dark while m_knobSwitch keeps its
            // value for the return to HV mode.
            hostWrite(kHV, 0);
            hostWrite(kVolume, 0);
            hostWrite(kJog, 127);
            hostWrite(kLock, 0);
        }
        break;
    case kBrowseLeft:
    case kBrowseRight:
        if (value == 127 && m_browserOpen)
            execute("Navigate", index == kBrowseLeft ? "Left" : "Right");
        return kResultOk;
    case kLock:
        if (value == 127) {
            m_lockHeld = true;
            m_lockTap = true;
            // Counted down by 20 per onIdle() call: after 50 calls the press is a hold and no
            // longer a tap.
            m_lockHold = kLockHoldMs;
        } else if (value == 0) {
            releaseLock();
        }
        return kResultOk;
    case kKnob:
        turnKnob(value);
        return kResultOk;
    case kKnobButton:
        pressKnobButton(value);
        return kResultOk;
    default:
        break;
    }
    passOn(index, value);
    return kResultOk;
}

// m_knobSwitch is not changed here: it follows when the host writes the Lock control back through
// writeControlValue().
void KX_HV_HWRemote::releaseLock()
{
    m_lockHeld = false;
    if (!m_browserOpen) {
        // A tap toggles the host's knob switch.
        if (m_lockTap && m_mode == kModeHV)
            passOn(kLock, 127);
    } else if (m_lockTap && hostAppAnswers(&IHostAppState::isForeground)) {
        tapVirtualKey(VK_ESCAPE);
    }
    m_lockTap = false;
    m_lockHold = 0;
}

// An open browser takes the knob in every mode and gets one command per message, however large the
// step. Otherwise the mode decides.
void KX_HV_HWRemote::turnKnob(int32 value)
{
    if (!encoderMoves(value))
        return;
    if (m_browserOpen) {
        execute("Navigate", value < 65 ? "Fore" : "Back");
        return;
    }
    switch (m_mode) {
    case kModeHV:
        // With the knob switch on, the knob also works while another application is in front; with
        // it off, the host has to be in the foreground.
        if (m_knobSwitch || hostAppAnswers(&IHostAppState::isForeground))
            passOn(kKnob, accelerate(value, nullptr, 0));
        break;
    case kModeVolume:
        // Lock turns the master fader in single steps.
        if (m_lockHeld)
            passOn(kKnob, value >= 65 ? 192 - value : value);
        else
            passOn(kKnob, accelerate(value, nullptr, 0));
        break;
    case kModeJog:
        if (activeProject())
            jog(value);
        break;
    default:
        break;
    }
}

void KX_HV_HWRemote::jog(int32 value)
{
    m_fling = false;
    m_flingSpeed = 0.0;
    const int32 stepped = accelerate(value, kJogTable, kJogTableLength);
    // Back to a signed count: 126 becomes -2, and 3 stays 3.
    const int32 d = stepped >= 65 ? stepped - 128 : stepped;
    // Restarted by dropped steps too, so onIdle() forgets m_lastJog only after five calls without
    // a turn.
    m_jogPause = kJogPauseMs;
    IProjectPosition* position = queryProjectPosition();
    double left = 0.0, right = 0.0;
    if (position && timeRange(left, right)) {
        // If the last step left 10 in m_lastJog and the host now reports 8, a turn up is dropped
        // and a turn down is applied.
        const double e = position->position();
        // A host that moved the position against the turn since the last
        // step wins until the knob rests.
        const bool against = m_lastJog != 0.0 && ((d >= 1 && e < m_lastJog) || (d < 0 && e > m_lastJog));
        if (!against) {
            const double next = e + d * (right - left) * (m_lockHeld ? kJogFactor / 2 : kJogFactor);
            position->setPosition(next);
            // A single step, or any step with Lock held, moves the position without inertia. A
            // faster turn leaves its speed for stepFling() to carry on.
            if (!m_lockHeld && std::abs(d) >= 2) {
                m_fling = true;
                m_flingLast = next;
                m_flingSpeed = d;
            }
            m_lastJog = next;
        }
    }
    releaseIfNotNull(position);
}

void KX_HV_HWRemote::pressKnobButton(int32 value)
{
    if (!hostAppAnswers(&IHostAppState::isForeground))
        return;
    if (value == 127) {
        // pollBrowser() sets this again when it sees the browser open, so the release of the press
        // that opened it leaves the focus alone.
        m_openedByButton = false;
        if (m_browserOpen) {
            execute("Focus", "Hit");
        } else if (!hostAppAnswers(&IHostAppState::isModal)) {
            if (!activeProject()) {
                execute("File", "New");
            } else if (flag("?hpb")) {
                execute("Preset", "Open Browser");
            } else {
                if (m_view)
                    m_view->activate();
                execute("AddTrack", "From Track Presets");
            }
        }
    } else if (value == 0) {
        if (!m_openedByButton && m_browserOpen)
            execute("Focus", "Fore");
        m_openedByButton = false;
    }
}

tresult KX_HV_HWRemote::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    switch (index) {
    case kHV:
    case kVolume:
    case kJog:
        if (value == 127) {
            // The mode keys act as radio buttons: a 127 for one darkens the other two. Other
            // values are swallowed, so a 0 from the host does not darken a mode key. hostWrite()
            // calls the base and therefore does not come back here.
            for (int32 key : {int32(kHV), int32(kVolume), int32(kJog)})
                hostWrite(key, key == index ? 127 : 0);
            hostWrite(kLock, index == kHV && m_knobSwitch && !m_browserOpen ? 127 : 0);
        }
        return kResultOk;
    case kLock:
        if (value == 127) {
            // The switch is recorded even while the browser is open and the light is held back;
            // pollBrowser() lights it when the browser closes.
            if (m_mode == kModeHV)
                m_knobSwitch = true;
            if (m_mode == kModeHV && !m_browserOpen)
                return device->writeControlValue(row, index, 127);
        } else if (value == 0) {
            if (m_mode == kModeHV)
                m_knobSwitch = false;
            return device->writeControlValue(row, index, 0);
        }
        return kResultOk;
    default:
        return device->writeControlValue(row, index, value);
    }
}

void KX_HV_HWRemote::pollBrowser()
{
    if (!m_browserOpen && flag("?bwa")) {
        m_browserOpen = true;
        m_ledPhase = true;
        m_openedByButton = true;
        m_blink = kBlinkMs;
        hostWrite(modeControl(m_mode), 127);
        hostWrite(kLock, 0);
    } else if (m_browserOpen && m_stateQuery && m_stateQuery->queryFlag(fourCC("?bwa")) == 0) {
        // Closing takes an explicit 0 and not just a false flag(), so any other answer leaves the
        // browser counted as open.
        m_browserOpen = false;
        m_ledPhase = false;
        m_blink = 0;
        const int32 control = modeControl(m_mode);
        writeControlValue(&kControls[control], control, 127);
    }
}

// The outputs are written only when both ends are available; on false they keep the caller's
// values.
bool KX_HV_HWRemote::timeRange(double& left, double& right)
{
    ITimeParameter* l = queryTimeParameter(m_leftTime);
    ITimeParameter* r = queryTimeParameter(m_rightTime);
    const bool both = l && r;
    if (both) {
        left = l->getTime();
        right = r->getTime();
    }
    releaseIfNotNull(l);
    releaseIfNotNull(r);
    return both;
}

// Without a project the length is 0, which makes stepFling() end the fling, as any position is
// then out of bounds.
double KX_HV_HWRemote::projectLength()
{
    IHostProject* project = queryInterfaceOf<IHostProject>(activeProject());
    const double length = project ? project->getLength() : 0.0;
    releaseIfNotNull(project);
    return length;
}

void KX_HV_HWRemote::stepFling()
{
    m_flingSpeed *= kFlingDecay;
    IProjectPosition* position = queryProjectPosition();
    double left = 0.0, right = 0.0;
    // The test for an empty or reversed range also protects the divisions by the range below.
    if (!position || !timeRange(left, right) || std::abs(m_flingSpeed) < 0.01 || right <= left) {
        m_fling = false;
        m_flingSpeed = 0.0;
        releaseIfNotNull(position);
        return;
    }
    const double step = (right - left) * m_flingSpeed * kJogFactor;
    const double next = position->position() + step;
    // A fling ends once a step covers less than 1% of the range, that is at a speed below about
    // 1.04: started at 2, it ends on the 22nd call. It also ends at either end of the project,
    // without writing that position.
    if (std::abs(step / (right - left)) < 0.01 || m_lockHeld || next <= 0.0 || next >= projectLength()) {
        m_fling = false;
        m_flingSpeed = 0.0;
    } else if (m_flingSpeed > 0 ? next > m_flingLast : next < m_flingLast) {
        // Reached only when the new position lies beyond the last one written. If the host has
        // moved back, the speed goes on decaying without a write.
        position->setPosition(next);
        m_flingLast = next;
    }
    position->release();
}

tresult KX_HV_HWRemote::onIdle()
{
    // Not attached yet, or detached: nothing to resync or to time.
    if (!hostDevice())
        return kResultOk;
    if (m_resync) {
        // Brings the host's sub-page and the lights in line with m_mode, which restoreState() may
        // have read from the settings.
        activateSubPage(kSubPages[m_mode]);
        takeCurrentProject();
        const int32 control = modeControl(m_mode);
        writeControlValue(&kControls[control], control, 127);
        resetAll();
        m_resync = false;
    }
    pollBrowser();
    // m_view stays null until takeTimes(true) has found both parameters, so this is retried on
    // each call. enterProject() takes them unregistered and leaves the registration to this point.
    if (activeProject() && !m_view)
        takeTimes(true);
    if (m_fling)
        stepFling();
    if (m_jogPause > 0) {
        m_jogPause -= 20;
        if (m_jogPause <= 0) {
            m_jogPause = 0;
            m_lastJog = 0.0;
        }
    }
    if (m_lockHeld && m_lockHold > 0) {
        m_lockHold -= 20;
        if (m_lockHold <= 0) {
            if (m_browserOpen && hostAppAnswers(&IHostAppState::isForeground))
                execute("Focus", "Escape");
            // The hold has had its effect, so the release must not count as a tap as well.
            m_lockTap = false;
            m_lockHold = 0;
        }
    }
    if (m_browserOpen && m_blink > 0) {
        m_blink -= 20;
        if (m_blink <= 0) {
            // The current mode's key changes between lit and dark every 25 calls while the browser
            // is open.
            m_ledPhase = !m_ledPhase;
            hostWrite(modeControl(m_mode), m_ledPhase ? 127 : 0);
            m_blink = kBlinkMs;
        }
    }
    return kResultOk;
}

void KX_HV_HWRemote::forgetTimes()
{
    // The registry is needed only if dependents were added. They are removed before the references
    // are released, while the parameters are still held.
    IDependencyRegistry* registry = m_timesRegistered ? queryDependencyRegistry() : nullptr;
    for (IHostParameter** p : {&m_leftTime, &m_rightTime}) {
        if (*p && registry)
            registry->removeDependent(*p, this);
        releaseIfNotNull(*p);
        *p = nullptr;
    }
    releaseIfNotNull(registry);
    m_timesRegistered = false;
}

void KX_HV_HWRemote::takeTimes(bool registerDependents)
{
    forgetTimes();
    IHostProject* project = queryInterfaceOf<IHostProject>(activeProject());
    IProjectView* view = project ? project->getView() : nullptr;
    releaseIfNotNull(project);
    if (!view)
        return;
    IHostParameter* left = view->findParameter("leftTime");
    IHostParameter* right = view->findParameter("rightTime");
    // Half a pair is given back, since timeRange() needs both ends.
    if (!left || !right) {
        releaseIfNotNull(left);
        releaseIfNotNull(right);
        return;
    }
    m_leftTime = left;
    m_rightTime = right;
    if (!registerDependents)
        return;
    if (IDependencyRegistry* registry = queryDependencyRegistry()) {
        registry->addDependent(left, this);
        registry->addDependent(right, this);
        registry->release();
        m_timesRegistered = true;
    }
    m_view = view;
}

void KX_HV_HWRemote::update(FUnknown* object, int32 message)
{
    if (message != kDestroyed)
        return;
    // The message can carry another interface of the object. Asking for IHostParameter gives a
    // pointer that can be compared with the held ones, and a reference that is returned at the
    // end.
    IHostParameter* parameter = queryHostParameter(object);
    if (!parameter)
        return;
    for (IHostParameter** p : {&m_leftTime, &m_rightTime}) {
        if (*p && *p == parameter) {
            if (IDependencyRegistry* registry = queryDependencyRegistry()) {
                registry->removeDependent(*p, this);
                registry->release();
            }
            (*p)->release();
            *p = nullptr;
        }
    }
    parameter->release();
}

void KX_HV_HWRemote::enterProject()
{
    m_view = nullptr;
    m_fling = false;
    m_flingSpeed = 0.0;
    takeTimes(false);
}

void KX_HV_HWRemote::leaveProject()
{
    // The view is not referenced, so the pointer must not outlive the project.
    m_view = nullptr;
    m_fling = false;
    m_flingSpeed = 0.0;
    forgetTimes();
}

} // namespace Corvale
