// The VRX-HV remote: one endless knob that drives the host's assignable
// knob target (HV mode), the master output fader (Volume mode) or the
// project position with fling inertia (Jog mode); while the host's browser
// is open the knob and keys navigate it. The mode is kept in the settings.
#pragma once

#include "sdk/encoder.h"
#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

namespace Corvale {

class IProjectView;

class KX_HV_HWRemote : public NHWRemote,
                       public NProjectFollower,
                       public NEncoderAccelerator,
                       public NLodestarReadyThreadManager,
                       public IDependent {
public:
    enum : int32 { kModeHV = 0, kModeVolume = 1, kModeJog = 2 };
    enum : int32 { kControlCount = 12 };
    enum : int32 {
        kF1 = 0,
        kHV = 4,
        kBrowseLeft = 5,
        kBrowseRight = 6,
        kVolume = 7,
        kLock = 8,
        kJog = 9,
        kKnob = 10,
        kKnobButton = 11,
    };
    enum : int32 { kLockHoldMs = 1000, kBlinkMs = 500, kJogPauseMs = 100 };
    enum : int32 { kJogTableLength = 16 };
    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[4];
    static const int32 kJogTable[kJogTableLength];

    // Factory class "Corvale VRX-HV".
    static FUnknown* createInstance(void* context);

    KX_HV_HWRemote();
    ~KX_HV_HWRemote() override;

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
    tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) override;
    tresult onIdle() override;
    // IDependent
    void update(FUnknown* object, int32 message) override;

    int32 mode() const { return m_mode; }
    bool browserOpen() const { return m_browserOpen; }
    bool knobSwitchOn() const { return m_knobSwitch; }
    bool lockHeld() const { return m_lockHeld; }
    bool jogFling() const { return m_fling; }
    double flingSpeed() const { return m_flingSpeed; }
    IHostParameter* leftTime() const { return m_leftTime; }
    IHostParameter* rightTime() const { return m_rightTime; }
    IProjectView* boundView() const { return m_view; }

private:
    // NProjectFollower
    void enterProject() override;
    void leaveProject() override;
    static int32 modeControl(int32 mode);
    // To the host device object, past this class's own handling.
    void hostWrite(int32 index, int32 value) { HWRemoteBase::writeControlValue(&kControls[index], index, value); }
    void passOn(int32 index, int32 value) { HWRemoteBase::onControlValue(index, value); }
    static void execute(const char8* category, const char8* name) { executeHostCommand(category, name); }
    bool flag(const char8 (&code)[5]);
    int32 accelerate(int32 value, const int32* table, int32 length);
    void turnKnob(int32 value);
    void jog(int32 value);
    void pressKnobButton(int32 value);
    void releaseLock();
    void pollBrowser();
    void stepFling();
    // The visible range of the project's view: the held pair is let go
    // (and its dependents removed) before a new one is taken.
    void takeTimes(bool registerDependents);
    void forgetTimes();
    bool timeRange(double& left, double& right);
    double projectLength();

    bool m_resync = false;
    bool m_browserOpen = false;
    bool m_ledPhase = false;
    bool m_lockHeld = false;
    bool m_lockTap = false;
    bool m_knobSwitch = false;
    bool m_fling = false;
    bool m_openedByButton = false;
    int32 m_lockHold = 0;
    int32 m_blink = 0;
    int32 m_jogPause = 0;
    int32 m_mode = kModeHV;
    IHostStateQuery* m_stateQuery = nullptr;
    IHostParameter* m_leftTime = nullptr;  // referenced
    IHostParameter* m_rightTime = nullptr; // referenced
    bool m_timesRegistered = false;
    IProjectView* m_view = nullptr; // the project's, not referenced
    double m_lastJog = 0.0;
    double m_flingLast = 0.0;
    double m_flingSpeed = 0.0;
    // Whether saveState writes the mode: this session read it, or the user
    // chose one. A session that gave up early leaves the stored one.
    bool m_saveMode = false;
};

} // namespace Corvale
