// The application object's side of the hand-over, in one process: blocks in
// this process's own memory are offered to its own main window, which the
// stand-in delivers at once through the application's filter.
#include "application.h"
#include "editormain.h"
#include "instancehandover.h"
#include "padstyle.h"
#include "stubmainwindow.h"
#include "testsession.h"

#include <QAbstractNativeEventFilter>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Offers hand-over blocks to a stub main window inside one process and checks what it does with
// them. A block is a 4-byte length followed by the bytes of a path; blockOf() takes the two
// separately, so a test can claim a length that the bytes do not have. The block's address and the
// sender's process id travel in a registered window message, which the application's native filter
// turns into raising the window and perhaps opening a document. The window records both as event
// strings, which the tests read and clear between steps. The later tests go through runEditor() as
// a second start would.
std::vector<char> blockOf(uint32_t length, const std::string& bytes)
{
    std::vector<char> block(4 + bytes.size());
    std::memcpy(block.data(), &length, 4);
    std::memcpy(block.data() + 4, bytes.data(), bytes.size());
    return block;
}

// Memory whose readable part ends right after `size` bytes.
class PageEnd {
public:
    explicit PageEnd(size_t size)
    {
        m_page = size_t(::sysconf(_SC_PAGESIZE));
        // One page more than needed, plus rounding up: with 4096-byte pages and 23 bytes the span
        // is 8192. The last page is then given back, and the data starts at 4096 - 23 = 4073, so
        // the first byte after it lies in unmapped memory.
        m_span = (size / m_page + 2) * m_page;
        m_base = static_cast<char*>(::mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::munmap(m_base + m_span - m_page, m_page);
        m_start = m_base + m_span - m_page - size;
    }
    // The last page was already unmapped in the constructor and may belong to someone else by now,
    // so it is left out here.
    ~PageEnd() { ::munmap(m_base, m_span - m_page); }
    char* start() { return m_start; }

private:
    size_t m_page, m_span;
    char* m_base;
    char* m_start;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        applicationMessage = RegisterWindowMessageW(applicationMessageName);
        // The window goes through its whole start-up before it is published as the main window,
        // because a document offered during initialisation is dropped. The events of the start-up
        // are then cleared, so that a test sees just its own.
        window.initialize();
        window.show();
        window.finishInitialising();
        applicationMainWindow = &window;
        window.clearEvents();
        plat::win32::clearAttachThreadInputCalls();
    }

    void TearDown() override
    {
        // The window is a member and is destroyed after this, so the global pointer to it is reset
        // first. Failures injected by a test are switched off for the next one.
        applicationMainWindow = nullptr;
        plat::win32::failRegisterWindowMessage(0);
        plat::win32::failCreateMutex(0);
        // Every input attached to bring the window forward was detached.
        int balance = 0;
        // A successful attach counts +1, a successful detach -1 and a failed call 0, so a sum of 0
        // means that the calls paired up.
        for (const auto& call : plat::win32::attachThreadInputCalls())
            balance += call.result ? (call.doAttach ? 1 : -1) : 0;
        EXPECT_EQ(balance, 0);
    }

    HWND mainHandle() { return reinterpret_cast<HWND>(window.winId()); }

    // As a second instance sends it; answers the window's answer.
    DWORD_PTR offer(const void* block, DWORD pid = GetCurrentProcessId(), HWND to = nullptr)
    {
        // Starts with an arbitrary value, so that a test expecting 0 can tell that an answer was
        // really written.
        DWORD_PTR answer = 12345;
        EXPECT_NE(SendMessageTimeoutW(to ? to : mainHandle(), applicationMessage, WPARAM(block), LPARAM(pid),
                                      SMTO_NORMAL, handOverTimeoutMs, &answer),
                  0);
        return answer;
    }

    QStringList opened() const { return window.events().filter("opened"); }

    CStubMainWindow window;
};

struct BlockCase {
    const char* name;
    // The length the block claims, which may differ from the size of bytes; several cases rest on
    // that difference.
    uint32_t length;
    std::string bytes;
    std::string opened; // "" when nothing is opened
};

class BlockTest : public HandOverTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, BringsTheWindowForwardAndOpensOnlyAWellFormedBlock)
{
    const BlockCase& c = GetParam();
    const std::vector<char> block = blockOf(c.length, c.bytes);
    // Compared again after the offer: whatever handles are opened to read the block must be
    // closed, for refused blocks too.
    const int handles = plat::win32::openHandleCount();

    EXPECT_EQ(offer(block.data()), 0u); // the filter leaves the answer alone
    EXPECT_TRUE(window.events().contains("raised"));
    if (c.opened.empty())
        EXPECT_TRUE(opened().isEmpty()) << opened().join(", ").toStdString();
    else
        EXPECT_EQ(opened(), QStringList{"opened " + QString::fromUtf8(c.opened)});
    EXPECT_EQ(plat::win32::openHandleCount(), handles);
}

// With its closing zero this is 32768 bytes, the longest block accepted; one byte more is refused.
const std::string kLongest(32767, 'a');

// The length counts bytes, including the zero: the umlaut path has 14 characters but 16 bytes in
// UTF-8, hence 17. The path ends at the first zero or at the stated length, whichever comes first,
// so 3 bytes of "abcdef" give "abc". The strings are built with an explicit count because a zero
// would otherwise cut them short.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockTest,
    ::testing::Values(BlockCase{"Path", 13, std::string("/tmp/doc.XPD\0", 13), "/tmp/doc.XPD"},
                      BlockCase{"Utf8Path", 17, std::string("/tmp/Grüße.XPD\0", 17), "/tmp/Grüße.XPD"},
                      BlockCase{"LongestLength", 32768, kLongest + '\0', kLongest},
                      BlockCase{"NoZeroWithinTheLength", 3, "abcdef", "abc"},
                      BlockCase{"EndsAtTheFirstZero", 8, std::string("ab\0cdef\0", 8), "ab"},
                      BlockCase{"EmptyPath", 1, std::string("\0", 1), ""},
                      BlockCase{"ZeroLength", 0, std::string("x\0", 2), ""},
                      BlockCase{"OneOverTheLimit", 32769, std::string(32768, 'a') + '\0', ""},
                      BlockCase{"HugeLength", 0xFFFFFFFFu, std::string("x\0", 2), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandOverTest, ExactlyTheBlocksLengthIsRead)
{
    // The block ends where readable memory ends: a length that reaches past
    // it is refused, the one that ends with it is read whole.
    const std::string path = "/tmp/at the end.XPD";
    // Room for the length and the path without a closing zero, so the last character is also the
    // last readable byte.
    PageEnd memory(4 + path.size());
    std::vector<char> block = blockOf(uint32_t(path.size()), path);
    std::memcpy(memory.start(), block.data(), block.size());
    offer(memory.start());
    EXPECT_EQ(opened(), QStringList{"opened " + QString::fromStdString(path)});

    window.clearEvents();
    // Claims a single byte more than is readable. The whole block is then refused rather than
    // opened in part, while the window still comes forward.
    const uint32_t tooLong = uint32_t(path.size() + 1);
    std::memcpy(memory.start(), &tooLong, 4);
    offer(memory.start());
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(HandOverTest, WithoutABlockTheWindowIsOnlyBroughtForward)
{
    // Minimized first, to show that the window is restored before it is raised.
    window.showMinimized();
    window.clearEvents();
    offer(nullptr);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(window.events().first(), "restored");
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(HandOverTest, WhileInitialisingTheDocumentIsDropped)
{
    // Starting the initialisation again without finishing it puts the window back into the state
    // in which documents are not accepted.
    window.initialize();
    const std::vector<char> block = blockOf(9, std::string("/tmp/x.X\0", 9));
    offer(block.data());
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_TRUE(window.documentPath().isEmpty());
}

// A question box or Save As's file dialog is open: the command behind it
// would go on with the handed document in the model (and save it under the
// name chosen for the other one). The document waits for the dialog.
TEST_F(HandOverTest, WhileAModalDialogIsOpenTheDocumentIsOpenedOnlyOnceItHasClosed)
{
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    // The rest of the test means nothing unless Qt really counts this dialog as the active modal
    // one.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    const std::vector<char> first = blockOf(9, std::string("/tmp/a.X\0", 9));
    const std::vector<char> second = blockOf(9, std::string("/tmp/b.X\0", 9));
    offer(first.data());
    EXPECT_TRUE(window.events().contains("raised"));
    offer(second.data());
    QElapsedTimer waited;
    // Several check intervals pass with the dialog open, so the pending document has had more than
    // one chance to be opened too early.
    waited.start();
    while (waited.elapsed() < 4 * CApplication::pendingCheckMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_TRUE(window.documentPath().isEmpty());

    // The latest start's document, once.
    dialog.close();
    waited.restart();
    while (opened().isEmpty() && waited.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(opened(), QStringList{"opened /tmp/b.X"});
    // Waits through further intervals to show that the document is not opened a second time.
    waited.restart();
    while (waited.elapsed() < 4 * CApplication::pendingCheckMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(opened(), QStringList{"opened /tmp/b.X"});
    EXPECT_TRUE(static_cast<CApplication*>(qApp)->pendingDocument().isEmpty());
}

TEST_F(HandOverTest, ABlockOfAnotherProgramOrOfNoProcessIsNotRead)
{
    const std::vector<char> block = blockOf(9, std::string("/tmp/x.X\0", 9));
    QProcess other;
    // Any live process will do. The address is valid in this process but belongs to the test, so
    // an opened "/tmp/x.X" would mean that the block was read here in spite of the foreign process
    // id.
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted());
    offer(block.data(), DWORD(other.processId()));
    other.kill();
    other.waitForFinished();
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_TRUE(opened().isEmpty());

    window.clearEvents();
    // QProcess answers 0 as the id once its process has ended, so this offer names no running
    // program.
    offer(block.data(), DWORD(other.processId())); // gone now
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(HandOverTest, FilterTakesOnlyTheHandOverMessageOnceTheWindowIsShown)
{
    auto* application = static_cast<CApplication*>(qApp);
    QWidget other;
    other.show();
    // A marker value: the filter handles the message but must leave the result as it finds it.
    qintptr result = 77;

    // A hand-over sent to another widget of this program is consumed, so it goes no further, but
    // it does not raise the main window.
    MSG toOther{reinterpret_cast<HWND>(other.winId()), applicationMessage, 0, LPARAM(GetCurrentProcessId()), 0};
    EXPECT_TRUE(application->winEventFilter(&toOther, &result)); // swallowed
    EXPECT_TRUE(window.events().isEmpty());

    MSG toMain{mainHandle(), applicationMessage, 0, LPARAM(GetCurrentProcessId()), 0};
    EXPECT_TRUE(application->winEventFilter(&toMain, &result));
    EXPECT_TRUE(window.events().contains("raised"));
    EXPECT_EQ(result, 77);

    // The other editor's hand-over is not ours.
    MSG unrelated{mainHandle(), RegisterWindowMessageW(u"Corvale VRX QC Editor Message"), 0, 0, 0};
    EXPECT_FALSE(application->winEventFilter(&unrelated, &result));
    // Without a main window even the hand-over message itself is passed on.
    applicationMainWindow = nullptr;
    window.clearEvents();
    EXPECT_FALSE(application->winEventFilter(&toMain, &result));
    EXPECT_TRUE(window.events().isEmpty());
}

// Answers the hand-over for one window with a value of its own.
class Answering : public QAbstractNativeEventFilter {
public:
    Answering(HWND window, qintptr answer) : window(window), answer(answer) { qApp->installNativeEventFilter(this); }
    ~Answering() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* data, qintptr* result) override
    {
        auto* msg = static_cast<MSG*>(data);
        if (msg->message != applicationMessage)
            return false;
        // Counted before the window is compared, so offers to other windows would show up in the
        // count too.
        ++seen;
        if (msg->hwnd != window)
            return false;
        *result = answer;
        return true;
    }
    const HWND window;
    const qintptr answer;
    int seen = 0;
};

TEST_F(HandOverTest, EnumerationGoesOnUnlessAQWidgetWindowAnswers)
{
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    const HWND toolHandle = reinterpret_cast<HWND>(tool.winId());
    {
        // The block limits this filter's life; it must be removed before the one that answers 1 is
        // installed. An answer of 0 lets the enumeration go on with TRUE.
        Answering zero(mainHandle(), 0);
        EXPECT_EQ(enumInstanceWindow(mainHandle(), 0), TRUE);
        EXPECT_EQ(enumInstanceWindow(toolHandle, 0), TRUE); // not offered at all
        EXPECT_EQ(zero.seen, 1);
    }
    Answering taken(mainHandle(), 1);
    // FALSE ends a Windows enumeration: an instance has answered, so no further window needs to be
    // asked.
    EXPECT_EQ(enumInstanceWindow(mainHandle(), 0), FALSE);
}

// Copies the block of each hand-over it sees, leaving the message to the
// application.
class BlockCopier : public QAbstractNativeEventFilter {
public:
    BlockCopier() { qApp->installNativeEventFilter(this); }
    ~BlockCopier() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* data, qintptr*) override
    {
        auto* msg = static_cast<MSG*>(data);
        const auto main = reinterpret_cast<HWND>(applicationMainWindow->mainWidget()->winId());
        if (msg->message == applicationMessage && msg->hwnd == main) {
            senders.push_back(DWORD(msg->lParam));
            // A hand-over without a path has no block to read, and is noted as an empty entry so
            // that blocks and senders stay in step.
            if (!msg->wParam) {
                blocks.emplace_back();
                return false;
            }
            // The pointer can be followed directly because sender and receiver are the same
            // process here. The copy is made at once, since the sender frees the block after
            // sending. The length does not count its own four bytes.
            const auto* block = reinterpret_cast<const char*>(msg->wParam);
            uint32_t length;
            std::memcpy(&length, block, 4);
            blocks.emplace_back(block, block + 4 + length);
        }
        return false;
    }
    std::vector<std::vector<char>> blocks;
    std::vector<DWORD> senders;
};

TEST_F(HandOverTest, SecondStartHandsItsArgumentToTheRunningInstance)
{
    BlockCopier copier;
    // Holding the mutex makes runEditor() take itself for a second start and hand its argument
    // over. The handle therefore stays open until the last of the three runs is done.
    HANDLE first = CreateMutexW(nullptr, FALSE, applicationMutexName); // as the running instance holds it
    ASSERT_NE(first, nullptr);
    const int heapBlocks = plat::win32::liveHeapBlocks();

    char program[] = "tapdesk";
    char path[] = "/tmp/handed over.XPD";
    char empty[] = "";
    char* withPath[] = {program, path, nullptr};
    char* withEmpty[] = {program, empty, nullptr};
    char* without[] = {program, nullptr};

    EXPECT_EQ((runEditor<CStubMainWindow, CPadStyle>(2, withPath)), 0);
    EXPECT_EQ(opened(), QStringList{"opened /tmp/handed over.XPD"});
    EXPECT_TRUE(window.events().contains("raised"));

    // An empty argument and a missing one must behave alike: the window is raised and nothing is
    // opened. The argument count follows from whether argv[1] is the closing null.
    for (char** argv : {withEmpty, without}) {
        window.clearEvents();
        EXPECT_EQ((runEditor<CStubMainWindow, CPadStyle>(argv[1] ? 2 : 1, argv)), 0);
        EXPECT_TRUE(window.events().contains("raised"));
        EXPECT_TRUE(opened().isEmpty());
    }
    EXPECT_EQ(plat::win32::liveHeapBlocks(), heapBlocks); // the block was freed

    // 0x15 is 21: the 20 characters of the path and its zero, with the low byte of the length
    // first. Together with the four length bytes this makes 25.
    const std::string expected("\x15\0\0\0/tmp/handed over.XPD\0", 25);
    ASSERT_EQ(copier.blocks.size(), 3u);
    EXPECT_EQ(std::string(copier.blocks[0].begin(), copier.blocks[0].end()), expected);
    EXPECT_TRUE(copier.blocks[1].empty()); // an empty argument is no path
    EXPECT_TRUE(copier.blocks[2].empty());
    EXPECT_EQ(copier.senders, std::vector<DWORD>(3, GetCurrentProcessId()));
    CloseHandle(first);
}

TEST_F(HandOverTest, NoMessageOrNoMutexEndsTheProgramAtOnceWithAFailureAndItsReason)
{
    char program[] = "tapdesk";
    char* argv[] = {program, nullptr};
    // Returning at all shows that no second application object was made.
    struct Case {
        void (*inject)(int);
        const char* reason;
    };
    // Each case breaks one step of the start-up and expects a non-zero result and the matching
    // line on stderr. The running window must see none of it.
    for (const Case& c : {Case{plat::win32::failRegisterWindowMessage, "tapdesk: cannot register the hand-over window message"},
                          Case{plat::win32::failCreateMutex, "tapdesk: cannot create the single-instance mutex"}}) {
        c.inject(1);
        ::testing::internal::CaptureStderr();
        EXPECT_NE((runEditor<CStubMainWindow, CPadStyle>(1, argv)), 0) << c.reason;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
    EXPECT_TRUE(window.events().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when the application object is made, so the default has to be
    // set before that. A value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests cast qApp to CApplication and rely on its message filter, so a plain QApplication
    // would not do.
    CApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
