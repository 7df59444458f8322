// The stand-in's record of a physical device (internal; later stand-ins for
// the bus and Plug and Play add to it).
#pragma once

#include <string>

struct _DEVOBJ_EXTENSION {
    std::u16string instanceId;  // e.g. USB\VID_0499&PID_1000\5&1234&0&1
    std::u16string driverKey;   // canonical path of its driver key
};
