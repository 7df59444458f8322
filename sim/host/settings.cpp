/*
 * Keeps integers and doubles in two separate maps, so a value written as one type is not found
 * when read as the other; both kinds of write share one log.
 */
#include "settings.h"

namespace sim::host {

// Settings

tresult Settings::writeInt(const char8* section, const char8* key, int32 value)
{
    ints[{text(section), text(key)}] = value;
    writes.push_back(text(section) + "/" + text(key));
    return kResultOk;
}

TBool Settings::readInt(const char8* section, const char8* key, int32* value)
{
    auto it = ints.find({text(section), text(key)});
    // A missing entry leaves *value untouched, so a default the caller put there survives.
    if (it == ints.end() || !value)
        return 0;
    *value = it->second;
    return 1;
}

tresult Settings::writeDouble(const char8* section, const char8* key, double value)
{
    doubles[{text(section), text(key)}] = value;
    writes.push_back(text(section) + "/" + text(key));
    return kResultOk;
}

TBool Settings::readDouble(const char8* section, const char8* key, double* value)
{
    auto it = doubles.find({text(section), text(key)});
    if (it == doubles.end() || !value)
        return 0;
    *value = it->second;
    return 1;
}

} // namespace sim::host
