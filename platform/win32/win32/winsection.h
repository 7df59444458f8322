// A library's shared data section: one block of memory that every process
// of the session sees, as a section marked shared in a library is on
// Windows. Real POSIX shared memory, named after the session folder and the
// section's name, so parallel sessions (tests) never meet.
#pragma once

#include "wintypes.h"

namespace plat::win32 {

// Maps the section, creating it zeroed when no process has it yet; `init`
// then runs once, in the creating process, before any other process sees
// the section. The same name and size give the same memory in every process
// of the session; the mapping lasts until the process ends. Null (with the
// last error set) when it cannot be had, or exists with another size.
void* sharedSection(const char* name, size_t size, void (*init)(void* data) = nullptr);

// Removes the section's name, so the next process to ask starts afresh
// (processes that have it mapped keep theirs). For tests.
void removeSharedSection(const char* name);

} // namespace plat::win32
