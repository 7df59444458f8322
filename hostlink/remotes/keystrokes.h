// PENDING: replaced by the shared key-stroke helper when it lands.
#pragma once
#include <hostsdk/ftypes.h>
namespace Corvale {
enum : uint8 { VK_RETURN = 13, VK_ESCAPE = 27 };
void tapKey(uint8 vk);
}
