// Control Panel applets: the messages a .cpl library's CPlApplet gets, and
// a host that loads one and sends them, as the Control Panel does.
#pragma once

#include "windlg.h"

#include <string>

#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7

typedef struct tagCPLINFO {
    int idIcon;
    int idName;
    int idInfo;
    LONG_PTR lData;
} CPLINFO, *LPCPLINFO;

typedef LONG(CALLBACK* APPLET_PROC)(HWND window, UINT message, LPARAM param1, LPARAM param2);

namespace plat::win32 {

class ControlPanelHost {
public:
    ~ControlPanelHost() { unload(); }
    // Loads the library and sends CPL_INIT; false when it cannot be loaded,
    // has no CPlApplet or refuses CPL_INIT (then it is unloaded again).
    bool load(const char* path);
    // CPL_GETCOUNT.
    LONG count();
    // CPL_INQUIRE for one applet, with its name and information strings
    // read from the library's string resources.
    bool inquire(int applet, CPLINFO* info, std::u16string* name, std::u16string* description);
    // CPL_DBLCLK: the applet's dialog runs in this call.
    LONG open(int applet);
    // CPL_STOP for each applet, CPL_EXIT, and the library unloaded.
    void unload();

private:
    HMODULE m_module = nullptr;
    APPLET_PROC m_proc = nullptr;
};

} // namespace plat::win32
