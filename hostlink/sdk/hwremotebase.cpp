/*
 * Implements the reference-counted remote object that the host calls, mostly by passing calls on
 * to the host device given to attach. Calls that need the device return 0 or kResultFalse while
 * there is none, and the notifications at the end accept and ignore their event, so a derived
 * class overrides just what it needs.
 */
#include "hwremotebase.h"

namespace Corvale {

HWRemoteBase::~HWRemoteBase() = default;

tresult HWRemoteBase::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    // All three IDs yield the same IHWRemote pointer. The reference added here belongs to the
    // caller, who must release it.
    if (kFUnknownIID.equals(iid) || kIPluginBaseIID.equals(iid) || kIHWRemoteIID.equals(iid)) {
        addRef();
        *obj = static_cast<IHWRemote*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 HWRemoteBase::addRef() { return uint32(InterlockedIncrement(&m_refCount)); }

uint32 HWRemoteBase::release()
{
    // Only the returned count may be used from here on: another thread can change the member, or
    // delete the object, right after the decrement.
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) {
        delete this;
        return 0;
    }
    return uint32(count);
}

tresult HWRemoteBase::initialize(FUnknown*) { return kResultOk; }
tresult HWRemoteBase::terminate() { return kResultOk; }

TBool HWRemoteBase::attach(IHostDevice* device)
{
    setHostDevice(device);
    return 1;
}

TBool HWRemoteBase::isAvailable() { return 1; }

TBool HWRemoteBase::restoreState()
{
    // The pointer is fetched once, so the null test and the call use the same device.
    IHostDevice* device = hostDevice();
    return device ? device->restoreState() : 0;
}

TBool HWRemoteBase::saveState()
{
    IHostDevice* device = hostDevice();
    return device ? device->saveState() : 0;
}

tresult HWRemoteBase::requestResync()
{
    IHostDevice* device = hostDevice();
    return device ? device->requestResync() : kResultFalse;
}

tresult HWRemoteBase::onControlValue(int32 index, int32 value)
{
    IHostDevice* device = hostDevice();
    return device ? device->onControlValue(index, value) : kResultFalse;
}

tresult HWRemoteBase::onMidiMessage(MidiMessage* message)
{
    IHostDevice* device = hostDevice();
    return device ? device->onMidiMessage(message) : kResultFalse;
}

tresult HWRemoteBase::writeControlValue(const ControlRecord* row, int32 index, int32 value)
{
    IHostDevice* device = hostDevice();
    return device ? device->writeControlValue(row, index, value) : kResultFalse;
}

tresult HWRemoteBase::onDisplayEvent(int32, int32, int32) { return kResultOk; }
tresult HWRemoteBase::onPageChanged(const char8*) { return kResultOk; }
tresult HWRemoteBase::onSelectionChanged(FUnknown*) { return kResultOk; }
tresult HWRemoteBase::onDeviceRemoved(FUnknown*) { return kResultOk; }
tresult HWRemoteBase::onIdle() { return kResultOk; }

} // namespace Corvale
