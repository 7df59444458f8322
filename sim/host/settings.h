// The simulated host's settings store.
#pragma once

#include "calls.h"

#include <hostsdk/ihostobjects.h>

#include <map>
#include <string>
#include <vector>

namespace sim::host {

// The maps are public, so values can be put in or checked directly, without the log entry that
// writeInt and writeDouble add.
class Settings final : public HostObject<IDeviceSettings> {
public:
    tresult writeInt(const char8* section, const char8* key, int32 value) override;
    TBool readInt(const char8* section, const char8* key, int32* value) override;
    tresult writeDouble(const char8* section, const char8* key, double value) override;
    TBool readDouble(const char8* section, const char8* key, double* value) override;

    std::map<std::pair<std::string, std::string>, int32> ints;
    std::map<std::pair<std::string, std::string>, double> doubles;
    // A repeated write adds another entry, even with the same value; the type is not recorded.
    std::vector<std::string> writes; // "section/key" in order
};
} // namespace sim::host
