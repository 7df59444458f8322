// Kernel-streaming filters in the device namespace: once connected, a
// CreateFileW on the user path of a port-class device interface ("\\?\...")
// opens that filter in the kernel stand-in, and DeviceIoControl with
// IOCTL_KS_PROPERTY reaches its property handlers, as a program on the
// system reaches a kernel-streaming driver. The program that plays the
// system (a test, the demo) connects it once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::ksnamespace {

void connect();
void disconnect();

// What a program sent, for tests: the path, the 24-byte KSPROPERTY and the
// value buffer as it went in.
struct Request {
    std::u16string path;
    std::vector<uint8_t> property;
    std::vector<uint8_t> value;
};
using RequestObserver = std::function<void(const Request&)>;
void setRequestObserver(RequestObserver observer);

} // namespace plat::ksnamespace
