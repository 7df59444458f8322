// Synthesized key strokes go to a recorder that tests read; nothing reaches
// a real desktop.
#include "windows.h"

#include "clock/clock.h"

#include <mutex>

namespace {

// Guards g_strokes; recording, copying and clearing all take it, so strokes may come from several
// threads.
std::mutex g_mutex;
std::vector<plat::win32::KeyStroke> g_strokes;

// Set-1 scan codes of the US layout, with the character each key types
// unshifted (0 for none).
struct KeyMap {
    BYTE virtualKey;
    BYTE scanCode;
    char16_t character;
};

// No virtual key or scan code appears twice here or in kLetterRows, so both searches can stop at
// the first match and each undoes the other. New entries must keep that.
constexpr KeyMap kFixed[] = {
    {VK_BACK, 0x0E, u'\b'}, {VK_TAB, 0x0F, u'\t'},   {VK_RETURN, 0x1C, u'\r'}, {VK_SHIFT, 0x2A, 0},
    {VK_CONTROL, 0x1D, 0},  {VK_MENU, 0x38, 0},      {VK_ESCAPE, 0x01, 0x1B},  {VK_SPACE, 0x39, u' '},
    {VK_PRIOR, 0x49, 0},    {VK_NEXT, 0x51, 0},      {VK_END, 0x4F, 0},        {VK_HOME, 0x47, 0},
    {VK_LEFT, 0x4B, 0},     {VK_UP, 0x48, 0},        {VK_RIGHT, 0x4D, 0},      {VK_DOWN, 0x50, 0},
    {VK_INSERT, 0x52, 0},   {VK_DELETE, 0x53, 0},    {'0', 0x0B, u'0'},        {'1', 0x02, u'1'},
    {'2', 0x03, u'2'},      {'3', 0x04, u'3'},       {'4', 0x05, u'4'},        {'5', 0x06, u'5'},
    {'6', 0x07, u'6'},      {'7', 0x08, u'7'},       {'8', 0x09, u'8'},        {'9', 0x0A, u'9'},
    {0x70, 0x3B, 0},        {0x71, 0x3C, 0},         {0x72, 0x3D, 0},          {0x73, 0x3E, 0},
    {0x74, 0x3F, 0},        {0x75, 0x40, 0},         {0x76, 0x41, 0},          {0x77, 0x42, 0},
    {0x78, 0x43, 0},        {0x79, 0x44, 0},         {0x7A, 0x57, 0},          {0x7B, 0x58, 0},
};

// Letter rows of the US layout, by scan code.
constexpr struct {
    // Scan codes rise by one along a row, so a letter's code is firstScan plus its index: E, at
    // index 2 of the first row, is 0x12.
    BYTE firstScan;
    const char* letters;
} kLetterRows[] = {{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}};

// Leaves out untouched when the key is unknown. Letters match by their ASCII capitals: 'S' gives
// 0x1E + 1 = 0x1F, while 0x73, a small s in ASCII, finds the fixed entry with scan code 0x3E.
bool findByKey(UINT key, KeyMap& out)
{
    for (const auto& k : kFixed)
        if (k.virtualKey == key) {
            out = k;
            return true;
        }
    for (const auto& row : kLetterRows)
        for (int i = 0; row.letters[i]; ++i)
            if (UINT(BYTE(row.letters[i])) == key) {
                out = {BYTE(key), BYTE(row.firstScan + i), char16_t(row.letters[i])};
                return true;
            }
    return false;
}

bool findByScan(UINT scan, KeyMap& out)
{
    for (const auto& k : kFixed)
        if (k.scanCode == scan) {
            out = k;
            return true;
        }
    for (const auto& row : kLetterRows)
        for (int i = 0; row.letters[i]; ++i)
            if (UINT(row.firstScan + i) == scan)
                return findByKey(UINT(BYTE(row.letters[i])), out);
    return false;
}

} // namespace

void WINAPI keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo)
{
    std::lock_guard lock(g_mutex);
    // The time is read with the lock held, so strokes are stamped in the order they are stored.
    g_strokes.push_back({virtualKey, scanCode, flags, extraInfo, plat::nowMs()});
}

UINT WINAPI MapVirtualKeyW(UINT code, UINT mapType)
{
    KeyMap k{};
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        return findByKey(code, k) ? k.scanCode : 0;
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX:
        return findByScan(code, k) ? k.virtualKey : 0;
    case MAPVK_VK_TO_CHAR:
        // 0 means either an unknown key or one that types nothing, such as VK_SHIFT.
        return findByKey(code, k) ? k.character : 0;
    default:
        return 0;
    }
}

namespace plat::win32 {

// Returns a copy, so the caller can walk it without the lock while more strokes arrive.
std::vector<KeyStroke> keyStrokes()
{
    std::lock_guard lock(g_mutex);
    return g_strokes;
}

void clearKeyStrokes()
{
    std::lock_guard lock(g_mutex);
    g_strokes.clear();
}

} // namespace plat::win32
