// The user side of kernel streaming against the port class (test, simulator
// and user-mode stand-in side; not for driver code): open a MIDI filter by
// its device interface's symbolic link, send it property requests
// (IOCTL_KS_PROPERTY through the I/O manager), open its pins, set their
// state, write to render pins and read from capture pins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../ks.h"

namespace plat::kernel::ks {

class Pin {
public:
    virtual ~Pin() = default;  // closes the pin (the stream is released)
    virtual NTSTATUS setState(KSSTATE state) = 0;
    // Queues the bytes; the port offers them to the stream now and again on
    // a timer while the stream takes nothing.
    virtual NTSTATUS write(const std::vector<uint8_t>& bytes) = 0;
    // Bytes the port read from the stream so far (taking them), waiting up
    // to timeoutMs for at least one.
    virtual std::vector<uint8_t> read(int timeoutMs = 0) = 0;
    // Bytes queued by write() and not yet taken by the stream.
    virtual size_t unsent() const = 0;
};

class Filter {
public:
    virtual ~Filter() = default;  // closes the filter
    // A device I/O control request on the filter's handle, as
    // DeviceIoControl sends it (the input and output buffers passed as they
    // are); *returned gets the IRP's information.
    virtual NTSTATUS ioControl(ULONG code, void* in, ULONG inLength, void* out, ULONG outLength,
                               ULONG* returned = nullptr) = 0;
    // Sends IOCTL_KS_PROPERTY: the KSPROPERTY {set, id, flags} as input and
    // value (of valueSize bytes; null for none) as the value buffer.
    // *returned gets the bytes the handler reported.
    virtual NTSTATUS property(const GUID& set, ULONG id, ULONG flags, void* value, ULONG valueSize,
                              ULONG* returned = nullptr) = 0;
    // Opens a pin through the miniport's NewStream. Null with the status in
    // *status when refused.
    virtual std::unique_ptr<Pin> openPin(ULONG pinId, bool capture, NTSTATUS* status = nullptr) = 0;
    // From the filter's description as the miniport gives it.
    virtual ULONG pinCount() = 0;
    virtual bool pinIsCapture(ULONG pinId) = 0;  // data flows out of the filter
    virtual bool pinIsBridge(ULONG pinId) = 0;
};

// Opens the filter behind a device interface link (the kernel's "\??\..."
// form or the user form "\\?\..."). Null when nothing answers it.
std::unique_ptr<Filter> openFilter(const std::u16string& symbolicLink, NTSTATUS* status = nullptr);

} // namespace plat::kernel::ks
