// Shared between the Win32 stand-in's own sources only.
#pragma once

#include "win32/winobject.h"

#include <condition_variable>

namespace plat::win32 {
std::condition_variable& syncCondition();
bool closeObjectHandle(HANDLE handle);
int handleCount();
} // namespace plat::win32
