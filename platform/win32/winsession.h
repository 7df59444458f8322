// Shared between the Win32 stand-in's own sources only: what every process
// of the user sees, as a Windows session does (named objects, top-level
// windows, registered messages), and access to other processes.
#pragma once

#include "win32/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::win32 {

// The folder that stands for the session: $VRX_SESSION_DIR, else
// $XDG_RUNTIME_DIR/vrx-session, else /tmp/vrx-session-<uid>. It must be our
// own directory that nobody else can write to; another user's folder in
// /tmp is refused. Empty, with ERROR_ACCESS_DENIED, when it cannot be used.
std::string sessionDirectory();
// A folder inside it, created when missing; empty when unusable.
std::string sessionFolder(const char* name);

// A name (mutex, message) as one file name: safe characters kept, others
// escaped, long names shortened with a hash of the whole.
std::string sessionFileName(std::u16string_view name);

// Start time of a live process (clock ticks since boot), 0 when it is gone.
// Pid and start time together name one process however pids are reused.
uint64_t processStartTime(DWORD pid);
bool threadExists(DWORD tid);

// Names compared as Windows compares them (ASCII letters without regard to
// case): the name with a-z made upper case.
std::u16string foldedName(std::u16string_view name);

// A program path as GetModuleFileNameW gives it (backslashes, one UTF-16
// unit per byte), so the two can be compared.
std::u16string windowsPathFrom(const std::string& path);

// Copies from this process's own memory without faulting on a bad address;
// answers the bytes copied (fewer than asked where the range ends unmapped).
size_t readOwnMemory(uint64_t address, void* buffer, size_t size);

// Where reading another process's memory directly is not permitted, the
// message layer serves reads of a process that is sending us a message
// through that message's channel. False when there is no such channel.
using SenderMemoryReader = bool (*)(DWORD pid, uint64_t address, void* buffer, size_t size, size_t* read);
void setSenderMemoryReader(SenderMemoryReader reader);
SenderMemoryReader senderMemoryReader();

} // namespace plat::win32
