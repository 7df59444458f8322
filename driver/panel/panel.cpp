/*
 * Draws and runs a routing dialog with three check-box matrices, each a scrollable window onto a
 * larger table, and sends test and silencing messages over MIDI cables. Dialog::handle receives
 * the window messages, finds the box, label or scroll bar meant from its control id, and passes
 * the work on. Scroll positions live in Positions, which scrollMatrix changes and drawMatrix
 * clamps and shows, so a redraw must follow each scroll. Brushes and timers start with
 * WM_INITDIALOG and end in endDialog. dialogTemplate lays the controls out with the same id
 * arithmetic that the lookups undo.
 */
#include "panel.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

// Undoes the id scheme of dialogTemplate, boxes + 10 * row + column with both counted from 1: an
// offset of 23 is row 2, column 3. The result is a place in the visible window, not in the table,
// so the scroll position still has to be added. On false, box is left untouched.
bool boxOf(int id, Box* box)
{
    for (Matrix m : kMatrices) {
        const int rel = id - idsOf(m).boxes;
        const int row = rel / 10, column = rel % 10;
        if (rel >= 11 && row >= 1 && row <= kWindow && column >= 1 && column <= kWindow) {
            *box = Box{m, row, column};
            return true;
        }
    }
    return false;
}

// Works out the new position without touching the control. A page moves by one step, just as a
// line does, and codes not listed, such as the end of a scroll, keep the position.
int scrolled(int position, int code, int thumb, int count)
{
    // The last position still fills the window: 6 entries in a window of 4 give 2. When everything
    // fits it is 0, so no code can scroll away from the start.
    const int last = std::max(0, count - kWindow);
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP:
        return std::max(0, position - 1);
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
        return std::min(last, position + 1);
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return std::clamp(thumb, 0, last);
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return last;
    default:
        return position;
    }
}

bool scrollBarOf(int id, Matrix* matrix, bool* columns)
{
    for (Matrix m : kMatrices) {
        if (id == idsOf(m).columnScroll || id == idsOf(m).rowScroll) {
            *matrix = m;
            *columns = id == idsOf(m).columnScroll;
            return true;
        }
    }
    return false;
}

void SendToAllChannels(const SendToCable& send, int cable, const Template& t)
{
    for (int channel = 0; channel < 16; ++channel) {
        // The template's own channel bits are dropped and the loop's put in: a status of 0xB0 goes
        // out as 0xB0 to 0xBF, sixteen messages for each cable.
        const uint8_t bytes[3] = {uint8_t((t[0] & 0xF0) | channel), t[1], t[2]};
        send(cable, bytes);
    }
}

void SendToAllCables(const SendToCable& send, int cables, const Template& t)
{
    for (int cable = 0; cable < cables; ++cable)
        SendToAllChannels(send, cable, t);
}

// The pedal is released first, because a receiver may hold its notes through All Notes Off while
// sustain is down.
void silenceCable(const SendToCable& send, int cable)
{
    SendToAllChannels(send, cable, kSustainOff);
    SendToAllChannels(send, cable, kAllNotesOffMsg);
}

// Each message goes to every channel of all the cables before the next one starts: two cables take
// 3 * 2 * 16 = 96 sends.
void allNotesOff(const SendToCable& send, int cables)
{
    SendToAllCables(send, cables, kNoteOff62);
    SendToAllCables(send, cables, kSustainOff);
    SendToAllCables(send, cables, kAllNotesOffMsg);
}

// The program goes out before the note, since a program change applies to the notes that follow
// it.
void allNotesOn(const SendToCable& send, int cables)
{
    SendToAllCables(send, cables, kProgram0);
    SendToAllCables(send, cables, kNoteOn62);
}

void Brushes::create()
{
    // Lets create be called again without leaking the earlier objects. The face colour is read
    // here once, so a later change of the system colours shows only after another create.
    free();
    white = CreateSolidBrush(kWhite);
    face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    whitePen = CreatePen(PS_SOLID, 2, kWhite);
    facePen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNFACE));
}

void Brushes::free()
{
    for (HGDIOBJ o : {HGDIOBJ(white), HGDIOBJ(face), HGDIOBJ(whitePen), HGDIOBJ(facePen)})
        if (o)
            DeleteObject(o);
    // The null handles make a second free harmless and tell labelColours that there is no white
    // brush to return.
    white = face = nullptr;
    whitePen = facePen = nullptr;
}

// The result is the answer to WM_CTLCOLORSTATIC: a brush for the label's background, or 0 for the
// default handling. The brush stays owned by Brushes, so it must outlive the painting.
INT_PTR labelColours(const Brushes& b, HDC dc, bool lit)
{
    if (lit && b.white) {
        SelectObject(dc, b.whitePen);
        // The text is drawn on its own background colour, which has to match the brush or the
        // digits would stand in a box of another shade.
        SetBkColor(dc, kWhite);
        return reinterpret_cast<INT_PTR>(b.white);
    }
    SelectObject(dc, b.facePen);
    return 0; // the default colours
}

void drawMatrix(HWND dialog, Matrix m, Positions& pos, int rows, int columns,
                const std::function<bool(int, int)>& tick, bool enabled, bool scrollEnabled)
{
    const MatrixIds ids = idsOf(m);
    int& rowPos = pos.rowOf(m);
    int& colPos = pos.columnOf(m);
    // The clamped values are written back to pos, so a position left from a larger unit is
    // corrected for later clicks too: position 12 with 6 rows and a window of 4 becomes 2.
    rowPos = std::clamp(rowPos, 0, std::max(0, rows - kWindow));
    colPos = std::clamp(colPos, 0, std::max(0, columns - kWindow));
    char16_t label[16];
    auto number = [&](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "%2d", n);
        // Widening char by char is enough for digits and spaces, and copying the whole array
        // brings the terminator along.
        for (int i = 0; i < 16; ++i)
            label[i] = char16_t(text[i]);
    };
    for (int i = 1; i <= kWindow; ++i) {
        number(rowPos + i);
        SetDlgItemTextW(dialog, ids.rowLabels + i, label);
        ShowWindow(GetDlgItem(dialog, ids.rowLabels + i), rowPos + i - 1 < rows ? SW_SHOW : SW_HIDE);
        // A matrix without words beside its rows has 0 here, and there is then no control to show
        // or hide.
        if (ids.rowWords)
            ShowWindow(GetDlgItem(dialog, ids.rowWords + i), rowPos + i - 1 < rows ? SW_SHOW : SW_HIDE);
        number(colPos + i);
        SetDlgItemTextW(dialog, ids.columnLabels + i, label);
        ShowWindow(GetDlgItem(dialog, ids.columnLabels + i), colPos + i - 1 < columns ? SW_SHOW : SW_HIDE);
    }
    for (int r = 1; r <= kWindow; ++r) {
        for (int c = 1; c <= kWindow; ++c) {
            const int id = ids.boxes + 10 * r + c;
            const bool inside = rowPos + r - 1 < rows && colPos + c - 1 < columns;
            HWND box = GetDlgItem(dialog, id);
            ShowWindow(box, inside ? SW_SHOW : SW_HIDE);
            EnableWindow(box, enabled);
            // tick is asked only about places inside the table; a box beyond it is hidden and also
            // unchecked, so no old tick comes back when it is shown again.
            CheckDlgButton(dialog, id, inside && tick(tableIndex(rowPos, r), tableIndex(colPos, c)) ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    auto bar = [&](int id, int count, int position) {
        HWND h = GetDlgItem(dialog, id);
        if (count > kWindow) {
            // The range is set without a redraw because SetScrollPos redraws just after. The bar
            // has its own enable flag, so a greyed matrix can still be scrolled.
            SetScrollRange(h, SB_CTL, 0, count - kWindow, FALSE);
            SetScrollPos(h, SB_CTL, position, TRUE);
            ShowWindow(h, SW_SHOW);
        } else {
            ShowWindow(h, SW_HIDE);
        }
        EnableWindow(h, scrollEnabled);
    };
    bar(ids.columnScroll, columns, colPos);
    bar(ids.rowScroll, rows, rowPos);
}

// The THRU position is kept.
void resetOutIn(Positions& pos)
{
    for (Matrix m : {Matrix::Out, Matrix::In}) {
        pos.rowOf(m) = 0;
        pos.columnOf(m) = 0;
    }
}

// Writing the same text back makes each label repaint. That brings a WM_CTLCOLORSTATIC for it,
// where handle chooses the colour again, so a label can light up or go dark without a redraw of
// the matrix.
void rewriteColumnLabels(HWND dialog)
{
    for (Matrix m : {Matrix::Out, Matrix::In}) {
        const MatrixIds ids = idsOf(m);
        char16_t label[8];
        for (int i = 1; i <= kWindow; ++i) {
            GetDlgItemTextW(dialog, ids.columnLabels + i, label, 8);
            SetDlgItemTextW(dialog, ids.columnLabels + i, label);
        }
    }
}

// Gives the cable a label currently stands for, which depends on how far its matrix is scrolled.
// THRU labels are not matched and so never light up.
bool labelCable(Positions& pos, int id, Matrix* matrix, int* cable)
{
    for (Matrix m : {Matrix::Out, Matrix::In}) {
        const int i = id - idsOf(m).columnLabels;
        if (i >= 1 && i <= kWindow) {
            *matrix = m;
            *cable = tableIndex(pos.columnOf(m), i);
            return true;
        }
    }
    return false;
}

bool scrollMatrix(Positions& pos, WPARAM wParam, LPARAM lParam, int outs, int ins, Matrix* matrix)
{
    HWND bar = reinterpret_cast<HWND>(lParam);
    bool columns = false;
    if (!scrollBarOf(GetDlgCtrlID(bar), matrix, &columns))
        return false;
    const Matrix m = *matrix;
    // OUT and IN have as many rows as columns, so one count serves both bars. THRU has input
    // cables as columns and output cables as rows: with 2 outputs and 8 inputs, its column bar is
    // limited by 8 and its row bar by 2.
    const int count = m == Matrix::Out ? outs : m == Matrix::In ? ins : (columns ? ins : outs);
    int& position = columns ? pos.columnOf(m) : pos.rowOf(m);
    // The thumb position comes as the high 16 bits, read as signed; scrolled brings a negative one
    // up to 0.
    position = scrolled(position, LOWORD(wParam), int(int16_t(HIWORD(wParam))), count);
    SetScrollPos(bar, SB_CTL, position, TRUE);
    return true;
}

void endDialog(HWND dialog, Brushes& brushes, INT_PTR result, const char16_t* message, const char16_t* title)
{
    brushes.free();
    // Both timers stop before the message box, whose own message loop would otherwise go on
    // delivering their ticks to a dialog that is about to end.
    KillTimer(dialog, 1);
    KillTimer(dialog, 2);
    if (message)
        MessageBoxW(dialog, message, title, MB_OK | MB_ICONEXCLAMATION);
    EndDialog(dialog, result);
}

// Bit n stands for cable n: a mask of 0x0005 silences cables 0 and 2.
void silenceCables(const SendToCable& send, uint16_t cables)
{
    for (int cable = 0; cable < kTable; ++cable)
        if (cables & (1u << cable))
            silenceCable(send, cable);
}

INT_PTR Dialog::handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    int outs = 0, ins = 0;
    switch (message) {
    case WM_INITDIALOG:
        init(dialog);
        // The ids 1 and 2 reach timer() in wParam and are the ones endDialog stops; a timer added
        // here must be stopped there as well.
        SetTimer(dialog, 1, 100, nullptr);
        SetTimer(dialog, 2, 200, nullptr);
        brushes.create();
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        Box box{};
        // Boxes are matched by range before the switch. Their other notifications count as handled
        // but do nothing.
        if (boxOf(id, &box)) {
            if (code == BN_CLICKED)
                boxClicked(dialog, box);
            return TRUE;
        }
        switch (id) {
        case kThruCheck:
            thruSwitched(dialog);
            return TRUE;
        case kAllNotesOff:
            // Without a selected unit nothing is sent, yet the press counts as handled. Only
            // output cables are addressed.
            if (selectedCables(&outs, &ins))
                allNotesOff(selectedSender(), outs);
            return TRUE;
        case kAllNotesOn:
            if (selectedCables(&outs, &ins))
                allNotesOn(selectedSender(), outs);
            return TRUE;
        case kDeviceCombo:
            if (code == CBN_SELCHANGE)
                selectionChanged(dialog);
            return TRUE;
        case IDOK:
            okPressed(dialog);
            return TRUE;
        case IDCANCEL:
            cancelPressed(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_TIMER:
        timer(dialog, wParam);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        Matrix m{};
        int cable = 0;
        // The order matters: active may be asked only once labelCable has filled in m and cable.
        // Other static controls fail that lookup and get the default colours.
        const bool lit = selectedCables(&outs, &ins) && labelCable(pos, id, &m, &cable) && active(m, cable) && blink;
        // For this message a dialog procedure returns the brush itself instead of TRUE.
        return labelColours(brushes, reinterpret_cast<HDC>(wParam), lit);
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        Matrix m{};
        if (!selectedCables(&outs, &ins) || !scrollMatrix(pos, wParam, lParam, outs, ins, &m))
            return FALSE;
        redraw(dialog, m);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

plat::win32::DialogTemplate dialogTemplate(const Layout& layout)
{
    using plat::win32::ControlKind;
    plat::win32::DialogTemplate t{layout.title, 430, 300, {}};
    auto& c = t.controls;
    // Controls that need no fixed id take the next number, so adding one shifts the ids of those
    // after it; a control the code must find needs an id of its own.
    int unnamed = 5000;
    c.push_back({unnamed++, ControlKind::Static, layout.deviceLabel, 10, 10, 62, 10});
    c.push_back({kDeviceCombo, ControlKind::ComboBox, u"", 74, 8, 170, 14});
    // This and the other three-element arrays are indexed by int(m), so their order must agree
    // with the values of Matrix.
    const int xs[3] = {10, 150, 290};
    const char16_t* titles[3] = {u"OUT", u"IN", u"THRU"};
    const int arrowBase[3] = {4211, 4231, 4251};
    // Messages go from a port's row to a cable's column (OUT), from a cable's
    // column to a port's row (IN) and from an input cable's column to an
    // output cable's row (THRU).
    const Arrow columnArrows[3] = {Arrow::Down, Arrow::Up, Arrow::Up};
    const Arrow rowArrows[3] = {Arrow::Right, Arrow::Left, Arrow::Left};
    // A name of "#" and a number is the usual way to refer to a resource by its integer id.
    auto iconName = [](int icon) {
        const std::string n = "#" + std::to_string(icon);
        return std::u16string(n.begin(), n.end());
    };
    for (Matrix m : kMatrices) {
        const int x = xs[int(m)], y = 34;
        const MatrixIds ids = idsOf(m);
        c.push_back({unnamed++, ControlKind::Group, titles[int(m)], x, y, 132, 112});
        for (int i = 1; i <= kWindow; ++i) {
            c.push_back({ids.columnLabels + i, ControlKind::Static, u"", x + 34 + 18 * (i - 1), y + 12, 14, 10});
            c.push_back({ids.rowLabels + i, ControlKind::Static, u"", x + 20, y + 26 + 16 * (i - 1), 12, 10});
            if (ids.rowWords)
                c.push_back({ids.rowWords + i, ControlKind::Static, m == Matrix::Out ? u"OUT" : u"IN", x + 3, y + 26 + 16 * (i - 1), 17, 10});
            for (int col = 1; col <= kWindow; ++col)
                c.push_back({ids.boxes + 10 * i + col, ControlKind::CheckBox, u"", x + 36 + 18 * (col - 1), y + 25 + 16 * (i - 1), 12, 12});
        }
        c.push_back({ids.columnScroll, ControlKind::HScrollBar, u"", x + 34, y + 90, 70, 8});
        c.push_back({ids.rowScroll, ControlKind::VScrollBar, u"", x + 112, y + 24, 8, 64});
        // Arrows beside the matrix: four along the columns, four along the
        // rows, each shown at 10/32 of its 32-pixel icon.
        for (int i = 0; i < 8; ++i) {
            // Column arrows take the first four ids of the matrix's base and row arrows start ten
            // higher: for OUT, i = 5 gives 4211 + 10 + 1 = 4222.
            const int id = layout.arrowIds ? arrowBase[int(m)] + (i / 4) * 10 + i % 4 : unnamed++;
            const bool column = i < 4;
            const Arrow arrow = column ? columnArrows[int(m)] : rowArrows[int(m)];
            c.push_back({id, ControlKind::Icon, iconName(arrowIcon(arrow)), column ? x + 39 + 18 * i : x + 122,
                         column ? y + 100 : y + 28 + 16 * (i - 4), 7, 7});
        }
    }
    c.push_back({kThruCheck, ControlKind::CheckBox, u"", 290, 152, 12, 10});
    c.push_back({unnamed++, ControlKind::Static, u"Thru ON/OFF", 304, 152, 60, 10});
    c.push_back({kAllNotesOff, ControlKind::Button, u"Send All Note OFF", 10, 152, 90, 16});
    c.push_back({kAllNotesOn, ControlKind::Button, u"Send All Note ON", 110, 152, 90, 16});
    if (layout.portNameBox) {
        c.push_back({kPortNameCheck, ControlKind::CheckBox, u"", 10, 180, 12, 10});
        c.push_back({unnamed++, ControlKind::Static, u"Use Device Name As Port Name (Valid after system restart.)", 24, 180, 260, 10});
    }
    c.push_back({unnamed++, ControlKind::Icon, iconName(kPictureIcon), 10, 206, 32, 32});
    c.push_back({unnamed++, ControlKind::Static, layout.information, 48, 206, 240, 30});
    c.push_back({IDOK, ControlKind::Button, u"OK", 290, 274, 60, 16});
    c.push_back({IDCANCEL, ControlKind::Button, u"Cancel", 360, 274, 60, 16});
    return t;
}

// The pictures under images/, compiled in (see CMakeLists.txt).
std::span<const unsigned char> imageFile(std::string_view name);

// The icons are registered under the same ids that dialogTemplate writes into its icon names, so a
// new picture needs both. Each registration gets its own copy of the bytes.
void registerDialog(HINSTANCE module, const Layout& layout)
{
    auto icon = [&](int id, std::string_view file) {
        const std::span<const unsigned char> png = imageFile(file);
        plat::win32::registerIcon(module, id, std::vector<unsigned char>(png.begin(), png.end()));
    };
    icon(kPictureIcon, "vrx_panel_picture");
    icon(arrowIcon(Arrow::Right), "vrx_panel_arrow_right");
    icon(arrowIcon(Arrow::Down), "vrx_panel_arrow_down");
    icon(arrowIcon(Arrow::Left), "vrx_panel_arrow_left");
    icon(arrowIcon(Arrow::Up), "vrx_panel_arrow_up");
    plat::win32::registerDialogTemplate(module, kDialog, dialogTemplate(layout));
}

} // namespace panel
