// The channel a message travels on between two processes of the session: a
// Unix-domain stream socket to the receiving process's port, carrying
// fixed-size frames. Private to the message stand-in.
#pragma once

#include "win32/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::win32::channel {

enum Kind : uint32_t {
    Send = 1,     // a = the window (receiver's own id), b = message, c = wParam, d = lParam
    Read = 2,     // receiver asks the sender: a = address, b = length
    ReadData = 3, // a = bytes copied; that many bytes follow
    Reply = 4,    // a = 1 delivered / 0 no such window, b = the answer
};

struct Frame {
    uint32_t magic;
    uint32_t kind;
    uint64_t a, b, c, d;
};
static_assert(sizeof(Frame) == 40);

constexpr size_t kMaxReadChunk = size_t(1) << 20;

// Real-time waits: these bound the transport, not the caller's time-out.
bool waitReadable(int fd, int milliseconds);
bool readFully(int fd, void* buffer, size_t size, int milliseconds);
bool writeFully(int fd, const void* buffer, size_t size);
bool readFrame(int fd, Frame& frame, int milliseconds);
bool writeFrame(int fd, uint32_t kind, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0);

// -1 on failure.
int listenAt(const std::string& path);
int connectTo(const std::string& path);
// The process at the other end of a connected socket, as the system knows it.
DWORD peerProcess(int fd);

} // namespace plat::win32::channel
