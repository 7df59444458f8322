// Host services that remotes use: application state, clock, dependencies,
// project notifications, commands and the project position.
#pragma once

#include "funknown.h"

namespace Corvale {

class IHostAppState : public FUnknown {
public:
    virtual TBool isForeground() = 0; // slot 3
    virtual TBool isModal() = 0;      // slot 4: a modal dialog is open

    CORVALE_DECLARE_IID(0xA1FB39DA, 0xE63F, 0x4A5B, 0x97, 0x8D, 0x46, 0xDD, 0x81, 0x51, 0xC2, 0xC1);
};

// Host state flags by four-character code.
class IHostStateQuery : public FUnknown {
public:
    virtual TBool queryFlag(int32 code) = 0; // slot 3

    CORVALE_DECLARE_IID(0x28CDCA8B, 0x0A6E, 0x41B3, 0x83, 0x6A, 0xFE, 0xF0, 0xB8, 0xB7, 0x82, 0xFB);
};

class IHostClock : public FUnknown {
public:
    virtual uint32 milliseconds() = 0; // slot 3: the host's millisecond time

    CORVALE_DECLARE_IID(0xA2BFA378, 0x2928, 0x4DBA, 0x97, 0x7F, 0x46, 0xE1, 0x60, 0xDB, 0x0A, 0x38);
};

// Told when an object it depends on changes or goes away.
class IDependent : public FUnknown {
public:
    enum : int32 { kChanged = 1, kDestroyed = 2 };
    virtual void update(FUnknown* object, int32 message) = 0; // slot 3

    CORVALE_DECLARE_IID(0xF52B7AAE, 0xDE72, 0x416D, 0x8A, 0xF1, 0x8A, 0xCE, 0x9D, 0xD7, 0xBD, 0x5E);
};

class IDependencyRegistry : public FUnknown {
public:
    virtual tresult addDependent(FUnknown* object, IDependent* dependent) = 0;    // slot 3
    virtual tresult removeDependent(FUnknown* object, IDependent* dependent) = 0; // slot 4

    CORVALE_DECLARE_IID(0xA85F1A62, 0x0298, 0x4721, 0x9D, 0x1D, 0x11, 0xBA, 0xA0, 0xF0, 0xC4, 0x93);
};

class IProjectNotification : public FUnknown {
public:
    virtual tresult projectActivated(FUnknown* project) = 0;   // slot 3
    virtual tresult projectDeactivated(FUnknown* project) = 0; // slot 4
    virtual tresult projectRenamed(FUnknown* project) = 0;     // slot 5
    virtual tresult projectClosing(FUnknown* project) = 0;     // slot 6
    virtual tresult canCloseProject(FUnknown* project) = 0;    // slot 7: 0 = yes

    CORVALE_DECLARE_IID(0x9F6C60AF, 0xB008, 0x4E0E, 0x9E, 0x17, 0x00, 0x2E, 0x8B, 0x12, 0xCC, 0xE6);
};

class IProjectNotifier : public FUnknown {
public:
    virtual tresult addProjectListener(IProjectNotification* listener) = 0;    // slot 3
    virtual tresult removeProjectListener(IProjectNotification* listener) = 0; // slot 4
    virtual FUnknown* currentProject() = 0;                                     // slot 5: kept by the host

    CORVALE_DECLARE_IID(0xB8FC48A0, 0x67A9, 0x48CB, 0xAD, 0x05, 0xB2, 0xFF, 0x83, 0x20, 0x19, 0xF9);
};

// Run by the host when a command of the extension's own category is
// executed.
class IActionHandler : public FUnknown {
public:
    // slot 3: 0 when handled, 1 when not. A non-zero flag only asks whether
    // the action is the handler's.
    virtual tresult handleAction(const char8* category, const char8* action, int32 flag) = 0;

    CORVALE_DECLARE_IID(0x3C1A9E52, 0x7D04, 0x4B8E, 0x9F, 0x61, 0x0A, 0x2C, 0x5D, 0x8E, 0x4B, 0x17);
};

class ICommandDispatcher : public FUnknown {
public:
    virtual tresult executeCommand(const char8* category, const char8* name) = 0; // slot 3
    virtual tresult addActionHandler(IActionHandler* handler) = 0;                // slot 4
    virtual tresult removeActionHandler(IActionHandler* handler) = 0;             // slot 5

    CORVALE_DECLARE_IID(0x654F34AB, 0x7BE9, 0x40AD, 0xA0, 0x1A, 0xD9, 0xB3, 0x87, 0x7A, 0x11, 0x0E);
};

// The song position of the current project, in seconds.
class IProjectPosition : public FUnknown {
public:
    virtual double position() = 0;                   // slot 3
    virtual tresult setPosition(double seconds) = 0; // slot 4

    CORVALE_DECLARE_IID(0xE4D6799C, 0xD5F7, 0x4FC0, 0xB7, 0x21, 0x8A, 0x08, 0xF1, 0x62, 0x04, 0x53);
};

// A host parameter that holds a time in seconds.
class ITimeParameter : public FUnknown {
public:
    virtual double getTime() = 0;                             // slot 3
    virtual tresult setTime(double seconds, int32 flags) = 0; // slot 4

    CORVALE_DECLARE_IID(0xF8E95050, 0x00E0, 0x4D3A, 0xB4, 0xF3, 0x0E, 0x9E, 0xBF, 0x6D, 0xA6, 0x29);
};

} // namespace Corvale
