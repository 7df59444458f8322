/*
 * Shows the open and save dialogs, or asks an installed hook in their place. One hook slot serves
 * the whole process; a FileDialogRecorder fills it for its lifetime and then puts the former hook
 * back, so nested recorders have to end in reverse order. Save answers from either source pass
 * through withFilterSuffix(), open answers are returned as they come.
 */
#include "filedialogs.h"

#include <QRegularExpression>

namespace {
FileDialogHook& hookSlot()
{
    static FileDialogHook hook;
    return hook;
}

// The first ending the filter names: "VRX-QC files (*.XQC)" -> "XQC".
QString filterSuffix(const QString& filter)
{
    // The ending stops at a blank, semicolon, bracket or star; a filter of just "*.*" matches
    // nothing and leaves names as typed.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;()*]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A name typed without the document's ending gets it, as the system's save
// dialog does; otherwise the file is written but the open filter hides it.
QString withFilterSuffix(const QString& chosen, const QString& filter)
{
    const QString suffix = filterSuffix(filter);
    // Case is ignored: with XQC, "a.xqc" stays, while "a.txt" becomes "a.txt.XQC".
    if (chosen.isEmpty() || suffix.isEmpty() || chosen.endsWith(u'.' + suffix, Qt::CaseInsensitive))
        return chosen;
    return chosen + u'.' + suffix;
}
} // namespace

FileDialogHook setFileDialogHook(FileDialogHook hook)
{
    FileDialogHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

QString showOpenFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                           const QString& filter)
{
    if (const FileDialogHook& hook = hookSlot())
        return hook(FileDialogRequest{FileDialogRequest::Open, parent, caption, directory, filter, {}});
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString showSaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                           const QString& filter, QFileDialog::Options options)
{
    QString chosen;
    if (const FileDialogHook& hook = hookSlot())
        chosen = hook(FileDialogRequest{FileDialogRequest::Save, parent, caption, proposed, filter, options});
    else
        chosen = QFileDialog::getSaveFileName(parent, caption, proposed, filter, nullptr, options);
    return withFilterSuffix(chosen, filter);
}

FileDialogRecorder::FileDialogRecorder()
{
    // The hook captures this, so the destructor must take it out before the object is gone.
    m_previous = setFileDialogHook([this](const FileDialogRequest& request) { return answer(request); });
}

FileDialogRecorder::~FileDialogRecorder()
{
    setFileDialogHook(std::move(m_previous));
}

QString FileDialogRecorder::answer(const FileDialogRequest& request)
{
    m_records.push_back(request);
    if (m_queued.empty())
        return QString();
    const QString next = m_queued.front();
    m_queued.erase(m_queued.begin());
    return next;
}
