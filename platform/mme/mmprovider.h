// How MIDI devices come into the multimedia stand-in. A provider offers
// input and output ports; the stand-in numbers the ports of all attached
// providers into one input list and one output list, in attach order.
// Simulated units are providers; later the system's own drivers are too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::mme {

// The device side of one output port: what the application sends arrives
// here, on the stand-in's delivery thread, in order.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void shortMessage(uint32_t packed) = 0;   // status in the lowest byte
    virtual void longMessage(const uint8_t* data, size_t length) = 0;
};

// The device side of one input port. The provider calls emitShort/emitLong
// on the InputSource it was given; the stand-in queues the data and hands it
// to the application's callback on its own thread (long data fills the
// application's queued buffers, as a driver does).
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void emitShort(uint32_t packed) = 0;
    virtual void emitLong(const uint8_t* data, size_t length) = 0;
};

// Bytes of a short message with this status byte (a data byte: running
// status, two data bytes follow it).
inline size_t shortMessageLength(uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        return status == 0xF1 || status == 0xF3 ? 2 : status == 0xF2 ? 3 : 1;
    default:
        return 3;
    }
}

struct PortInfo {
    std::u16string name;   // at most 31 characters are reported
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
};

// The stand-in never holds its own lock while it calls a provider, so a
// provider may emit input from inside a sink call (a unit answering at once).
// After closeInput returns the provider must not touch that InputSource.
class Provider {
public:
    virtual ~Provider() = default;
    virtual std::vector<PortInfo> inputPorts() = 0;
    virtual std::vector<PortInfo> outputPorts() = 0;
    // Called when the application opens/closes one of this provider's ports.
    // Return false from open to refuse it (MMSYSERR_ALLOCATED).
    virtual bool openOutput(int port, OutputSink** sink) = 0;
    virtual void closeOutput(int port) = 0;
    virtual bool openInput(int port, InputSource* source) = 0;
    virtual void closeInput(int port) = 0;
};

void attachProvider(std::shared_ptr<Provider> provider);
void detachProvider(const std::shared_ptr<Provider>& provider);
void detachAllProviders();

// Fault injection, for error-path tests. Port indices are the application's
// device ids.
enum class Fault {
    None,
    RefuseOpen,       // open returns MMSYSERR_ALLOCATED
    FailSend,         // short and long sends return MMSYSERR_ERROR
    DeviceGone,       // every call on an open handle returns MMSYSERR_NODRIVER;
                      // the device no longer counts. Queued buffers are
                      // forgotten untouched; close still releases the handle.
};
void setOutputFault(int deviceId, Fault fault);
void setInputFault(int deviceId, Fault fault);
void clearFaults();

// Blocks until every callback queued so far has been delivered, and every
// message sent so far has reached its provider (including what a provider
// emitted in answer while taking it).
void flushCallbacks();

// Handles opened and not yet closed, so a test can show that none leaked.
int openHandleCount();

// Provider modules, loaded as the system loads its installed MIDI drivers:
// at the first use of the API the stand-in loads each shared module named
// in the environment variable below (paths separated by ':') and attaches
// the provider that the module's exported factory makes:
//     extern "C" plat::mme::Provider* vrxCreateMidiProvider();
// A module that cannot be loaded, or has no factory, or whose factory
// answers null, is skipped (with a line on stderr). Modules stay loaded.
inline constexpr const char* providerModulesVariable = "VRX_MIDI_PROVIDERS";
inline constexpr const char* providerFactoryName = "vrxCreateMidiProvider";
using ProviderFactory = Provider* (*)();
// Loads the modules of a ':'-separated list now; answers how many providers
// were attached. The first use of the API does this once with the
// environment variable's value.
int loadProviderModules(const std::string& list);

} // namespace plat::mme
