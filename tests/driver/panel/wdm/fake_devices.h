// Devices of the kernel driver as the panel finds them, without the kernel:
// device tree entries with an audio interface whose path answers the
// private property set from a record the test holds.
#pragma once

#include "devices.h"

#include "devtree/devtree.h"
#include "registry/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wdmtest {

inline constexpr char16_t kAudio[] = u"{6994AD04-93EF-11D0-A3CC-00A0C9223196}";

struct Request {
    GUID set;
    ULONG id;
    ULONG flags;
    std::vector<uint8_t> value;  // as sent (SET) or as answered (GET)
};

// One device's driver: answers GET 0 and 2, takes SETs, records requests.
struct FakeDevice {
    std::mutex m;
    wiremmw::DeviceInfo info{};
    std::vector<Request> requests;
    std::map<ULONG, int> failing;  // id -> requests left to refuse
    bool opens = true;

    DWORD answer(const KSPROPERTY& p, void* out, DWORD outSize, DWORD* returned)
    {
        std::lock_guard<std::mutex> g(m);
        Request r{p.Set, p.Id, p.Flags, {}};
        if (auto it = failing.find(p.Id); it != failing.end() && it->second != 0) {
            --it->second;
            requests.push_back(r);
            return ERROR_GEN_FAILURE;
        }
        const auto* bytes = static_cast<const uint8_t*>(out);
        if (p.Flags & KSPROPERTY_TYPE_SET) {
            r.value.assign(bytes, bytes + outSize);
            if (p.Id == wiremmw::KSPROPERTY_USBMIDI_PATCHROUTE && outSize >= sizeof info.Route)
                std::memcpy(&info.Route, out, sizeof info.Route);
        } else if (p.Id == wiremmw::KSPROPERTY_USBMIDI_DEVICEINFO && outSize >= sizeof info) {
            std::memcpy(out, &info, sizeof info);
            info.InActivity = info.OutActivity = 0;
            *returned = sizeof info;
        } else if (p.Id == wiremmw::KSPROPERTY_USBMIDI_ACTIVITY && outSize >= 4) {
            const wiremmw::Activity a{info.InActivity, info.OutActivity};
            std::memcpy(out, &a, 4);
            info.InActivity = info.OutActivity = 0;
            *returned = 4;
        } else {
            return ERROR_INVALID_FUNCTION;
        }
        requests.push_back(r);
        return ERROR_SUCCESS;
    }
    std::vector<Request> taken()
    {
        std::lock_guard<std::mutex> g(m);
        auto v = std::move(requests);
        requests.clear();
        return v;
    }
};

// A device of `service` with an audio interface; returns its user path.
std::u16string addDevice(const std::u16string& instanceId, const std::u16string& service,
                         std::shared_ptr<FakeDevice> driver);

wiremmw::DeviceInfo unitInfo(uint16_t product, uint16_t slot, const std::u16string& name, uint32_t instance,
                             int outs, int ins);

struct Machine : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    std::vector<std::u16string> paths;
};

} // namespace wdmtest
