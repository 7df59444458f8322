// Windows shell: the special folders. The stand-in answers the user's
// documents folder with the toolkit's documents location, unless a test
// points a folder elsewhere.
#pragma once

#include <windows.h>

#include <QString>

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define CSIDL_PERSONAL 0x0005
#define CSIDL_FLAG_CREATE 0x8000

// Writes the folder's path (at most MAX_PATH characters with the NUL) into
// `path`. With `create`, or CSIDL_FLAG_CREATE in `csidl`, a missing folder is
// created first.
BOOL WINAPI SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

namespace plat::win32 {
// Points a special folder somewhere else (an empty path restores the real
// one).
void setSpecialFolderPath(int csidl, const QString& path);
// Makes the next n SHGetSpecialFolderPathW calls fail. n = 0 clears it.
void failSHGetSpecialFolderPath(int n);
} // namespace plat::win32
