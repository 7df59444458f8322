// Calling helpers over reference-counted interfaces, and the host context
// through which every host service is reached.
#pragma once

#include "fuid.h"

namespace Corvale {

template <class I>
inline void releaseIfNotNull(I* object)
{
    if (object)
        object->release();
}

// The object's interface I, referenced, or null (also for a null object).
template <class I>
inline I* queryInterfaceOf(FUnknown* object)
{
    if (!object)
        return nullptr;
    void* out = nullptr;
    if (object->queryInterface(I::iid, &out) != kResultOk)
        return nullptr;
    return static_cast<I*>(out);
}

// Unit-by-unit comparison: 0 when equal, negative when a is smaller or a
// prefix of b, positive otherwise. A null text counts as empty.
int32 compareUtf16(const char16* a, const char16* b);

// The host context kept by the service object (null until the host was
// accepted once), with the reference it took. It is kept for the library's
// life: releaseHostContext gives the reference back when the library is
// unloaded. setHostContext stores a pointer and takes no reference.
IRemoteHost* hostContext();
void setHostContext(IRemoteHost* context);
void releaseHostContext();

// The host service I from the host context, referenced, or null.
template <class I>
inline I* getHostInterface()
{
    IRemoteHost* host = hostContext();
    if (!host)
        return nullptr;
    void* out = nullptr;
    if (host->getHostInterface(I::iid, &out) != kResultOk)
        return nullptr;
    return static_cast<I*>(out);
}

// Holds one reference and releases it at the end of the scope.
template <class I>
class ScopedRef {
public:
    explicit ScopedRef(I* object = nullptr) : m_object(object) {}
    ~ScopedRef() { releaseIfNotNull(m_object); }
    ScopedRef(const ScopedRef&) = delete;
    ScopedRef& operator=(const ScopedRef&) = delete;
    I* get() const { return m_object; }
    I* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    I* m_object;
};

} // namespace Corvale
