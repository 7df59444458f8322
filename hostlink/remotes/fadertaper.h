// The fader taper: the 10-point curve between a motor fader's position
// (0..16368 at the top stop) and the host's fader value (0..16383). The
// fader and channel-strip remotes both use it.
#pragma once

#include <hostsdk/ftypes.h>

namespace Corvale {

enum : int32 { kTaperToHost = 0, kTaperToUnit = 1 };

// Direction 0 (kTaperToHost) converts a unit position to a host value,
// direction 1 (kTaperToUnit) a host value to a unit position.
int32 faderTaper(int32 input, int32 direction);

} // namespace Corvale
