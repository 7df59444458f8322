// PENDING stand-in until the owner's piece lands.
#include "keystrokes.h"
namespace Corvale {
void tapKey(uint8) {}
}
