/*
 * Passes the unit's transport keys to the host and lets its touch fader work as one of six
 * functions, selected by m_function. A touch resets the gesture state, faderMoved measures each
 * movement and applies it, and touchReleased may leave a fling that onIdle carries on. The host
 * parameters involved are kept in Held records, acquired in restoreState and takeViewRange and let
 * go in saveState or when the host destroys them. Their changes return through update, and the
 * song position through displayTime, to be shown on the LED bar. onIdle also runs the resync, key
 * repeat and blinking, in steps of 20.
 */
#include "transport_hwremote.h"

#include "core/classtable.h"
#include "core/detect.h"

#include <hostsdk/ipluginfactory.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvale {

namespace {

constexpr const char8* kTransportModelName = "Corvale VRX-TP";
const char8* const kSection = kTransportModelName;
const char8* const kLastFaderFunction = "Last Fader Function";
const char8* const kLastClickVolume = "Last Click Volume";

constexpr uint8 kLedBar = 0xE9;
enum : uint8 { kSingleLed = 0, kWidthBar = 1, kShuttleBar = 2, kBar = 3, kTapIndicator = 4, kRangeStart = 5 };

// Fader ranges of the six functions while the function key is held (upper
// ends).
const int32 kFunctionTop[KX_TRANSPORT_HWRemote::kFunctionCount] = {2729, 5459, 8190, 11194, 15017, 16383};

// Mapping of the keys: a command or a transport parameter on each sub-page.
struct KeyBinding {
    // Must be spelled as in kControls, since the bindings are made by name.
    const char8* control;
    const char8* defaultCommand;   // or null
    const char8* defaultParameter; // or null
    // Used only together with defaultParameter.
    int32 parameterFlags;
    const char8* shiftCommand;  // or null
    const char8* shiftFunction; // user function, or null
};

// Rewind and Forward drive a parameter by default and nudge under Shift, which is why
// onControlValue repeats them only with Shift held. The first four rows take user functions F1 to
// F4 under Shift, and Record has no Shift entry.
const KeyBinding kKeyBindings[] = {
    {"InsertMarker", "Insert Marker", nullptr, 0, nullptr, "F1"},
    {"PreviousMajor", "Step Back Bar", nullptr, 0, nullptr, "F2"},
    {"NextMajor", "Step Bar", nullptr, 0, nullptr, "F3"},
    {"LocatersToSelection", "Locators to Selection", nullptr, 0, nullptr, "F4"},
    {"<Frm", "To Left Locator", nullptr, 0, "Set Left Locator", nullptr},
    {"Rewind", nullptr, "rewind", 512, "Nudge -1 Frame", nullptr},
    {"Forward", nullptr, "forward", 512, "Nudge +1 Frame", nullptr},
    {"Frm>", "To Right Locator", nullptr, 0, "Set Right Locator", nullptr},
    {"PreviousMaker", "Locate Previous Marker", nullptr, 0, "Locate Previous Event", nullptr},
    {"NextMaker", "Locate Next Marker", nullptr, 0, "Locate Next Event", nullptr},
    {"Cycle", nullptr, "cycle", 769, "Metronome On", nullptr},
    {"Stop", nullptr, "stop", 513, "Return to Zero", nullptr},
    {"Play", nullptr, "start", 513, "Play Selection Range", nullptr},
    {"Record", nullptr, "record", 769, nullptr, nullptr},
};

// A bar LED 1-13 for v in [0, 1], else dark.
int32 barLed(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0 ? int32(12.0 * v + 1.0) : 0; }

// Converting a double outside the integer's range is undefined in C++, so the value is limited
// first; NaN and infinity give 0.
int32 toInt32(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int32(std::clamp(v, double(std::numeric_limits<int32>::min()), double(std::numeric_limits<int32>::max())));
}

} // namespace

// NewTrack, the fader, Touch, Pinch and FaderFunction have no row in kKeyBindings: onControlValue
// handles them itself. A renamed key must be renamed there too.
const ControlRecord KX_TRANSPORT_HWRemote::kControls[kControlCount] = {
    {"InsertMarker", 0x90, 0, 87, 127, 0, 0x01},
    {"PreviousMajor", 0x90, 0, 96, 127, 0, 0x01},
    {"NextMajor", 0x90, 0, 97, 127, 0, 0x01},
    {"LocatersToSelection", 0x90, 0, 88, 127, 0, 0x01},
    {"<Frm", 0x90, 0, 98, 127, 0, 0x23},
    {"Rewind", 0x90, 0, 91, 127, 0, 0x23},
    {"Forward", 0x90, 0, 92, 127, 0, 0x23},
    {"Frm>", 0x90, 0, 99, 127, 0, 0x23},
    {"Shift", 0x90, 0, 70, 127, 0, 0x01},
    {"PreviousMaker", 0x90, 0, 84, 127, 0, 0x23},
    {"NextMaker", 0x90, 0, 85, 127, 0, 0x23},
    {"NewTrack", 0x90, 0, 89, 127, 0, 0x23},
    {"Fader", 0xE0, 9, 0, 16383, 0, 0x07},
    {"Touch", 0x90, 0, 113, 127, 0, 0x01},
    {"Pinch", 0xE0, 10, 0, 16383, 0, 0x07},
    {"FaderFunction", 0x90, 0, 90, 127, 0, 0x23},
    {"Cycle", 0x90, 0, 86, 127, 0, 0x23},
    {"Stop", 0x90, 0, 93, 127, 0, 0x23},
    {"Play", 0x90, 0, 94, 127, 0, 0x23},
    {"Record", 0x90, 0, 95, 127, 0, 0x23},
    // Matches no MIDI channel: the remote feeds it itself.
    {"Zoom", 0xE0, 0xCC, 0, 16383, 0, 0x07},
};

const DefaultCommand KX_TRANSPORT_HWRemote::kDefaultCommands[4] = {
    {"F1", "Edit", "Snap On/Off"},
    {"F2", "Edit", "Autoscroll"},
    {"F3", "Transport", "Precount On"},
    {"F4", "Transport", "Loop Selection"},
};

// The LED that marks each function while the function key is held, in the same order as
// kFunctionTop.
const uint8 KX_TRANSPORT_HWRemote::kSelectionLed[kFunctionCount] = {1, 3, 6, 8, 11, 13};

FUnknown* KX_TRANSPORT_HWRemote::createInstance(void*) { return createModelRemote<KX_TRANSPORT_HWRemote>(kModelTransport); }

const ClassRow kTransportClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x70', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x32',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", kTransportModelName, &KX_TRANSPORT_HWRemote::createInstance, "-1"};

KX_TRANSPORT_HWRemote::KX_TRANSPORT_HWRemote() : NLodestarReadyThreadManager(this) {}

KX_TRANSPORT_HWRemote::~KX_TRANSPORT_HWRemote()
{
    // The worker sends through this object: it goes first.
    stop(kStopTimeout);
    forgetAll();
    followProjects(false);
    // Still set only if saveState didn't run after the registration; the host must not keep a
    // display pointer to a destroyed object.
    if (m_displaying) {
        if (ITransportControl* transport = getHostInterface<ITransportControl>()) {
            transport->removeTransportDisplay(this);
            transport->release();
        }
    }
}

// Held parameters

void KX_TRANSPORT_HWRemote::hold(Held& held, IHostParameter* parameter)
{
    // Takes over the caller's reference, which forget releases later. A null parameter simply
    // leaves the record empty.
    forget(held);
    held.parameter = parameter;
}

void KX_TRANSPORT_HWRemote::addDependent(Held& held)
{
    // Registers at most once per held parameter. If no registry is found, dependent stays false
    // and a later call tries again.
    if (!held.parameter || held.dependent)
        return;
    if (IDependencyRegistry* registry = queryDependencyRegistry()) {
        held.dependent = registry->addDependent(held.parameter, static_cast<IDependent*>(this)) == kResultOk;
        registry->release();
    }
}

void KX_TRANSPORT_HWRemote::forget(Held& held)
{
    if (!held.parameter)
        return;
    // Unregisters while the parameter is still referenced, then releases it. The reset at the end
    // makes a second call do nothing.
    if (held.dependent) {
        if (IDependencyRegistry* registry = queryDependencyRegistry()) {
            registry->removeDependent(held.parameter, static_cast<IDependent*>(this));
            registry->release();
        }
    }
    held.parameter->release();
    held = Held{};
}

void KX_TRANSPORT_HWRemote::forgetAll()
{
    for (Held* held : {&m_clickVolume, &m_jog, &m_shuttle, &m_left, &m_right})
        forget(*held);
    m_boundView = nullptr;
}

// Takes the current project's view range. The pair held before is let go
// first, so a new project never leaks the last one's.
void KX_TRANSPORT_HWRemote::takeViewRange(bool withDependents)
{
    forget(m_left);
    forget(m_right);
    m_boundView = nullptr;
    ScopedRef<IHostProject> p(project());
    IProjectView* view = p ? p->getView() : nullptr;
    if (!view)
        return;
    IHostParameter* left = view->findParameter("leftTime");
    IHostParameter* right = view->findParameter("rightTime");
    // Both edges or neither: a single edge is of no use to viewRange, so the one found is
    // released.
    if (!left || !right) {
        releaseIfNotNull(left);
        releaseIfNotNull(right);
        return;
    }
    hold(m_left, left);
    hold(m_right, right);
    // m_boundView is set only when the edges are registered as well. After enterProject, which
    // passes false, it stays null, and the next onIdle takes the range again with registration.
    if (withDependents) {
        addDependent(m_left);
        addDependent(m_right);
        m_boundView = view;
    }
}

// May be null. The result carries a reference, which the callers here put into a ScopedRef.
IHostProject* KX_TRANSPORT_HWRemote::project() const { return queryInterfaceOf<IHostProject>(activeProject()); }

double KX_TRANSPORT_HWRemote::projectLength() const
{
    ScopedRef<IHostProject> p(project());
    const double length = p ? p->getLength() : 0.0;
    // Zero stands for no project as well as for a length that isn't finite; the display methods
    // show both as dark.
    return std::isfinite(length) ? length : 0.0;
}

bool KX_TRANSPORT_HWRemote::viewRange(double& left, double& right) const
{
    ScopedRef<ITimeParameter> l(queryTimeParameter(m_left.parameter));
    ScopedRef<ITimeParameter> r(queryTimeParameter(m_right.parameter));
    // On false the outputs may be untouched or not finite, so callers must test the result before
    // using them.
    if (!l || !r)
        return false;
    left = l->getTime();
    right = r->getTime();
    return std::isfinite(left) && std::isfinite(right);
}

// IHWRemote

TBool KX_TRANSPORT_HWRemote::attach(IHostDevice* device)
{
    HWRemoteBase::attach(device);
    if (!device)
        return 1;
    setOption(fourCC("wrng"), 256);
    setCommonOptions();
    declareControls(kControls, kControlCount);
    setDefaultCommands(kDefaultCommands, 4);
    IMappingPage* page = createShiftPage();
    // Without a page the remote still counts as attached; the keys just get no bindings.
    if (!page)
        return 1;
    for (const KeyBinding& k : kKeyBindings) {
        if (k.defaultCommand)
            page->bindCommand("Default", k.control, "Transport", k.defaultCommand, 1);
        if (k.defaultParameter)
            page->bindParameter("Default", k.control, "Transport", -1, k.defaultParameter, k.parameterFlags);
        if (k.shiftCommand)
            page->bindCommand("Shift", k.control, "Transport", k.shiftCommand, 1);
    }
    if (IBindingGroup* wheel = page->createBindingGroup("Wheel", "Wheel", 1, -1, nullptr)) {
        // Bound on both sub-pages, so zooming from the fader or a pinch keeps working while Shift
        // is held.
        wheel->bindControl("Default", "Zoom", "wheel");
        wheel->bindControl("Shift", "Zoom", "wheel");
        wheel->invoke("Default:hZoomMode");
    }
    if (IBindingGroup* functions = page->createBindingGroup("Function", "User Function", 0, -1, nullptr)) {
        for (const KeyBinding& k : kKeyBindings)
            if (k.shiftFunction)
                functions->bindFunction("Shift", k.control, k.shiftFunction, 0);
    }
    return 1;
}

TBool KX_TRANSPORT_HWRemote::restoreState()
{
    // Off until the metronome's volume and the transport have been found. If one of them is
    // missing, the early return leaves these false, and saveState doesn't overwrite the stored
    // settings with defaults.
    m_saveFunction = m_saveClickVolume = false;
    followProjects(true);
    if (!m_clickVolume.parameter) {
        IRemoteDeviceManager* manager = getHostInterface<IRemoteDeviceManager>();
        IHostDevice* metronome = manager ? manager->findDevice("Metronome", 0) : nullptr;
        ScopedRef<IHostObject> node(queryHostObject(metronome));
        hold(m_clickVolume, findParameterByTag(node.get(), fourCC("clvl")));
        releaseIfNotNull(manager);
        if (!m_clickVolume.parameter)
            return 0;
    }
    ScopedRef<ITransportControl> transport(getHostInterface<ITransportControl>());
    if (!transport)
        return 0;
    // Guards against registering the display twice when restoreState runs again.
    if (!m_displaying)
        m_displaying = transport->addTransportDisplay(this) == kResultOk;
    if (!m_jog.parameter)
        hold(m_jog, transport->findParameter("jog"));
    if (!m_shuttle.parameter)
        hold(m_shuttle, transport->findParameter("shuttleSpeed"));
    // Covers the view edges too, in case a project was entered before; empty records and those
    // already registered are skipped.
    for (Held* held : {&m_clickVolume, &m_jog, &m_shuttle, &m_left, &m_right})
        addDependent(*held);
    start(kReadyInterval);
    m_saveFunction = m_saveClickVolume = true;
    if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
        int32 function = 0;
        // A stored function the remote does not know leaves the current one.
        if (settings->readInt(kSection, kLastFaderFunction, &function) == 1 && function >= 0 &&
            function < kFunctionCount)
            m_function = function;
        double volume = 0.0;
        // A stored volume outside 0 to 1 is ignored and the metronome keeps its own.
        if (settings->readDouble(kSection, kLastClickVolume, &volume) == 1 && std::isfinite(volume) &&
            volume >= 0.0 && volume <= 1.0)
            m_clickVolume.parameter->setNormalized(volume, 1);
        settings->release();
    }
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

TBool KX_TRANSPORT_HWRemote::saveState()
{
    if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
        // Written before forgetAll, because the click volume is read from the held parameter.
        if (m_saveFunction)
            settings->writeInt(kSection, kLastFaderFunction, m_function);
        if (m_saveClickVolume && m_clickVolume.parameter)
            settings->writeDouble(kSection, kLastClickVolume, m_clickVolume.parameter->getNormalized());
        settings->release();
    }
    forgetAll();
    followProjects(false);
    if (ITransportControl* transport = getHostInterface<ITransportControl>()) {
        if (m_displaying)
            transport->removeTransportDisplay(this);
        // Tells the destructor and a later restoreState that the display is no longer registered.
        m_displaying = false;
        transport->release();
    }
    stop(kStopTimeout);
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult KX_TRANSPORT_HWRemote::requestResync() { return markResync(m_resync); }

void KX_TRANSPORT_HWRemote::passToHost(int32 index, int32 value)
{
    // Goes to the device and not through onControlValue, whose stopRepeat would end a key repeat
    // at its first step.
    if (IHostDevice* device = hostDevice())
        device->onControlValue(index, value);
}

void KX_TRANSPORT_HWRemote::stopRepeat()
{
    m_repeating = false;
    m_repeatDelay = 0;
    m_repeatInterval = 0;
    m_repeatControl = -1;
}

int32 KX_TRANSPORT_HWRemote::functionFor(int32 value)
{
    // The upper ends are inclusive: 2729 gives function 0, 2730 gives 1. A value above the last
    // end falls back to kClick.
    for (int32 f = 0; f < kFunctionCount; ++f)
        if (value <= kFunctionTop[f])
            return f;
    return kClick;
}

tresult KX_TRANSPORT_HWRemote::onControlValue(int32 index, int32 value)
{
    // Any incoming control value ends a repeat, the release of the repeating key included; a new
    // press below may start another.
    stopRepeat();
    switch (index) {
    case kPreviousMajor:
    case kNextMajor:
    case kPreviousMarker:
    case kNextMarker:
    case kRewind:
    case kForward: {
        // Rewind and Forward repeat only as their Shift commands (nudge).
        const bool shiftOnly = index == kRewind || index == kForward;
        // The step and marker keys repeat without Shift, Rewind and Forward only with it. The
        // first press is passed on at once and the repeat waits for 500 to run down in onIdle.
        if (value == 127 && m_shift == shiftOnly) {
            m_repeatDelay = 500;
            m_repeatControl = index;
        }
        passToHost(index, value);
        break;
    }
    case kShift:
        if (value == 127) {
            // Set before showValue, which uses m_shift to choose between the click volume bar and
            // the tap indicator.
            m_shift = true;
            if (m_function == kClick) {
                led(kTapIndicator, 0);
                if (m_clickVolume.parameter && !m_functionKey)
                    showValue();
            }
        } else if (value == 0) {
            if (m_function == kClick)
                led(kSingleLed, 0);
            m_shift = false;
        }
        passToHost(index, value);
        break;
    case kNewTrack:
        if (value == 127) {
            if (ICommandDispatcher* commands = queryCommandDispatcher()) {
                ScopedRef<IHostObjectTree> tree(queryObjectTree());
                // With at least one mixer channel the key duplicates tracks; otherwise it adds a
                // mono audio track.
                if (countMixerChannels(tree.get()) >= 1)
                    commands->executeCommand("Project", "Duplicate Tracks");
                else
                    commands->executeCommand("AddTrack", "Audio Mono");
                commands->release();
            }
        }
        break;
    case kFader:
        // While the function key is held the fader selects a function and moves nothing. Otherwise
        // its values count only during a touch.
        if (m_functionKey) {
            m_function = functionFor(value);
            m_saveFunction = true;
            led(kSingleLed, kSelectionLed[m_function]);
        } else if (m_touched) {
            faderMoved(value);
        }
        break;
    case kTouch:
        // Touching the fader to choose a function must not start a gesture or count as a tempo
        // tap.
        if (m_functionKey)
            break;
        if (value == 127)
            touchPressed();
        else if (value == 0)
            touchReleased();
        break;
    case kPinch:
        pinched(value);
        break;
    case kFaderFunction:
        if (value == 127) {
            m_functionKey = true;
            m_blinkTimer = 1000;
            led(kSingleLed, kSelectionLed[m_function]);
        } else {
            m_functionKey = false;
            m_blinkTimer = 0;
            led(kSingleLed, 0);
            showValue();
        }
        break;
    default:
        passToHost(index, value);
        break;
    }
    return kResultOk;
}

// Fader gestures

void KX_TRANSPORT_HWRemote::clearGesture() { m_gesture = Gesture{}; }

void KX_TRANSPORT_HWRemote::faderMoved(int32 a)
{
    ScopedRef<IHostClock> clock(queryHostClock());
    const int32 now = clock ? int32(clock->milliseconds()) : 0;
    // The value -2, set by touchPressed, means no sample yet. The first one only fixes the
    // starting point, so putting a finger down causes no jump.
    if (m_startValue == -2) {
        m_startValue = m_lastValue = a;
        m_startTime = m_lastTime = now;
        return;
    }
    // Without a change of time or value there is nothing to measure. The last sample is kept, so
    // the next interval covers the whole gap.
    if (now == m_lastTime || a == m_lastValue)
        return;
    const int32 direction = a > m_lastValue ? 1 : 0;
    if (m_direction == -1)
        m_direction = direction;
    if (direction != m_direction) {
        // Turned back: a new gesture starts here.
        m_startValue = m_lastValue = a;
        m_startTime = m_lastTime = now;
        m_direction = direction;
        clearGesture();
        return;
    }
    // Distances are fractions of the full travel and times are in seconds. Moving from 1000 to
    // 1819 within 100 ms gives a lastDelta of about 0.05 and a deltaSpeed of about 0.5 per second;
    // speed is the average since the gesture began.
    Gesture& g = m_gesture;
    g.level = a / 16383.0;
    g.distance = (a - m_startValue) / 16383.0;
    g.seconds = (now - m_startTime) / 1000.0;
    g.speed = g.seconds != 0.0 ? g.distance / g.seconds : 0.0;
    g.lastDelta = (a - m_lastValue) / 16383.0;
    g.interval = (now - m_lastTime) / 1000.0;
    g.deltaSpeed = g.interval != 0.0 ? g.lastDelta / g.interval : 0.0;
    switch (m_function) {
    case kJog:
        if (m_jog.parameter) {
            // Driven by the average speed of the gesture, halved by Shift. The result wraps like a
            // wheel: 1.2 becomes 0.2 and -0.1 becomes 0.9.
            const double j = m_jog.parameter->getNormalized() + g.speed * (m_shift ? 0.006625 : 0.01325);
            // A fast jog can go past either end by more than one turn.
            if (std::isfinite(j))
                m_jog.parameter->setNormalized(j - std::floor(j), 1);
        }
        break;
    case kShuttle:
        if (m_shuttle.parameter) {
            const double s = m_shuttle.parameter->getNormalized() + g.lastDelta * (m_shift ? 0.5 : 1.0);
            m_shuttle.parameter->setNormalized(std::clamp(s, 0.0, 1.0), 1);
        }
        break;
    case kPosition: {
        ScopedRef<IProjectPosition> position(queryProjectPosition());
        double left = 0, right = 0;
        // Scaled by the visible width: with 100 seconds in view, a lastDelta of 0.05 moves the
        // position by 1.6 seconds, or 0.8 with Shift.
        if (activeProject() && position && viewRange(left, right))
            position->setPosition(position->position() + (right - left) * g.lastDelta * (m_shift ? 0.16 : 0.32));
        break;
    }
    case kScroll: {
        double newLeft = 0, width = 0;
        // True means that viewRange has just reached both edges through the same queries as below.
        if (scroll(g.lastDelta, newLeft, width)) {
            ScopedRef<ITimeParameter> l(queryTimeParameter(m_left.parameter));
            ScopedRef<ITimeParameter> r(queryTimeParameter(m_right.parameter));
            l->setTime(newLeft, 1);
            r->setTime(newLeft + width, 1);
        }
        break;
    }
    case kZoomFunction:
        // Cut to a whole number, so a movement slower than one full travel per second zooms by 0;
        // a deltaSpeed of 2.5 gives 2, or 1 with Shift.
        passToHost(kZoom, toInt32(g.deltaSpeed * (m_shift ? 0.5 : 1.0)));
        break;
    case kClick:
        // The fader is absolute here, unlike in the other functions: its position is the volume.
        // Without Shift this function uses the touch for tapping and ignores movement.
        if (m_shift && m_clickVolume.parameter) {
            m_clickVolume.parameter->setNormalized(g.level, 1);
            m_saveClickVolume = true;
        }
        break;
    default:
        break;
    }
    m_lastValue = a;
    m_lastTime = now;
}

// The visible range moved by delta of the fader: its new left edge and
// width, kept inside the project. False without a project or range.
bool KX_TRANSPORT_HWRemote::scroll(double delta, double& newLeft, double& width)
{
    double left = 0, right = 0;
    if (!activeProject() || !viewRange(left, right))
        return false;
    const double length = projectLength();
    width = right - left;
    // Negative, so the range moves against the fader: with 100 seconds in view, a delta of 0.05
    // shifts it 5.3 seconds towards the start, half of that with Shift.
    newLeft = left + width * delta * (m_shift ? -0.53 : -1.06);
    if (newLeft < 0.0)
        newLeft = 0.0;
    else if (newLeft + width >= length)
        newLeft = length - width;
    return std::isfinite(newLeft);
}

void KX_TRANSPORT_HWRemote::touchPressed()
{
    m_touched = true;
    // The negative values mean that nothing is known yet: -4.0 no fling step, -1 no direction, -2
    // no sample. Clearing the fling flags lets a touch stop a fling under way.
    m_flingLast = -4.0;
    m_direction = -1;
    m_pinchDirection = -1;
    m_positionFling = m_rangeFling = false;
    m_startTime = m_lastTime = -3;
    m_startValue = m_lastValue = m_pinchLast = -2;
    clearGesture();
    if (m_function == kClick && !m_shift) {
        if (activeProject())
            tapTempo();
        led(kTapIndicator, 7);
    }
}

void KX_TRANSPORT_HWRemote::tapTempo()
{
    ScopedRef<IHostProject> p(project());
    IProjectTempo* tempo = p ? p->getTempo() : nullptr;
    // The first tap starts from the project's tempo and the second only records its interval; from
    // the third on, each tap gives a tempo, until a pause of more than 2000 ms starts the count
    // over.
    if (!tempo || !tap(tempo->getTempo()))
        return;
    // The song position stays at the same musical place.
    ScopedRef<IProjectPosition> position(queryProjectPosition());
    // Taken at the old tempo, before it changes. Ten seconds at 120 are 20 quarters, which at 100
    // lie at 12 seconds.
    const double quarters = position ? tempo->secondsToQuarters(position->position()) : 0.0;
    tempo->setTempoMode(IProjectTempo::kFixedTempo);
    // Qualified because the local variable tempo hides the method of the same name.
    tempo->setTempo(float(NTapTempo::tempo()));
    if (position)
        position->setPosition(tempo->quartersToSeconds(quarters));
}

void KX_TRANSPORT_HWRemote::touchReleased()
{
    m_touched = false;
    // No sample, or no movement after the first: there is nothing to spring back or to carry on.
    if (m_startValue == -2 || m_direction == -1)
        return;
    if (m_function == kShuttle) {
        // The shuttle springs back to its centre when the finger leaves.
        if (m_shuttle.parameter)
            m_shuttle.parameter->setNormalized(0.5, 1);
    } else if ((m_function == kPosition || m_function == kScroll) && activeProject() &&
               std::fabs(m_gesture.lastDelta) > 0.02) {
        (m_function == kPosition ? m_positionFling : m_rangeFling) = true;
        m_flingLast = -4.0;
    }
}

void KX_TRANSPORT_HWRemote::pinched(int32 a)
{
    if (!activeProject() || a == 0)
        return;
    ScopedRef<IHostClock> clock(queryHostClock());
    const int32 now = clock ? int32(clock->milliseconds()) : 0;
    if (m_pinchLast != -2) {
        // Just the direction counts, not the size: a rising value zooms by +2, a falling or equal
        // one by -2, halved with Shift. The first value after a touch serves as the reference.
        m_pinchDirection = a > m_pinchLast ? 3 : 2;
        if (m_function != kClick) {
            const int32 step = m_shift ? 1 : 2;
            passToHost(kZoom, m_pinchDirection == 3 ? step : -step);
        }
    } else {
        m_pinchDirection = -1;
    }
    m_pinchLast = a;
    m_pinchLastTime = now;
}

// The LED bar

void KX_TRANSPORT_HWRemote::led(uint8 mode, int32 value)
{
    // Limits the value to 0 to 13, so callers may pass a computed LED number as it is.
    if (IHostDevice* device = hostDevice())
        device->sendMidiMessage(kLedBar, mode, uint8(std::clamp(value, 0, 13)));
}

void KX_TRANSPORT_HWRemote::showPosition(double seconds)
{
    const double length = projectLength();
    led(kBar, length > 0.0 ? barLed(seconds / length) : 0);
}

void KX_TRANSPORT_HWRemote::showRange(double length)
{
    double left = 0, right = 0;
    // An empty project shows no range.
    if (length <= 0.0 || !viewRange(left, right)) {
        led(kBar, 0);
        led(kRangeStart, 0);
        return;
    }
    // Cut to the project. A view lying wholly beyond its end has r below l and shows as dark.
    const double r = std::min(right, length), l = std::max(left, 0.0);
    int32 m = 0;
    if (r >= l) {
        // For a project of 100 seconds seen from 20 to 60, the end LED is int(8.8) = 8 and the
        // start LED int(3.6) = 3. The limit keeps a view up to the very end at 13, where the
        // formula gives 14.
        m = std::clamp(int32(13.0 * r / length + 1.0), 1, 13);
        int32 o = int32(13.0 * l / length + 1.0);
        // A range that begins at the project's start gets no start LED.
        if (o == 1 && l <= 0.0)
            o = 0;
        if (o >= m)
            o = m - 1; // the range's start stays below its end
        if (o >= 1)
            led(kRangeStart, o);
    }
    led(kBar, m);
    led(kRangeStart, 0);
}

void KX_TRANSPORT_HWRemote::showZoom(double length)
{
    double left = 0, right = 0;
    if (length <= 0.0 || !viewRange(left, right)) {
        led(kWidthBar, 0);
        return;
    }
    // Shows how much of the project is visible: 20 to 60 of 100 seconds is 0.4, which is LED 5.
    led(kWidthBar, barLed((std::min(right, length) - left) / length));
}

void KX_TRANSPORT_HWRemote::showValue()
{
    switch (m_function) {
    case kJog: {
        // Without the parameter, -1.0 falls outside the accepted range and the LED goes dark.
        const double v = m_jog.parameter ? m_jog.parameter->getNormalized() : -1.0;
        // Divides one turn into 13 equal parts, unlike barLed with its 12 steps; min catches 1.0,
        // which would give 14.
        led(kSingleLed, std::isfinite(v) && v >= 0.0 && v <= 1.0 ? std::min(13, 1 + int32(std::floor(13.0 * v))) : 0);
        break;
    }
    case kShuttle:
        led(kShuttleBar, m_shuttle.parameter ? barLed(m_shuttle.parameter->getNormalized()) : 0);
        break;
    case kPosition: {
        ScopedRef<IProjectPosition> position(queryProjectPosition());
        if (activeProject() && position)
            showPosition(position->position());
        else
            led(kBar, 0);
        break;
    }
    case kScroll:
        // A length of 0 makes showRange darken the bar when no project is active.
        showRange(activeProject() ? projectLength() : 0.0);
        break;
    case kZoomFunction:
        showZoom(activeProject() ? projectLength() : 0.0);
        break;
    case kClick:
        if (m_shift)
            led(kBar, m_clickVolume.parameter ? barLed(m_clickVolume.parameter->getNormalized()) : 0);
        else
            led(kTapIndicator, 7);
        break;
    default:
        break;
    }
}

// Idle

void KX_TRANSPORT_HWRemote::positionFlingStep()
{
    // Loses 3 percent on each idle call, so the fling runs out by itself.
    m_gesture.lastDelta *= 0.97;
    if (std::fabs(m_gesture.lastDelta) < 0.01) {
        m_positionFling = false;
        return;
    }
    ScopedRef<IProjectPosition> position(queryProjectPosition());
    double left = 0, right = 0;
    if (!position || !viewRange(left, right))
        return;
    const double width = right - left;
    const double current = position->position();
    const double next = current + width * m_gesture.lastDelta * (m_shift ? 0.16 : 0.32);
    // Also ends when a step falls below 1 percent of the visible width, which without Shift
    // happens at a lastDelta under 0.03125. A fling starting at 0.05 therefore ends on its 16th
    // call. The project's start and end stop it too.
    if (width <= 0.0 || std::fabs((next - current) / width) < 0.01 || next <= 0.0 || next >= projectLength()) {
        m_positionFling = false;
        return;
    }
    const bool forward = m_gesture.lastDelta > 0.0;
    // A step must lie beyond the last one set, in the direction of the fling; a position read back
    // behind it can't pull the movement backwards. The first step, marked by -4.0, is accepted as
    // it is.
    if (m_flingLast == -4.0 || (forward ? next > m_flingLast : next < m_flingLast)) {
        position->setPosition(next);
        m_flingLast = next;
    }
}

void KX_TRANSPORT_HWRemote::rangeFlingStep()
{
    m_gesture.lastDelta *= 0.97;
    if (std::fabs(m_gesture.lastDelta) < 0.001) {
        m_rangeFling = false;
        return;
    }
    double left = 0, right = 0, newLeft = 0, width = 0;
    // If the range can't be read the fling isn't ended here, but lastDelta keeps shrinking until
    // the test above ends it.
    if (!viewRange(left, right) || !scroll(m_gesture.lastDelta, newLeft, width))
        return;
    // The 1 percent test is reached at a lastDelta of about 0.0094, or 0.019 with Shift, so the
    // range usually stops here and not at 0.001.
    if (width <= 0.0 || std::fabs((newLeft - left) / width) < 0.01 || newLeft <= 0.0 ||
        newLeft + width >= projectLength()) {
        m_rangeFling = false;
        return;
    }
    // The range moves against the fader.
    const bool towardsEnd = m_gesture.lastDelta < 0.0;
    if (m_flingLast == -4.0 || (towardsEnd ? newLeft > m_flingLast : newLeft < m_flingLast)) {
        ScopedRef<ITimeParameter> l(queryTimeParameter(m_left.parameter));
        ScopedRef<ITimeParameter> r(queryTimeParameter(m_right.parameter));
        l->setTime(newLeft, 1);
        r->setTime(newLeft + width, 1);
        m_flingLast = newLeft;
    }
}

tresult KX_TRANSPORT_HWRemote::onIdle()
{
    // Not attached yet, or detached: nothing to resync or to time.
    if (!hostDevice())
        return kResultOk;
    if (m_resync) {
        activateSubPage("Default");
        takeCurrentProject();
        showValue();
        m_resync = false;
    }
    // Catches a project entered without registration and a view edge that the host destroyed: both
    // leave m_boundView null.
    if (activeProject() && !m_boundView) {
        takeViewRange(true);
        if (m_boundView)
            showValue();
    }
    if (m_positionFling)
        positionFlingStep();
    if (m_rangeFling)
        rangeFlingStep();
    if (m_repeatDelay > 0) {
        m_repeatDelay -= 20;
        if (m_repeatDelay <= 0) {
            m_repeating = true;
            m_repeatInterval = 100;
            m_repeatDelay = 0;
        }
    }
    if (m_repeating && m_repeatControl >= 0) {
        m_repeatInterval -= 20;
        if (m_repeatInterval < 1) {
            // A press and release pair for every step, sent on each fifth call while the repeat
            // runs.
            passToHost(m_repeatControl, 127);
            passToHost(m_repeatControl, 0);
            m_repeatInterval = 100;
        }
    }
    if (m_blinkTimer >= 1) {
        m_blinkTimer -= 20;
        if (m_blinkTimer <= 0) {
            led(kSingleLed, kSelectionLed[m_function]);
            m_blinkTimer = 1000;
        } else if (m_blinkTimer % 500 == 0) {
            led(kSingleLed, 0);
        }
    }
    return kResultOk;
}

// IDependent

void KX_TRANSPORT_HWRemote::update(FUnknown* object, int32 message)
{
    ScopedRef<IHostParameter> parameter(queryHostParameter(object));
    if (!parameter)
        return;
    Held* held = nullptr;
    for (Held* h : {&m_clickVolume, &m_jog, &m_shuttle, &m_left, &m_right})
        if (h->parameter && h->parameter == parameter.get())
            held = h;
    if (!held)
        return;
    if (message == kDestroyed) {
        forget(*held);
        // Forgetting the view makes onIdle look up both edges again.
        if (held == &m_left || held == &m_right)
            m_boundView = nullptr;
        return;
    }
    // While the function key is held the LEDs show the selection and must not be overwritten.
    if (message != kChanged || m_functionKey)
        return;
    // Redraws only if the changed parameter is the one on display. The position function is absent
    // because displayTime updates it.
    if ((held == &m_clickVolume && m_function == kClick && m_shift) || (held == &m_jog && m_function == kJog) ||
        (held == &m_shuttle && m_function == kShuttle) ||
        ((held == &m_left || held == &m_right) && (m_function == kScroll || m_function == kZoomFunction)))
        showValue();
}

// NProjectFollower

void KX_TRANSPORT_HWRemote::enterProject()
{
    // Without registration, which onIdle adds once it sees that no view is bound.
    takeViewRange(false);
    m_positionFling = m_rangeFling = false;
    showValue();
}

void KX_TRANSPORT_HWRemote::leaveProject()
{
    m_boundView = nullptr;
    m_positionFling = m_rangeFling = false;
    forget(m_left);
    forget(m_right);
    // Darkens the LEDs for the functions that display project data. The comparison relies on
    // kPosition to kZoomFunction being numbered next to each other.
    if (m_function >= kPosition && m_function <= kZoomFunction)
        led(kSingleLed, 0);
}

// ITransportDisplay

tresult KX_TRANSPORT_HWRemote::displayTime(double seconds)
{
    if (!activeProject())
        return kResultOk;
    // The host's time reaches the bar only in the position function, and not while the function
    // key uses the LEDs.
    if (m_function == kPosition && !m_functionKey) {
        showPosition(seconds);
    } else if (m_function == kClick && !m_shift) {
        // The host keeps the musical form of the time for its own display.
        ScopedRef<IHostProject> p(project());
        IProjectTempo* tempo = p ? p->getTempo() : nullptr;
        IProjectTimeFormat* format = p ? p->getTimeFormat() : nullptr;
        if (tempo && format) {
            MusicalTime record{};
            format->toMusicalTime(tempo->secondsToQuarters(seconds), &record);
        }
    }
    return kResultOk;
}

} // namespace Corvale
