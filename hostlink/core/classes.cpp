#include "classes.h"

namespace Corvale {

// Models whose remotes this library does not carry yet: the host is told
// that nothing could be created.
FUnknown* createFaderRemote(void*) { return nullptr; }
FUnknown* createPadRemote(void*) { return nullptr; }
FUnknown* createTransportRemote(void*) { return nullptr; }
FUnknown* createHVRemote(void*) { return nullptr; }
FUnknown* createFaderInstaller(void*) { return nullptr; }

} // namespace Corvale
