/*
 * Gives the other Win32 sources the per-user session folder, file names for named objects, and
 * ways to look at processes and memory. sessionFolder builds on sessionDirectory, and both return
 * a path only after usableFolder has created or accepted it; failure is an empty string with the
 * last error set. The only shared state is the reader pointer in g_senderReader; the rest works
 * from its arguments, the environment and /proc.
 */
#include "winsession.h"

#include "windows.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plat::win32 {

namespace {

std::atomic<SenderMemoryReader> g_senderReader{nullptr};

// Our own directory, not a link, that only we may write to.
bool usableFolder(const std::string& path)
{
    // An existing entry is no failure yet, as the checks below decide on it. Only the last path
    // component is created, so the parent must exist.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat does not follow a link in the last component, so a link to a proper directory still
    // fails S_ISDIR below.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
            // unpaired surrogate skips this and is encoded by itself as three bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

std::u16string foldedName(std::u16string_view name)
{
    std::u16string r(name);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return r;
}

std::string sessionDirectory()
{
    std::string path;
    // A variable set to an empty string counts as unset. Once a candidate is chosen it is final:
    // if it is unusable the call fails and does not try the next one.
    if (const char* dir = std::getenv("VRX_SESSION_DIR"); dir && *dir)
        path = dir;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        path = std::string(runtime) + "/vrx-session";
    else
        path = "/tmp/vrx-session-" + std::to_string(::geteuid());
    if (!usableFolder(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return path;
}

std::string sessionFolder(const char* name)
{
    const std::string base = sessionDirectory();
    // Without this the path would start at the file system root. sessionDirectory has already set
    // the last error.
    if (base.empty())
        return {};
    const std::string path = base + "/" + name;
    if (!usableFolder(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return path;
}

std::string sessionFileName(std::u16string_view name)
{
    const std::string bytes = utf8(name);
    std::string out;
    for (unsigned char c : bytes) {
        // The percent sign is escaped too, so different names cannot meet in one escaped form:
        // "a/b" becomes "a%2Fb", while "a%2Fb" becomes "a%252Fb".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > 200) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a over the whole name
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        // The result is 150 + 1 + 16 = 167 characters. A plain '~' cannot come from the escaping
        // above, so a shortened name never equals an unshortened one.
        out = out.substr(0, 150) + tail;
    }
    return out;
}

uint64_t processStartTime(DWORD pid)
{
    if (pid == 0)
        return 0;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return 0;
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skips the parenthesis and the blank after it, so the first field read is the state.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool threadExists(DWORD tid)
{
    struct stat st{};
    // Linux resolves /proc/<tid> for any live thread, though a directory listing shows only
    // processes.
    return tid != 0 && ::stat(("/proc/" + std::to_string(tid)).c_str(), &st) == 0;
}

std::u16string windowsPathFrom(const std::string& path)
{
    std::u16string out;
    out.reserve(path.size());
    for (unsigned char c : path)
        out += c == '/' ? u'\\' : char16_t(c);
    return out;
}

size_t readOwnMemory(uint64_t address, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        iovec local{static_cast<char*>(buffer) + done, size - done};
        iovec remote{reinterpret_cast<void*>(address + done), size - done};
        // The kernel does the copying, so a bad address ends in an error or a short count instead
        // of a signal. After a short count the loop asks again from the first uncopied byte, and
        // the error there ends it.
        const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        done += size_t(n);
    }
    return done;
}

void setSenderMemoryReader(SenderMemoryReader reader) { g_senderReader.store(reader); }

SenderMemoryReader senderMemoryReader() { return g_senderReader.load(); }

} // namespace plat::win32
