// What the two control panels share: the routing matrices (ids, the 4 x 4
// window onto a 16 x 16 table, scrolling), the activity blink, the test
// messages and the dialog's layout.
#pragma once

#include <windlg.h>

#include <array>
#include <cstdint>
#include <functional>

namespace panel {

enum class Matrix { Out = 0, In = 1, Thru = 2 };
inline constexpr std::array<Matrix, 3> kMatrices = {Matrix::Out, Matrix::In, Matrix::Thru};

inline constexpr int kDialog = 101;
inline constexpr int kDeviceCombo = 1001;
inline constexpr int kThruCheck = 1174;
inline constexpr int kPortNameCheck = 1175;
inline constexpr int kAllNotesOff = 3;
inline constexpr int kAllNotesOn = 4;
inline constexpr int kWindow = 4;  // rows and columns shown
inline constexpr int kTable = 16;  // rows and columns of a table

struct MatrixIds {
    int boxes;        // box id = boxes + 10 * row + column, row and column 1..4
    int rowLabels;    // + row
    int columnLabels; // + column
    int columnScroll;
    int rowScroll;
    int rowWords; // + row: the word before a row ("OUT", "IN"); 0: none
};

constexpr MatrixIds idsOf(Matrix m)
{
    switch (m) {
    case Matrix::Out: return {3100, 3010, 3020, 3001, 3002, 3030};
    case Matrix::In: return {2100, 2010, 2020, 2001, 2002, 2030};
    default: return {4100, 4010, 4020, 4001, 4002, 0};
    }
}

// The box a control id is, with its row and column in the window (1..4).
struct Box {
    Matrix matrix;
    int row;
    int column;
};
bool boxOf(int id, Box* box);

// Window positions (the first row and column shown) of the three matrices.
struct Positions {
    int row[3] = {};
    int column[3] = {};
    int& rowOf(Matrix m) { return row[int(m)]; }
    int& columnOf(Matrix m) { return column[int(m)]; }
};

// The table index of a row or column shown in the window (1..4): never
// beyond the table, however far the window was scrolled.
inline int tableIndex(int position, int windowIndex)
{
    const int i = position + windowIndex - 1;
    return i < 0 ? 0 : (i >= kTable ? kTable - 1 : i);
}

// A scroll bar request: the new position for a table of `count` rows or
// columns (the window shows 4).
int scrolled(int position, int code, int thumb, int count);

// Which matrix a scroll bar belongs to, and whether it moves its columns.
bool scrollBarOf(int id, Matrix* matrix, bool* columns);

// The test messages: three bytes with channel nibble 0.
using Template = std::array<uint8_t, 3>;
inline constexpr Template kNoteOff62 = {0x90, 0x3E, 0x00};
inline constexpr Template kAllNotesOffMsg = {0xB0, 0x7B, 0x00};
inline constexpr Template kSustainOff = {0xB0, 0x40, 0x00};
inline constexpr Template kProgram0 = {0xC0, 0x00, 0x00};
inline constexpr Template kNoteOn62 = {0x90, 0x3E, 0x7F};

// Sends one three-byte message to one output cable.
using SendToCable = std::function<void(int cable, const uint8_t* bytes)>;
// The template on channels 0..15 of one cable.
void SendToAllChannels(const SendToCable& send, int cable, const Template& t);
// The template to every output cable in turn.
void SendToAllCables(const SendToCable& send, int cables, const Template& t);
// What a cleared route sends to the cable it no longer reaches.
void silenceCable(const SendToCable& send, int cable);
// "Send All Note OFF" and "Send All Note ON".
void allNotesOff(const SendToCable& send, int cables);
void allNotesOn(const SendToCable& send, int cables);

// The look of a column label: white while its cable is active and the
// blink is on.
inline constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
struct Brushes {
    HBRUSH white = nullptr, face = nullptr;
    HPEN whitePen = nullptr, facePen = nullptr;
    void create();
    void free();
};
// Answer to WM_CTLCOLORSTATIC for a label whose activity is known.
INT_PTR labelColours(const Brushes& b, HDC dc, bool lit);

// Shows one matrix: labels, row words, boxes (ticked by `tick`(row, column) in table
// indexes), and scroll bars; boxes are enabled only while `enabled`.
void drawMatrix(HWND dialog, Matrix m, Positions& pos, int rows, int columns,
                const std::function<bool(int row, int column)>& tick, bool enabled, bool scrollEnabled);

// OUT and IN windows back to the first row and column (THRU keeps its own).
void resetOutIn(Positions& pos);
// The OUT and IN column labels written again, so they ask for their colours.
void rewriteColumnLabels(HWND dialog);
// The cable an OUT or IN column label shows now; false for other controls.
bool labelCable(Positions& pos, int id, Matrix* matrix, int* cable);
// A matrix scroll bar moved (WM_HSCROLL, WM_VSCROLL): the window position
// and the bar follow; `matrix` is the one to redraw. False for other bars.
bool scrollMatrix(Positions& pos, WPARAM wParam, LPARAM lParam, int outs, int ins, Matrix* matrix);
// Ends the dialog: brushes freed, both timers killed, and a message shown
// first when one is given.
void endDialog(HWND dialog, Brushes& brushes, INT_PTR result, const char16_t* message = nullptr,
               const char16_t* title = nullptr);

// The dialog both control panels run: matrices, scroll bars, test buttons,
// activity labels and timers. What a device is and where its routing is
// kept is each panel's own.
class Dialog {
public:
    virtual ~Dialog() = default;
    INT_PTR handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    Positions pos;
    bool blink = false; // the activity labels' blink phase
    Brushes brushes;

protected:
    // The selected device's output and input cables; false while none is.
    virtual bool selectedCables(int* outs, int* ins) = 0;
    // Sends to an output cable of the selected device.
    virtual SendToCable selectedSender() = 0;
    // Whether a cable of the selected device was active (OUT or IN matrix).
    virtual bool active(Matrix m, int cable) = 0;
    virtual void redraw(HWND dialog, Matrix m) = 0;
    // WM_INITDIALOG, before the timers start.
    virtual void init(HWND dialog) = 0;
    virtual void boxClicked(HWND dialog, const Box& box) = 0;
    virtual void thruSwitched(HWND dialog) = 0;
    // Another entry picked in the device combo.
    virtual void selectionChanged(HWND dialog) = 0;
    virtual void okPressed(HWND dialog) = 0;
    virtual void cancelPressed(HWND dialog) = 0;
    // Timer 1 (100 ms) or 2 (200 ms).
    virtual void timer(HWND dialog, UINT_PTR id) = 0;
};

// Every cable in a mask silenced, as when THRU is switched off.
void silenceCables(const SendToCable& send, uint16_t cables);

// The icons of the dialog: the picture (the applet's icon too) and the
// arrows beside the matrices, which point the way a row's or a column's
// messages go.
inline constexpr int kPictureIcon = 102;
enum class Arrow { Right = 0, Down = 1, Left = 2, Up = 3 };
constexpr int arrowIcon(Arrow a) { return 103 + int(a); }

// The dialog of a control panel: the controls both have, and what differs.
struct Layout {
    std::u16string title;
    std::u16string deviceLabel;
    std::u16string information;
    bool portNameBox;
    bool arrowIds; // the 24 arrow icons carry the ids 4211..4264
};
plat::win32::DialogTemplate dialogTemplate(const Layout& layout);
// The dialog and its icons, as resources of `module`.
void registerDialog(HINSTANCE module, const Layout& layout);

} // namespace panel
