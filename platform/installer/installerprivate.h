// Shared between the installer stand-in's own sources only.
#pragma once

#include "cfgmgr32.h"

#include <optional>
#include <string>

namespace plat::setupapi::detail {
// The device node number of an instance id (given once, kept for the
// process); the root node is kRootDevInst.
constexpr DEVINST kRootDevInst = 1;
DEVINST devInstOf(std::u16string_view instanceId);
std::optional<std::u16string> instanceOf(DEVINST devInst);
// True (with the error to report) when a failure rule for the function hits.
bool takeFailure(const char* function, DWORD* error);
bool removalNeedsRestart();
bool updateNeedsRestart();
void countReenumeration(std::u16string_view instanceId);
// A device removed while present (with what hangs below it) stays plugged
// in: re-enumerating its parent or an ancestor (an empty id: the root) puts
// it back in the tree as a new node without a driver.
void rememberAttached(std::u16string_view instanceId);
void reportAttachedBelow(std::u16string_view instanceId);
// The Windows "inf" folder's path, and the INF a device's driver key names.
std::u16string infFolder();
std::u16string infPathOfDevice(std::u16string_view driverKey);
} // namespace plat::setupapi::detail
