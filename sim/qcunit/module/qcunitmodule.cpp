// The simulated VRX-QC as a provider module. The environment tunes it:
//   VRX_QCUNIT_LOG     the file of every message the unit takes and sends
//   VRX_QCUNIT_SILENT  "1": the unit answers nothing
#include "midiunit/loggedunit.h"
#include "qcunit/qcunit.h"

extern "C" __attribute__((visibility("default"))) plat::mme::Provider* vrxCreateMidiProvider()
{
    return new sim::LoggedUnit<sim::QcUnit>("VRX_QCUNIT_LOG", "VRX_QCUNIT_SILENT");
}
