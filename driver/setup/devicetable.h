// The supported devices (all of USB vendor 0499) and the rules that pick a
// driver generation for them by Windows version.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace drvsetup {

struct DeviceModel {
    const WCHAR* hardwareId; // substring of a device's hardware ID
    const WCHAR* token;      // model token in the argument list
    const WCHAR* wdmInf;
    const WCHAR* legacyInf;
    BYTE legacyOnXp; // 1: Windows XP uses the older generation for this model
};

constexpr int kDeviceModelCount = 119;
extern const DeviceModel DeviceModelTable[kDeviceModelCount];

// The row that the first matching ID matches (each ID is upper-cased in
// place; the first row in table order wins for it), or -1. *idIndex tells
// which ID matched.
int MatchHardwareIds(std::vector<std::u16string>& ids, size_t* idIndex = nullptr);

enum class Generation { Wdm, Older };

struct WindowsVersion {
    DWORD major = 0;
    DWORD minor = 0;
};

// Which generation a model gets (selection, device counts, INF copy).
Generation GenerationFor(WindowsVersion v, BYTE legacyOnXp);

// How a connected device's driver is updated: in which of the two passes
// and with which INF column.
struct UpdateChoice {
    int pass;  // 1 or 2
    bool wdmInf;
};
UpdateChoice UpdateChoiceFor(WindowsVersion v, BYTE legacyOnXp);

// The installed driver files whose versions are compared, in order.
std::vector<const WCHAR*> VersionedDriverFiles(WindowsVersion v);

} // namespace drvsetup
