// PENDING: replaced by the fader remote's taper when it lands.
#pragma once
#include <hostsdk/ftypes.h>
namespace Corvale {
int32 faderTaper(int32 input, int32 direction);
}
