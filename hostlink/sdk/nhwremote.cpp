/*
 * Does the work the model remotes share: declaring controls and pages, recognizing System
 * Exclusive, searching the host's object tree, keeping bound parameters in slots and following the
 * current project. Lookups start at the mixer or a given node and walk down through getChild. A
 * bound slot is matched by boundSlotOf, has its touch timed by countDownTouches and is emptied by
 * dropBoundSlots. NProjectFollower turns the host's notifications into enterProject and
 * leaveProject, and takeCurrentProject enters by the same path.
 */
#include "nhwremote.h"

#include <cstring>

namespace Corvale {

namespace {

// A null object, a missing own name or a null search name is no match, so strcmp gets two valid
// strings.
bool nameIs(IHostObject* object, const char8* name)
{
    const char8* own = object ? object->getName() : nullptr;
    return own && name && std::strcmp(own, name) == 0;
}

// Returns -1 without a mixer or without its "selected" parameter. The parameter comes referenced
// and is released once its value is read.
int32 selectedIndexOf(IHostObject* mixer)
{
    IHostParameter* selected = mixer ? mixer->findParameter("selected") : nullptr;
    if (!selected)
        return -1;
    const int32 index = selected->getValue();
    selected->release();
    return index;
}

} // namespace

// Each call goes through the attached device, and the results are not looked at: a refused option
// does not stop the next one.
void NHWRemote::setCommonOptions()
{
    setOption(fourCC("miex"), 1);
    setOption(fourCC("dsso"), 1);
    setOption(fourCC("?hbs"), 0);
}

// Hands out pointers into the caller's table, not copies of the rows. A count of 0 declares
// nothing.
void NHWRemote::declareControls(const ControlRecord* table, int32 count)
{
    for (int32 i = 0; i < count; ++i)
        addControl(&table[i]);
}

IMappingPage* NHWRemote::createShiftPage()
{
    IMappingPage* page = createMappingPage("Default");
    if (!page)
        return nullptr;
    page->addSubPage("Default");
    page->addSubPage("Shift");
    // One binding for each direction: "Shift" leads from "Default" to "Shift", and the same
    // control leads back.
    page->bindCommand("Default", "Shift", "Remote", "Shift", 0);
    page->bindCommand("Shift", "Shift", "Remote", "Default", 0);
    return page;
}

tresult NHWRemote::markResync(bool& pending)
{
    IHostDevice* device = hostDevice();
    if (!device)
        return kResultFalse;
    // Set before the host call, so the mark stays whatever result that call returns.
    pending = true;
    return device->requestResync();
}

NHWRemote::SysExMatch NHWRemote::matchSysEx(MidiMessage* message, const uint8* prefix, int32 length,
                                            const uint8*& bytes)
{
    // Cleared first, so bytes is non-null only together with kOwnSysEx.
    bytes = nullptr;
    uint8 status = 0, data1 = 0, data2 = 0;
    // A message whose status can't be read also counts as kNotSysEx, so passOnWithSysEx still
    // hands it to the host device.
    if (!getMessageStatus(message, &status, &data1, &data2) || status != 0xF0)
        return kNotSysEx;
    const uint8* data = getMessageData(message);
    if (!data)
        return kForeignSysEx;
    // The host ends System Exclusive with an F7 but gives no length: the
    // compare stops there, whatever the prefix.
    for (int32 i = 0; i < length; ++i)
        if (data[i] == 0xF7 || data[i] != prefix[i])
            return kForeignSysEx;
    // Here the first length bytes are known to match and to hold no F7. With length 3, a message
    // F0 01 F7 fails at index 2 and index 3 is never read. Code that reads beyond the prefix must
    // look for the F7 itself.
    bytes = data;
    return kOwnSysEx;
}

IHostObjectTree* queryObjectTree() { return getHostInterface<IHostObjectTree>(); }

IHostObject* selectedChannel(IHostObjectTree* tree)
{
    IHostObject* mixer = tree ? tree->findObject("Mixer", 0) : nullptr;
    const int32 index = selectedIndexOf(mixer);
    if (index < 0)
        return nullptr;
    // mixer can't be null here: selectedIndexOf returns -1 for a null mixer, and that has already
    // returned.
    return mixer->getChild(index);
}

int32 selectedChannelIndex(IHostObjectTree* tree)
{
    return selectedIndexOf(tree ? tree->findObject("Mixer", 0) : nullptr);
}

// Searches depth first, the object itself before its children. A match deep under the first child
// therefore wins over one directly on the second child.
IHostParameter* findParameterByName(IHostObject* object, const char8* name)
{
    if (!object || !name)
        return nullptr;
    if (IHostParameter* found = object->findParameter(name))
        return found;
    const int32 count = object->countChildren();
    for (int32 i = 0; i < count; ++i)
        if (IHostParameter* found = findParameterByName(object->getChild(i), name))
            return found;
    return nullptr;
}

IHostParameter* findParameterByTag(IHostObject* object, int32 tag)
{
    // Tag 0 counts as no tag and finds nothing, so a control without a tag can't pick up some
    // arbitrary parameter.
    if (!object || tag == 0)
        return nullptr;
    if (IHostParameter* found = object->findParameterByTag(tag))
        return found;
    const int32 count = object->countChildren();
    for (int32 i = 0; i < count; ++i)
        if (IHostParameter* found = findParameterByTag(object->getChild(i), tag))
            return found;
    return nullptr;
}

// Compares all direct children before going deeper, so a near match wins over a deeper one under
// an earlier sibling. The object's own name is not compared.
IHostObject* findChildByName(IHostObject* object, const char8* name)
{
    if (!object || !name)
        return nullptr;
    const int32 count = object->countChildren();
    for (int32 i = 0; i < count; ++i) {
        IHostObject* child = object->getChild(i);
        if (nameIs(child, name))
            return child;
    }
    for (int32 i = 0; i < count; ++i)
        if (IHostObject* found = findChildByName(object->getChild(i), name))
            return found;
    return nullptr;
}

int32 countMixerChannels(IHostObjectTree* tree)
{
    static const char8* const kChannelKinds[] = {"AudioChannel", "MidiChannel", "Synth", "FxChannel",
                                                 "GroupChannel"};
    IHostObject* mixer = tree ? tree->findObject("Mixer", 0) : nullptr;
    if (!mixer)
        return 0;
    int32 channels = 0;
    // Direct children only: a channel nested in another node is not counted.
    const int32 count = mixer->countChildren();
    for (int32 i = 0; i < count; ++i) {
        IHostObject* child = mixer->getChild(i);
        for (const char8* kind : kChannelKinds) {
            if (nameIs(child, kind)) {
                ++channels;
                // A child counts once, and its name needs no comparison with the remaining kinds.
                break;
            }
        }
    }
    return channels;
}

IParameterInfo* queryParameterInfo(FUnknown* object) { return queryInterfaceOf<IParameterInfo>(object); }
IHostObject* queryHostObject(FUnknown* object) { return queryInterfaceOf<IHostObject>(object); }

IHostAppState* queryHostAppState() { return getHostInterface<IHostAppState>(); }
IDependencyRegistry* queryDependencyRegistry() { return getHostInterface<IDependencyRegistry>(); }
ICommandDispatcher* queryCommandDispatcher() { return getHostInterface<ICommandDispatcher>(); }
IHostClock* queryHostClock() { return getHostInterface<IHostClock>(); }
IProjectPosition* queryProjectPosition() { return getHostInterface<IProjectPosition>(); }
IQuickControlSet* queryQuickControlSet(FUnknown* object) { return queryInterfaceOf<IQuickControlSet>(object); }
IHostParameter* queryHostParameter(FUnknown* object) { return queryInterfaceOf<IHostParameter>(object); }
ITimeParameter* queryTimeParameter(FUnknown* object) { return queryInterfaceOf<ITimeParameter>(object); }

int32 boundSlotOf(IHostParameter* const* slots, int32 count, FUnknown* object)
{
    // The query adds a reference, needed only for comparing addresses; it is given back below
    // whether or not a slot matches.
    IHostParameter* parameter = queryHostParameter(object);
    if (!parameter)
        return -1;
    int32 slot = -1;
    for (int32 i = 0; i < count && slot < 0; ++i)
        if (slots[i] && slots[i] == parameter)
            slot = i;
    parameter->release();
    return slot;
}

void dropBoundSlot(IHostParameter*& slot, int32& touchTimer, IDependent* dependent)
{
    // Cleared even for an empty slot, so no old time carries over to the next parameter bound
    // here.
    touchTimer = 0;
    if (!slot)
        return;
    if (IDependencyRegistry* registry = queryDependencyRegistry()) {
        // Comes before the slot's release, while the slot's reference still keeps the parameter
        // alive for the registry.
        registry->removeDependent(slot, dependent);
        registry->release();
    }
    slot->release();
    slot = nullptr;
}

void dropBoundSlots(IHostParameter** slots, int32* touchTimers, int32 count, IDependent* dependent,
                    FUnknown* channel)
{
    // A separate pass, because dropBoundSlot zeroes the timer and clears the slot; afterwards
    // nothing would tell which touches were running.
    for (int32 i = 0; i < count; ++i)
        if (slots[i] && touchTimers[i] > 0)
            slots[i]->releaseTouch();
    for (int32 i = 0; i < count; ++i)
        dropBoundSlot(slots[i], touchTimers[i], dependent);
    // Only the dependency on the channel ends here; its reference count is left alone. A null
    // channel skips the step.
    if (IDependencyRegistry* registry = channel ? queryDependencyRegistry() : nullptr) {
        registry->removeDependent(channel, dependent);
        registry->release();
    }
}

void countDownTouches(IHostParameter* const* slots, int32* touchTimers, int32 count)
{
    for (int32 i = 0; i < count; ++i) {
        if (slots[i] && touchTimers[i] > 0) {
            // Time is counted in calls, not measured. A timer of 50 goes to 30, 10 and -10, so the
            // touch ends on the third call; the timer is then set to 0, which means no running
            // touch.
            touchTimers[i] -= 20;
            if (touchTimers[i] <= 0) {
                slots[i]->releaseTouch();
                touchTimers[i] = 0;
            }
        }
    }
}

// The question is a pointer to a member function, so one helper serves every IHostAppState method
// of that signature and releases the interface in one place.
bool hostAppAnswers(TBool (IHostAppState::*question)())
{
    IHostAppState* app = queryHostAppState();
    const bool yes = app && (app->*question)() == 1;
    releaseIfNotNull(app);
    return yes;
}

bool executeHostCommand(const char8* category, const char8* name)
{
    ICommandDispatcher* dispatcher = queryCommandDispatcher();
    if (!dispatcher)
        return false;
    // The command's own result is not looked at: true means only that a dispatcher was there to
    // take it.
    dispatcher->executeCommand(category, name);
    dispatcher->release();
    return true;
}

void listenToProjects(IProjectNotification* listener, bool on, bool& listening)
{
    IProjectNotifier* notifier = getHostInterface<IProjectNotifier>();
    if (!notifier)
        return;
    // A refused registration leaves listening false, so a later call with on tries again.
    if (on && !listening)
        listening = notifier->addProjectListener(listener) == kResultOk;
    else if (!on && listening) {
        notifier->removeProjectListener(listener);
        listening = false;
    }
    notifier->release();
}

// The project is stored before enterProject runs, so activeProject() already answers with it
// there. Repeating the same project enters it again.
tresult NProjectFollower::projectActivated(FUnknown* project)
{
    m_project = project;
    enterProject();
    return kResultOk;
}

tresult NProjectFollower::projectDeactivated(FUnknown* project)
{
    // Clearing m_project before leaveProject makes activeProject() null inside it. It also makes a
    // second notice for the same project do nothing, so deactivation followed by closing leaves
    // once.
    if (project && project == m_project) {
        m_project = nullptr;
        leaveProject();
    }
    return kResultOk;
}

tresult NProjectFollower::projectRenamed(FUnknown*) { return kResultOk; }

tresult NProjectFollower::projectClosing(FUnknown* project) { return projectDeactivated(project); }

tresult NProjectFollower::canCloseProject(FUnknown*) { return kResultOk; }

void NProjectFollower::followProjects(bool on)
{
    listenToProjects(this, on, m_listening);
    // With no current project there is nothing to leave, so leaveProject is not called.
    if (!on && m_project) {
        m_project = nullptr;
        leaveProject();
    }
}

void NProjectFollower::takeCurrentProject()
{
    if (!m_listening)
        return;
    IProjectNotifier* notifier = getHostInterface<IProjectNotifier>();
    if (!notifier)
        return;
    // Enters even when the project is unchanged or null, so enterProject must cope with being
    // repeated.
    projectActivated(notifier->currentProject());
    notifier->release();
}

bool readIntSetting(const char8* section, const char8* key, int32 minimum, int32 maximum, int32& value)
{
    IDeviceSettings* settings = getHostInterface<IDeviceSettings>();
    if (!settings)
        return false;
    int32 stored = 0;
    // Read into a local first, so a rejected number never reaches the caller: with limits 0 to
    // 127, a stored 200 returns false and leaves value as it was.
    const bool read = settings->readInt(section, key, &stored) == 1 && stored >= minimum && stored <= maximum;
    settings->release();
    if (read)
        value = stored;
    return read;
}

// Without the settings service the value is dropped silently, and the caller gets no sign of it.
void writeIntSetting(const char8* section, const char8* key, int32 value)
{
    if (IDeviceSettings* settings = getHostInterface<IDeviceSettings>()) {
        settings->writeInt(section, key, value);
        settings->release();
    }
}

} // namespace Corvale
