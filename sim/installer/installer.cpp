#include "installer.h"

#include <windows.h>

namespace sim::installer {

std::vector<std::string> ActionRun::errors() const
{
    std::vector<std::string> out;
    for (const auto& m : messages) {
        const std::string n = m.fields.empty() ? "?" : std::to_string(m.fields[0].integer);
        out.push_back(m.type == INSTALLMESSAGE_USER ? "user " + n : n);
    }
    return out;
}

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
        r.result = ERROR_PROC_NOT_FOUND;
    } else {
        const MSIHANDLE session = plat::msi::openSession(m_properties);
        r.result = action(session);
        r.messages = plat::msi::sessionMessages(session);
        MsiCloseHandle(session);
    }
    m_log.push_back(r);
    return r;
}

} // namespace sim::installer
