// The control panel applet: one dialog that edits the routing of each
// present device in the shared device records, shows cable activity, sends
// test messages and keeps the routing in WIREMM.INI.
#include "wiremm.h"

#include <cpl.h>
#include <panel.h>

#include <cstdio>
#include <string>
#include <vector>

namespace wiremm {
namespace {

using panel::Matrix;

// The one dialog's state and its answers to the panel library's callbacks. The routing is not kept
// here: clicks change the shared device records directly, so an edit takes effect at once. OK only
// writes the records to the INI file, and Cancel reads them back from it.
struct PanelState : panel::Dialog {
    int selected = 0; // n-th present device
    // Entry n of the combo is the device in slots[n], so both must be filled together and the
    // combo must keep the order of insertion. With devices in slots 0 and 3 this holds {0, 3}, and
    // selected = 1 means slot 3.
    std::vector<int> slots; // the combo's entries

protected:
    bool selectedCables(int* outs, int* ins) override;
    panel::SendToCable selectedSender() override;
    bool active(Matrix m, int cable) override;
    void redraw(HWND dialog, Matrix m) override;
    void init(HWND dialog) override;
    void boxClicked(HWND dialog, const panel::Box& box) override;
    void thruSwitched(HWND dialog) override;
    void selectionChanged(HWND dialog) override;
    void okPressed(HWND dialog) override;
    void cancelPressed(HWND dialog) override;
    void timer(HWND dialog, UINT_PTR id) override;

private:
    void redrawAll(HWND dialog);
};

// Built on first use and kept until the module goes, so a second opening of the dialog starts with
// the old contents; init refills them.
PanelState& state()
{
    static PanelState s;
    return s;
}

std::u16string widen(const char* text)
{
    std::u16string s;
    // The cast through uint8_t keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9. Bytes are widened one by one, not decoded as UTF-8.
    for (; *text; ++text)
        s += char16_t(uint8_t(*text));
    return s;
}

int iniInt(const std::string& key, int def)
{
    return int(GetPrivateProfileIntW(kIniSection, widen(key.c_str()).c_str(), def, kIniFile));
}

void iniWrite(const std::string& key, int value)
{
    WritePrivateProfileStringW(kIniSection, widen(key.c_str()).c_str(), widen(std::to_string(value).c_str()).c_str(), kIniFile);
}

// Keys name the product and instance, not the slot, so a unit finds its routing again in another
// slot. Product 0x1234, instance 0, cable 3 gives "Dev12340OutDir0003". A negative n is for
// formats without a cable number.
std::string keyOf(const char* format, uint16_t product, uint32_t instance, int n = -1)
{
    char key[64];
    if (n < 0)
        std::snprintf(key, sizeof key, format, unsigned(product), unsigned(instance));
    else
        std::snprintf(key, sizeof key, format, unsigned(product), unsigned(instance), n);
    return key;
}

// Needs this process's own handle as well as the shared presence mark: without the handle every
// request fails and ProductIdOf returns 0, which would build keys for the wrong product.
bool slotPresent(int slot) { return process().devices[slot] && isPresent(sharedState()->devices[slot]); }

// Returns -1 when nothing is selected, including when the combo reported CB_ERR, or when the list
// has become shorter than the selection.
int selectedSlot()
{
    const PanelState& p = state();
    return p.selected >= 0 && p.selected < int(p.slots.size()) ? p.slots[size_t(p.selected)] : -1;
}

void FillDeviceCombo(HWND dialog)
{
    PanelState& p = state();
    p.slots.clear();
    SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_RESETCONTENT, 0, 0);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!isPresent(sharedState()->devices[slot]))
            continue;
        char16_t name[33];
        uint32_t instance = 0;
        GetDeviceName(slot, name, 33, &instance);
        std::u16string text = name;
        // Only this copy of the first eight characters is upper-cased, so the prefix matches in
        // any ASCII case while the rest of the name keeps its own.
        std::u16string head = text.substr(0, 8);
        for (auto& c : head)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
        if (head == u"NORVANE ")
            text = text.substr(8);
        char line[96];
        // 0 gives "Device 3" for slot 3. Any other value, including the initial -1, shows the
        // name, with a number from the second unit on: instance 1 is shown as "2- " and the name.
        if (sharedState()->useDeviceNameAsPortName == 0)
            std::snprintf(line, sizeof line, "Device %d", slot);
        else if (instance != 0)
            std::snprintf(line, sizeof line, "%d- ", int(instance + 1));
        else
            line[0] = 0;
        std::u16string entry = widen(line);
        if (sharedState()->useDeviceNameAsPortName != 0)
            entry += text;
        SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        p.slots.push_back(slot);
    }
}

// Only the devices there are read: an absent slot has no product id.
void LoadIniRouting(HWND dialog)
{
    // Gives a newly arrived device its reader; threads already running are left alone. Each call
    // also sleeps 20 ms.
    StartInputThreads();
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!slotPresent(slot))
            continue;
        DeviceRecord& d = sharedState()->devices[slot];
        const uint16_t product = ProductIdOf(slot);
        uint32_t instance = 0;
        GetDeviceName(slot, nullptr, 0, &instance);
        const RoutingMasks mask(d);
        for (int n = 0; n < kCables; ++n) {
            // Without a saved value each port is routed to the cable of its own number: n = 2
            // gives 0x0004. Thru defaults to no targets and switched off.
            d.OutDir[n] = mask.outDir(iniInt(keyOf("Dev%04x%01xOutDir%04d", product, instance, n), 1 << n));
            d.InDir[n] = mask.inDir(iniInt(keyOf("Dev%04x%01xInDir%04d", product, instance, n), 1 << n));
            d.InThru[n] = mask.inThru(iniInt(keyOf("Dev%04x%01xInThru%04d", product, instance, n), 0));
        }
        d.ThruEnb = mask.thruEnb(unsigned(iniInt(keyOf("Dev%04x%01xThruEnb", product, instance), 0)));
        // A System Exclusive message half collected on such a cable would otherwise keep its
        // buffer and be joined to later data once thru came back. With thru on and only InThru[0]
        // set, this becomes 0xFFFE.
        uint16_t cutOff = 0; // routes the saved routing clears
        for (int n = 0; n < kCables; ++n)
            if (!d.ThruEnb || !d.InThru[n])
                cutOff |= uint16_t(1u << n);
        EndThruCollections(slot, cutOff);
    }
    state().selected = 0;
    SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_SETCURSEL, 0, 0);
    const int useName = iniInt("UseDeviceNameAsPortName", 1);
    CheckDlgButton(dialog, panel::kPortNameCheck, useName ? BST_CHECKED : BST_UNCHECKED);
    // Only the initial -1 is replaced, so the first panel to get here settles the value for every
    // process and later loads leave it alone.
    int32_t unread = -1;
    std::atomic_ref<int32_t>(sharedState()->useDeviceNameAsPortName).compare_exchange_strong(unread, useName ? 1 : 0);
}

void SaveIniRouting(HWND dialog)
{
    iniWrite("CurrentDevCnt", selectedSlot());
    for (int slot = 0; slot < kSlots; ++slot) {
        // Devices that are away are skipped, so their saved keys stay as they were.
        if (!slotPresent(slot))
            continue;
        const DeviceRecord& d = sharedState()->devices[slot];
        const uint16_t product = ProductIdOf(slot);
        uint32_t instance = 0;
        GetDeviceName(slot, nullptr, 0, &instance);
        // Only cables the device has are written; loading falls back to the defaults for keys that
        // were never written.
        for (int n = 0; n < outCableCount(d); ++n)
            iniWrite(keyOf("Dev%04x%01xOutDir%04d", product, instance, n), d.OutDir[n]);
        for (int n = 0; n < inCableCount(d); ++n) {
            iniWrite(keyOf("Dev%04x%01xInDir%04d", product, instance, n), d.InDir[n]);
            iniWrite(keyOf("Dev%04x%01xInThru%04d", product, instance, n), d.InThru[n]);
        }
        iniWrite(keyOf("Dev%04x%01xThruEnb", product, instance), int(d.ThruEnb));
    }
    iniWrite("UseDeviceNameAsPortName", IsDlgButtonChecked(dialog, panel::kPortNameCheck) == BST_CHECKED ? 1 : 0);
}

panel::SendToCable sender(int slot)
{
    // The slot is captured by value, so the sender keeps its device if the selection changes.
    // SendShortIoctl copies three bytes whatever the message, so the array must hold at least
    // three.
    return [slot](int cable, const uint8_t* bytes) { SendShortIoctl(slot, 1u << cable, 3, bytes); };
}

bool PanelState::selectedCables(int* outs, int* ins)
{
    const int slot = selectedSlot();
    if (slot < 0)
        return false;
    const DeviceRecord& d = sharedState()->devices[slot];
    *outs = outCableCount(d);
    *ins = inCableCount(d);
    return true;
}

panel::SendToCable PanelState::selectedSender() { return sender(selectedSlot()); }

bool PanelState::active(Matrix m, int cable)
{
    DeviceRecord& d = sharedState()->devices[selectedSlot()];
    return isActive(m == Matrix::Out ? d.outActivity[cable] : d.inActivity[cable]);
}

void PanelState::redraw(HWND dialog, Matrix m)
{
    const int slot = selectedSlot();
    if (slot < 0)
        return;
    const DeviceRecord& d = sharedState()->devices[slot];
    const int outs = outCableCount(d), ins = inCableCount(d);
    PanelState& p = state();
    switch (m) {
    case Matrix::Out:
        panel::drawMatrix(dialog, m, p.pos, outs, outs, [&](int r, int c) { return (d.OutDir[r] >> c) & 1; }, true, true);
        break;
    case Matrix::In:
        panel::drawMatrix(dialog, m, p.pos, ins, ins, [&](int r, int c) { return (d.InDir[r] >> c) & 1; }, true, true);
        break;
    case Matrix::Thru:
        // Rows are outputs and columns inputs, but InThru is indexed by input with one bit per
        // output, hence the swapped indices: input 2 to output 0 is bit 0 of InThru[2], drawn in
        // row 0, column 2.
        panel::drawMatrix(dialog, m, p.pos, outs, ins, [&](int r, int c) { return (d.InThru[c] >> r) & 1; },
                          d.ThruEnb != 0, d.ThruEnb != 0);
        CheckDlgButton(dialog, panel::kThruCheck, d.ThruEnb ? BST_CHECKED : BST_UNCHECKED);
        break;
    }
}

void PanelState::redrawAll(HWND dialog)
{
    for (Matrix m : panel::kMatrices)
        redraw(dialog, m);
}

void resetWindows() { panel::resetOutIn(state().pos); }

void finish(HWND dialog, INT_PTR result) { panel::endDialog(dialog, state().brushes, result); }

void PanelState::boxClicked(HWND dialog, const panel::Box& box)
{
    const int slot = selectedSlot();
    if (slot < 0)
        return;
    DeviceRecord& d = sharedState()->devices[slot];
    PanelState& p = state();
    const int row = panel::tableIndex(p.pos.rowOf(box.matrix), box.row);
    const int col = panel::tableIndex(p.pos.columnOf(box.matrix), box.column);
    switch (box.matrix) {
    case Matrix::Out:
        // Flips one bit: 0x0002 with column 3 clicked becomes 0x000A, and a second click restores
        // it. The cable is silenced only when the route is cut, since a note-off sent afterwards
        // no longer takes that route. This also silences notes other ports play on the cable.
        d.OutDir[row] ^= uint16_t(1u << col);
        if (!(d.OutDir[row] & (1u << col)))
            panel::silenceCable(sender(slot), col);
        break;
    case Matrix::In:
        d.InDir[row] ^= uint16_t(1u << col);
        break;
    case Matrix::Thru:
        d.InThru[col] ^= uint16_t(1u << row);
        if (!(d.InThru[col] & (1u << row)))
            panel::silenceCable(sender(slot), row);
        // While other targets remain, a collection may go on: the finished message is sent to the
        // targets set when its last packet arrives.
        if (!d.InThru[col])
            EndThruCollections(slot, uint16_t(1u << col));
        break;
    }
    redraw(dialog, box.matrix);
    SetFocus(GetDlgItem(dialog, IDOK));
}

void PanelState::thruSwitched(HWND dialog)
{
    const int slot = selectedSlot();
    if (slot < 0)
        return;
    DeviceRecord& d = sharedState()->devices[slot];
    // Switched off before the collections are ended: DistributeInput tests it for each packet, so
    // once EndThruCollections has waited for the reader, no new collection can begin.
    d.ThruEnb = IsDlgButtonChecked(dialog, panel::kThruCheck) == BST_CHECKED;
    if (!d.ThruEnb) {
        EndThruCollections(slot, 0xFFFF);
        // The union of all thru targets, so each output is silenced once: 0x0001 and 0x0006 give
        // 0x0007. The masks themselves stay and apply again when thru is switched back on.
        uint16_t targets = 0;
        for (int c = 0; c < kCables; ++c)
            targets |= d.InThru[c];
        panel::silenceCables(sender(slot), targets);
    }
    redraw(dialog, Matrix::Thru);
}

void PanelState::timer(HWND dialog, UINT_PTR id)
{
    SharedState* s = sharedState();
    // Read and cleared in one step, so a change reported just afterwards is still seen on a later
    // tick.
    if (std::atomic_ref<uint32_t>(s->deviceListChanged).exchange(0)) {
        if (CountPresentDevices() == 0) {
            panel::endDialog(dialog, state().brushes, IDCANCEL, u"All device removed", u"Norvane USB-MIDI Driver");
            return;
        }
        // The combo comes first because LoadIniRouting selects its first entry. The load also
        // replaces edits not yet saved, on every present device.
        FillDeviceCombo(dialog);
        LoadIniRouting(dialog);
        resetWindows();
        redrawAll(dialog);
    }
    PanelState& p = state();
    if (id == 1) {
        panel::rewriteColumnLabels(dialog);
        if (const int slot = selectedSlot(); slot >= 0) {
            DeviceRecord& d = s->devices[slot];
            for (int i = 0; i < kCables; ++i) {
                clearActive(d.outActivity[i]);
                clearActive(d.inActivity[i]);
            }
        }
    } else if (id == 2) {
        p.blink = !p.blink;
    }
}

void PanelState::init(HWND dialog)
{
    // Cleared before the list is read: a device that comes or goes during the filling sets it
    // again, and the first timer tick refills the dialog.
    std::atomic_ref<uint32_t>(sharedState()->deviceListChanged).store(0);
    FillDeviceCombo(dialog);
    LoadIniRouting(dialog);
    resetWindows();
    redrawAll(dialog);
}

void PanelState::selectionChanged(HWND dialog)
{
    selected = int(SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_GETCURSEL, 0, 0));
    // The new device may have fewer cables, so the old matrix positions need not fit it.
    pos = panel::Positions{};
    redrawAll(dialog);
}

void PanelState::okPressed(HWND dialog)
{
    // Saved while the dialog still exists, as the port-name check box is read from it.
    SaveIniRouting(dialog);
    finish(dialog, IDOK);
}

void PanelState::cancelPressed(HWND dialog)
{
    // Loading also resets the check box and selects the first device, so the save that follows
    // writes those values and not the ones on screen.
    LoadIniRouting(dialog); // the live routing returns to the saved one
    SaveIniRouting(dialog);
    finish(dialog, IDCANCEL);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return state().handle(dialog, message, wParam, lParam);
}

} // namespace

void RegisterPanelResources(HINSTANCE module)
{
    plat::win32::registerString(module, 1, u"Norvane USB-MIDI Driver");
    plat::win32::registerString(module, 2, u"Configure Norvane USB-MIDI Driver");
    panel::registerDialog(module, {u"Norvane USB-MIDI Driver for Windows2000/XP", u"Device Name :",
                                   u"Norvane USB-MIDI Driver for Windows2000/XP Version 2.3.2", true, false});
}

} // namespace wiremm

using namespace wiremm;

extern "C" __attribute__((visibility("default"))) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM p1, LPARAM p2)
{
    switch (message) {
    case CPL_INIT:
        // Lets the Sleep(1) polling of the input threads run at about 1 ms; CPL_EXIT must undo it
        // with the same value.
        timeBeginPeriod(1);
        return 1;
    case CPL_GETCOUNT:
        return 1;
    case CPL_INQUIRE:
        if (auto* info = reinterpret_cast<LPCPLINFO>(p2))
            *info = CPLINFO{102, 1, 2, 0};
        return 0;
    case CPL_DBLCLK:
        if (!sharedState())
            return 0;
        // Waits for a scan already running in another process; otherwise this call could return
        // without opening any handle, and the count below would be 0.
        ScanDevices(true);
        if (CountPresentDevices() == 0) {
            MessageBoxW(window, u"Norvane USB-MIDI device is not connected.", u"Norvane USB-MIDI Driver",
                        MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        StartWatcher();
        // The readers supply the activity shown and carry out thru while the dialog is open. They
        // run on after it closes, until CPL_EXIT.
        StartInputThreads();
        DialogBoxParamW(reinterpret_cast<HINSTANCE>(process().module), MAKEINTRESOURCEW(panel::kDialog), window,
                        DialogProc, 0);
        return 0;
    case CPL_EXIT:
        timeEndPeriod(1);
        // The watcher goes first, so that it no longer scans or starts readers while the input
        // threads are being stopped.
        StopWatcher();
        StopInputThreads();
        return 0;
    default:
        return 0;
    }
}
