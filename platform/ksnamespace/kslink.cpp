// The kernel half: opens the port class's filter behind a link.
#include "kslink.h"

#include <kernel/ksclient.h>

#include <cstring>
#include <mutex>

namespace plat::ksnamespace::detail {
namespace {

class KernelFilter final : public Filter {
public:
    explicit KernelFilter(std::unique_ptr<plat::kernel::ks::Filter> f) : m_filter(std::move(f)) {}
    int32_t property(const void* request, void* value, uint32_t valueSize, uint32_t* returned) override
    {
        KSPROPERTY p;
        std::memcpy(&p, request, sizeof p);
        ULONG got = 0;
        // One request at a time per handle, as the filter's file object is one.
        std::lock_guard<std::mutex> g(m_mutex);
        const NTSTATUS st = m_filter->property(p.Set, p.Id, p.Flags, valueSize ? value : nullptr, valueSize, &got);
        *returned = got;
        return st;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<plat::kernel::ks::Filter> m_filter;
};

} // namespace

std::shared_ptr<Filter> openFilter(const std::u16string& path, int32_t* status)
{
    NTSTATUS st = STATUS_SUCCESS;
    auto f = plat::kernel::ks::openFilter(path, &st);
    *status = st;
    if (!f)
        return nullptr;
    return std::make_shared<KernelFilter>(std::move(f));
}

} // namespace plat::ksnamespace::detail
