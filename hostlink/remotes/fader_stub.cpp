// The VRX-FD remote not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createFaderRemote(void*) { return nullptr; }
} // namespace

const ClassRow kFaderClass = {
    {'\x2A', '\x43', '\x48', '\xBA', '\x99', '\x56', '\x99', '\x49', '\x92', '\x64', '\x55', '\x7A', '\x44', '\x7A',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", "Corvale VRX-FD", &createFaderRemote, "-1"};

} // namespace Corvale
