#include "filedialogs.h"

namespace {
FileDialogHook& hookSlot()
{
    static FileDialogHook hook;
    return hook;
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
    if (const FileDialogHook& hook = hookSlot())
        return hook(FileDialogRequest{FileDialogRequest::Save, parent, caption, proposed, filter, options});
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter, nullptr, options);
}

FileDialogRecorder::FileDialogRecorder()
{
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
