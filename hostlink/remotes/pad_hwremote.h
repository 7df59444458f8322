// The VRX-PD remote: while the unit shows its last normal-mode bank, pad
// hits run the host's user functions "F1" to "F16"; with the host's browser
// open the encoder and keys navigate it and a Shift tap dismisses it. The
// unit's mode and bank, and whether an editor holds the unit, come from the
// unit's own System Exclusive.
#pragma once

#include "sdk/encoder.h"
#include "sdk/fthread.h"
#include "sdk/nhwremote.h"

namespace Corvale {

class KX_PAD_HWRemote : public NHWRemote, public NLodestarReadyThreadManager, public NEncoderAccelerator {
public:
    enum : int32 { kControlCount = 5 };
    enum : int32 { kShift = 0, kCurveSetup = 1, kFourVelo = 2, kBrowse = 3, kEncoder = 4 };
    static const ControlRecord kControls[kControlCount];
    static const DefaultCommand kDefaultCommands[16];

    // Factory class "Corvale VRX-PD".
    static FUnknown* createInstance(void* context);

    KX_PAD_HWRemote();
    ~KX_PAD_HWRemote() override;

    // IHWRemote
    TBool attach(IHostDevice* device) override;
    TBool restoreState() override;
    TBool saveState() override;
    tresult requestResync() override;
    tresult onControlValue(int32 index, int32 value) override;
    tresult onMidiMessage(MidiMessage* message) override;
    tresult onIdle() override;

    bool editorConnected() const { return m_editor; }
    bool unitStateKnown() const { return m_stateKnown; }
    bool browserOpen() const { return m_browserOpen; }
    uint8 unitMode() const { return m_unitMode; }
    uint8 normalBank() const { return m_normalBank; }
    uint8 pad() const { return m_pad; }

private:
    void handleUnitMessage(const uint8* bytes);
    void writeBrowseLed(int32 value);
    static void execute(const char8* category, const char8* name) { executeHostCommand(category, name); }
    void pressEscapeKey();
    void releaseEscapeKey();

    bool m_resync = false;
    bool m_browserOpen = false;
    bool m_shift = false;
    bool m_curveSetup = false;
    bool m_fourVelo = false;
    bool m_editor = false;
    bool m_stateKnown = false;
    bool m_openedByBrowse = false;
    bool m_shiftTap = false;
    int32 m_editorCountdown = 0;
    int32 m_shiftTimer = 0;
    uint8 m_unitMode = 0;
    uint8 m_normalBank = 0;
    uint8 m_veloBank = 0;
    uint8 m_curve = 0;
    uint8 m_pad = 0;
    IHostStateQuery* m_stateQuery = nullptr; // referenced
    IBindingGroup* m_functions = nullptr;    // the page's
};

} // namespace Corvale
