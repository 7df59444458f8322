// The Win32 half: answers the device namespace for paths that name a
// kernel-streaming filter.
#include "ksnamespace.h"
#include "kslink.h"

#include <windows.h>
#include <win32/ks.h>

#include <mutex>

namespace plat::ksnamespace {
namespace {

// The Win32 error a program sees for the kernel's status.
DWORD errorOf(int32_t status)
{
    // Failure statuses are negative as int32_t, so the cast is needed to match the unsigned
    // labels: -1073741811 becomes 0xC000000D.
    switch (uint32_t(status)) {
    case 0x00000000u: return ERROR_SUCCESS;
    case 0x80000005u: return ERROR_MORE_DATA;             // STATUS_BUFFER_OVERFLOW
    case 0xC0000010u: return ERROR_INVALID_FUNCTION;      // STATUS_INVALID_DEVICE_REQUEST
    case 0xC0000002u: return ERROR_INVALID_FUNCTION;      // STATUS_NOT_IMPLEMENTED
    case 0xC00000BBu: return ERROR_NOT_SUPPORTED;         // STATUS_NOT_SUPPORTED
    case 0xC000000Du: return ERROR_INVALID_PARAMETER;     // STATUS_INVALID_PARAMETER
    case 0xC0000023u: return ERROR_INSUFFICIENT_BUFFER;   // STATUS_BUFFER_TOO_SMALL
    case 0xC0000022u: return ERROR_ACCESS_DENIED;         // STATUS_ACCESS_DENIED
    case 0xC000009Au: return ERROR_NOT_ENOUGH_MEMORY;     // STATUS_INSUFFICIENT_RESOURCES
    case 0xC0000017u: return ERROR_NOT_ENOUGH_MEMORY;     // STATUS_NO_MEMORY
    case 0xC0000034u: return ERROR_FILE_NOT_FOUND;        // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000009Du: return ERROR_DEVICE_NOT_CONNECTED;  // STATUS_DEVICE_NOT_CONNECTED
    case 0xC000000Eu: return ERROR_DEVICE_NOT_CONNECTED;  // STATUS_NO_SUCH_DEVICE
    case 0xC00002B6u: return ERROR_DEVICE_NOT_CONNECTED;  // STATUS_DEVICE_REMOVED
    // Any status not listed ends here, whatever its severity.
    default: return ERROR_GEN_FAILURE;
    }
}

// The mutex guards the function object, which setRequestObserver replaces while requests may be
// copying it.
struct Observer {
    std::mutex m;
    RequestObserver observer;
};

Observer& observer()
{
    // Allocated once and not deleted, so a request made while the process shuts down still finds a
    // live mutex.
    static auto* o = new Observer;
    return *o;
}

void observe(const std::u16string& path, const void* in, const void* out, DWORD outSize)
{
    // The function is copied under the lock and called after it is released. An observer may
    // therefore call setRequestObserver without deadlock, but one just replaced can still get a
    // call already under way.
    RequestObserver f;
    {
        std::lock_guard<std::mutex> g(observer().m);
        f = observer().observer;
    }
    if (!f)
        return;
    const auto* p = static_cast<const uint8_t*>(in);
    const auto* v = static_cast<const uint8_t*>(out);
    // Exactly sizeof(KSPROPERTY) bytes are copied, even from a longer input. A null output buffer
    // gives an empty value whatever outSize says.
    f(Request{path, std::vector<uint8_t>(p, p + sizeof(KSPROPERTY)), v ? std::vector<uint8_t>(v, v + outSize) : std::vector<uint8_t>()});
}

class FilterFile final : public plat::win32::DeviceFile {
public:
    FilterFile(std::u16string path, std::shared_ptr<detail::Filter> f) : m_path(std::move(path)), m_filter(std::move(f)) {}
    DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override
    {
        if (code != IOCTL_KS_PROPERTY)
            return ERROR_INVALID_FUNCTION;
        // This must come before the two calls below: both read a whole KSPROPERTY from the input
        // and neither is told its size.
        if (!in || inSize < sizeof(KSPROPERTY))
            return ERROR_INVALID_PARAMETER;
        // Runs before the filter is called, because the handler may overwrite the value buffer and
        // the observer is to see it as it went in.
        observe(m_path, in, out, outSize);
        uint32_t got = 0;
        const int32_t st = m_filter->property(in, out, outSize, &got);
        *returned = got;
        // The byte count is stored for failures too, so a program can get ERROR_MORE_DATA together
        // with the count the handler reported.
        return errorOf(st);
    }

private:
    std::u16string m_path;
    std::shared_ptr<detail::Filter> m_filter;
};

// Device interface paths: "\\?\..." (the form Setup API gives).
bool interfacePath(std::u16string_view path) { return path.size() > 4 && path.substr(0, 4) == u"\\\\?\\"; }

} // namespace

// Works in two steps: the resolver only looks at the form of the path, and the opener it returns
// opens the filter when called. A well-formed path with no filter behind it thus fails in the
// opener, with an error code.
void connect()
{
    plat::win32::setDeviceResolver([](std::u16string_view path) -> plat::win32::DeviceOpener {
        if (!interfacePath(path))
            return {};
        // The opener can run after the resolver has returned, when the viewed characters may be
        // gone, so it captures a string of its own.
        std::u16string link(path);
        return [link](DWORD, DWORD, DWORD* error) -> std::shared_ptr<plat::win32::DeviceFile> {
            int32_t status = 0;
            auto f = detail::openFilter(link, &status);
            if (!f) {
                *error = status == int32_t(0xC0000034u) ? DWORD(ERROR_FILE_NOT_FOUND) : errorOf(status);
                return nullptr;
            }
            // The file object shares ownership of the filter, which stays open until the last
            // reference goes. The error output is not touched on success.
            return std::make_shared<FilterFile>(link, std::move(f));
        };
    });
}

// Files opened earlier hold their own filter and do not depend on the resolver.
void disconnect() { plat::win32::setDeviceResolver(nullptr); }

void setRequestObserver(RequestObserver o)
{
    // Held only for the assignment; passing an empty function turns observing off.
    std::lock_guard<std::mutex> g(observer().m);
    observer().observer = std::move(o);
}

} // namespace plat::ksnamespace
