// The stand-in's kernel handle table (internal).
#pragma once

#include <memory>

#include "ntdef.h"

namespace plat::kernel::detail {

// The virtual destructor also makes the type polymorphic, which the dynamic_pointer_cast in
// lookup() needs.
struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
bool closeHandle(HANDLE handle);

// Gives null when the object is not a T, so callers must test the result.
template <class T>
std::shared_ptr<T> lookup(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

} // namespace plat::kernel::detail
