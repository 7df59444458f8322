// The Windows Installer as the driver package sees it: it loads the
// custom-action library, opens a session with the package's properties,
// calls the actions and records their results and messages.
#pragma once

#include "msi.h"

#include <map>
#include <string>
#include <vector>

namespace sim::installer {

struct ActionRun {
    std::string action;
    UINT result = 0;
    std::vector<plat::msi::Message> messages;
    // The error numbers sent, in order ("25005", "user 25008").
    std::vector<std::string> errors() const;
};

// What a custom action's result means to Windows Installer.
std::string resultMeaning(UINT result);
// The condition the package's Error table gives for an error number.
std::string errorCondition(int number);
// A run for people: the action, its result and what it means, then each
// message with its number's condition.
std::vector<std::string> describe(const ActionRun& run);

class Installer {
public:
    // Loads the library (a path); loaded() tells whether that worked.
    explicit Installer(const std::string& libraryPath);
    ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    bool loaded() const { return m_module != nullptr; }
    // Looks an export up as the installer does, by its exported name.
    void* entry(const char* exportName) const;

    // Properties of the next sessions.
    void setProperty(const std::u16string& name, const std::u16string& value);

    // Runs an action ("IsAdmin", "InstallKernelDriver", ...,
    // "_UpdateKernelDriver@4") in a new session.
    ActionRun run(const char* exportName);
    // Runs the actions as one installation: the first that fails ends it,
    // as Windows Installer ends an installation. The runs made, in order.
    std::vector<ActionRun> runInstallation(const std::vector<const char*>& exportNames);
    const std::vector<ActionRun>& log() const { return m_log; }

private:
    void* m_module = nullptr;
    std::map<std::u16string, std::u16string> m_properties;
    std::vector<ActionRun> m_log;
};

} // namespace sim::installer
