// The default remote device: reference counting, the attached host device
// object and thin forwarders to its operations.
#pragma once

#include "funknownhelpers.h"

#include <windows.h>

#include <atomic>

namespace Corvale {

// Two groups of calls meet in this class: the virtual methods that come in through IHWRemote, and
// the non-virtual forwarders with which derived remotes reach the host device. The forwarders pass
// arguments and results through unchanged and load the device pointer anew on each call. Code that
// can run before attach must test hostDevice() itself, as NHWRemote::markResync does.
class HWRemoteBase : public IHWRemote {
public:
    HWRemoteBase() = default;
    // A copy would duplicate the reference count and the device pointer of another live object.
    HWRemoteBase(const HWRemoteBase&) = delete;
    HWRemoteBase& operator=(const HWRemoteBase&) = delete;

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;
    // IPluginBase
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;
    // IHWRemote
    TBool attach(IHostDevice* device) override;
    TBool isAvailable() override;
    TBool restoreState() override;
    TBool saveState() override;
    tresult requestResync() override;
    tresult onControlValue(int32 index, int32 value) override;
    tresult onMidiMessage(MidiMessage* message) override;
    tresult writeControlValue(const ControlRecord* row, int32 index, int32 value) override;
    tresult onDisplayEvent(int32 kind, int32 index, int32 value) override;
    tresult onPageChanged(const char8* page) override;
    tresult onSelectionChanged(FUnknown* object) override;
    tresult onDeviceRemoved(FUnknown* reason) override;
    tresult onIdle() override;

    virtual ~HWRemoteBase();

    // The attached host device object (null until attach). The worker thread
    // reads it too.
    IHostDevice* hostDevice() const { return m_device.load(std::memory_order_acquire); }

    // Forwarders to the host device object; only after attach.
    tresult setOption(int32 code, int32 value) { return hostDevice()->setOption(code, value); }
    tresult setDefaultCommands(const DefaultCommand* table, int32 count)
    {
        return hostDevice()->setDefaultCommands(table, count);
    }
    // The result can be null; createShiftPage tests it before adding sub-pages.
    IMappingPage* createMappingPage(const char8* name) { return hostDevice()->createMappingPage(name); }
    const uint8* getMessageData(MidiMessage* message) { return hostDevice()->getMessageData(message); }
    TBool getMessageStatus(MidiMessage* message, uint8* status, uint8* data1, uint8* data2)
    {
        return hostDevice()->getMessageStatus(message, status, data1, data2);
    }
    tresult sendMidiMessage(uint8 status, uint8 data1, uint8 data2)
    {
        return hostDevice()->sendMidiMessage(status, data1, data2);
    }
    // Only a pointer goes across, no length, so the end must be recognizable in the bytes
    // themselves.
    tresult sendSysEx(const uint8* buffer) { return hostDevice()->sendSysEx(buffer); }
    tresult activateSubPage(const char8* name) { return hostDevice()->activateSubPage(name); }
    tresult addControl(const ControlRecord* row) { return hostDevice()->addControl(row); }
    tresult refreshControl(int32 index) { return hostDevice()->refreshControl(index); }
    TBool getControlState(int32 index, ControlState* state) { return hostDevice()->getControlState(index, state); }

    // A snapshot: another thread may change the count right after the read.
    int32 refCount() const { return m_refCount; }

protected:
    // The release store pairs with the acquire load in hostDevice(): a thread that sees the new
    // pointer also sees what was written before this call. Only the pointer is stored; no
    // reference is taken on the new device or given up on the old one.
    void setHostDevice(IHostDevice* device) { m_device.store(device, std::memory_order_release); }

private:
    // Starts at 1, so the creator already owns a reference and must not call addRef for it.
    volatile LONG m_refCount = 1;
    std::atomic<IHostDevice*> m_device{nullptr};
};

} // namespace Corvale
