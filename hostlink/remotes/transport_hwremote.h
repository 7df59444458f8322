// The VRX-TP remote: transport, locator and marker keys through the host's
// mapping (with auto-repeat), the touch-sensitive fader in one of six
// functions (jog, shuttle, project position, visible-range scroll, zoom,
// click volume / tap tempo) with fling inertia after a fast release, the
// pinch zoom, and the 13-LED bar beside the fader showing the active
// function's value.
#pragma once

#include "taptempo.h"

#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

#include <hostsdk/iproject.h>
#include <hostsdk/itransport.h>

namespace Corvale {

class KX_TRANSPORT_HWRemote : public NHWRemote,
                              public NProjectFollower,
                              public NLodestarReadyThreadManager,
                              public ITransportDisplay,
                              public IDependent,
                              public NTapTempo {
public:
    enum : int32 { kControlCount = 21, kFunctionCount = 6 };
    enum : int32 {
        kPreviousMajor = 1,
        kNextMajor = 2,
        kRewind = 5,
        kForward = 6,
        kShift = 8,
        kPreviousMarker = 9,
        kNextMarker = 10,
        kNewTrack = 11,
        kFader = 12,
        kTouch = 13,
        kPinch = 14,
        kFaderFunction = 15,
        kZoom = 20,
    };
    enum : int32 { kJog = 0, kShuttle = 1, kPosition = 2, kScroll = 3, kZoomFunction = 4, kClick = 5 };
    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[4];
    // The LED that shows each fader function while it is chosen.
    static const uint8 kSelectionLed[kFunctionCount];

    // Factory class "Corvale VRX-TP".
    static FUnknown* createInstance(void* context);

    KX_TRANSPORT_HWRemote();
    ~KX_TRANSPORT_HWRemote() override;

    // FUnknown, for every interface of the object
    tresult queryInterface(const TUID iid, void** obj) override { return HWRemoteBase::queryInterface(iid, obj); }
    uint32 addRef() override { return HWRemoteBase::addRef(); }
    uint32 release() override { return HWRemoteBase::release(); }
    // IHWRemote
    TBool attach(IHostDevice* device) override;
    TBool restoreState() override;
    TBool saveState() override;
    tresult requestResync() override;
    tresult onControlValue(int32 index, int32 value) override;
    tresult onIdle() override;
    // ITransportDisplay
    tresult displayTime(double seconds) override;
    // IDependent
    void update(FUnknown* object, int32 message) override;

    int32 faderFunction() const { return m_function; }
    bool repeating() const { return m_repeating; }
    bool positionFling() const { return m_positionFling; }
    bool rangeFling() const { return m_rangeFling; }
    IHostParameter* leftTime() const { return m_left.parameter; }
    IHostParameter* rightTime() const { return m_right.parameter; }
    IHostParameter* clickVolume() const { return m_clickVolume.parameter; }

private:
    // NProjectFollower
    void enterProject() override;
    void leaveProject() override;
    // A host parameter the remote holds (one reference), and whether it is
    // registered as its dependent.
    struct Held {
        IHostParameter* parameter = nullptr;
        bool dependent = false;
    };
    void hold(Held& held, IHostParameter* parameter);
    void addDependent(Held& held);
    void forget(Held& held);
    void forgetAll();
    void takeViewRange(bool withDependents);

    void led(uint8 mode, int32 value);
    void showValue();
    void showRange(double length);
    void showZoom(double length);
    void showPosition(double seconds);
    void stopRepeat();
    static int32 functionFor(int32 value);

    void faderMoved(int32 value);
    void touchPressed();
    void touchReleased();
    void pinched(int32 value);
    void tapTempo();
    void clearGesture();
    bool scroll(double delta, double& newLeft, double& width);
    void positionFlingStep();
    void rangeFlingStep();
    void passToHost(int32 index, int32 value);

    // The current project's parts; null / 0 when they are missing.
    IHostProject* project() const; // referenced
    double projectLength() const;
    bool viewRange(double& left, double& right) const;

    bool m_resync = false;
    bool m_shift = false;
    bool m_functionKey = false;
    bool m_touched = false;
    bool m_repeating = false;
    bool m_positionFling = false;
    bool m_rangeFling = false;
    int32 m_repeatDelay = 0;
    int32 m_repeatInterval = 0;
    int32 m_blinkTimer = 0;
    Held m_clickVolume;
    Held m_jog;
    Held m_shuttle;
    Held m_left;
    Held m_right;
    int32 m_repeatControl = -1;
    int32 m_function = kJog;
    int32 m_startValue = -2;
    int32 m_startTime = -3;
    int32 m_lastValue = -2;
    int32 m_lastTime = -3;
    int32 m_direction = -1;
    int32 m_pinchLast = -2;
    int32 m_pinchLastTime = 0;
    int32 m_pinchDirection = -1;
    struct Gesture {
        double level, distance, seconds, speed, lastDelta, interval, deltaSpeed;
    } m_gesture{};
    double m_flingLast = -4.0;
    IProjectView* m_boundView = nullptr; // the project's
    bool m_displaying = false;
    // Whether saveState writes the setting: this session read it, or the
    // user changed it. A session that gave up early leaves the stored one.
    bool m_saveFunction = false;
    bool m_saveClickVolume = false;
};

} // namespace Corvale
