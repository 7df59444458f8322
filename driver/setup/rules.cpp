#include "devicetable.h"

namespace drvsetup {

int MatchHardwareIds(std::vector<std::u16string>& ids, size_t* idIndex)
{
    for (size_t i = 0; i < ids.size(); ++i) {
        for (auto& c : ids[i])
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        for (int r = 0; r < kDeviceModelCount; ++r)
            if (ids[i].find(DeviceModelTable[r].hardwareId) != std::u16string::npos) {
                if (idIndex)
                    *idIndex = i;
                return r;
            }
    }
    return -1;
}

// Vista and later always take the WDM generation, whatever the model's XP
// flag says; so does version 5.2. XP follows the flag, 2000 the older one.
Generation GenerationFor(WindowsVersion v, BYTE legacyOnXp)
{
    if (v.major > 5 || v.minor >= 2)
        return Generation::Wdm;
    if (v.minor == 1)
        return legacyOnXp ? Generation::Older : Generation::Wdm;
    return Generation::Older;
}

UpdateChoice UpdateChoiceFor(WindowsVersion v, BYTE legacyOnXp)
{
    if (v.major > 5)
        return {1, true};
    if (v.minor == 1 && !legacyOnXp)
        return {2, true};
    return {1, false};
}

std::vector<const WCHAR*> VersionedDriverFiles(WindowsVersion v)
{
    if (v.major > 5)
        return {u"wirekrnw.sys"};
    if (v.minor >= 1) // XP by the table, 5.2 by the device update: both generations
        return {u"wirekrnw.sys", u"wirekrn.sys"};
    return {u"wirekrn.sys"};
}

} // namespace drvsetup
