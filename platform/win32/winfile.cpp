/*
 * Maps Windows paths onto a folder of the host and carries out file calls there. A call first
 * turns its path into a host path, matching existing names without regard to ASCII case, then
 * works on the real file. What the host does not hold, namely in-use and read-only marks, file
 * versions and work delayed until restart, is kept in one table under a mutex, with marks and
 * versions keyed by the resolved host path. restartFiles plays the part of a reboot and carries
 * out the delayed work. Until a root folder is set, no path resolves.
 */
#include "windows.h"
#include "win32/winfile.h"
#include "win32/winver.h"

#include "registry/store.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char16_t kWindowsDir[] = u"C:\\WINDOWS";
const char16_t kSystemDir[] = u"C:\\WINDOWS\\system32";

// The mutex guards every member. inUse, readOnly and versions are keyed by host path, while the
// pending lists hold Windows paths that are resolved only at restart.
struct Files {
    std::mutex mutex;
    std::string root;
    std::set<std::string> inUse, readOnly;
    std::map<std::string, uint64_t> versions;
    std::vector<std::u16string> pendingDeletes;
    std::vector<std::pair<std::u16string, std::string>> pendingReplaces;
};

// Never freed, so file calls made during static destruction still find it.
Files& files()
{
    static auto* f = new Files;
    return *f;
}

// ASCII only and independent of the locale; other letters in a name must match byte for byte.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Turns an absolute drive path into a host path: with root /r, C:\a\..\b becomes /r/C/b. Returns
// an empty string for a relative path, a network path or an unset root. The caller must hold the
// mutex when root comes from the shared table. The file itself need not exist.
std::string resolveLocked(const std::string& root, std::u16string_view path)
{
    if (root.empty() || path.size() < 3 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/'))
        return {};
    char16_t drive = path[0];
    // The drive folder on the host is named by the upper-case letter, so c: and C: lead to the
    // same place.
    if (drive >= u'a' && drive <= u'z')
        drive = char16_t(drive - 32);
    if (drive < u'A' || drive > u'Z')
        return {};
    std::vector<std::string> parts;
    size_t i = 3;
    // The bound includes path.size() so that a trailing separator ends with one empty part, which
    // is skipped. Repeated separators vanish the same way.
    while (i <= path.size()) {
        size_t j = path.find_first_of(u"\\/", i);
        if (j == std::u16string_view::npos)
            j = path.size();
        const std::string part = plat::registry::u8(path.substr(i, j - i));
        // At the top of the drive there is nothing to pop, so a surplus ".." has no effect, as on
        // Windows.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    fs::path p = fs::path(root) / std::string(1, char(drive));
    // The host may tell case apart, so each folder is searched for an entry that matches without
    // case and the entry's real spelling is used. Where none matches, the caller's spelling stays,
    // and a file created there gets that name. The result therefore depends on what is on disk at
    // the time of the call.
    for (const std::string& part : parts) {
        std::string name = part;
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::directory_iterator(p, ec)) {
                const std::string n = e.path().filename().string();
                if (sameName(n, part)) {
                    name = n;
                    break;
                }
            }
        }
        p /= name;
    }
    return p.string();
}

// Takes and releases the mutex itself, so it must not be called with the mutex held; code that
// holds it uses resolveLocked.
std::string resolve(LPCWSTR path)
{
    if (!path)
        return {};
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return resolveLocked(f.root, path);
}

// Follows the platform's convention: the length without the NUL on success, the size needed with
// the NUL otherwise. C:\WINDOWS has 10 characters, so a size of 10 returns 11 and copies nothing,
// while 11 returns 10.
UINT copyPath(const char16_t* text, LPWSTR buffer, UINT size)
{
    const UINT len = UINT(std::char_traits<char16_t>::length(text));
    if (!buffer || size < len + 1)
        return len + 1;
    std::memcpy(buffer, text, (len + 1) * sizeof(WCHAR));
    return len;
}

// Lets a BOOL function set the error and return FALSE in one statement. Functions with another
// failure value, such as INVALID_FILE_ATTRIBUTES, set the error themselves.
bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

} // namespace

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return copyPath(kWindowsDir, buffer, size); }
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) { return copyPath(kSystemDir, buffer, size); }

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName)
{
    const std::string p = resolve(fileName);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (!fs::exists(st)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Folders return here, before the marks are consulted, so a read-only mark on a folder is not
    // reported.
    if (fs::is_directory(st))
        return FILE_ATTRIBUTE_DIRECTORY;
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return f.readOnly.count(p) ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
}

// Only the read-only bit is kept; other attributes are accepted and dropped. The host file's
// permissions stay as they are, so the mark binds only the calls in this file that check it.
BOOL WINAPI SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    const std::string p = resolve(fileName);
    if (p.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    std::error_code ec;
    if (!fs::exists(p, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        f.readOnly.insert(p);
    else
        f.readOnly.erase(p);
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    const std::string p = resolve(fileName);
    if (p.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (!fs::exists(st))
        return fail(ERROR_FILE_NOT_FOUND);
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    // A file in use or read-only cannot be deleted now. A caller can still have it removed at
    // restart through MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT.
    if (fs::is_directory(st) || f.inUse.count(p) || f.readOnly.count(p))
        return fail(ERROR_ACCESS_DENIED);
    if (!fs::remove(p, ec))
        return fail(ERROR_ACCESS_DENIED);
    // Otherwise a new file created later under the same name would inherit the old version.
    f.versions.erase(p);
    return TRUE;
}

// Either records a deletion for the next restart or renames at once. Without the delay flag, a
// null new name does not resolve and gives ERROR_PATH_NOT_FOUND.
BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    if (!existingFileName)
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (newFileName)
            return fail(ERROR_INVALID_PARAMETER); // only delayed deletions are recorded
        // Only the form of the path is checked. The file need not exist yet, and being in use is
        // no obstacle, which is the point of delaying.
        if (resolve(existingFileName).empty())
            return fail(ERROR_PATH_NOT_FOUND);
        Files& f = files();
        std::lock_guard<std::mutex> g(f.mutex);
        f.pendingDeletes.push_back(existingFileName);
        return TRUE;
    }
    const std::string from = resolve(existingFileName), to = resolve(newFileName);
    if (from.empty() || to.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    std::error_code ec;
    if (!fs::exists(from, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    Files& f = files();
    // Held from the checks through the rename, so no other call can mark the target in between.
    std::lock_guard<std::mutex> g(f.mutex);
    if (fs::exists(to, ec) && !(flags & MOVEFILE_REPLACE_EXISTING))
        return fail(ERROR_ALREADY_EXISTS);
    // A loaded image can be renamed (it stays loaded under the new name) but
    // never replaced.
    if (f.inUse.count(to) || f.readOnly.count(to))
        return fail(ERROR_ACCESS_DENIED);
    fs::rename(from, to, ec);
    if (ec)
        return fail(ERROR_ACCESS_DENIED);
    auto v = f.versions.find(from);
    f.versions.erase(to);
    if (v != f.versions.end()) {
        f.versions[to] = v->second;
        f.versions.erase(from);
    }
    // The marks follow the file to its new name: an image in use stays in use there, and the old
    // name becomes free for a new file.
    for (auto* marks : {&f.inUse, &f.readOnly})
        if (marks->erase(from))
            marks->insert(to);
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    const std::string from = resolve(existingFileName), to = resolve(newFileName);
    if (from.empty() || to.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    // Missing parent folders are not created; this is told apart from a missing source by its
    // error code.
    if (!fs::is_directory(fs::path(to).parent_path(), ec))
        return fail(ERROR_PATH_NOT_FOUND);
    {
        Files& f = files();
        std::lock_guard<std::mutex> g(f.mutex);
        // A target in use and a read-only one give different errors, so callers can tell a loaded
        // file from a protected one. Unlike a delete or a move, a copy onto a file in use is a
        // sharing violation.
        if (f.inUse.count(to))
            return fail(ERROR_SHARING_VIOLATION);
        if (f.readOnly.count(to))
            return fail(ERROR_ACCESS_DENIED);
    }
    if (fs::exists(to, ec) && failIfExists)
        return fail(ERROR_FILE_EXISTS);
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
        return fail(ERROR_ACCESS_DENIED);
    // Called after the block above has released the mutex, because it locks the same non-recursive
    // mutex. It also clears the target's old version when the source has none.
    plat::win32::copyHostFileVersion(from, to);
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, void*)
{
    const std::string p = resolve(pathName);
    if (p.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    std::error_code ec;
    if (fs::exists(p, ec))
        return fail(ERROR_ALREADY_EXISTS);
    // Creates one level only; the parent must already exist.
    if (!fs::is_directory(fs::path(p).parent_path(), ec))
        return fail(ERROR_PATH_NOT_FOUND);
    if (!fs::create_directory(p, ec))
        return fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

// The version block: the fixed file information, nothing else.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    const std::string p = resolve(fileName);
    std::error_code ec;
    // An unresolvable path is reported the same way as a missing file.
    if (p.empty() || !fs::is_regular_file(p, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    uint64_t v;
    // The lookup needs the exact spelling of the host path, which resolve has just produced.
    if (!plat::win32::hostFileVersion(p, &v)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof(VS_FIXEDFILEINFO);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data)
{
    if (!data)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string p = resolve(fileName);
    std::error_code ec;
    if (p.empty() || !fs::is_regular_file(p, ec))
        return fail(ERROR_FILE_NOT_FOUND);
    uint64_t v;
    if (!plat::win32::hostFileVersion(p, &v))
        return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    // Checked last, so a missing file or version is reported even when the buffer is also too
    // small. The size needed is the one GetFileVersionInfoSizeW returns.
    if (length < sizeof(VS_FIXEDFILEINFO))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    VS_FIXEDFILEINFO info{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = info.dwProductVersionMS = DWORD(v >> 32);
    info.dwFileVersionLS = info.dwProductVersionLS = DWORD(v);
    info.dwFileOS = 0x00040004; // NT, 32-bit
    info.dwFileType = 3;        // driver
    std::memcpy(data, &info, sizeof info);
    return TRUE;
}

// Returns a pointer into the caller's block, not a copy, so it is valid only as long as the block
// is.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length)
        return fail(ERROR_INVALID_PARAMETER);
    // The signature shows that GetFileVersionInfoW filled the block; the block must hold at least
    // that first field to be examined.
    if (std::u16string_view(subBlock) != u"\\" ||
        static_cast<const VS_FIXEDFILEINFO*>(block)->dwSignature != VS_FFI_SIGNATURE)
        return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    *buffer = const_cast<LPVOID>(block);
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

namespace plat::win32 {

void setSandboxRoot(const std::string& hostFolder)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    f.root = hostFolder;
}

std::string sandboxRoot()
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return f.root;
}

std::string hostPath(std::u16string_view windowsPath)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return resolveLocked(f.root, windowsPath);
}

void setFileInUse(std::u16string_view windowsPath, bool inUse)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    const std::string p = resolveLocked(f.root, windowsPath);
    if (inUse)
        f.inUse.insert(p);
    else
        f.inUse.erase(p);
}

bool fileInUse(std::u16string_view windowsPath)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return f.inUse.count(resolveLocked(f.root, windowsPath)) != 0;
}

std::vector<std::u16string> pendingDeletions()
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    return f.pendingDeletes;
}

// The source is a host path and may lie outside the root. Its version is looked up at restart
// under exactly this string. The target is a Windows path, resolved only then.
void addPendingReplacement(std::u16string_view target, const std::string& hostSource)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    f.pendingReplaces.emplace_back(std::u16string(target), hostSource);
}

std::vector<std::u16string> pendingReplacements()
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    std::vector<std::u16string> r;
    for (const auto& p : f.pendingReplaces)
        r.push_back(p.first);
    return r;
}

// Holds the mutex throughout, hence resolveLocked. Errors from the host are ignored and both lists
// are emptied in any case, so a failed operation is not tried again at the next restart.
void restartFiles()
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    // No image is loaded any more after a restart.
    f.inUse.clear();
    std::error_code ec;
    // Deletions run before replacements, so a path in both lists ends up holding the new file.
    for (const auto& d : f.pendingDeletes) {
        const std::string p = resolveLocked(f.root, d);
        fs::remove(p, ec);
        f.versions.erase(p);
        f.readOnly.erase(p);
    }
    f.pendingDeletes.clear();
    for (const auto& [target, source] : f.pendingReplaces) {
        const std::string p = resolveLocked(f.root, target);
        // The version changes only if the copy succeeded; a source without a version leaves the
        // target without one.
        if (fs::copy_file(source, p, fs::copy_options::overwrite_existing, ec)) {
            auto v = f.versions.find(source);
            if (v != f.versions.end())
                f.versions[p] = v->second;
            else
                f.versions.erase(p);
        }
    }
    f.pendingReplaces.clear();
}

// Resets the tables only. The root folder stays set and files on disk are not touched.
void clearFileState()
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    f.inUse.clear();
    f.readOnly.clear();
    f.versions.clear();
    f.pendingDeletes.clear();
    f.pendingReplaces.clear();
}

void setFileVersion(std::u16string_view windowsPath, uint64_t version)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    f.versions[resolveLocked(f.root, windowsPath)] = version;
}

// Expects a host path spelled as resolve or hostPath gives it. When there is no entry it returns
// false and leaves *version unchanged.
bool hostFileVersion(const std::string& hostPath, uint64_t* version)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    auto it = f.versions.find(hostPath);
    if (it == f.versions.end())
        return false;
    *version = it->second;
    return true;
}

// Removing the target's entry when the source has none keeps an overwritten file from showing its
// former version.
void copyHostFileVersion(const std::string& fromHost, const std::string& toHost)
{
    Files& f = files();
    std::lock_guard<std::mutex> g(f.mutex);
    auto it = f.versions.find(fromHost);
    if (it != f.versions.end())
        f.versions[toHost] = it->second;
    else
        f.versions.erase(toHost);
}

} // namespace plat::win32
