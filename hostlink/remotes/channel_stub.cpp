// The VRX-CH remote not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createChannelRemote(void*) { return nullptr; }
} // namespace

const ClassRow kChannelClass = {
    {'\x2A', '\x6E', '\xDE', '\xBA', '\x99', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x58', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Remote Devices", "Corvale VRX-CH", &createChannelRemote, "-1"};

} // namespace Corvale
