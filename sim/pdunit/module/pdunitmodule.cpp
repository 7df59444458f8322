// The simulated VRX-PD as a provider module. The environment tunes it:
//   VRX_PDUNIT_LOG     the file of every message the unit takes and sends
//   VRX_PDUNIT_SILENT  "1": the unit answers nothing
#include "midiunit/loggedunit.h"
#include "pdunit/pdunit.h"

extern "C" __attribute__((visibility("default"))) plat::mme::Provider* vrxCreateMidiProvider()
{
    return new sim::LoggedUnit<sim::PdUnit>("VRX_PDUNIT_LOG", "VRX_PDUNIT_SILENT");
}
