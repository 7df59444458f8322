// Test hooks of the kernel stand-in: what a test may look at or change that
// a driver cannot. Not for driver code.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "../wdm.h"

namespace plat::kernel {

// --- Pool -------------------------------------------------------------------
// Live blocks (and bytes) per pool tag, so a test can show nothing leaked.
long poolBlocks(ULONG tag);
long poolBlocks();  // all tags
SIZE_T poolBytes(ULONG tag);
std::map<ULONG, long> poolBlocksByTag();
// Makes `count` allocations fail after `after` further successful ones, of
// the given tag only (0: any tag). count -1: every one until cleared.
void failPoolAllocations(int count, int after = 0, ULONG tag = 0);
void clearPoolFailures();
// Tag of the strings that Rtl routines allocate (RtlStringFromGUID).
constexpr ULONG kRtlStringTag = 0x53676E53;  // 'SngS'

// --- Handles ----------------------------------------------------------------
// Kernel handles open now (registry keys, ...).
int openHandleCount();

// --- DPCs and timers --------------------------------------------------------
// Blocks until no DPC is queued or running and no timer is due at the
// stand-in clock's current time. Call it after stepping a ManualClock. Not
// from a DPC.
void waitForDpcs();
int setTimerCount();
// Number of threads that run DPCs at once, as processors do (default 1).
// Completions of the simulated bus use as many threads.
void setProcessorCount(int count);
int processorCount();

// --- I/O manager ------------------------------------------------------------
// IRPs allocated and not freed.
long liveIrps();
// Blocks until no work item is queued or running.
void waitForWorkItems();

// --- Bug checks -------------------------------------------------------------
// Called by KeBugCheckEx. A handler may throw to get out (tests); when it
// returns, or with none, the process aborts with the code.
using BugCheckHandler = void (*)(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4);
void setBugCheckHandler(BugCheckHandler handler);

// --- Devices ----------------------------------------------------------------
// A physical device object as the bus driver would report it, with its
// Plug and Play instance id (e.g. USB\VID_0499&PID_1000\5&1234&0&1) and its
// registry entries under HKLM\SYSTEM\CurrentControlSet\Enum.
PDEVICE_OBJECT createPhysicalDevice(std::u16string_view instanceId);
void deletePhysicalDevice(PDEVICE_OBJECT pdo);
// The canonical registry paths behind IoOpenDeviceRegistryKey.
std::u16string deviceKeyPath(PDEVICE_OBJECT pdo);
std::u16string driverKeyPath(PDEVICE_OBJECT pdo);

} // namespace plat::kernel
