// The VRX-FD remote: four motor faders with touch, meters, solo and mute
// keys, Shift and four bank keys. Up to four units form one bank of mixer
// channels, each at the position the fader installer gave it; all units
// switch together between following the channel volumes (mode 0) and
// showing the channel meters (mode 1).
#pragma once

#include "fader_installer.h"
#include "fadertaper.h"

#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

namespace Corvale {

class KX_Fader_HWRemote;

// Shared by all fader remotes and the installer (host thread only).
struct FaderRemoteTable {
    enum : int32 { kPositions = 4 };
    KX_Fader_HWRemote* remotes[kPositions];
    KX_Fader_Installer* installer;
    int32 sliderType; // 0 or 1
    int32 faderMode;  // 0 or 1
};
FaderRemoteTable& faderRemoteTable();

class KX_Fader_HWRemote : public NHWRemote, public NLodestarReadyThreadManager {
public:
    static constexpr const char8* kSection = "Corvale VRX-FD";
    enum : int32 { kControlCount = 25 };
    enum : int32 {
        kFader1 = 0,
        kTouch1 = 4,
        kSignal1 = 8,
        kSolo1 = 12,
        kMute1 = 16,
        kShift = 20,
        kBankLeft = 21,
        kBankRight = 22,
        kChanLeft = 23,
        kChanRight = 24,
    };
    enum : int32 { kHoldTime = 1000, kIdleStep = 20 };
    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[1];
    static const int32 kMeterThresholds[13];

    // Factory class "Corvale VRX-FD": takes the installer's next unclaimed
    // bank position.
    static FUnknown* createInstance(void* context);

    KX_Fader_HWRemote(int32 position, int32 unitCount);
    ~KX_Fader_HWRemote() override;

    // IHWRemote
    TBool attach(IHostDevice* device) override;
    TBool restoreState() override;
    TBool saveState() override;
    tresult requestResync() override;
    tresult onControlValue(int32 index, int32 value) override;
    tresult onMidiMessage(MidiMessage* message) override;
    tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) override;
    tresult onIdle() override;

    void setFaderMode(int32 mode);
    // The meter level (0..13) the unit shows for a host meter value.
    static int32 meterLevel(int32 value);

    int32 position() const { return m_position; }
    int32 unitCount() const { return m_unitCount; }
    bool shiftHeld() const { return m_shift != 0; }
    int32 holdTimer(int32 fader) const { return m_hold[fader]; }

private:
    void passOn(int32 index, int32 value);
    void hostWrite(int32 index, int32 value);
    void sendSliderType(int32 type);
    void sendFaderPosition(int32 fader, int32 position);
    void sendMeter(int32 fader, int32 level);
    void clearHoldTimers();
    void bankToSelectedChannel();
    void toggleFaderMode();

    uint8 m_position;
    uint8 m_unitCount;
    bool m_resync = false;
    uint8 m_shift = 0;
    uint8 m_led[8] = {};
    int32 m_hold[4] = {};
    IBindingGroup* m_userFunctions = nullptr; // the page's
};

} // namespace Corvale
