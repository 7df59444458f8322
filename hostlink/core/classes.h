// Create functions of the factory's classes (a new object with one
// reference, or null when the host does not meet the class's needs).
#pragma once

#include <hostsdk/funknown.h>

namespace Corvale {

FUnknown* createFaderRemote(void* context);
FUnknown* createQuickControlRemote(void* context);
FUnknown* createPadRemote(void* context);
FUnknown* createTransportRemote(void* context);
FUnknown* createChannelRemote(void* context);
FUnknown* createHVRemote(void* context);
FUnknown* createFaderInstaller(void* context);
FUnknown* createDetector(void* context);

} // namespace Corvale
