/*
 * Places dragged windows, binds widget trees to the memory, and handles the clipboard and the
 * manual for a main window. The functions work on what they are given; the one thing kept between
 * calls is the replaceable document opener. For the manual, the folder from programFilesFolder
 * goes into manualFile, and the resulting path into openManual.
 */
#include "windowkit.h"

#include "CMemAPIProxy.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

namespace windowkit {

// On a screen from (0, 0) to (1919, 1079) the window's top must lie in 0 to 1056, its left edge at
// 1907 or less and its right edge at 12 or more.
bool screenHoldsWindow(const QRect& window, const QRect& screen)
{
    return window.top() >= screen.top() && window.top() + titleStripHeight < screen.bottom()
        && window.left() + 11 < screen.right() && window.right() - 11 > screen.left();
}

QPoint dropPosition(const QRect& window, const QPoint& cursor, const QPoint& dragOffset, const QRect& cursorScreen)
{
    QPoint p = cursor - dragOffset;
    const QRect& t = cursorScreen;
    // One less than the width, so p.x() + span is the x of the window's last column.
    const int span = window.right() - window.left();
    if (p.y() < t.top())
        p.setY(t.top());
    else if (p.y() + titleStripHeight > t.bottom())
        p.setY(t.bottom() - titleStripHeight);
    // With span 400 and a screen starting at 0, an x of -500 becomes -390, which puts the right
    // edge at 10.
    if (p.x() + span - 10 < t.left())
        p.setX(t.left() + 10 - span);
    else if (p.x() + 11 > t.right())
        p.setX(t.right() - 11);
    return p;
}

void bindProxies(QObject* root, CMemAPI* memory, const QString& portName)
{
    if (!root)
        return;
    // Walks the live child list, so a binding must not add or remove children of root while it is
    // being bound.
    for (QObject* child : root->children()) {
        // The proxy is a second base beside the QObject one, so this cross-cast needs
        // dynamic_cast.
        if (auto* proxy = dynamic_cast<CMemAPIProxy*>(child)) {
            proxy->setMemAPI(memory);
            proxy->setPortName(portName);
        }
        if (child->isWidgetType())
            bindProxies(child, memory, portName);
    }
}

bool clipboardHoldsOwnData(const QString& mimePrefix)
{
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // An empty prefix would match every format and claim foreign data as the editor's own.
    if (!data || mimePrefix.isEmpty())
        return false;
    const QStringList formats = data->formats();
    for (const QString& format : formats) {
        if (format.startsWith(mimePrefix))
            return true;
    }
    return false;
}

void clearOwnClipboard(const QString& mimePrefix)
{
    if (clipboardHoldsOwnData(mimePrefix))
        QApplication::clipboard()->clear();
}

QString programFilesFolder()
{
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.dirName() == QLatin1String("bin"))
        dir.cdUp();
    return dir.absolutePath();
}

QString manualFile(const QString& programFiles, const QString& manualPath)
{
    QString relative = manualPath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Joined without a separator, so the manual path must start with one: "C:/Apps" and
    // "\Maker\Manual.pdf" give "C:/Apps/Maker/Manual.pdf".
    return QDir::cleanPath(programFiles + relative);
}

namespace {
DocumentOpener& openerSlot()
{
    static DocumentOpener opener;
    return opener;
}
} // namespace

DocumentOpener setDocumentOpener(DocumentOpener opener)
{
    DocumentOpener previous = std::move(openerSlot());
    openerSlot() = std::move(opener);
    return previous;
}

bool openManual(QWidget* owner, const QString& file)
{
    bool opened = false;
    // For a missing file the opener is not called at all.
    if (QFileInfo(file).isFile()) {
        const QUrl url = QUrl::fromLocalFile(file);
        const DocumentOpener& opener = openerSlot();
        opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    }
    if (!opened)
        showWarning(owner, QString(), MSG_MANUAL_FAILED, QMessageBox::Ok, QMessageBox::Ok);
    return opened;
}

} // namespace windowkit
