// Between the two halves of the bridge, which cannot share headers: the
// kernel's types on one side, the Win32 types on the other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::ksnamespace::detail {

class Filter {
public:
    virtual ~Filter() = default;
    // The property request: `request` is the 24-byte KSPROPERTY. Returns the
    // NTSTATUS; *returned gets the bytes the handler reported.
    virtual int32_t property(const void* request, void* value, uint32_t valueSize, uint32_t* returned) = 0;
};

// Null with the NTSTATUS in *status when nothing answers the path.
std::shared_ptr<Filter> openFilter(const std::u16string& path, int32_t* status);

} // namespace plat::ksnamespace::detail
