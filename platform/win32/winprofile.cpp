// INI files as real files in the session's Windows folder.
#include "win32/winprofile.h"
#include "winsession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plat::win32 {
namespace {

// Units from 0x80 up become '?', one for each UTF-16 unit, so a surrogate pair gives two. A null
// pointer gives an empty string.
std::string narrow(LPCWSTR text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Folds ASCII letters only, without regard to the locale. Section and key names are compared in
// this form.
std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Only plain file names: a name cannot lead outside the Windows folder.
std::string profilePath(LPCWSTR fileName)
{
    // An empty result means the name was refused or there is no Windows folder; both callers test
    // for it before they touch a file.
    const std::string name = narrow(fileName);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
        return {};
    const std::string dir = windowsDirectory();
    return dir.empty() ? std::string() : dir + "/" + name;
}

// Holds the file's lock (a lock file beside it) for one read or update.
class ProfileLock {
public:
    // The lock sits on a separate file because an update renames a new file over the profile, and
    // a lock on the profile itself would stay with the replaced one. Each instance opens its own
    // descriptor, so flock also excludes other threads of this process.
    explicit ProfileLock(const std::string& path) : m_fd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~ProfileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }

private:
    int m_fd;
};

// A file that cannot be opened reads as no lines, so a first write starts from an empty profile.
// The CR is dropped here because writing adds CR LF to each line.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "[ Display ]" gives "display". The name is written only when the line is a section header.
bool isSection(const std::string& line, std::string* name)
{
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    *name = lower(trim(t.substr(1, t.size() - 2)));
    return true;
}

// Splits at the first '=', so " Path = a=b " gives the key "path" and the value "a=b". The value
// keeps its case.
bool keyOf(const std::string& line, std::string* key, std::string* value)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = lower(trim(line.substr(0, eq)));
    *value = trim(line.substr(eq + 1));
    return true;
}

// section and key must already be lower case, as isSection and keyOf return them. The first match
// wins, and on a miss the value is left alone.
bool lookup(const std::vector<std::string>& lines, const std::string& section, const std::string& key, std::string* value)
{
    std::string current, k, v;
    bool inSection = false;
    for (const auto& line : lines) {
        if (isSection(line, &current)) {
            inSection = current == section;
            continue;
        }
        if (inSection && keyOf(line, &k, &v) && k == key) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

std::string windowsDirectory() { return sessionFolder("Windows"); }

} // namespace plat::win32

using namespace plat::win32;

UINT WINAPI GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName)
{
    const std::string path = profilePath(fileName);
    if (path.empty() || !appName || !keyName)
        return UINT(defaultValue);
    std::string value;
    {
        // Held for the read alone; the number is parsed after the lock is released.
        ProfileLock lock(path);
        if (!lookup(readLines(path), lower(narrow(appName)), lower(narrow(keyName)), &value))
            return UINT(defaultValue);
    }
    size_t i = 0;
    const bool negative = i < value.size() && value[i] == '-';
    if (negative)
        ++i;
    // Text without a leading digit, after an optional minus, yields the default. "12px" gives 12,
    // while "px" and "-" give the default.
    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return UINT(defaultValue);
    uint32_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10 + uint32_t(value[i] - '0');
    // A negative value comes back in two's complement, so "-12" returns 4294967284, which is -12
    // again when cast to INT. Digits beyond 32 bits wrap.
    return negative ? UINT(0u - n) : UINT(n);
}

// A null value deletes the key. The lock is held from reading the lines to the rename, so two
// writers cannot lose each other's changes.
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName)
{
    const std::string path = profilePath(fileName);
    if (path.empty() || !appName || !keyName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string section = narrow(appName);
    const std::string key = narrow(keyName);
    const std::string wanted = lower(section);
    ProfileLock lock(path);
    std::vector<std::string> lines = readLines(path);
    std::string current, k, v;
    bool inSection = false, found = false, done = false;
    // Stays npos when the section runs to the end of the file; then a new key can simply be
    // appended.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (isSection(lines[i], &current)) {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = current == wanted;
            found = found || inSection;
            continue;
        }
        // The line is changed or erased in place and done stops the loop, so the index is not used
        // after an erase has shifted the lines.
        if (inSection && keyOf(lines[i], &k, &v) && k == lower(key)) {
            if (value) // the key keeps the spelling it has in the file
                lines[i] = trim(lines[i].substr(0, lines[i].find('='))) + "=" + narrow(value);
            else
                lines.erase(lines.begin() + long(i));
            done = true;
        }
    }
    if (!done && value) {
        const std::string line = key + "=" + narrow(value);
        if (!found) {
            lines.push_back("[" + section + "]");
            lines.push_back(line);
        } else if (sectionEnd == std::string::npos) {
            lines.push_back(line);
        } else {
            // Before the blank lines that end the section.
            size_t at = sectionEnd;
            // For "[a]", "x=1", "", "[b]" the section ends at index 3 and at steps back to 2, so
            // the new key lands right after "x=1".
            while (at > 0 && trim(lines[at - 1]).empty())
                --at;
            lines.insert(lines.begin() + long(at), line);
        }
    }
    // The text goes to a second file that then replaces the profile in one rename, so a reader
    // never meets a half-written one. The inner scope closes the stream before that rename.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& line : lines)
            out << line << "\r\n";
        if (!out) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
