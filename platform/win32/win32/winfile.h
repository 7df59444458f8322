// Files of the machine. Windows paths ("C:\WINDOWS\system32\...") live in a
// sandbox folder on the host: drive X: is <root>/X, and each component is
// matched case-insensitively, as Windows does. The Windows folder is
// C:\WINDOWS and the system folder C:\WINDOWS\system32 (with "drivers" and,
// in the Windows folder, "inf" below them). Files can be marked in use (a
// delete is refused as on Windows, a rename is not) and deletions delayed
// until the next restart are recorded.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u

#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);
BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
// A file in use or read-only is refused with ERROR_ACCESS_DENIED.
BOOL WINAPI DeleteFileW(LPCWSTR fileName);
// Only the delayed deletion (new name null, MOVEFILE_DELAY_UNTIL_REBOOT) and
// plain renames. A file in use is renamed with its mark (a loaded image stays
// loaded under its new name); a target in use or read-only is refused.
BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, void* securityAttributes);

namespace plat::win32 {
// The host folder that holds the machine's drives; empty: none (every file
// call fails with ERROR_PATH_NOT_FOUND).
void setSandboxRoot(const std::string& hostFolder);
std::string sandboxRoot();
// The host path of a Windows path (existing components matched
// case-insensitively); empty when the path is not an absolute drive path or
// no sandbox is set.
std::string hostPath(std::u16string_view windowsPath);
// A file in use (a loaded image: a driver, a library, an applet) cannot be
// deleted or overwritten until the restart, but it can be renamed.
void setFileInUse(std::u16string_view windowsPath, bool inUse);
bool fileInUse(std::u16string_view windowsPath);
// Deletions waiting for the next restart (Windows paths as given).
std::vector<std::u16string> pendingDeletions();
// Copies that wait for the next restart (a target in use): target, source.
void addPendingReplacement(std::u16string_view target, const std::string& hostSource);
std::vector<std::u16string> pendingReplacements();
// A restart: files stop being in use, delayed deletions and replacements
// are carried out.
void restartFiles();
// Forgets in-use marks, read-only marks, versions and delayed operations.
void clearFileState();

// File versions, kept in a table by file: a file without an entry has no
// version information. Copies made through the stand-ins take their
// source's version along.
void setFileVersion(std::u16string_view windowsPath, uint64_t version);
// Version as four parts a.b.c.d in one number (a in the top 16 bits).
constexpr uint64_t fileVersion(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (uint64_t(a) << 48) | (uint64_t(b) << 32) | (uint64_t(c) << 16) | d;
}
bool hostFileVersion(const std::string& hostPath, uint64_t* version);
void copyHostFileVersion(const std::string& fromHost, const std::string& toHost);
} // namespace plat::win32
