// The VRX-QC remote: eight endless dials with LED rings edit the selected
// mixer channel's quick controls (quick-control mode) or its equaliser (EQ
// mode), or nothing (MIDI mode); learn assigns the host's focused parameter
// to a quick control; the remote stands aside while an editor holds the
// unit.
#pragma once

#include "sdk/encoder.h"
#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

namespace Corvale {

class KX_QC_HWRemote : public NHWRemote,
                       public IDependent,
                       public NProjectFollower,
                       public NLodestarReadyThreadManager,
                       public NEncoderAccelerator {
public:
    enum : int32 { kModeQuickControl = 0, kModeEQ = 1, kModeMidi = 2 };
    enum : int32 { kControlCount = 22, kSlotCount = 28 };
    enum : int32 {
        kSelectChannel = 0,
        kDial1 = 1,
        kQCMode = 9,
        kLearn = 10,
        kEQMode = 11,
        kMidiMode = 12,
        kShift = 17,
        kRead = 20,
        kWrite = 21,
    };
    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[8];

    // Factory class "Corvale VRX-QC".
    static FUnknown* createInstance(void* context);

    KX_QC_HWRemote();
    ~KX_QC_HWRemote() override;

    // FUnknown, for every interface of the object
    tresult queryInterface(const TUID iid, void** obj) override;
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

    int32 mode() const { return m_mode; }
    bool learnActive() const { return m_learn; }
    bool editorConnected() const { return m_editor; }
    bool eqOperateType() const { return m_eqType; }
    IHostObject* boundChannel() const { return m_channel; }
    IHostParameter* slot(int32 index) const { return m_slots[index]; }

private:
    // NProjectFollower
    void enterProject() override;
    void leaveProject() override;
    void redraw(int32 level);
    void writeControl(int32 index, int32 value) { writeControlValue(&kControls[index], index, value); }
    void hostWrite(int32 index, int32 value);
    void turnDial(int32 dial, int32 value);
    void learnAssign(int32 dial);
    void fineStep(IHostParameter* parameter, double m, int32 step, bool up);
    int32 accelerate(int32 value, int32 dial);
    void toggleBand(int32 band);
    void bindSelectedChannel();
    void unbindChannel();
    void releaseSlots();
    int32 controlForSlot(int32 slot) const;
    int32 slotForDial(int32 dial) const;
    void setEditorConnection(bool on, int32 countdown);

    bool m_resync = false;
    bool m_shift = false;
    bool m_learn = false;
    bool m_learnPhase = false;
    bool m_eqType = false;
    bool m_editor = false;
    IHostParameter* m_slots[kSlotCount] = {};
    int32 m_touch[kSlotCount] = {};
    int32 m_learnTimer = 0;
    int32 m_blink[8] = {};
    int32 m_editorCountdown = 0;
    int32 m_redrawDelay = 0;
    int32 m_mode = kModeQuickControl;
    IQuickControlSet* m_qcSet = nullptr; // the channel's, not referenced
    IHostObject* m_channel = nullptr;     // the host's node, not referenced
};

} // namespace Corvale
