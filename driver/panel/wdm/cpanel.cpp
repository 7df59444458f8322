// The Control Panel applet of the kernel driver: one dialog that edits each
// device's routing through the driver's private properties, shows cable
// activity, sends test messages, and has the driver save (OK) or revert
// (Cancel) the routing.
#include "devices.h"

#include <cpl.h>
#include <panel.h>

#include <string>
#include <vector>

namespace wiremmw {
namespace {

using panel::Matrix;

constexpr char16_t kTitle[] = u"Norvane USB-MIDI Driver (WDM)";

// The applet's whole state. The list owns the device entries, and the dialog callbacks reach the
// current one through `selected`, so refilling the list and choosing the selection belong
// together.
struct PanelState : panel::Dialog {
    HINSTANCE module = nullptr;
    DeviceList list;  // the dialog's
    // Index into list.entries and also the combo box's index, because the combo is filled in list
    // order.
    int selected = 0;
    bool listChanged = false;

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

// One instance for the DLL, built on the first call. The window procedure and CPlApplet get no
// object passed to them, so they come here for it.
PanelState& state()
{
    static PanelState s;
    return s;
}

// Null when the index lies outside the list, as with an empty list. The pointer leads into the
// shared list, so don't hold it across EnumerateKsDevices(), which clears and refills the slots.
DeviceEntry* selectedEntry()
{
    PanelState& p = state();
    if (p.selected < 0 || uint32_t(p.selected) >= p.list.count)
        return nullptr;
    return &p.list.entries[p.selected];
}

// Sends the complete route table rather than one changed bit, so callers edit e.info.Route first
// and then call this.
bool setRoute(DeviceEntry& e)
{
    return KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_PATCHROUTE, &e.info.Route, sizeof e.info.Route);
}

// On a failed or short answer the masks of the last good read stay as they were.
void readActivity(DeviceEntry& e)
{
    Activity a{};
    DWORD got = 0;
    if (KsPropertyCall(e, KSPROPERTY_TYPE_GET, KSPROPERTY_USBMIDI_ACTIVITY, &a, sizeof a, &got) && got >= sizeof a) {
        e.info.InActivity = a.In;
        e.info.OutActivity = a.Out;
    }
}

// The returned function holds a reference to the entry, not a copy, so it must be used before the
// list is refilled or freed. The cable number becomes a one-bit mask: cable 2 gives 4.
panel::SendToCable sender(const DeviceEntry& e)
{
    return [&e](int cable, const uint8_t* bytes) {
        auto value = sendMidiValue(1u << cable, bytes);
        KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SENDMIDI, value.data(), ULONG(value.size()));
    };
}

void FillDeviceCombo(HWND dialog)
{
    const DeviceList& list = state().list;
    SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_RESETCONTENT, 0, 0);
    for (uint32_t i = 0; i < list.count; ++i) {
        const std::u16string text = deviceText(list.entries[i].info);
        SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

// Selects the first entry when no remembered device matches. CB_SETCURSEL sends no CBN_SELCHANGE,
// so selectionChanged() does not run and callers must redraw themselves.
void restoreSelection(HWND dialog)
{
    PanelState& p = state();
    p.selected = rememberedEntry(p.list);
    SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_SETCURSEL, WPARAM(p.selected), 0);
}

// Leaves both outputs untouched when it returns false.
bool PanelState::selectedCables(int* outs, int* ins)
{
    const DeviceEntry* e = selectedEntry();
    if (!e)
        return false;
    *outs = outCables(e->info);
    *ins = inCables(e->info);
    return true;
}

// Dereferences the selection without a test, so call it only while a device is selected, which
// selectedCables() reports.
panel::SendToCable PanelState::selectedSender() { return sender(*selectedEntry()); }

// Answers from the masks that readActivity() stored and does not ask the driver. Bit n stands for
// cable n: 0x0005 means cables 0 and 2. This too needs a selected device.
bool PanelState::active(Matrix m, int cable)
{
    const DeviceEntry* e = selectedEntry();
    const uint16_t mask = m == Matrix::Out ? e->info.OutActivity : e->info.InActivity;
    return (mask >> cable) & 1;
}

void PanelState::redraw(HWND dialog, Matrix m)
{
    DeviceEntry* e = selectedEntry();
    if (!e)
        return;
    const PatchRoute& r = e->info.Route;
    const int outs = outCables(e->info), ins = inCables(e->info);
    PanelState& p = state();
    switch (m) {
    case Matrix::Out:
        // OutRoute is indexed by the row (port), and the column (cable) picks the bit.
        panel::drawMatrix(dialog, m, p.pos, outs, outs, [&](int port, int cable) { return (r.OutRoute[port] >> cable) & 1; },
                          true, true);
        break;
    case Matrix::In:
        // InRoute is the other way round: the column (cable) is the index and the row (port) the
        // bit.
        panel::drawMatrix(dialog, m, p.pos, ins, ins, [&](int port, int cable) { return (r.InRoute[cable] >> port) & 1; },
                          true, true);
        break;
    case Matrix::Thru:
        // ThruRoute is indexed by input cable with one bit for each output cable, so ThruRoute[2]
        // == 0x0001 ticks row 0, column 2. While THRU is off the ticks are still drawn, but boxes
        // and scroll bars are disabled.
        panel::drawMatrix(dialog, m, p.pos, outs, ins,
                          [&](int out, int in) { return (r.ThruRoute[in] >> out) & 1; }, r.ThruEnable != 0,
                          r.ThruEnable != 0);
        CheckDlgButton(dialog, panel::kThruCheck, r.ThruEnable ? BST_CHECKED : BST_UNCHECKED);
        break;
    }
}

void PanelState::redrawAll(HWND dialog)
{
    // Two reads, so the driver's masks start again from now.
    if (DeviceEntry* e = selectedEntry()) {
        readActivity(*e);
        readActivity(*e);
    }
    for (Matrix m : panel::kMatrices)
        redraw(dialog, m);
}

// Toggles one route bit and sends the table to the driver at once, without waiting for OK; that is
// why Cancel has to ask for a revert.
void PanelState::boxClicked(HWND dialog, const panel::Box& box)
{
    DeviceEntry* e = selectedEntry();
    if (!e)
        return;
    PatchRoute& r = e->info.Route;
    PanelState& p = state();
    // Turns window coordinates into table indexes: with the window at position 4, box row 2 is
    // table row 5.
    const int row = panel::tableIndex(p.pos.rowOf(box.matrix), box.row);
    const int col = panel::tableIndex(p.pos.columnOf(box.matrix), box.column);
    switch (box.matrix) {
    case Matrix::Out:  // row: port, column: output cable
        r.OutRoute[row] ^= uint16_t(1u << col);
        setRoute(*e);
        // Silence is sent only when the click cleared the bit, and after setRoute(), so the driver
        // has been given the new route before the cable is quieted.
        if (!(r.OutRoute[row] & (1u << col)))
            panel::silenceCable(sender(*e), col);
        break;
    case Matrix::In:  // row: port, column: input cable
        // Index and bit swap roles compared with OUT, matching redraw(). No output cable loses a
        // route here, so nothing is silenced.
        r.InRoute[col] ^= uint16_t(1u << row);
        setRoute(*e);
        break;
    case Matrix::Thru:  // row: output cable, column: input cable
        r.ThruRoute[col] ^= uint16_t(1u << row);
        setRoute(*e);
        if (!(r.ThruRoute[col] & (1u << row)))
            panel::silenceCable(sender(*e), row);
        break;
    }
    redraw(dialog, box.matrix);
    SetFocus(GetDlgItem(dialog, IDOK));
}

void PanelState::thruSwitched(HWND dialog)
{
    DeviceEntry* e = selectedEntry();
    if (!e)
        return;
    PatchRoute& r = e->info.Route;
    // The check box decides the new state. ThruRoute is not changed, so the same routes apply when
    // THRU is switched on again.
    r.ThruEnable = IsDlgButtonChecked(dialog, panel::kThruCheck) == BST_CHECKED ? 1 : 0;
    setRoute(*e);
    if (!r.ThruEnable) {
        // Merges the targets of all inputs so that a shared output cable is named once: 0x0001 and
        // 0x0003 give 0x0003, cables 0 and 1.
        uint16_t targets = 0;
        for (uint16_t t : r.ThruRoute)
            targets |= t;
        panel::silenceCables(sender(*e), targets);
    }
    redraw(dialog, Matrix::Thru);
}

// OK: every device's driver saves the routing the dialog shows. A device
// that does not take it is named, and the dialog stays so nothing is lost.
void PanelState::okPressed(HWND dialog)
{
    PanelState& p = state();
    std::u16string failed;
    for (uint32_t i = 0; i < p.list.count; ++i) {
        DeviceEntry& e = p.list.entries[i];
        if (e.path.empty())
            continue;
        // Saving is tried only if the route was accepted. A failure does not stop the loop, so the
        // message can name several devices.
        if (!setRoute(e) ||
            !KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_SAVEROUTE, &e.info.Route, sizeof e.info.Route))
            failed += (failed.empty() ? u"" : u", ") + deviceText(e.info);
    }
    if (!failed.empty()) {
        MessageBoxW(dialog, (u"The routing could not be saved: " + failed + u".").c_str(), kTitle,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Failing to remember the selection only brings a warning; the routing is already saved, so
    // the dialog still closes.
    if (const DeviceEntry* e = selectedEntry(); e && rememberEntry(*e) != ERROR_SUCCESS)
        MessageBoxW(dialog, u"The routing was saved, but the selected device could not be remembered.", kTitle,
                    MB_OK | MB_ICONEXCLAMATION);
    panel::endDialog(dialog, p.brushes, IDOK);
}

// Reverts all listed devices, not just the selected one, since edits may have been sent to several
// of them. Failures are ignored and the dialog closes either way.
void PanelState::cancelPressed(HWND dialog)
{
    PanelState& p = state();
    for (uint32_t i = 0; i < p.list.count; ++i) {
        DeviceEntry& e = p.list.entries[i];
        if (!e.path.empty())
            KsPropertyCall(e, KSPROPERTY_TYPE_SET, KSPROPERTY_USBMIDI_REVERTROUTE, &e.info.Route, sizeof e.info.Route);
    }
    panel::endDialog(dialog, p.brushes, IDCANCEL);
}

void PanelState::timer(HWND dialog, UINT_PTR id)
{
    PanelState& p = state();
    if (id == 1) {
        DeviceList scratch;
        EnumerateKsDevices(scratch, false);
        // Compares `enumerated`, not `count`. If three devices are found but one gives no
        // information, the dialog's count is 2 while this quick scan counts 3, and comparing those
        // would rebuild the dialog on each tick.
        if (scratch.enumerated != p.list.enumerated)
            p.listChanged = true;
        FreeDeviceList(scratch);
    } else if (id == 2) {
        p.blink = !p.blink;
        // Activity is read as the blink turns off, on every second tick, so the masks stay steady
        // through the lit phase that follows.
        if (!p.blink)
            if (DeviceEntry* e = selectedEntry())
                readActivity(*e);
        panel::rewriteColumnLabels(dialog);
    }
    if (!p.listChanged)
        return;
    // Cleared before the rebuild, so one change causes one rebuild.
    p.listChanged = false;
    EnumerateKsDevices(p.list, true);
    // No usable device is left, so the dialog ends here without sending a revert.
    if (p.list.count == 0) {
        panel::endDialog(dialog, p.brushes, IDCANCEL, u"All device removed", kTitle);
        return;
    }
    FillDeviceCombo(dialog);
    restoreSelection(dialog);
    panel::resetOutIn(p.pos);
    redrawAll(dialog);
}

// Expects the list to be filled already, which CPL_DBLCLK does. The selection must be restored
// before redrawAll(), which draws the selected entry.
void PanelState::init(HWND dialog)
{
    listChanged = false;
    FillDeviceCombo(dialog);
    restoreSelection(dialog);
    panel::resetOutIn(pos);
    redrawAll(dialog);
}

void PanelState::selectionChanged(HWND dialog)
{
    const LRESULT sel = SendDlgItemMessageW(dialog, panel::kDeviceCombo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected; the previous selection then stays.
    if (sel >= 0 && uint32_t(sel) < list.count)
        selected = int(sel);
    panel::resetOutIn(pos);  // THRU keeps its window; drawing clamps it
    redrawAll(dialog);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return state().handle(dialog, message, wParam, lParam);
}

void registerResources(HINSTANCE module)
{
    plat::win32::registerString(module, 1, kTitle);
    plat::win32::registerString(module, 2, u"Configure Norvane USB-MIDI Driver");
    plat::win32::registerString(module, 3, kTitle);
    panel::registerDialog(module, {kTitle, u"Device :", u"Norvane USB-MIDI Driver (WDM) V3.1.2", false, true});
}

} // namespace
} // namespace wiremmw

using namespace wiremmw;

#define WIREMMW_EXPORT extern "C" __attribute__((visibility("default")))

// Resources are registered once, guarded by p.module. On detach, `reserved` is null when the
// library is unloaded by FreeLibrary and non-null when the process ends; testing it first keeps
// p.module from being read in the second case.
WIREMMW_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    PanelState& p = state();
    if (reason == DLL_PROCESS_ATTACH && !p.module) {
        p.module = instance;
        registerResources(instance);
    }
    // While the process ends the state is destroyed already; the resources
    // go with the process.
    if (reason == DLL_PROCESS_DETACH && !reserved && p.module == instance)
        plat::win32::unregisterResources(instance);
    return TRUE;
}

WIREMMW_EXPORT LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM, LPARAM p2)
{
    PanelState& p = state();
    switch (message) {
    case CPL_INIT:
        FreeDeviceList(p.list);
        // Paired with timeEndPeriod(1) in CPL_EXIT; the two arguments must stay equal.
        timeBeginPeriod(1);
        return 1;
    case CPL_GETCOUNT:
        return 1;
    case CPL_INQUIRE:
        // Icon 102 is panel::kPictureIcon, and strings 1 and 2 are the name and description from
        // registerResources(). These numbers must change together.
        if (auto* info = reinterpret_cast<LPCPLINFO>(p2))
            *info = CPLINFO{102, 1, 2, 0};
        RegisterCategory();
        return 0;
    case CPL_DBLCLK:
        // Enumerates afresh on each opening, so routes and device names are current when init()
        // runs.
        EnumerateKsDevices(p.list, true);
        if (p.list.count == 0) {
            MessageBoxW(window, u"Norvane USB-MIDI device is not connected.", kTitle, MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        DialogBoxParamW(p.module, MAKEINTRESOURCEW(panel::kDialog), window, DialogProc, 0);
        return 0;
    case CPL_EXIT:
        timeEndPeriod(1);
        FreeDeviceList(p.list);
        return 0;
    default:
        return 0;
    }
}
