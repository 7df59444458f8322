// PENDING stand-ins until the owners' pieces land.
#include "fadertaper.h"
#include "keystrokes.h"
namespace Corvale {
int32 faderTaper(int32 input, int32) { return input; }
void tapKey(uint8) {}
}
