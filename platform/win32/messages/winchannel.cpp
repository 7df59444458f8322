/*
 * Moves fixed-size frames and raw bytes over Unix-domain stream sockets. One side binds a path
 * with listenAt, the other reaches it with connectTo, and both then exchange frames through
 * readFrame and writeFrame. These rest on readFully and writeFully, which carry on after partial
 * transfers and interrupted calls, so a caller sees a whole transfer or a failure.
 */
#include "winchannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::win32::channel {

namespace {
constexpr uint32_t kMagic = 0x57585256; // "VRXW"

bool addressFor(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path the longest accepted path
    // has 107 bytes.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

bool waitReadable(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, milliseconds);
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up also counts as readable; the recv that follows then reports the end.
        return n > 0;
    }
}

bool readFully(int fd, void* buffer, size_t size, int milliseconds)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // The limit applies to each wait, not to the whole transfer, so data arriving in pieces
        // may take longer in total.
        if (!waitReadable(fd, milliseconds))
            return false;
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool writeFully(int fd, const void* buffer, size_t size)
{
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
        // ends the process.
        const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool readFrame(int fd, Frame& frame, int milliseconds)
{
    return readFully(fd, &frame, sizeof frame, milliseconds) && frame.magic == kMagic;
}

bool writeFrame(int fd, uint32_t kind, uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    const Frame frame{kMagic, kind, a, b, c, d};
    return writeFully(fd, &frame, sizeof frame);
}

int listenAt(const std::string& path)
{
    sockaddr_un address;
    if (!addressFor(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str());
    // bind fails on a path that exists, hence the unlink before it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!addressFor(path, address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

DWORD peerProcess(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return 0;
    return DWORD(credentials.pid);
}

} // namespace plat::win32::channel
