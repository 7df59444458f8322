// For a module's destructor functions, which run both when the module is
// unloaded and when the process ends: whether the process is ending. Then
// other threads may still run and other modules may be gone, so a module
// frees nothing. Included by one file of each module that needs it.
#pragma once

namespace {

bool g_processEnding = false;

// A static object of the module: its destructor runs before the module's
// destructor functions when the process ends (exit handlers come before the
// loader's finalisation) and after them when the module is unloaded.
struct ProcessEndMark {
    ~ProcessEndMark() { g_processEnding = true; }
} g_processEndMark;

bool processEnding() { return g_processEnding; }

} // namespace
