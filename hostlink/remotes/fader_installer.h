// The fader installer: asks every connected VRX-FD for its unit ID, gives
// each known unit its old bank position and each new one the next free
// position, has the host create one fader remote per unit in that order and
// stores the IDs for the next run. All of it runs in onIdle, one step per
// call.
#pragma once

#include "core/classtable.h"

#include "sdk/nhwremote.h"

namespace Corvale {

// One hexadecimal digit (0..15) of a unit's 96-bit identifier per byte,
// most significant first. All zero: no unit.
struct UnitId {
    uint8 digit[24];

    bool empty() const;
    bool operator==(const UnitId& other) const;
};
extern const UnitId EmptyUnitId;

// The host's MIDI device side of an installer; nothing of its own.
class NMidiDeviceManager {
public:
    virtual ~NMidiDeviceManager() = default;
};

class NHWRemoteInstaller : public NHWRemote, public NMidiDeviceManager {
public:
    enum : int32 { kMaxSlots = 16, kReplyBufferSize = 256, kRequestBufferSize = 15 };
    enum : int32 { kStateWaiting = 5, kStateReplied = 6, kStateDone = -1 };
    enum : int32 { kReplyWait = 2000, kResends = 3, kIdleStep = 20 };

    explicit NHWRemoteInstaller(int32 model);
    ~NHWRemoteInstaller() override;

    // IHWRemote
    TBool attach(IHostDevice* device) override;
    tresult onMidiMessage(MidiMessage* message) override;
    tresult onIdle() override;

    virtual bool readUnitIds(IDeviceSettings* settings) = 0;
    virtual bool writeUnitIds(IDeviceSettings* settings) = 0;
    virtual bool buildIdRequest(uint8* buffer, int32 size);
    virtual bool checkIdReply(const uint8* bytes);
    virtual void decodeIdReply(UnitId& id, const uint8* bytes);
    // The host's object of this installer (kept by the tree), or null.
    virtual FUnknown* findInstallerDevice() = 0;

    // The first stored unit among the slots with an ID and not claimed by a
    // remote, or -1.
    int32 nextUnclaimedUnit() const;
    int32 countStoredUnits() const;
    // A fader remote takes / gives back a bank position.
    void claim(int32 position);
    void unclaim(int32 position);
    bool claimed(int32 position) const { return m_stored[position].claimed != 0; }

    int32 slotCount() const { return m_slotCount; }
    int32 state() const { return m_state; }
    int32 lastClaimed() const { return m_lastClaimed; }
    const UnitId& storedId(int32 slot) const { return m_stored[slot].id; }
    const UnitId& liveId(int32 slot) const { return m_live[slot].id; }

protected:
    struct StoredUnit {
        UnitId id;
        uint8 claimed;
    };
    struct LiveUnit {
        UnitId id;
        IMidiPort* input;  // direction 1, referenced
        IMidiPort* output; // direction 0, referenced
    };

    StoredUnit m_stored[kMaxSlots];

private:
    void step();
    void takeLivePorts();
    bool collectedBefore(const UnitId& id) const;
    void matchUnits();
    bool createRemotes();

    int32 m_model;
    uint8 m_slotCount = 4;
    LiveUnit m_live[kMaxSlots];
    int32 m_state = 0;
    int32 m_countdown = 0;
    uint8 m_current = 0;
    int32 m_lastClaimed = -1;
    uint8 m_reply[kReplyBufferSize] = {};
    uint8 m_retries = 0;
    // A unit bound to this device gave no reply: it stays bound and may
    // still answer, so no later reply can be told from its.
    bool m_silentBound = false;
    // A reply came that could not be told apart: the stored IDs stay.
    bool m_untold = false;
};

class KX_Fader_Installer : public NHWRemoteInstaller {
public:
    static constexpr const char8* kSection = "Corvale VRX-FD Installer";

    KX_Fader_Installer();
    ~KX_Fader_Installer() override;

    // Factory class "Corvale VRX-FD Installer": one per process, and none
    // while the host already holds one.
    static FUnknown* createInstance(void* context);

    bool readUnitIds(IDeviceSettings* settings) override;
    bool writeUnitIds(IDeviceSettings* settings) override;
    FUnknown* findInstallerDevice() override;
};

} // namespace Corvale
