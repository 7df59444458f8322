// The class every model remote derives from, and the helpers with which the
// models find things in the host: the object tree, the selected mixer
// channel, parameters by name or tag, and host services.
#pragma once

#include "hwremotebase.h"

namespace Corvale {

class NHWRemote : public HWRemoteBase {
public:
    // The options every model sets first in attach: 'miex' 1, 'dsso' 1,
    // '?hbs' 0, in this order.
    void setCommonOptions();
    // addControl for every row of a control table, in table order.
    void declareControls(const ControlRecord* table, int32 count);
    // The "Default" mapping page with the sub-pages "Default" and "Shift",
    // between which the control "Shift" switches; null when the host makes
    // no page.
    IMappingPage* createShiftPage();
    // requestResync of every model: marks the resync that the next idle
    // call carries out and passes the request on to the host device.
    // Without a host device there is nothing to resync: the request is
    // dropped (kResultFalse), as the model's idle calls do nothing then.
    tresult markResync(bool& pending);

    // Reads an incoming message as the unit's System Exclusive. kNotSysEx:
    // its status is not F0 (the caller passes it on). kForeignSysEx: no data,
    // or another prefix (compared byte by byte, so nothing past the
    // message's F7 is read). kOwnSysEx: bytes points at the message.
    enum SysExMatch { kNotSysEx, kForeignSysEx, kOwnSysEx };
    SysExMatch matchSysEx(MidiMessage* message, const uint8* prefix, int32 length, const uint8*& bytes);
    // Passes an incoming message on to the host device; the unit's own
    // System Exclusive is shown to 'own' (with its bytes) first, another
    // prefix's is dropped. kResultFalse before attach.
    template <class Own>
    tresult passOnWithSysEx(MidiMessage* message, const uint8* prefix, int32 length, Own&& own)
    {
        IHostDevice* device = hostDevice();
        if (!device)
            return kResultFalse;
        const uint8* bytes = nullptr;
        const SysExMatch match = matchSysEx(message, prefix, length, bytes);
        if (match == kForeignSysEx)
            return kResultOk;
        if (match == kOwnSysEx)
            own(bytes);
        return device->onMidiMessage(message);
    }
};

// The project notifications a remote follows: which project is current and
// whether the remote is registered with the host's project notifier. The
// remote's own reaction comes in enterProject and leaveProject.
class NProjectFollower : public IProjectNotification {
public:
    // IProjectNotification
    tresult projectActivated(FUnknown* project) override;
    tresult projectDeactivated(FUnknown* project) override; // the current one only
    tresult projectRenamed(FUnknown* project) override;
    tresult projectClosing(FUnknown* project) override;
    tresult canCloseProject(FUnknown* project) override;

protected:
    // The current project (the host's, not referenced), or null.
    FUnknown* activeProject() const { return m_project; }
    // Registers with the project notifier (on) or removes the registration.
    // A remote that stops following hears of no project closing any more:
    // it forgets the current project at once (leaveProject).
    void followProjects(bool on);
    // A resync's look at the host's current project; only while following,
    // so that a project taken up is one whose closing is heard.
    void takeCurrentProject();
    // After a project became current (null when the host has none).
    virtual void enterProject() = 0;
    // After the current project went.
    virtual void leaveProject() = 0;

private:
    FUnknown* m_project = nullptr;
    bool m_listening = false;
};

// Object tree helpers. Host objects may be null (the result is then null,
// -1 or 0); nodes are the host's and are not referenced.
IHostObjectTree* queryObjectTree(); // referenced
IHostObject* selectedChannel(IHostObjectTree* tree);
int32 selectedChannelIndex(IHostObjectTree* tree);
IHostParameter* findParameterByName(IHostObject* object, const char8* name); // referenced
IHostParameter* findParameterByTag(IHostObject* object, int32 tag);          // referenced
IHostObject* findChildByName(IHostObject* object, const char8* name);
int32 countMixerChannels(IHostObjectTree* tree);
IParameterInfo* queryParameterInfo(FUnknown* object); // referenced
IHostObject* queryHostObject(FUnknown* object);       // referenced

// Host services, referenced, or null.
IHostAppState* queryHostAppState();
IDependencyRegistry* queryDependencyRegistry();
ICommandDispatcher* queryCommandDispatcher();
IHostClock* queryHostClock();
IProjectPosition* queryProjectPosition();
IQuickControlSet* queryQuickControlSet(FUnknown* object);
// Whether the host application answers the question (isModal,
// isForeground) with 1; false without its application state.
bool hostAppAnswers(TBool (IHostAppState::*question)());
IHostParameter* queryHostParameter(FUnknown* object);
ITimeParameter* queryTimeParameter(FUnknown* object);

// The host parameters a remote binds for a channel, in slots that keep the
// reference the host's lookup handed over, each with a touch timer (ms).
// The index of the slot that holds the object's parameter, or -1.
int32 boundSlotOf(IHostParameter* const* slots, int32 count, FUnknown* object);
// Stops depending on the slot's parameter, releases it and clears the slot.
void dropBoundSlot(IHostParameter*& slot, int32& touchTimer, IDependent* dependent);
// The same for every slot and then for the channel; a running touch is
// released first.
void dropBoundSlots(IHostParameter** slots, int32* touchTimers, int32 count, IDependent* dependent,
                    FUnknown* channel);
// One idle call (20 ms) of the touch timers; a touch whose time ran out is
// released.
void countDownTouches(IHostParameter* const* slots, int32* touchTimers, int32 count);

// Runs a host command; false without the command dispatcher.
bool executeHostCommand(const char8* category, const char8* name);
// Registers the listener with the project notifier (on) or removes it (off);
// listening records whether it is registered, so each happens once.
void listenToProjects(IProjectNotification* listener, bool on, bool& listening);
// An integer setting from 'minimum' to 'maximum'; false, with value kept,
// when the host has none there or a stored value outside that range.
bool readIntSetting(const char8* section, const char8* key, int32 minimum, int32 maximum, int32& value);
void writeIntSetting(const char8* section, const char8* key, int32 value);

} // namespace Corvale
