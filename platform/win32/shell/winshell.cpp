/*
 * Answers special-folder requests from a table of overrides first and the toolkit's documents
 * location second. A request passes the null check, then the injected-failure counter, then the
 * lookup, and only after that touches the disk or the caller's buffer. The overrides and the
 * counter share one mutex, which the helpers release before a folder is created.
 */
#include "shlobj.h"

#include <QDir>
#include <QStandardPaths>

#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<int, QString> g_overrides;
int g_failures = 0;

bool takeFailure()
{
    std::lock_guard lock(g_mutex);
    if (g_failures <= 0)
        return false;
    --g_failures;
    return true;
}

QString folderPath(int csidl)
{
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_overrides.find(csidl);
        if (it != g_overrides.end())
            return it->second;
    }
    switch (csidl) {
    case CSIDL_PERSONAL:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    default:
        return QString();
    }
}
} // namespace

BOOL WINAPI SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create)
{
    (void)owner;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (takeFailure()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const bool mustCreate = create || (csidl & CSIDL_FLAG_CREATE);
    // The create flag is masked off before the lookup, so 0x8005 finds the override stored under
    // 0x0005. An override has to be registered without the flag to be found.
    const QString folder = QDir::cleanPath(folderPath(csidl & ~CSIDL_FLAG_CREATE));
    // A path of 259 characters fits in 260 with its NUL; one of 260 is refused before anything is
    // written.
    if (folder.isEmpty() || folder == QLatin1String(".") || folder.size() >= MAX_PATH) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!QDir(folder).exists() && (!mustCreate || !QDir().mkpath(folder))) {
        SetLastError(mustCreate ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::u16string text = folder.toStdU16String();
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = u'\0';
    return TRUE;
}

namespace plat::win32 {
void setSpecialFolderPath(int csidl, const QString& path)
{
    std::lock_guard lock(g_mutex);
    if (path.isEmpty())
        g_overrides.erase(csidl);
    else
        g_overrides[csidl] = path;
}

void failSHGetSpecialFolderPath(int n)
{
    std::lock_guard lock(g_mutex);
    g_failures = n < 0 ? 0 : n;
}
} // namespace plat::win32
