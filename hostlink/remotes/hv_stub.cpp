// The VRX-HV remote not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createHVRemote(void*) { return nullptr; }
} // namespace

const ClassRow kHVClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x92', '\x56', '\xBE', '\x0C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", "Corvale VRX-HV", &createHVRemote, "-1"};

} // namespace Corvale
