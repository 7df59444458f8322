// Reference-counted host objects implementing one or more host interfaces.
#pragma once

#include <hostsdk/funknown.h>

#include <atomic>

namespace sim::host {

using namespace Corvale;

// The count starts at one, the creator's reference, which makeRef hands to a Ref without adding
// another. When release brings it to zero the object deletes itself, so it must be created with
// new and never live on the stack.
template <class First, class... Rest>
class HostObject : public First, public Rest... {
public:
    HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    virtual ~HostObject() = default;

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        *obj = nullptr;
        // Each listed interface brings its own FUnknown base, so a plain cast would be ambiguous
        // with several of them. Going through First gives callers the same pointer each time, so
        // they can compare identities.
        if (iidEqual(iid, FUnknown::iid))
            *obj = unknown();
        else
            (void)(match<First>(iid, obj) || ... || match<Rest>(iid, obj));
        if (!*obj)
            *obj = queryExtra(iid);
        if (!*obj)
            return kNoInterface;
        // match and queryExtra only find the pointer; the caller's one reference is added here.
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++m_refs; }
    uint32 release() override
    {
        // Kept in a local because the count is gone once the object has deleted itself.
        const uint32 n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    FUnknown* unknown() { return static_cast<First*>(this); }
    uint32 refCount() const { return m_refs; }

protected:
    // Further interfaces a derived object answers (no reference added here).
    virtual void* queryExtra(const TUID) { return nullptr; }

private:
    template <class I>
    bool match(const TUID iid, void** obj)
    {
        if (!iidEqual(iid, I::iid))
            return false;
        *obj = static_cast<I*>(this);
        return true;
    }

    std::atomic<uint32> m_refs{1};
};

// Holds one reference to a host object.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference. A borrowed pointer needs an addRef first, or the object
    // is released once too often.
    explicit Ref(T* adopt) : m_p(adopt) {}
    Ref(const Ref& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->addRef();
    }
    template <class U>
    Ref(const Ref<U>& o) : m_p(o.get())
    {
        if (m_p)
            m_p->addRef();
    }
    Ref& operator=(const Ref& o)
    {
        if (o.m_p)
            o.m_p->addRef();
        reset();
        m_p = o.m_p;
        return *this;
    }
    ~Ref() { reset(); }
    void reset()
    {
        if (m_p)
            m_p->release();
        m_p = nullptr;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

template <class T, class... A>
Ref<T> makeRef(A&&... args)
{
    return Ref<T>(new T(static_cast<A&&>(args)...));
}

} // namespace sim::host
