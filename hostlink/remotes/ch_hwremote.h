// The VRX-CH remote: the controls of the host's selected mixer channel on
// one unit. It binds the channel's pan, bypass, automation and freeze
// switches by channel kind and host version, edits pan and the switches
// itself, shows their states on the key LEDs and the pan ring, converts
// fader positions through the fader taper, confirms the host's freeze dialog
// and keeps the unit's slider type in the settings.
#pragma once

#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

namespace Corvale {

class DAWInfo;

class KX_CHANNEL_HWRemote : public NHWRemote,
                            public IDependent,
                            public NProjectFollower,
                            public IActionHandler,
                            public NLodestarReadyThreadManager {
public:
    enum : int32 { kControlCount = 20, kSlotCount = 8 };
    enum : int32 {
        kSelectChannelChange = 0,
        kFaderPos = 1,
        kFaderTouch = 2,
        kNextCH = 3,
        kPrevCH = 4,
        kPan = 5,
        kFolder = 6,
        kFreeze = 7,
        kInsert = 8,
        kAutoR = 9,
        kEditCH = 10,
        kEQType = 11,
        kAutoW = 12,
        kEditNTXi = 13,
        kSends = 14,
        kShift = 15,
        kMute = 16,
        kSolo = 17,
        kMonitor = 18,
        kRecReady = 19,
    };
    enum : int32 {
        kSlotPan = 0,
        kSlotInsertsBypass = 1,
        kSlotReadEnable = 2,
        kSlotEditSetting = 3,
        kSlotEqBypass = 4,
        kSlotWriteEnable = 5,
        kSlotSendsBypass = 6,
        kSlotFreeze = 7,
    };
    enum : int32 { kKindAudio = 0, kKindInstrument = 1, kKindMidi = 2, kKindOther = 3, kKindNone = 4 };
    enum : int32 { kFreezeIdle = 0, kFreezeSent = 1, kFreezeConfirmed = 2 };
    enum : int32 { kFreezeConfirmMs = 2000, kBlankDelayMs = 200, kTouchMs = 500 };
    // How long the Freeze key waits for the host to run its action before
    // it is free again; hosts run queued actions late, but not this late.
    enum : int32 { kFreezeGiveUpMs = 10000 };

    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[8];

    // Factory class "Corvale VRX-CH".
    static FUnknown* createInstance(void* context);

    // The parameter names and tags of a channel kind on a host (the newest
    // host's when info is null). Null names and tag 0 mean none; a freeze
    // tag is looked up in the child "Slot" when freezeInSlot is set.
    struct SlotLookup {
        const char8* names[kSlotCount];
        int32 freezeTag;
        bool freezeInSlot;
    };
    static SlotLookup slotLookup(int32 kind, const DAWInfo* info);
    static int32 kindOf(const char8* typeName);

    KX_CHANNEL_HWRemote();
    ~KX_CHANNEL_HWRemote() override;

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
    tresult onMidiMessage(MidiMessage* message) override;
    tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) override;
    tresult onIdle() override;
    // IDependent
    void update(FUnknown* object, int32 message) override;
    // IActionHandler
    tresult handleAction(const char8* category, const char8* action, int32 flag) override;

    int32 sliderType() const { return m_sliderType; }
    int32 freezeState() const { return m_freezeState; }
    int32 channelKind() const { return m_kind; }
    bool shiftHeld() const { return m_shift; }
    IHostObject* boundChannel() const { return m_channel; }
    IHostParameter* slot(int32 index) const { return m_slots[index]; }

private:
    // NProjectFollower
    void enterProject() override;
    void leaveProject() override;
    void writeControl(int32 index, int32 value) { writeControlValue(&kControls[index], index, value); }
    // To the host device object, past this class's own handling.
    void hostWrite(int32 index, int32 value) { HWRemoteBase::writeControlValue(&kControls[index], index, value); }
    void passOn(int32 index, int32 value) { HWRemoteBase::onControlValue(index, value); }
    static void execute(const char8* category, const char8* name) { executeHostCommand(category, name); }
    void sendSliderType(int32 type);
    void turnPan(int32 value);
    void toggleSlot(int32 slot);
    int32 panRing();
    void bindSelectedChannel();
    void fillSlots(IHostObject* channel);
    void unbindChannel();
    void releaseSlots();
    int32 ledOfState(int32 index, bool atLeast);

    bool m_resync = false;
    bool m_shift = false;
    IHostParameter* m_slots[kSlotCount] = {};
    int32 m_touch[kSlotCount] = {};
    int32 m_blankDelay = 0;
    IHostStateQuery* m_stateQuery = nullptr;
    int32 m_freezeConfirm = 0; // runs from the host's action
    int32 m_freezeGiveUp = 0;  // runs from the key press
    int32 m_freezeState = kFreezeIdle;
    int32 m_kind = kKindNone;
    int32 m_sliderType = 0;
    IHostObject* m_channel = nullptr; // the host's node, not referenced
    bool m_handling = false; // registered as action handler
    // Whether saveState writes the slider type: this session read it, or
    // the unit reported a new one. A session that gave up early leaves the
    // stored one.
    bool m_saveSliderType = false;
};

} // namespace Corvale
