/*
 * Checks reading process memory and asking for a process's program file, first through handles to
 * this very process and then between processes. For the latter a peer program is started twice:
 * one instance shows a window, the other sends it the address of a block, and the receiver reads
 * that block during the send. The last test takes the receiver's part itself with an event filter
 * and has to pump its own events. The switches for direct reads and forced open failures are
 * shared by the process, so the fixture puts them back after each test.
 */
#include <windows.h>

#include "childprocess.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const QString kPeer = QStringLiteral(PEER_PROGRAM);

// The returned count sets the string's length, so the result does not depend on a terminator in
// the buffer.
std::u16string ownProgram()
{
    WCHAR path[4096];
    const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    return std::u16string(path, n);
}

// Two pages of which the second is unmapped; the block ends at the first's end.
struct PageEnd {
    PageEnd()
    {
        page = size_t(::sysconf(_SC_PAGESIZE));
        base = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::munmap(base + page, page);
    }
    // Only the first page is released; the second was given back in the constructor, and its
    // addresses may belong to another mapping by now.
    ~PageEnd() { ::munmap(base, page); }
    // One past the last readable byte, so test data has to be written below it.
    char* end() { return base + page; }
    size_t page;
    char* base;
};

class ProcessTest : public ::testing::Test {
protected:
    // Runs after a failed assertion as well, so a test that stops early does not leave its
    // settings to the next one.
    void TearDown() override
    {
        plat::win32::setDirectProcessReads(true);
        plat::win32::failOpenProcess(0);
    }
};

TEST_F(ProcessTest, ReadsARangeOfItsOwnMemory)
{
    static const char text[] = "a range of this process";
    HANDLE self = OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    char copy[sizeof text] = {};
    SIZE_T got = 0;
    // Starts two characters in and includes the terminator: 24 bytes of text less 2 make 22, and
    // the copy reads "range of this process".
    ASSERT_TRUE(ReadProcessMemory(self, text + 2, copy, sizeof text - 2, &got));
    EXPECT_EQ(got, sizeof text - 2);
    EXPECT_STREQ(copy, text + 2);
    EXPECT_TRUE(CloseHandle(self));
}

TEST_F(ProcessTest, RangeRunningIntoUnmappedMemoryIsAPartialCopy)
{
    PageEnd memory;
    std::memset(memory.end() - 10, 'x', 10);
    HANDLE self = OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    char copy[64];
    // Starts at a value that neither call should return, so a count left unwritten would show.
    SIZE_T got = 99;
    // 64 bytes are asked for but 10 lie before the unmapped page, and the count reports those 10.
    EXPECT_FALSE(ReadProcessMemory(self, memory.end() - 10, copy, sizeof copy, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    EXPECT_EQ(got, 10u);
    // Even with no byte readable the error stays "partial copy"; the count of 0 makes the
    // difference.
    EXPECT_FALSE(ReadProcessMemory(self, memory.end(), copy, 1, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    EXPECT_EQ(got, 0u);
    CloseHandle(self);
}

TEST_F(ProcessTest, OpenAndReadFailuresAsThePlatformReportsThem)
{
    static const char text[] = "x";
    char copy[2];
    SIZE_T got;

    EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, 0x7FFFFFF0), nullptr); // no such process
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Root may open process 1, so the refusal can be expected for other users only.
    if (::geteuid() != 0) {
        EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, 1), nullptr); // another user's
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    // The count covers one call: the next open is refused even though the process is our own.
    plat::win32::failOpenProcess(1);
    EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // A handle can be opened with query rights alone; the missing read right shows when memory is
    // read.
    HANDLE queryOnly = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_FALSE(ReadProcessMemory(queryOnly, text, copy, 1, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(queryOnly);
    // Uses the closed handle on purpose: the error changes from access denied to invalid handle.
    EXPECT_FALSE(ReadProcessMemory(queryOnly, text, copy, 1, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, ProgramFileIsTheOneGetModuleFileNameGives)
{
    HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    WCHAR path[4096];
    DWORD size = 4096;
    // The size goes in as the buffer's capacity and comes out as the path's length, which the next
    // line uses to build the string.
    ASSERT_TRUE(QueryFullProcessImageNameW(self, 0, path, &size));
    EXPECT_EQ(std::u16string(path, size), ownProgram());
    size = 3;
    EXPECT_FALSE(QueryFullProcessImageNameW(self, 0, path, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(self);

    HANDLE readOnly = OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    // Set back to the full capacity, so that the refusal below comes from the handle's rights and
    // not from a short buffer.
    size = 4096;
    EXPECT_FALSE(QueryFullProcessImageNameW(readOnly, 0, path, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(readOnly);
}

// One peer sends, another receives and reads the sender's block.
struct ReadCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters
    // and digits.
    const char* name;
    bool direct;
    bool pageEnd;
    uint32_t storedLength; // 0: the text's own length
    // The whole line the receiver prints, not just its start.
    const char* expected;
};

class PeerReadsASendersBlock : public ProcessTest, public ::testing::WithParamInterface<ReadCase> {};

// The receiver must report "ready" before the sender starts, because the sender goes through the
// windows once and would miss one shown later.
TEST_P(PeerReadsASendersBlock, AsTheReceiverSeesIt)
{
    const ReadCase& c = GetParam();
    QStringList arguments{"window", "--answer", "7"};
    if (!c.direct)
        arguments << "--no-direct";
    ChildProcess peer(kPeer, arguments);
    ASSERT_FALSE(peer.waitForLine("ready").isEmpty());

    QStringList send{"send", "hello block"};
    if (c.pageEnd)
        send << "--page-end";
    if (c.storedLength)
        send << "--length" << QString::number(c.storedLength);
    ChildProcess sender(kPeer, send);
    // The send succeeded (1), the receiver answered 7, and there was no error. This holds in the
    // failing reads too, as the receiver answers either way.
    EXPECT_EQ(sender.waitForLine("answer"), "answer 1 7 0");
    EXPECT_EQ(peer.waitForLine("block"), QString::fromUtf8(c.expected));
}

// The text has 11 bytes. A stored length of 20 asks for 9 more, which lie in the unmapped page, so
// the read stops at 11 with error 299. Direct reads and the channel must give the same lines.
INSTANTIATE_TEST_SUITE_P(
    Reads, PeerReadsASendersBlock,
    ::testing::Values(ReadCase{"Direct", true, false, 0, "block ok hello block"},
                      ReadCase{"ThroughTheChannel", false, false, 0, "block ok hello block"},
                      ReadCase{"DirectPastTheEnd", true, true, 20, "block fail 299 11"},
                      ReadCase{"ChannelPastTheEnd", false, true, 20, "block fail 299 11"}),
    [](const auto& info) { return std::string(info.param.name); });

// This process is the receiver, with direct reads refused: only the
// sender's channel, and only during its send, lets us in.
class BlockReader : public QAbstractNativeEventFilter {
public:
    UINT message = RegisterWindowMessageW(u"VRX Peer Message");
    // One entry for each peer message: the text read, or "fail" with the error.
    std::vector<std::string> reads;

    bool nativeEventFilter(const QByteArray& type, void* data, qintptr* result) override
    {
        auto* msg = static_cast<MSG*>(data);
        if (type != "windows_generic_MSG" || msg->message != message)
            return false;
        HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, DWORD(msg->lParam));
        uint32_t length = 0;
        SIZE_T got = 0;
        char text[64] = {};
        // The second read starts behind the 4-byte length and is skipped when the first fails, so
        // the error below belongs to the read that went wrong.
        if (ReadProcessMemory(process, reinterpret_cast<LPCVOID>(msg->wParam), &length, 4, &got)
            && ReadProcessMemory(process, reinterpret_cast<LPCVOID>(msg->wParam + 4), text, length, &got))
            reads.emplace_back(text, got);
        else
            reads.emplace_back("fail " + std::to_string(GetLastError()));
        CloseHandle(process);
        *result = 1;
        return true;
    }
};

TEST_F(ProcessTest, SenderIsReadThroughItsChannelOnlyWhileItSends)
{
    plat::win32::setDirectProcessReads(false);
    BlockReader reader;
    qApp->installNativeEventFilter(&reader);
    QWidget window;
    window.show();

    ChildProcess sender(kPeer, {"send", "from the sender"});
    QStringList lines;
    QElapsedTimer bound;
    bound.start();
    // The window belongs to this thread, so events must be handled while waiting; a plain blocking
    // wait would leave the message unanswered until the send times out. The 20 s bound ends the
    // loop if the sender never finishes.
    while (!(lines = sender.lines()).contains("done") && bound.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(lines.filter("answer"), QStringList{"answer 1 1 0"});
    ASSERT_EQ(reader.reads.size(), 1u);
    EXPECT_EQ(reader.reads[0], "from the sender");

    // The same process outside a send cannot be read.
    ChildProcess idle(kPeer, {"mutex", "Idle Peer"});
    ASSERT_FALSE(idle.waitForLine("created").isEmpty());
    // Opening still succeeds with direct reads off; the refusal comes at the read.
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, DWORD(idle.pid()));
    ASSERT_NE(process, nullptr);
    char byte;
    SIZE_T got;
    EXPECT_FALSE(ReadProcessMemory(process, &byte, &byte, 1, &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(process);
    qApp->removeNativeEventFilter(&reader);
}

} // namespace
