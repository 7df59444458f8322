// Profile (INI) files. A bare file name is a file in the session's Windows
// folder, as on Windows; the file is plain text ("[section]", "key=value"
// lines), read and written whole under a lock, so several processes may
// use one file.
#pragma once

#include "wintypes.h"

#include <string>

// The value as a decimal number (a leading '-' is taken, as the platform
// does; what follows the digits is ignored); `defaultValue` when the key is
// absent or the value holds no digits.
UINT WINAPI GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName);
// Adds or replaces the key's line; a null value removes the key.
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName);

namespace plat::win32 {
// The session's Windows folder (created when missing); empty when unusable.
std::string windowsDirectory();
} // namespace plat::win32
