// The stand-in's record of a device object (internal).
#pragma once

#include <atomic>
#include <string>

struct _DEVICE_OBJECT;

struct _DEVOBJ_EXTENSION {
    std::u16string instanceId;  // physical devices: e.g. USB\VID_0499&PID_1000\5&1234&0&1
    std::u16string driverKey;   // physical devices: canonical path of its driver key
    _DEVICE_OBJECT* attachedTo = nullptr;  // the device this one sits on
    _DEVICE_OBJECT* physical = nullptr;    // bottom of the stack
    std::atomic<bool> deleted{false};      // IoDeleteDevice was called
    bool ownedByPool = false;              // IoCreateDevice made it
};
