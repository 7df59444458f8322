// The VRX-FD installer not carried by this library yet: the host is told that
// nothing could be created. The model's remote replaces this file.
#include "core/classtable.h"

#include <hostsdk/ipluginfactory.h>

namespace Corvale {

namespace {
FUnknown* createFaderInstaller(void*) { return nullptr; }
} // namespace

const ClassRow kFaderInstallerClass = {
    {'\x29', '\xAE', '\xCA', '\xDA', '\x99', '\x56', '\xBE', '\x4C', '\x92', '\x13', '\x45', '\x7A', '\x44', '\x7D',
     '\x46', '\xE9'},
    ClassInfo::kManyInstances, "Private", "Corvale VRX-FD Installer", &createFaderInstaller};

} // namespace Corvale
