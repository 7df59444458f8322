// The driver's per-process state and the routines its parts share (the
// multimedia entry points, the shared-state threads and the control panel).
#pragma once

#include "shared.h"

#include <wirekrnio.h>

#include <mmddk.h>
#include <windows.h>

#include <atomic>
#include <mutex>

namespace wiremm {

inline constexpr DWORD kNoPort = 9999;
inline constexpr const char16_t* kIniFile = u"WIREMM.INI";
inline constexpr const char16_t* kIniSection = u"WIREMM";

// Thread states: 0 stopped, 1 stop requested, 2 starting, 3 running (readers:
// 3 open, 4 started).
enum : int { ThreadStopped = 0, ThreadStop = 1, ThreadStarting = 2, ThreadRunning = 3, ReaderStarted = 4 };

// What only the process that opened a port can use.
struct LocalPort {
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    HANDLE handle = nullptr;
    DWORD flags = 0;
    LPMIDIHDR first = nullptr; // queued input buffers
    LPMIDIHDR last = nullptr;
    uint8_t* accumulation = nullptr; // output: System Exclusive being collected
    uint32_t fill = 0;
    bool dropping = false; // output: skipping to the end of a message too long to collect
};

struct PortMapEntry {
    int32_t slot;
    int32_t cables;
};

struct Process {
    SharedState* shared = nullptr;
    uint32_t number = 0;
    DWORD pid = 0;
    HMODULE module = nullptr;
    std::atomic<HANDLE> devices[kSlots] = {}; // read by the readers while the scan changes them
    // A handle a request found dead (its unit went away, perhaps to come
    // back under a new handle): the next scan drops it.
    std::atomic<HANDLE> lost[kSlots] = {};

    std::mutex threadsMutex; // starting and stopping threads
    HANDLE watcher = nullptr;
    std::atomic<int> watcherState{ThreadStopped};
    HANDLE readers[kSlots] = {};
    std::atomic<int> readerState[kSlots] = {};
    HANDLE callbackThread = nullptr;
    std::atomic<int> callbackState{ThreadStopped};
    std::atomic<intptr_t> callbackGeneration{0}; // a thread left running from a callback ends on its own

    std::mutex mapsMutex; // the maps: GETNUMDEVS may come on several threads at once
    PortMapEntry outMap[kSlots] = {};
    PortMapEntry inMap[kSlots] = {};
    std::atomic<int> outPortCount{0};
    std::atomic<int> inPortCount{0};
    std::atomic<int> openPorts{0};
    int openInputs = 0; // under threadsMutex, with the input threads' start and stop
    LocalPort local[kPortRecords];
    std::mutex lock; // the input buffer queues
    // Keeps this process's callback thread and its resets and closes of an
    // input apart; other processes only ever write to the rings.
    std::mutex inputMutex;
    // An output's System Exclusive state: a reset may come on another
    // thread while a long buffer is being sent.
    std::mutex outputMutex[kPortRecords];
};

Process& process();
// Maps the shared section (once per process); null when it cannot be had.
SharedState* sharedState();

// Shared state and threads.
void ScanDevices(bool wait);
void DeviceArrived(int slot);
void DeviceRemoved(int slot);
void LoadDeviceRouting(int slot);
void StartWatcher();
void StopWatcher();
void StartInputThreads();
void StopInputThreads();
// An input of this process opened or closed (or its open failed): the
// first one starts the input threads, the last one stops them, counted and
// started or stopped as one step.
void InputOpened();
void InputClosed();
// A reader's state set to open (3) or started (4), unless it is stopping.
void SetReaderState(int slot, int state);
void DistributeInput(const UsbMidiInputRecord* records, int count);
// Ends the System Exclusive thru collections of the slot's input cables in
// `cables` and gives their buffers back: their route was cleared or thru
// switched off, and what they held goes nowhere.
void EndThruCollections(int slot, uint16_t cables);
bool CanOpenPort(int slot, int cable, uint16_t kind);
int AllocPortRecord(int slot, int cable, uint16_t kind, DWORD_PTR callback, DWORD_PTR instance, HANDLE handle,
                    DWORD flags, DWORD* error);
// CanOpenPort and AllocPortRecord as one step; -1 with MMSYSERR_ALLOCATED
// or MMSYSERR_NOMEM in `error` when the port cannot be had.
int OpenPortRecord(int slot, int cable, uint16_t kind, DWORD_PTR callback, DWORD_PTR instance, HANDLE handle,
                   DWORD flags, DWORD* error);
void FreePortRecord(int index);
int CountPresentDevices();
bool processAlive(DWORD pid);
// Takes and releases a shared flag that holds the taker's pid; a flag held
// by a process that has ended is taken over.
bool tryTakeFlag(uint32_t& flag);
void releaseFlag(uint32_t& flag);

// Holds this process's input lock for a scope. On the callback thread,
// which holds it while it calls the application, it is taken already: an
// application that resets or closes an input from its callback does not
// wait for itself.
class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    static bool tryTake(); // for the callback thread's own passes
    static void release();

private:
    bool m_taken = false;
};

// Requests to the older driver. A failed one leaves its error as the last
// error; one to a slot without a handle fails with ERROR_DEVICE_NOT_CONNECTED.
bool GetDeviceInfo(int slot, uint8_t (&info)[12]);
uint16_t ProductIdOf(int slot);
DWORD GetDriverTime(int slot);
bool GetCableInfo(int slot, uint8_t (&block)[72]);
bool GetNameBlock(int slot, UsbMidiName& block);
bool SendShortIoctl(int slot, uint32_t mask, uint32_t kind, const uint8_t* bytes);
bool SendSysExIoctl(int slot, uint32_t mask, const uint8_t* bytes, uint32_t length);
// A request failed because its device is not there (any more): the unit
// went away, or the handle is one of a unit that went away.
bool deviceGone(DWORD error);
// After a request of the slot failed with deviceGone: scans again, unless
// the watcher will do so shortly anyway; true when the slot holds a new
// handle, so the request is worth repeating.
bool Reconnect(int slot);

// Multimedia side.
int MessageLength(uint8_t status);
void GetDeviceName(int slot, char16_t* buffer, size_t size, uint32_t* instance);
void DeliverEvent(int record, const RingEntry& e);
// MMSYSERR_NODRIVER when the unit is not there to take it.
DWORD SendShortMessage(int slot, int cable, const uint8_t* bytes, uint32_t kind);

// Control panel: its dialog and strings in the module's resources.
void RegisterPanelResources(HINSTANCE module);

} // namespace wiremm
