// The editor program's start-up with a stub main window that reports on
// standard output: "ready <pid>" once it runs (initialising is over unless
// HANDOVER_HOLD_INITIALISING is set), then each thing the hand-over does to
// it ("restored", "activated", "raised", "opened <path>"). "close" on
// standard input closes the window, which ends the program.
// HANDOVER_MINIMISED: the window is minimised when it is ready.
//
// With HANDOVER_FORGE_LENGTH set, it is a second instance that offers a
// block it makes itself: that length, then argv[1] and a zero byte
// (HANDOVER_FORGE_NO_ZERO: none), placed at the end of readable memory when
// HANDOVER_FORGE_PAGE_END is set.
#include "editormain.h"
#include "padstyle.h"
#include "stubmainwindow.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class CReportingWindow : public CStubMainWindow {
public:
    void initialize()
    {
        CStubMainWindow::initialize();
        connect(this, &CStubMainWindow::happened, this, &say);
        QTimer::singleShot(0, this, [this] {
            if (!qEnvironmentVariableIsSet("HANDOVER_HOLD_INITIALISING"))
                finishInitialising();
            if (qEnvironmentVariableIsSet("HANDOVER_MINIMISED"))
                showMinimized();
            say(QString("ready %1").arg(::getpid()));
        });
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [this, input] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                input->setEnabled(false);
            else if (std::string(buffer, size_t(n)).find("close") != std::string::npos)
                close();
        });
    }
};

int forge(int argc, char** argv)
{
    applicationMessage = RegisterWindowMessageW(applicationMessageName);
    const DWORD length = DWORD(std::strtoul(std::getenv("HANDOVER_FORGE_LENGTH"), nullptr, 10));
    std::string payload = argc > 1 ? argv[1] : "";
    if (!std::getenv("HANDOVER_FORGE_NO_ZERO"))
        payload += '\0';
    const size_t size = 4 + payload.size();
    char* block;
    char* pages = nullptr;
    size_t span = 0;
    if (std::getenv("HANDOVER_FORGE_PAGE_END")) {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        span = (size / page + 2) * page;
        pages = static_cast<char*>(::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::munmap(pages + span - page, page);
        span -= page;
        block = pages + span - size;
    } else {
        block = static_cast<char*>(std::malloc(size));
    }
    for (int i = 0; i < 4; ++i)
        block[i] = char(length >> (8 * i));
    std::memcpy(block + 4, payload.data(), payload.size());
    EnumWindows(enumInstanceWindow, LPARAM(block));
    // Offered to every window: the block is ours to free, as the real
    // second instance does.
    if (pages)
        ::munmap(pages, span);
    else
        std::free(block);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (std::getenv("HANDOVER_FORGE_LENGTH"))
        return forge(argc, argv);
    return runEditor<CReportingWindow, CPadStyle>(argc, argv);
}
