// The VRX-TP remote not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createTransportRemote(void*) { return nullptr; }
} // namespace

const ClassRow kTransportClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x70', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x32',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", "Corvale VRX-TP", &createTransportRemote, "-1"};

} // namespace Corvale
