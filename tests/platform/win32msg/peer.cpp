// Another process of the session for the message stand-in's tests.
//   peer register <name>...   prints "message <name> <number>" for each name
//   peer mutex <name>         prints "created" or "exists", holds the mutex;
//                             "close" on input closes it; ends at end of input
//   peer window [--answer N] [--hang] [--no-direct] [--tool]
//                             shows a top-level window; the peer message
//                             reads the block {length, bytes} at wParam in
//                             process lParam and prints "block ok <text>"
//                             or "block fail <error> [<bytes read>]", and
//                             answers N; --hang
//                             never answers. Prints "ready" when it runs.
//   peer send <text> [--length N] [--page-end]
//                             offers a block with <text> to every "QWidget"
//                             window; prints "answer <sent> <result> <error>"
//                             for each. --length overrides the stored
//                             length; --page-end puts the block's last byte
//                             at the end of the readable memory.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both the window mode and the send mode register this text to get their message number, and
// process_test.cpp registers the same text, so the spellings must change together.
const WCHAR kPeerMessage[] = u"VRX Peer Message";

// Widens byte by byte, which fits ASCII names. The unsigned cast keeps high bytes from being
// sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string wide(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out += char16_t(static_cast<unsigned char>(*p));
    return out;
}

// Flushes after each line because output into a pipe is otherwise held back in a buffer, while the
// tests wait for single lines of a peer that is still running.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The search starts at 2, past the program name and the mode.
bool hasFlag(int argc, char** argv, const char* flag)
{
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    }
    return false;
}

// Returns the argument after the name, as a pointer into argv. A name that stands last has no
// value and counts as absent, giving null.
const char* option(int argc, char** argv, const char* name)
{
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

int registerNames(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i)
        say(std::string("message ") + argv[i] + " " + std::to_string(RegisterWindowMessageW(wide(argv[i]).c_str())));
    return 0;
}

// Standard input controls the lifetime: getline blocks, so the mutex stays open until a "close"
// line or the end of input.
int holdMutex(const char* name)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    if (!mutex) {
        say("failed " + std::to_string(GetLastError()));
        return 1;
    }
    // CreateMutexW also returns a valid handle when the name exists already, so the last error
    // alone tells the two apart. It has to be read before another call can change it.
    say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "created");
    std::string line;
    while (std::getline(std::cin, line)) {
        // Clearing the handle makes a second "close" do nothing and keeps the code after the loop
        // from closing it again.
        if (line == "close" && mutex) {
            CloseHandle(mutex);
            mutex = nullptr;
            say("closed");
        }
    }
    if (mutex)
        CloseHandle(mutex);
    return 0;
}

// The receiving end: it picks the peer message out of the native events, reads the block while the
// sender still waits in its send, and hands back the answer.
class PeerFilter : public QAbstractNativeEventFilter {
public:
    UINT message = 0;
    LRESULT answer = 0;
    bool hang = false;

    bool nativeEventFilter(const QByteArray& type, void* data, qintptr* result) override
    {
        auto* msg = static_cast<MSG*>(data);
        // The type is tested first, since data points to a MSG just for this kind of event.
        if (type != "windows_generic_MSG" || msg->message != message)
            return false;
        // Announces itself before blocking, so a test can tell that the message arrived. The loop
        // is needed because pause returns after a handled signal.
        if (hang) {
            say("hanging");
            for (;;)
                ::pause();
        }
        // A zero wParam means that no block is offered; the message is still answered.
        if (msg->wParam)
            say(readBlock(DWORD(msg->lParam), msg->wParam));
        *result = answer;
        return true;
    }

private:
    // Reads in two steps, the 4-byte length first and then that many bytes behind it, and returns
    // the line to print.
    static std::string readBlock(DWORD pid, WPARAM address)
    {
        HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
        if (!process)
            return "block fail " + std::to_string(GetLastError());
        uint32_t length = 0;
        SIZE_T got = 0;
        std::string line;
        // Without a length there is nothing more to read, so this failure line carries no byte
        // count.
        if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &length, 4, &got)) {
            line = "block fail " + std::to_string(GetLastError());
        } else {
            std::vector<char> bytes(length);
            // On a short read, got tells how much could be copied: a stored length of 20 with 11
            // readable bytes gives "block fail 299 11".
            if (ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address + 4), bytes.data(), length, &got))
                line = "block ok " + std::string(bytes.data(), got);
            else
                line = "block fail " + std::to_string(GetLastError()) + " " + std::to_string(got);
        }
        // Closed after the line is built, so that closing cannot disturb the error code reported
        // in it.
        CloseHandle(process);
        return line;
    }
};

// The filter is filled in and installed before the window is shown, so no message can meet it half
// set up.
int showWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    PeerFilter filter;
    filter.message = RegisterWindowMessageW(kPeerMessage);
    filter.hang = hasFlag(argc, argv, "--hang");
    if (const char* answer = option(argc, argv, "--answer"))
        filter.answer = std::atoll(answer);
    if (hasFlag(argc, argv, "--no-direct"))
        plat::win32::setDirectProcessReads(false);
    app.installNativeEventFilter(&filter);
    QWidget window(nullptr, hasFlag(argc, argv, "--tool") ? Qt::Tool : Qt::Window);
    window.show();
    // A zero timer fires once the event loop runs, so "ready" promises that messages are now being
    // handled. The thread id follows on the same line.
    QTimer::singleShot(0, [] { say("ready " + std::to_string(GetCurrentThreadId())); });
    return app.exec();
}

// Handed to the window callback by address. It can live on the caller's stack because EnumWindows
// returns after its last callback.
struct Offer {
    UINT message;
    LPARAM block;
};

// Returns TRUE for skipped windows and failed sends too, since FALSE would end the enumeration.
BOOL CALLBACK offerBlock(HWND window, LPARAM parameter)
{
    const auto* offer = reinterpret_cast<const Offer*>(parameter);
    WCHAR className[64];
    const int length = GetClassNameW(window, className, 64);
    if (std::u16string_view(className, size_t(length)) != u"QWidget")
        return TRUE;
    DWORD_PTR result = 0;
    // The address means something just in this process, so the process id goes along in lParam.
    // The call waits for the receiver, which keeps the block valid while it is read, and gives up
    // after 3000 ms.
    const LRESULT sent = SendMessageTimeoutW(window, offer->message, WPARAM(offer->block),
                                             LPARAM(GetCurrentProcessId()), SMTO_NORMAL, 3000, &result);
    // After a successful send the last error could be left over from an earlier call, so 0 is
    // printed instead.
    say("answer " + std::to_string(sent) + " " + std::to_string(result) + " " + std::to_string(sent ? 0 : GetLastError()));
    return TRUE;
}

int sendBlock(int argc, char** argv)
{
    const std::string text = argv[2];
    uint32_t length = uint32_t(text.size());
    // Changes the stored number, not the bytes: "hello block" with --length 20 still has 11 bytes
    // of text.
    if (const char* stored = option(argc, argv, "--length"))
        length = uint32_t(std::strtoul(stored, nullptr, 10));
    const size_t size = 4 + text.size();
    char* block;
    // Unmapping the second page makes reads past the block fail. With 4096-byte pages, a block of
    // 4 + 11 bytes starts at offset 4081.
    if (hasFlag(argc, argv, "--page-end")) {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        auto* pages = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::munmap(pages + page, page);
        block = pages + page - size;
    } else {
        block = static_cast<char*>(std::malloc(size));
    }
    // Copied rather than assigned, because a block placed against the page end may start at an
    // unaligned address.
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, text.data(), text.size());
    Offer offer{RegisterWindowMessageW(kPeerMessage), LPARAM(block)};
    EnumWindows(offerBlock, LPARAM(&offer));
    // Tells a waiting test that no further "answer" line will follow.
    say("done");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Lets the peer run without a display, yet respects a platform that is already chosen. It must
    // happen before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "register")
        return registerNames(argc, argv);
    // A missing name falls through to the usage text and exit code 2.
    if (mode == "mutex" && argc > 2)
        return holdMutex(argv[2]);
    if (mode == "window")
        return showWindow(argc, argv);
    if (mode == "send" && argc > 2)
        return sendBlock(argc, argv);
    std::fprintf(stderr, "usage: peer register|mutex|window|send ...\n");
    return 2;
}
