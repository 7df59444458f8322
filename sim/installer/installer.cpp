/*
 * Loads a custom-action library and calls its exports as Windows Installer would, each in a
 * session of its own that starts from the stored properties. Each call becomes an ActionRun with
 * the result and the messages the action sent, which is both returned and added to the log. The
 * functions outside the class turn such a run into text, with a meaning for each result and error
 * number.
 */
#include "installer.h"

#include <windows.h>

namespace sim::installer {

std::vector<std::string> ActionRun::errors() const
{
    std::vector<std::string> out;
    for (const auto& m : messages) {
        // The first field holds the error number; a message without fields is listed as "?".
        const std::string n = m.fields.empty() ? "?" : std::to_string(m.fields[0].integer);
        out.push_back(m.type == INSTALLMESSAGE_USER ? "user " + n : n);
    }
    return out;
}

std::string resultMeaning(UINT result)
{
    switch (result) {
    case ERROR_SUCCESS:
        return "ERROR_SUCCESS: the action succeeded, the installation goes on";
    case ERROR_INSTALL_FAILURE:
        return "ERROR_INSTALL_FAILURE: the action failed, Windows Installer ends the installation";
    case ERROR_PROC_NOT_FOUND:
        return "ERROR_PROC_NOT_FOUND: the library has no such export";
    default:
        return "an unexpected result";
    }
}

std::string errorCondition(int number)
{
    switch (number) {
    case 25001:
        return "no present USB device matches the device table";
    case 25003:
        return "the process token does not contain the Administrators group, or the check itself failed";
    case 25004:
        return "administrator, but not Windows NT with a major version above 4";
    case 25005:
        return "no usable source folder (none given or stored, too long, or without the driver files), "
               "nothing to install, or a copy failed";
    case 25008:
        return "a downgrade: an installed driver file is newer than the package's (PreventDowngrade: always)";
    case 25009:
        return "not enough free MIDI driver slots for the older generation";
    default:
        return "not in the package's Error table";
    }
}

std::vector<std::string> describe(const ActionRun& run)
{
    std::vector<std::string> lines = {run.action + " -> " + std::to_string(run.result) + " (" +
                                      resultMeaning(run.result) + ")"};
    for (const auto& m : run.messages) {
        // A message without fields counts as number 0, which errorCondition reports as not in the
        // table.
        const int number = m.fields.empty() ? 0 : m.fields[0].integer;
        lines.push_back(std::string(m.type == INSTALLMESSAGE_USER ? "message " : "error ") + std::to_string(number) +
                        ": " + errorCondition(number));
    }
    return lines;
}

// A failed load leaves the handle null. entry() then returns null and each run ends with
// ERROR_PROC_NOT_FOUND instead of a call.
Installer::Installer(const std::string& libraryPath) { m_module = LoadLibraryA(libraryPath.c_str()); }

Installer::~Installer()
{
    if (m_module)
        FreeLibrary(static_cast<HMODULE>(m_module));
}

void* Installer::entry(const char* exportName) const
{
    if (!m_module)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_module), exportName));
}

void Installer::setProperty(const std::u16string& name, const std::u16string& value) { m_properties[name] = value; }

ActionRun Installer::run(const char* exportName)
{
    ActionRun r;
    r.action = exportName;
    using Action = UINT(WINAPI*)(MSIHANDLE);
    auto action = reinterpret_cast<Action>(entry(exportName));
    if (!action) {
        // No session is opened here, so the run has no messages, but it is still logged.
        r.result = ERROR_PROC_NOT_FOUND;
    } else {
        // Opened anew for each action, so properties set between two runs are in the second one's
        // session.
        const MSIHANDLE session = plat::msi::openSession(m_properties);
        r.result = action(session);
        // Read before the handle is closed, because it is no longer valid afterwards.
        r.messages = plat::msi::sessionMessages(session);
        MsiCloseHandle(session);
    }
    m_log.push_back(r);
    return r;
}

std::vector<ActionRun> Installer::runInstallation(const std::vector<const char*>& exportNames)
{
    std::vector<ActionRun> runs;
    for (const char* name : exportNames) {
        runs.push_back(run(name));
        // The failed run is already in the list: if the second of three actions fails, two runs
        // are returned and the third is not called.
        if (runs.back().result != ERROR_SUCCESS)
            break;
    }
    return runs;
}

} // namespace sim::installer
