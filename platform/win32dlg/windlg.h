// Dialogs of the control panels: dialog boxes built from a module's dialog
// templates, their controls keyed by id (buttons, check boxes, statics,
// combo boxes, scroll bars, icons), the dialog procedure and its messages,
// timers on the stand-in clock, static colours, message boxes and string
// resources. A modal dialog runs its message loop on the caller's thread;
// tests drive it headless through plat::win32::dialogs, and a Qt rendering
// (dialogview.h) lets a person use it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef DWORD COLORREF;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HPEN__;
typedef HPEN__* HPEN;
struct HDC__;
typedef HDC__* HDC;
typedef void* HGDIOBJ;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

#define WM_CLOSE 0x0010
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLORSTATIC 0x0138

#define BN_CLICKED 0
#define CBN_SELCHANGE 1

#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_ADDSTRING 0x0143
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_ERR (-1)

#define BST_UNCHECKED 0
#define BST_CHECKED 1

#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

#define SW_HIDE 0
#define SW_SHOW 5

#define IDOK 1
#define IDCANCEL 2

#define MB_OK 0x00000000u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

#define COLOR_BTNFACE 15
#define PS_SOLID 0

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND control);
BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI IsWindowVisible(HWND window);
HWND WINAPI SetFocus(HWND window);
BOOL WINAPI InvalidateRect(HWND window, const void* rect, BOOL erase);
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, void* timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int WINAPI GetScrollPos(HWND window, int bar);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max);

HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HPEN WINAPI CreatePen(int style, int width, COLORREF color);
BOOL WINAPI DeleteObject(HGDIOBJ object);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
DWORD WINAPI GetSysColor(int index);

namespace plat::win32 {

// A module's resources, as its resource section gives them.
enum class ControlKind { Button, CheckBox, Static, ComboBox, HScrollBar, VScrollBar, Icon, Group };
struct ControlTemplate {
    int id;          // -1: a static nobody addresses
    ControlKind kind;
    std::u16string text; // of an icon control: its icon's name, "#" and the number
    int x, y, width, height; // dialog units
};
struct DialogTemplate {
    std::u16string title;
    int width, height;
    std::vector<ControlTemplate> controls;
};
void registerDialogTemplate(HINSTANCE module, int id, DialogTemplate dialog);
void registerString(HINSTANCE module, UINT id, std::u16string text);
// An icon: a PNG file and the size it gives, in pixels.
struct IconImage {
    int width = 0, height = 0;
    std::vector<unsigned char> png;
};
// False, and nothing registered, when `png` is not a PNG file.
bool registerIcon(HINSTANCE module, int id, std::vector<unsigned char> png);
void unregisterResources(HINSTANCE module);

namespace dialogs {

// The open dialog opened last (null: none); waits up to `ms` for one.
HWND waitForDialog(int ms = 5000);
HWND activeDialog();
const DialogTemplate* templateOf(HWND dialog);

// What a user does. Each runs on the dialog's thread and returns when the
// dialog procedure has handled it (and the statics were repainted).
void click(HWND dialog, int id);            // a check box toggles first
void selectComboItem(HWND dialog, int id, int index);
void scroll(HWND dialog, int id, int code, int position = 0);
void repaint(HWND dialog);                  // every static asks for its colours
// Waits until every message queued so far was handled.
void sync(HWND dialog);

// What the dialog shows.
std::u16string text(HWND dialog, int id);
bool checked(HWND dialog, int id);
bool enabled(HWND dialog, int id);
bool visible(HWND dialog, int id);
std::vector<std::u16string> comboItems(HWND dialog, int id);
int comboSelection(HWND dialog, int id);
struct ScrollState {
    int min, max, pos;
};
ScrollState scrollState(HWND dialog, int id);
// The background the dialog procedure gave the static at its last paint.
COLORREF background(HWND dialog, int id);
// The icon an icon control shows, drawn to the control's size (empty: none).
IconImage icon(HWND dialog, int id);
int focus(HWND dialog);
std::vector<UINT_PTR> timers(HWND dialog);

// Message boxes shown (they answer IDOK at once).
struct MessageBoxRecord {
    std::u16string text, caption;
    UINT type;
};
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();

// A view of dialogs (the Qt rendering): told on the dialog's thread when a
// dialog opens, when something of a control changes (id; 0 for the dialog)
// and when it ends.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void opened(HWND dialog) = 0;
    virtual void changed(HWND dialog, int id) = 0;
    virtual void closed(HWND dialog) = 0;
};
void setObserver(Observer* observer);

} // namespace dialogs
} // namespace plat::win32
