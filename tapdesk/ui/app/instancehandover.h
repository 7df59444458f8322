// The single-instance hand-over: a second start of the program offers its
// document to the running instance and ends.
//
// The block a second instance builds in its own memory and the running
// instance reads out of it: a little-endian 32-bit length L (the path's
// bytes + 1), then the path as UTF-8 and a zero byte. The message carries
// the block's address as wParam (0 without a path) and the sender's process
// id as lParam.
#pragma once

#include <windows.h>

class QString;

// How long the second instance gives each window to take the offer.
inline constexpr UINT handOverTimeoutMs = 3000;
// The largest length L the running instance reads.
inline constexpr DWORD handOverBlockLimit = 32 * 1024;

// Second instance: the window-enumeration callback. Offers the block
// (address in `block`, or 0) to a "QWidget" window; FALSE, which ends the
// enumeration, only when the window answered non-zero.
BOOL CALLBACK enumInstanceWindow(HWND window, LPARAM block);

// Second instance: offers argv[1], when there is a non-empty one, to every
// top-level window; the block is freed afterwards.
void handOverToRunningInstance(int argc, char** argv);

// Running instance: the path out of the block at `address` in the process
// `processId`. False when the process cannot be opened or read, runs
// another program than this one, or the block's length is not 1 to
// handOverBlockLimit; then nothing of it is used.
bool readHandOverPath(DWORD processId, ULONG_PTR address, QString* path);
