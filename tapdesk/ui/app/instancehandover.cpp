/*
 * Carries a document path from a second start of the program to the running one. The second
 * instance builds a block on its own heap and sends the block's address to the top-level windows
 * in turn; the running instance, while answering that message, opens the sender's process and
 * copies the path out. The block must therefore stay allocated until the enumeration has ended.
 */
#include "instancehandover.h"

#include "application.h"

#include <QString>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int kClassNameLength = 260;
constexpr DWORD kPathLength = 32768;

// Only our own program's memory is read: the block of another program
// could say anything.
bool runsThisProgram(HANDLE process)
{
    std::vector<WCHAR> own(kPathLength), other(kPathLength);
    const DWORD ownLength = GetModuleFileNameW(nullptr, own.data(), kPathLength);
    DWORD otherLength = kPathLength;
    // GetModuleFileNameW returns the full buffer size when it had to cut the path, so that length
    // counts as a failure too.
    if (ownLength == 0 || ownLength >= kPathLength
        || !QueryFullProcessImageNameW(process, 0, other.data(), &otherLength))
        return false;
    // The whole paths are compared, letter case counting: a copy of the program started from
    // another folder does not match.
    return std::u16string_view(own.data(), ownLength) == std::u16string_view(other.data(), otherLength);
}

} // namespace

BOOL CALLBACK enumInstanceWindow(HWND window, LPARAM block)
{
    WCHAR className[kClassNameLength];
    const int length = GetClassNameW(window, className, kClassNameLength);
    if (length == 0 || std::u16string_view(className, size_t(length)) != u"QWidget")
        return TRUE;
    DWORD_PTR answer = 0;
    // The call returns only when the window has answered or the time is up, which keeps the block
    // valid while it is read. A result of 0 means failure or timeout, and the enumeration then
    // goes on to the next window.
    const LRESULT sent = SendMessageTimeoutW(window, applicationMessage, WPARAM(block),
                                             LPARAM(GetCurrentProcessId()), SMTO_NORMAL, handOverTimeoutMs, &answer);
    return sent && answer ? FALSE : TRUE;
}

void handOverToRunningInstance(int argc, char** argv)
{
    BYTE* block = nullptr;
    if (argc >= 2 && argv[1]) {
        const size_t length = std::strlen(argv[1]);
        if (length != 0) {
            // Four length bytes, the path and its zero: a path of 10 bytes takes 15, and the
            // stored length is 11 (0B 00 00 00).
            block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, length + 5));
            if (block) {
                const DWORD stored = DWORD(length + 1);
                for (int i = 0; i < 4; ++i)
                    block[i] = BYTE(stored >> (8 * i));
                std::memcpy(block + 4, argv[1], length + 1);
            }
        }
    }
    // Runs without a block as well: the message then carries 0 and just brings the running window
    // forward.
    EnumWindows(enumInstanceWindow, LPARAM(block));
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

bool readHandOverPath(DWORD processId, ULONG_PTR address, QString* path)
{
    HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    bool read = false;
    BYTE header[4];
    SIZE_T got = 0;
    if (runsThisProgram(process)
        && ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), header, sizeof header, &got)
        && got == sizeof header) {
        const DWORD length = DWORD(header[0]) | DWORD(header[1]) << 8 | DWORD(header[2]) << 16 | DWORD(header[3]) << 24;
        // The length is the other process's word: bound it before allocating.
        if (length >= 1 && length <= handOverBlockLimit) {
            std::vector<char> bytes(length);
            // A partial read counts as none, and *path is written only after a complete one.
            if (ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address + 4), bytes.data(), length, &got)
                && got == length) {
                // Exactly the block's bytes, up to its zero if it has one.
                *path = QString::fromUtf8(bytes.data(), qsizetype(qstrnlen(bytes.data(), length)));
                read = true;
            }
        }
    }
    CloseHandle(process);
    return read;
}
