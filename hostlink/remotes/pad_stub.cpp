// The VRX-PD remote not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createPadRemote(void*) { return nullptr; }
} // namespace

const ClassRow kPadClass = {
    {'\x2F', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBD', '\x4C', '\x92', '\x13', '\x48', '\x7A', '\x22', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", "Corvale VRX-PD", &createPadRemote, "-2"};

} // namespace Corvale
