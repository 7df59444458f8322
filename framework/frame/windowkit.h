// The pieces of an editor's main window that do not depend on the product:
// the window drag's landing rule, the binding of a widget tree to the model,
// the clipboard clean-up, and opening the operation manual. Both editor
// programs use them with their own constants (mainwindowshared.cpp).
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class CMemAPI;
class QObject;
class QWidget;

namespace windowkit {

// A dragged window is left where it is while one screen "holds" it: its
// title strip (the top 22 pixels) can still be reached there.
inline constexpr int titleStripHeight = 22;

bool screenHoldsWindow(const QRect& window, const QRect& screen);
// Where a window that no screen holds is put back: under the cursor (less
// the drag offset), pulled into the cursor's screen so that its title strip
// can be reached again.
QPoint dropPosition(const QRect& window, const QPoint& cursor, const QPoint& dragOffset, const QRect& cursorScreen);

// Every binding below root (not root itself), also objects that are not
// widgets such as button groups, gets the model and the unit's port name.
void bindProxies(QObject* root, CMemAPI* memory, const QString& portName);

// The clipboard holds data of one of these formats (matched by prefix).
bool clipboardHoldsOwnData(const QString& mimePrefix);
// Clears the clipboard only when it holds the editor's own data, so what
// the user copied elsewhere survives the editor.
void clearOwnClipboard(const QString& mimePrefix);

// The folder that stands for the system's program folder: the install
// prefix (the parent of the executable's "bin" folder), or the executable's
// own folder.
QString programFilesFolder();
// The program folder joined with a manual path written with backslashes
// ("\\Maker\\Product\\Manual.pdf").
QString manualFile(const QString& programFiles, const QString& manualPath);

// Opens a document with the desktop's default program for its type; false
// when that cannot be done. Tests replace the opener; an empty one restores
// the desktop's.
using DocumentOpener = std::function<bool(const QUrl&)>;
DocumentOpener setDocumentOpener(DocumentOpener opener);
// Opens the manual file; a missing file or a failed open shows the warning
// "Failed to open the manual." over the owner. Answers whether it opened.
bool openManual(QWidget* owner, const QString& file);

} // namespace windowkit
