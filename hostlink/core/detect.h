// Unit detection: recognises the units of the six models by the names the
// USB-MIDI drivers give their ports, records up to 16 units per model, and
// has the host create the fader installer and one remote device for the
// first unit of each other model.
#pragma once

#include "classtable.h"

#include "sdk/funknownhelpers.h"

#include <windows.h>

#include <new>

namespace Corvale {

// One unit as found: its port of direction 1 and of direction 0. The table
// holds a reference to each port it keeps.
struct FoundUnit {
    uint8 found;
    IMidiPort* input;  // direction 1
    IMidiPort* output; // direction 0
};

FoundUnit& foundUnit(int32 model, int32 unit);
// Whether the host may get the model's remote: unit 1 was found, the host
// object tree is there and holds no object of the model's name yet.
bool modelRemoteWanted(int32 model);
// Forgets every unit (and lets go of the ports).
void resetFoundUnits();
// Lets detection run again (a new library load starts with it clear).
void resetDetection();
bool detectionDone();

// Create function of the detector's class.
FUnknown* createDetector(void* context);

bool matchPortName(const char8* base, const char8* suffix, const char8* name);
bool matchNumberPrefix(int32& number, const char8* name, const char8* base, const char8* suffix);
bool matchNumberSuffix(int32& number, const char8* name, const char8* base, const char8* suffix);

// Fills the found-unit table from the host's ports; true when a port was
// recorded.
bool scanMidiPorts(IMidiPortList* list);
bool createRemoteForUnit(IRemoteDeviceManager* manager, int32 model);
bool bindUnitPorts(FUnknown* device, IMidiPort* input, IMidiPort* output);
// The unit-1 port base + "-3" of the given direction (kept by the list).
IMidiPort* findEditorPort(IMidiPortList* list, const char8* base, int32 direction);
// Leaves the unit-1 editor ports (base + "-3") to the editor: the host
// stops using them.
void leaveEditorPorts(const char8* base);

// The create function of a model's remote class: a new remote (one
// reference) when the host may get the model's remote, else null.
template <class Remote>
FUnknown* createModelRemote(int32 model)
{
    if (!modelRemoteWanted(model))
        return nullptr;
    auto* remote = new (std::nothrow) Remote;
    return remote ? static_cast<IHWRemote*>(remote) : nullptr;
}

class NHWRemoteDetect : public IPluginBase, public IDetector {
public:
    NHWRemoteDetect() = default;
    NHWRemoteDetect(const NHWRemoteDetect&) = delete;
    NHWRemoteDetect& operator=(const NHWRemoteDetect&) = delete;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;
    virtual ~NHWRemoteDetect();
    virtual tresult scanDevices();
    tresult detect() override;
    tresult getCategory(DetectorCategory* category) override;

private:
    volatile LONG m_refCount = 1;
};

class CVRX_Detect : public NHWRemoteDetect {
public:
    tresult scanDevices() override;
};

} // namespace Corvale
