/*
 * Drives one applet library through its CPlApplet entry point: load, then count, inquire or open,
 * then unload. The module and the entry point are set and cleared together, so a null entry point
 * means nothing is loaded, and the calls then return a failure value or do nothing.
 */
#include "cpl.h"

namespace plat::win32 {

bool ControlPanelHost::load(const char* path)
{
    // A host holds one library at a time, so the earlier one gets its CPL_STOP and CPL_EXIT first.
    unload();
    m_module = LoadLibraryA(path);
    if (!m_module)
        return false;
    m_proc = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, "CPlApplet")));
    if (!m_proc || !m_proc(nullptr, CPL_INIT, 0, 0)) {
        FreeLibrary(m_module);
        m_module = nullptr;
        m_proc = nullptr;
        return false;
    }
    return true;
}

LONG ControlPanelHost::count() { return m_proc ? m_proc(nullptr, CPL_GETCOUNT, 0, 0) : 0; }

bool ControlPanelHost::inquire(int applet, CPLINFO* info, std::u16string* name, std::u16string* description)
{
    if (!m_proc || !info)
        return false;
    *info = CPLINFO{};
    m_proc(nullptr, CPL_INQUIRE, applet, reinterpret_cast<LPARAM>(info));
    char16_t text[256];
    // A missing string gives 0 and leaves the buffer unset, hence the empty string; longer texts
    // are cut to 255 characters.
    if (name)
        *name = LoadStringW(reinterpret_cast<HINSTANCE>(m_module), UINT(info->idName), text, 256) ? text : u"";
    if (description)
        *description = LoadStringW(reinterpret_cast<HINSTANCE>(m_module), UINT(info->idInfo), text, 256) ? text : u"";
    return true;
}

LONG ControlPanelHost::open(int applet)
{
    if (!m_proc)
        return -1;
    CPLINFO info{};
    // The applet's own lData from this inquiry has to be handed back with CPL_DBLCLK.
    m_proc(nullptr, CPL_INQUIRE, applet, reinterpret_cast<LPARAM>(&info));
    return m_proc(nullptr, CPL_DBLCLK, applet, info.lData);
}

void ControlPanelHost::unload()
{
    if (!m_module)
        return;
    // Asked while the applet is still running, since each applet must get its CPL_STOP before the
    // single CPL_EXIT.
    const LONG n = count();
    for (LONG i = 0; i < n; ++i)
        m_proc(nullptr, CPL_STOP, i, 0);
    m_proc(nullptr, CPL_EXIT, 0, 0);
    FreeLibrary(m_module);
    m_module = nullptr;
    m_proc = nullptr;
}

} // namespace plat::win32
