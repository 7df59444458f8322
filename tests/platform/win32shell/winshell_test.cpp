/*
 * Checks how SHGetSpecialFolderPathW finds the documents folder, creates it on request and reports
 * failures. Folders lie in a temporary directory, reached either through changed environment
 * variables or through a path set for the folder id.
 */
#include <shlobj.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString text(const WCHAR* path)
{
    return QString::fromUtf16(path);
}

class ShellFolderTest : public ::testing::Test {
protected:
    // The set path and the failure count belong to the process, so they are taken back after each
    // test.
    void TearDown() override
    {
        plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, QString());
        plat::win32::failSHGetSpecialFolderPath(0);
    }
    QTemporaryDir dir;
    WCHAR path[MAX_PATH] = {};
};

TEST_F(ShellFolderTest, DocumentsFolderIsTheToolkitsDocumentsLocation)
{
    // A home of the test's own, so the real one is never touched.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // Set before the expected path is worked out, since Qt looks at these variables when asked for
    // the location.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(".config").toUtf8());
    const QString expected =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_TRUE(expected.startsWith(dir.path()));

    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(text(path), expected);
    EXPECT_TRUE(QDir(expected).exists());

    qputenv("HOME", home);
    // A null value means the variable was not set, which differs from being set but empty, so it
    // is removed again.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

TEST_F(ShellFolderTest, MissingFolderIsCreatedOnlyWhenAsked)
{
    const QString folder = dir.filePath(QStringLiteral("My Documents"));
    plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, folder);

    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(QDir(folder).exists());

    // The flag within the folder id asks for creation even though the last argument is FALSE.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, FALSE));
    EXPECT_EQ(text(path), folder);
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(ShellFolderTest, InjectedFailureAndTooLongPath)
{
    plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, dir.path());
    // Covers one call; the same call right after it succeeds.
    plat::win32::failSHGetSpecialFolderPath(1);
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));

    // The name alone has MAX_PATH characters, so with its directory and terminator it cannot fit
    // the buffer.
    plat::win32::setSpecialFolderPath(CSIDL_PERSONAL, dir.filePath(QString(MAX_PATH, QLatin1Char('x'))));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, nullptr, CSIDL_PERSONAL, TRUE));
}
} // namespace
