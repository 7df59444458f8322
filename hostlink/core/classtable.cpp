/*
 * Defines the service and detector rows and gathers them, by address, with the rows defined
 * elsewhere into two tables: one of all classes and one of the models alone.
 */
#include "classtable.h"

#include "detect.h"
#include "service.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

const ClassRow kServiceClass = {
    {'\x2A', '\x6E', '\x6E', '\x13', '\x75', '\x5A', '\xBE', '\x8C', '\xA1', '\x64', '\x85', '\x7A', '\xAA', '\xBB',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Service", "Corvale VRX Extension", &CVRX_HKX::createInstance, nullptr, "1.0.1.16"};

// The fields left out after the create function take their default values.
const ClassRow kDetectorClass = {
    {'\x88', '\xE8', '\x70', '\x0E', '\x11', '\x54', '\xBE', '\x4C', '\x34', '\x51', '\x30', '\x7A', '\xAA', '\xCC',
     '\xC6', '\xE9'},
    1, "Device Detection", "", &createDetector};

// Were kClassCount larger than this list, the entries at the end would be null pointers; a smaller
// one does not compile.
const ClassRow* const kClassTable[kClassCount] = {
    &kServiceClass, &kFaderClass, &kQuickControlClass,   &kPadClass,      &kTransportClass,
    &kChannelClass, &kHVClass,    &kFaderInstallerClass, &kDetectorClass,
};

// Leaves out the service, the installer and the detector, so an index here is not an index into
// kClassTable.
const ClassRow* const kModelTable[kModelCount] = {
    &kFaderClass, &kQuickControlClass, &kPadClass, &kTransportClass, &kChannelClass, &kHVClass,
};

} // namespace Corvale
